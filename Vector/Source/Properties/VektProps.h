#pragma once
// The base of a control's named properties. A property lives in one
// TPropList, which owns it; every change runs the same protocol: nothing when
// the value is equal or the property is read-only, else DoBeforeChanged,
// store, DoChanged. Values pass as TVektValue (a Variant, a string list or
// raw bytes), exactly as the document forms carry them.
// Complex properties (PropType 1) declare their sub-properties in a static
// table in declaration order; the base reaches them by name, without case.
// GUI thread only.

#include <cctype>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "VektObject.h"
#include "VektValue.h"

class TPropList;
class TNotifyLink;
class TVektCanvas;

// Property flags; the byte is set whole with SetFlags.
enum : uint8_t {
  pfReadOnly = 0x01,
  pfDefault = 0x02,    // set at creation; no behaviour attached
  pfNotSaved = 0x04,   // written only by forced saves (undo, copies)
  pfNoRepaint = 0x08,
  pfEditable = 0x20,
  pfDocUnits = 0x40,   // displayed as pixels with three decimals
  pfDeferred = 0x80,   // names another object: applied after the whole document loaded
};

// Saving kinds of GetPropType.
enum : int { ptSimple = 0, ptComplex = 1, ptStringList = 2, ptData = 3 };

enum TSubPropKind { skInteger, skUnsigned, skInt64, skFloat, skString, skEnum, skSet, skColor, skBoolean, skObject };
enum TSubPropStored { ssAlways, ssNever, ssTest };

// One published sub-property of a complex property class.
struct TSubPropInfo {
  const char* Name;
  TSubPropKind Kind;
  // Ordinal, set (bit i = Names[i]), colour and boolean defaults; none: the
  // value never counts as default. Strings default to the empty text.
  std::optional<int64_t> Default;
  // Beyond the default test: always stored, never, or the class's test.
  TSubPropStored Stored = ssAlways;
  // Value names of enumerations and sets.
  std::vector<std::string> Names = {};
};

class TCustomProp : public TVektObject {
 public:
  // Lists the property in List under Name (List takes ownership). Raises
  // Exception "Property <Name> already exist" when the name is taken (without
  // case), begins like a document keyword, or the object is listed already.
  TCustomProp(TPropList* list, const std::string& name);
  ~TCustomProp() override;

  // The class name the display text of complex kinds is made of.
  virtual std::string ClassName() const { return "TCustomProp"; }

  virtual void GetDisplayValue(std::string& text);
  virtual void SetDisplayValue(const std::string& text);
  virtual void DoBeforeChanged();
  virtual void DoChanged();
  // The main value for an empty SubPropName, else the sub-property's.
  virtual void SetPropValue(const std::string& subPropName, const TVektValue& value);
  // The value as documents hold it: enumerations and sets by their names.
  virtual TVektValue GetPropValue(const std::string& subPropName);
  virtual int GetPropType(const std::string& subPropName);
  // Applies a pen, brush or font to Canvas at Scale percent.
  virtual void Setup(TVektCanvas& canvas, int scale);
  // Runs the property's editor; false when there is none or it was cancelled.
  virtual bool Edit();
  virtual void GetEnumList(std::vector<std::string>& strings);
  virtual bool IsSubPropStored(const std::string& subPropName);

  // The static table of the class's sub-properties, ancestors first.
  virtual const std::vector<TSubPropInfo>& SubProps() const;
  int SubPropIndex(std::string_view name) const;

  void AttachSubProp(TPropList* list, TCustomProp* subProp);
  void GetPropName(std::string& name) const;
  std::string PropName() const;
  TCustomProp* SetFlags(uint8_t value) {
    flags_ = value;
    return this;
  }
  uint8_t Flags() const { return flags_; }
  bool HasFlag(uint8_t mask) const { return (flags_ & mask) != 0; }
  int PropType() const { return propType_; }
  bool Enumerated() const { return enumerated_; }
  TNotifyLink* GetNotifyLink();
  // Copies Source's value through the text form; false for a null Source or
  // when either side is read-only here.
  bool Assign(TCustomProp* source);

  TPropList* OwnerList() const { return list_; }
  TCustomProp* ParentProp() const { return parent_; }
  // While set, changes record no undo step.
  bool NoHistory = false;

 protected:
  // The owner list's read-only answer (false when unlisted).
  bool IsReadOnly();
  // Typed access to the sub-properties of the table, by index. Enumerations
  // pass their index, sets their bit mask, booleans a Boolean, colours a
  // signed 32-bit integer.
  virtual Variant GetSubValue(int index);
  virtual void SetSubValue(int index, const Variant& value);
  virtual bool SubPropStoredTest(int index);
  // The object a skObject sub-property holds when it is a property itself.
  virtual TCustomProp* GetSubObject(int index);
  // Converts a document value to the sub-property's type; raises
  // EVariantError or EConvertError for a text that is not one.
  Variant ConvertSubValue(const TSubPropInfo& info, const TVektValue& value) const;

  // The change protocol on one field: nothing when equal or read-only.
  template <class T>
  void ChangeField(T& field, const T& value) {
    if (field == value || IsReadOnly()) return;
    DoBeforeChanged();
    field = value;
    DoChanged();
  }

  uint8_t propType_ = ptSimple;
  bool enumerated_ = false;

 private:
  friend class TPropList;
  TPropList* list_ = nullptr;
  std::string listedName_;  // the name list_ lists it under, set by TPropList
  TCustomProp* parent_ = nullptr;
  uint8_t flags_ = pfDefault;
  std::unique_ptr<TNotifyLink> link_;
};

// The set text "a,b" of Mask over Names, and its inverse (names without
// case, brackets and blanks allowed); raises EConvertError for an unknown name.
std::string SetToString(int64_t mask, const std::vector<std::string>& names);
int64_t StringToSet(std::string_view text, const std::vector<std::string>& names);
// The index of Name among Names without case, or -1.
int IndexOfName(std::string_view name, const std::vector<std::string>& names);
bool SameText(std::string_view a, std::string_view b);
// The byte that names compare by: ASCII letters fold without a call into
// the C library (the lookups run per property and line); other bytes fold
// as the C library does.
inline int FoldCase(unsigned char c) {
  if (c < 0x80) return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
  return std::tolower(c);
}
