/*
 * Implements the base property: case-free name matching, set masks to and from their comma text,
 * and table-driven sub-properties. SetPropValue finds a sub-property by name in SubProps(),
 * converts the document value with ConvertSubValue and passes it to the virtual SetSubValue.
 * GetPropValue goes the other way, writing enumerations and sets by name. IsSubPropStored decides
 * what a save writes, first against the table default and then by the Stored rule. Assign copies a
 * value by saving the source into a memory buffer and loading it back through this list.
 */
#include "VektProps.h"

#include <QBuffer>
#include <cctype>

#include "NotifyLink.h"
#include "ScopeGuard.h"
#include "VektErrors.h"
#include "VektFiler.h"
#include "VektHistory.h"
#include "VektPropList.h"
#include "VektPropRefList.h"
#include "VektUtils.h"

// Folding is per byte, so a length difference settles it at once. Equal bytes skip FoldCase;
// "Width" and "WIDTH" match.
bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i] && FoldCase(static_cast<unsigned char>(a[i])) != FoldCase(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

int IndexOfName(std::string_view name, const std::vector<std::string>& names) {
  for (size_t i = 0; i < names.size(); ++i)
    if (SameText(name, names[i])) return static_cast<int>(i);
  return -1;
}

// Bit i selects Names[i], and bits at or above Names.size() are ignored. Mask 5 over {a,b,c} gives
// "a,c", and mask 0 gives the empty text.
std::string SetToString(int64_t mask, const std::vector<std::string>& names) {
  std::string text;
  for (size_t i = 0; i < names.size(); ++i) {
    if (!(mask & (int64_t{1} << i))) continue;
    if (!text.empty()) text += ",";
    text += names[i];
  }
  return text;
}

int64_t StringToSet(std::string_view text, const std::vector<std::string>& names) {
  std::string_view s = Trim(text);
  // Each bracket is stripped on its own, so "[a,b" is read as well.
  if (!s.empty() && s.front() == '[') s.remove_prefix(1);
  if (!s.empty() && s.back() == ']') s.remove_suffix(1);
  int64_t mask = 0;
  // Blank text, "[]" and a trailing comma all end the loop without an error. "[b, c]" over {a,b,c}
  // gives 2|4 = 6. A repeated name only sets its bit again, and an empty middle item ("a,,b")
  // throws unless a name is empty.
  while (!Trim(s).empty()) {
    size_t comma = s.find(',');
    std::string_view item = Trim(s.substr(0, comma));
    int i = IndexOfName(item, names);
    if (i < 0) throw EConvertError("Invalid set element '" + std::string(item) + "'");
    mask |= int64_t{1} << i;
    if (comma == std::string_view::npos) break;
    s.remove_prefix(comma + 1);
  }
  return mask;
}

// With no list, list_ stays null, so IsReadOnly answers false and PropName gives an empty name.
TCustomProp::TCustomProp(TPropList* list, const std::string& name) {
  if (list) list->Add(this, name);
}

TCustomProp::~TCustomProp() {
  link_.reset();
  // Drops the pending deferred values of this property, so that ResolveAll never applies one to a
  // destroyed object.
  if (list_ && list_->RefList()) list_->RefList()->RemoveProp(this);
}

// Subclasses change the text only through ClassName, which gives "(TCustomProp)" in the base.
void TCustomProp::GetDisplayValue(std::string& text) { text = "(" + ClassName() + ")"; }

// The text goes in as the main value. The base SetPropValue ignores an empty sub-property name, so
// only overrides act on it.
void TCustomProp::SetDisplayValue(const std::string& text) { SetPropValue("", TVektValue(Variant(text))); }

bool TCustomProp::IsReadOnly() { return list_ && list_->IsReadOnly(this); }

void TCustomProp::DoBeforeChanged() {
  // Before and after a change, the list is told first and then the link.
  if (list_) list_->PropBeforeChanged(this);
  if (link_) link_->PropNotify(this, true);
}

void TCustomProp::DoChanged() {
  if (list_) list_->PropChanged(this);
  if (link_) link_->PropNotify(this, false);
}

const std::vector<TSubPropInfo>& TCustomProp::SubProps() const {
  // One shared empty table for classes that have none; being static, the returned reference stays
  // valid.
  static const std::vector<TSubPropInfo> none;
  return none;
}

int TCustomProp::SubPropIndex(std::string_view name) const {
  const auto& infos = SubProps();
  for (size_t i = 0; i < infos.size(); ++i)
    if (SameText(name, infos[i].Name)) return static_cast<int>(i);
  return -1;
}

Variant TCustomProp::GetSubValue(int) { return Variant(); }
void TCustomProp::SetSubValue(int, const Variant&) {}
bool TCustomProp::SubPropStoredTest(int) { return true; }
TCustomProp* TCustomProp::GetSubObject(int) { return nullptr; }

Variant TCustomProp::ConvertSubValue(const TSubPropInfo& info, const TVektValue& value) const {
  // Only the scalar part of the value is read.
  const Variant& v = value.Scalar;
  switch (info.Kind) {
    case skInteger:
    case skColor:
      // Colours are signed 32-bit in documents; unsigned texts of them are taken too.
      if (info.Kind == skColor && v.IsString()) {
        // "4294967295" and "-1" both become the colour -1. Numbers that are not text go through
        // AsInteger unchecked.
        int64_t c = v.AsInt64();
        if (c < INT32_MIN || c > UINT32_MAX) throw EConvertError("'" + v.AsString() + "' is not a valid colour");
        return Variant(static_cast<int32_t>(static_cast<uint32_t>(c)));
      }
      return Variant(v.AsInteger());
    case skUnsigned: {
      // Negative values down to INT32_MIN wrap, so -1 is stored as 4294967295.
      int64_t u = v.AsInt64();
      if (u < INT32_MIN || u > UINT32_MAX) throw EConvertError("'" + v.AsString() + "' is out of range");
      return Variant(static_cast<int64_t>(static_cast<uint32_t>(u)));
    }
    case skInt64: return Variant(v.AsInt64());
    case skFloat: return Variant(v.IsString() ? StrDotToFloat(v.AsString()) : v.AsDouble());
    case skString: return Variant(v.AsString());
    case skBoolean: return Variant(v.AsBoolean());
    case skEnum: {
      // Names {left,center,right}: 3 throws, while " Center " is trimmed, matched without case and
      // gives 1.
      if (!v.IsString()) {
        int32_t i = v.AsInteger();
        if (i < 0 || i >= static_cast<int32_t>(info.Names.size()))
          throw EConvertError("Enumeration index " + std::to_string(i) + " out of range");
        return Variant(i);
      }
      int i = IndexOfName(Trim(v.AsString()), info.Names);
      if (i < 0) throw EConvertError("Invalid enumeration value '" + v.AsString() + "'");
      return Variant(static_cast<int32_t>(i));
    }
    case skSet: return Variant(v.IsString() ? StringToSet(v.AsString(), info.Names) : v.AsInt64());
    // Never reached through SetPropValue, which returns first for object sub-properties.
    case skObject: return Variant();
  }
  return Variant();
}

void TCustomProp::SetPropValue(const std::string& subPropName, const TVektValue& value) {
  // Empty or unknown names return silently, with no exception; the main value is left to
  // overrides.
  if (subPropName.empty()) return;
  int i = SubPropIndex(subPropName);
  if (i < 0) return;
  const TSubPropInfo& info = SubProps()[i];
  if (info.Kind == skObject) return;
  SetSubValue(i, ConvertSubValue(info, value));
}

TVektValue TCustomProp::GetPropValue(const std::string& subPropName) {
  int i = SubPropIndex(subPropName);
  if (subPropName.empty() || i < 0) return TVektValue();
  const TSubPropInfo& info = SubProps()[i];
  Variant v = GetSubValue(i);
  switch (info.Kind) {
    case skEnum: {
      // An index outside Names comes out as its digits, so 7 gives "7".
      int index = v.AsInteger();
      return TVektValue(Variant(index >= 0 && index < static_cast<int>(info.Names.size()) ? info.Names[index] : std::to_string(index)));
    }
    case skSet: return TVektValue(Variant(SetToString(v.AsInt64(), info.Names)));
    case skUnsigned: return TVektValue(Variant::LongWord(static_cast<uint32_t>(v.AsInt64())));
    default: return TVektValue(v);
  }
}

int TCustomProp::GetPropType(const std::string& subPropName) {
  if (!subPropName.empty()) {
    int i = SubPropIndex(subPropName);
    // An object sub-property is complex only while it holds a property. Any other name, unknown
    // ones included, is simple.
    if (i >= 0 && SubProps()[i].Kind == skObject && GetSubObject(i)) return ptComplex;
    return ptSimple;
  }
  return propType_;
}

void TCustomProp::Setup(TVektCanvas&, int) {}
bool TCustomProp::Edit() { return false; }
void TCustomProp::GetEnumList(std::vector<std::string>&) {}

bool TCustomProp::IsSubPropStored(const std::string& subPropName) {
  // Unknown names count as stored.
  int i = SubPropIndex(subPropName);
  if (i < 0) return true;
  const TSubPropInfo& info = SubProps()[i];
  if (info.Kind != skObject) {
    Variant v = GetSubValue(i);
    bool isDefault = false;
    switch (info.Kind) {
      // Floats and strings have fixed defaults (0.0 and the empty text) whatever the table says.
      // Other kinds are compared only when the table gives a Default.
      case skFloat: isDefault = v.AsDouble() == 0.0; break;
      case skString: isDefault = v.AsString().empty(); break;
      default:
        if (info.Default) {
          // The colour is widened as unsigned, so a stored -1 matches a Default of 0xFFFFFFFF.
          // Booleans compare as 1 or 0.
          int64_t x = info.Kind == skColor ? static_cast<int64_t>(static_cast<uint32_t>(v.AsInt64())) : v.AsInt64();
          if (info.Kind == skBoolean) x = v.AsBoolean() ? 1 : 0;
          isDefault = x == *info.Default;
        }
    }
    if (isDefault) return false;
  }
  // Object sub-properties skip the default test and come straight to the rule.
  switch (info.Stored) {
    case ssAlways: return true;
    case ssNever: return false;
    case ssTest: return SubPropStoredTest(i);
  }
  return true;
}

void TCustomProp::AttachSubProp(TPropList* list, TCustomProp* subProp) {
  // Only complex sub-properties get this list and this parent, and no Add is made for them.
  if (!subProp || subProp->propType_ != ptComplex) return;
  subProp->list_ = list;
  subProp->parent_ = this;
}

void TCustomProp::GetPropName(std::string& name) const {
  name.clear();
  if (!list_) return;
  int i = list_->IndexOf(this);
  if (i >= 0) name = list_->Names(i);
}

std::string TCustomProp::PropName() const {
  std::string name;
  GetPropName(name);
  return name;
}

TNotifyLink* TCustomProp::GetNotifyLink() {
  // Created on the first request and owned by the property.
  if (!link_) link_ = std::make_unique<TNotifyLink>(this);
  return link_.get();
}

bool TCustomProp::Assign(TCustomProp* source) {
  if (!source || !list_ || !source->list_) return false;
  // The source's rule as this list sees it, and this property's own.
  if (list_->IsReadOnly(source) || list_->IsReadOnly(this)) return false;
  QByteArray data;
  QBuffer stream(&data);
  stream.open(QIODevice::ReadWrite);
  {
    TVektFiler out(&stream);
    // A forced save, so a flagged or default value is written too, under this property's name. The
    // writer's block ends before the buffer is rewound.
    source->list_->SaveProp(out, source, true, PropName(), "");
  }
  stream.seek(0);
  TVektFiler in(&stream);
  std::string line;
  // LoadProp expects the line that starts the property to be read already.
  in.ReadLine(line);
  THistory* h = list_->History;
  // With no history, a history that cannot record, or an undo or redo replaying, the value is
  // loaded in load mode. LoadProp is told to leave the mode as it is.
  bool quiet = !h || !h->IsRecordable() || h->State() == hsUndoing || h->State() == hsRedoing;
  if (quiet) list_->BeginLoad();
  {
    // Ends load mode when LoadProp throws; the exception still reaches the caller.
    plat::OnFailure undo("Ending the load after a failed TCustomProp::Assign", [&] {
      if (quiet) list_->EndLoadSave();
    });
    list_->LoadProp(in, line, quiet);
  }
  if (quiet) list_->EndLoadSave();
  // True once the load ran, even when LoadProp returned null.
  return true;
}
