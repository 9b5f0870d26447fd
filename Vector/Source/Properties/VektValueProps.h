#pragma once
// The simple property kinds: enumerations and booleans, signed and unsigned
// integers, strings, string lists, the per-control user data and opaque
// data supplied by the owning control. Each follows the change protocol of
// TCustomProp and is listed (and owned) by a TPropList.

#include <functional>
#include <string>
#include <vector>

#include "VektProps.h"

class TEnumProp : public TCustomProp {
 public:
  TEnumProp(TPropList* list, const std::string& name);
  std::string ClassName() const override { return "TEnumProp"; }
  void AddItem(const std::string& name);
  int EnumIndex() const { return index_; }
  const std::vector<std::string>& Items() const { return shared_ ? *shared_ : names_; }
  void GetEnumList(std::vector<std::string>& strings) override { strings = Items(); }
  void GetDisplayValue(std::string& text) override;
  // Raises Exception for an index outside the names: a stored index must
  // always name a value.
  virtual void SetEnumIndex(int index);
  TVektValue GetPropValue(const std::string& subPropName) override;
  // A known name (without case) sets its index; an unknown one is ignored.
  void SetPropValue(const std::string& subPropName, const TVektValue& value) override;

 protected:
  std::string NameAt(int index) const;
  // Names that every object of a class shares (static storage, not owned):
  // no copy per property; AddItem copies them first.
  void ShareItems(const std::vector<std::string>* names) { shared_ = names; }

 private:
  int index_ = 0;
  std::vector<std::string> names_;
  const std::vector<std::string>* shared_ = nullptr;
};

class TBoolProp : public TEnumProp {
 public:
  TBoolProp(TPropList* list, const std::string& name);
  std::string ClassName() const override { return "TBoolProp"; }
  bool GetValue() const { return EnumIndex() != 0; }
  void SetValue(bool b) { SetEnumIndex(b ? 1 : 0); }
  TVektValue GetPropValue(const std::string& subPropName) override;
  void SetPropValue(const std::string& subPropName, const TVektValue& value) override;
};

class TIntProp : public TCustomProp {
 public:
  using TGetValueEvent = std::function<void(TIntProp* sender, int32_t& value)>;
  TIntProp(TPropList* list, const std::string& name);
  std::string ClassName() const override { return "TIntProp"; }
  int32_t GetValue();
  void SetValue(int32_t v);
  // Value then lives in *Variable (not owned; null unbinds).
  void Bind(int32_t* variable) { bound_ = variable; }
  // The value a SetValue call is setting, readable during its announcements.
  int32_t PendingValue() const { return pending_; }
  void GetDisplayValue(std::string& text) override;
  void SetDisplayValue(const std::string& text) override;
  TVektValue GetPropValue(const std::string& subPropName) override;
  void SetPropValue(const std::string& subPropName, const TVektValue& value) override;
  TGetValueEvent OnGetValue;

 private:
  int32_t value_ = 0;
  int32_t* bound_ = nullptr;
  int32_t pending_ = 0;
};

class TLongWordProp : public TCustomProp {
 public:
  TLongWordProp(TPropList* list, const std::string& name);
  std::string ClassName() const override { return "TLongWordProp"; }
  uint32_t GetValue() const { return value_; }
  virtual void SetValue(uint32_t v);
  void GetDisplayValue(std::string& text) override;
  void SetDisplayValue(const std::string& text) override;
  TVektValue GetPropValue(const std::string& subPropName) override;
  // Takes -2^31 .. 2^32-1 (negative values as their bits); raises
  // EConvertError beyond.
  void SetPropValue(const std::string& subPropName, const TVektValue& value) override;

 private:
  uint32_t value_ = 0;
};

class TStrProp : public TCustomProp {
 public:
  using TGetValueEvent = std::function<void(TStrProp* sender, std::string& value)>;
  TStrProp(TPropList* list, const std::string& name);
  std::string ClassName() const override { return "TStrProp"; }
  virtual void SetValue(const std::string& s);
  virtual void GetValue(std::string& s);
  std::string Value() {
    std::string s;
    GetValue(s);
    return s;
  }
  void GetDisplayValue(std::string& text) override { GetValue(text); }
  TVektValue GetPropValue(const std::string& subPropName) override;
  void SetPropValue(const std::string& subPropName, const TVektValue& value) override;
  TGetValueEvent OnGetValue;

 private:
  std::string value_;
};

class TStrListProp : public TCustomProp {
 public:
  TStrListProp(TPropList* list, const std::string& name);
  std::string ClassName() const override { return "TStrListProp"; }
  void GetDisplayValue(std::string& text) override { text = "(Text)"; }
  int GetCount() const { return static_cast<int>(lines_.size()); }
  const std::vector<std::string>& Lines() const { return lines_; }
  void GetText(std::string& s) const;
  void SetText(const std::string& s);
  int IndexOfName(const std::string& name) const;
  void GetNamedValue(const std::string& name, std::string& value) const;
  void SetNamedValue(const std::string& name, const std::string& value);
  TVektValue GetPropValue(const std::string& subPropName) override;
  void SetPropValue(const std::string& subPropName, const TVektValue& value) override;

 private:
  std::vector<std::string> lines_;
};

class TUserDataProp : public TStrListProp {
 public:
  using TStrListProp::TStrListProp;
  std::string ClassName() const override { return "TUserDataProp"; }
};

class TDataProp : public TCustomProp {
 public:
  using TGetDataEvent = std::function<void(TDataProp* sender, TVektValue& value)>;
  using TSetDataEvent = std::function<void(TDataProp* sender, const TVektValue& value)>;
  TDataProp(TPropList* list, const std::string& name);
  std::string ClassName() const override { return "TDataProp"; }
  void GetDisplayValue(std::string& text) override { text = "(Data)"; }
  TVektValue GetPropValue(const std::string& subPropName) override;
  void SetPropValue(const std::string& subPropName, const TVektValue& value) override;
  TGetDataEvent OnGetData;
  TSetDataEvent OnSetData;
};
