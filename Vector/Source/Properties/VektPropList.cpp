/*
 * Keeps a control's properties in a vector sorted by a case-folded 8-byte key, with full names
 * breaking ties, and looks names up by binary search. It also writes properties as text lines and
 * "property ... end" blocks and reads them back. Saving and loading each set a mode that nests but
 * cannot be mixed. While loading, deferred properties can be queued on a reference list, and
 * values are applied with applying_ set. Changes are reported in order: first the history action,
 * then OnPropBeforeChanged and the notify link, then after the change OnPropChanged.
 */
#include "VektPropList.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cstring>

#include "NotifyLink.h"
#include "ScopeGuard.h"
#include "VektErrors.h"
#include "VektFiler.h"
#include "VektHistory.h"
#include "VektPropHistory.h"
#include "VektPropRefList.h"
#include "VektUtils.h"

namespace {

// Identical bytes are skipped without folding; otherwise the first byte pair that still differs
// after FoldCase decides. When one name is a prefix of the other, the shorter one sorts first.
int CompareText(std::string_view a, std::string_view b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    if (a[i] == b[i]) continue;
    int x = FoldCase(static_cast<unsigned char>(a[i])), y = FoldCase(static_cast<unsigned char>(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// The second blank-separated word of a "property" line.
std::string BlockName(const std::string& line) {
  // sizeof("property") - 1 is 8, the length of the word itself; for example "property Brush x"
  // gives "Brush".
  std::string_view rest = TrimLeft(std::string_view(line).substr(std::min(line.size(), sizeof("property") - 1)));
  size_t end = rest.find_first_of(" \t");
  return std::string(TrimRight(rest.substr(0, end)));
}

// The value text of a line after its first "=", read by its first character:
// string list and data blocks may continue over the following lines.
TVektValue ReadValueText(TVektFiler& filer, std::string_view text) {
  text = Trim(text);
  // A list runs until a line ends with ")", and only quoted items are kept: "('a'" followed by
  // "'b')" gives a and b.
  if (!text.empty() && text.front() == '(') {
    std::vector<std::string> items;
    std::string_view rest = text.substr(1);
    std::string line;
    bool last = !rest.empty() && Trim(rest).size() && Trim(rest).back() == ')';
    auto take = [&](std::string_view s) {
      s = Trim(s);
      if (!s.empty() && s.back() == ')') s = Trim(s.substr(0, s.size() - 1));
      if (s.size() >= 2 && s.front() == '\'' && s.back() == '\'') items.emplace_back(s.substr(1, s.size() - 2));
    };
    take(rest);
    while (!last && filer.ReadLine(line)) {
      std::string_view t = TrimRight(line);
      last = !t.empty() && t.back() == ')';
      take(line);
    }
    if (items.empty()) return TVektValue();
    return TVektValue::List(std::move(items));
  }
  // A data block runs until a line ends with "}", and its lines are joined before decoding.
  if (!text.empty() && text.front() == '{') {
    std::string hex(text.substr(1));
    bool last = !hex.empty() && TrimRight(hex).size() && TrimRight(hex).back() == '}';
    std::string line;
    while (!last && filer.ReadLine(line)) {
      std::string_view t = TrimRight(line);
      last = !t.empty() && t.back() == '}';
      hex += line;
    }
    // Hexadecimal digits in pairs, anything else skipped; an odd last digit
    // is dropped.
    std::string bytes;
    bytes.reserve(hex.size() / 2);
    int high = -1;
    for (char c : hex) {
      // Example: "{0a 1B}" gives the two bytes 0x0A and 0x1B, while "{abc}" gives 0xAB and drops
      // the c.
      int v = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
      if (v < 0) continue;
      if (high < 0) {
        high = v;
      } else {
        bytes.push_back(static_cast<char>(high << 4 | v));
        high = -1;
      }
    }
    if (bytes.empty()) return TVektValue();
    return TVektValue::Raw(std::move(bytes));
  }
  // A quoted scalar loses its quotes; anything else is kept as the trimmed text.
  if (text.size() >= 2 && text.front() == '\'' && text.back() == '\'') return TVektValue(Variant(std::string(text.substr(1, text.size() - 2))));
  return TVektValue(Variant(std::string(text)));
}

// Raises the list's mode for a scope.
struct TModeScope {
  TPropList* List;
  bool Active;
  // Active is false when the caller has not entered a mode, so nothing is ended.
  ~TModeScope() {
    if (Active) List->EndLoadSave();
  }
};

}  // namespace

bool IsKeywordLike(std::string_view name) {
  // Most names share no first letter with any keyword.
  if (!name.empty() && std::string_view("dclopev").find(name.front()) == std::string_view::npos) return false;
  for (const char* k : kVektKeywords)
    if (StrBeginsWith(name, k)) return true;
  return false;
}

TPropList::TPropList(TVektObject* control) : control_(control) { RegisterPropHistoryClasses(); }

TPropList::~TPropList() {
  // Links are freed before the properties are deleted, so nothing linked to the list is left
  // pointing at them.
  if (link_) link_->FreeLinks();
  Clear();
  link_.reset();
}

namespace {

uint64_t NameKey(std::string_view name) {
  // Only the first 8 bytes count, and shorter names are padded with zeros; longer names that share
  // those 8 bytes get the same key and are told apart by CompareText.
  unsigned char b[8] = {};
  std::memcpy(b, name.data(), std::min<size_t>(8, name.size()));
  // Big-endian: the number compares as the bytes do.
  uint64_t w;
  std::memcpy(&w, b, 8);
  if constexpr (std::endian::native == std::endian::little) w = __builtin_bswap64(w);
  constexpr uint64_t kOnes = 0x0101010101010101u, kHigh = 0x8080808080808080u;
  if (w & kHigh) {
    // A byte beyond ASCII: fold byte by byte.
    w = 0;
    for (int i = 0; i < 8; ++i) w = w << 8 | static_cast<uint64_t>(FoldCase(b[i]));
    return w;
  }
  // ASCII in every byte: add 0x20 to the bytes 'A'..'Z' at once (no byte
  // carries into the next).
  uint64_t atLeastA = (w + kOnes * (0x80 - 'A')) & kHigh;
  uint64_t pastZ = (w + kOnes * (0x80 - 'Z' - 1)) & kHigh;
  return w | ((atLeastA & ~pastZ) >> 2);
}

}  // namespace

size_t TPropList::LowerBound(std::string_view name, uint64_t key) const {
  size_t lo = 0, hi = items_.size();
  while (lo < hi) {
    size_t mid = (lo + hi) / 2;
    const TItem& item = items_[mid];
    // The order compares keys first and uses the full case-folded name only when the keys are
    // equal; Add keeps items_ sorted by this same order.
    bool less = item.Key != key ? item.Key < key : CompareText(item.Prop->listedName_, name) < 0;
    if (less) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

void TPropList::Add(TCustomProp* prop, const std::string& name) {
  uint64_t key = NameKey(name);
  size_t at = LowerBound(name, key);
  // Names that a reader would take for a keyword are refused even while
  // loading; duplicates too, since the list could not tell them apart.
  if (IsKeywordLike(name) || (at < items_.size() && items_[at].Key == key && CompareText(items_[at].Prop->listedName_, name) == 0) ||
      (prop->list_ == this && IndexOf(prop) >= 0))
    throw Exception("Property " + name + " already exist");
  // A control lists a few dozen properties: spare the first reallocations.
  if (items_.empty()) items_.reserve(16);
  prop->listedName_ = name;
  // Inserting at the lower bound keeps the vector sorted, so ByName can keep using binary search.
  items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(at), TItem{key, prop});
  prop->list_ = this;
}

TCustomProp* TPropList::ByName(std::string_view name) const {
  uint64_t key = NameKey(name);
  size_t at = LowerBound(name, key);
  return at < items_.size() && items_[at].Key == key && CompareText(items_[at].Prop->listedName_, name) == 0 ? items_[at].Prop
                                                                                                              : nullptr;
}

int TPropList::IndexOf(const TCustomProp* prop) const {
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i].Prop == prop) return static_cast<int>(i);
  return -1;
}

void TPropList::Delete(int index) {
  if (index < 0 || index >= Count()) return;
  // The list owns its properties. The entry is erased before the property is destroyed, so the
  // list no longer holds it during destruction.
  std::unique_ptr<TCustomProp> prop(items_[index].Prop);
  items_.erase(items_.begin() + index);
  prop.reset();
}

void TPropList::Clear() {
  // Deletes from the end, so no element has to shift.
  for (int i = Count() - 1; i >= 0; --i) Delete(i);
}

void TPropList::BeginLoad() {
  // Mode 1 is loading and 2 is saving; either may nest with itself, but switching to the other one
  // while inside throws.
  if (mode_ == 2) throw Exception("Can't switch to loading mode");
  mode_ = 1;
  ++modeDepth_;
}

void TPropList::BeginSave() {
  if (mode_ == 1) throw Exception("Can't switch to saving mode");
  mode_ = 2;
  ++modeDepth_;
}

void TPropList::EndLoadSave() {
  if (modeDepth_ > 0) --modeDepth_;
  // The mode returns to 0 only when the outermost Begin is matched.
  if (modeDepth_ == 0) mode_ = 0;
}

void TPropList::BeginResolve(TPropRefList* refList) {
  // Only the outermost call sets the reference list; nested calls just count.
  if (resolveDepth_++ == 0) refList_ = refList;
}

void TPropList::EndResolve() {
  if (resolveDepth_ > 0 && --resolveDepth_ == 0) refList_ = nullptr;
}

// Returns false when no reference list is set.
bool TPropList::AddIdMapping(uint32_t oldId, uint32_t newId) { return refList_ && refList_->AddIdMapping(oldId, newId); }

bool TPropList::IsReadOnly(TCustomProp* prop) {
  // Undo and redo write back what the property held, read-only or not.
  if (applying_ && History && (HistoryState == hsUndoing || HistoryState == hsRedoing)) return false;
  if (prop->HasFlag(pfReadOnly)) return true;
  bool readOnly = false;
  if (OnPropReadOnly) OnPropReadOnly(this, prop, readOnly);
  return readOnly;
}

bool TPropList::IsStored(TCustomProp* prop, const std::string& subPropName) {
  bool stored = true;
  if (OnPropStored) OnPropStored(this, prop, subPropName, stored);
  return stored;
}

TCustomProp* TPropList::GetSubProp(TCustomProp* prop, const std::string& subPropName) {
  // Only a sub-property of complex type has a sub-object.
  if (!prop || prop->GetPropType(subPropName) != ptComplex) return nullptr;
  int i = prop->SubPropIndex(subPropName);
  return i < 0 ? nullptr : prop->GetSubObject(i);
}

TNotifyLink* TPropList::GetNotifyLink() {
  // The link is made on first request; until then change notices go to the events only.
  if (!link_) link_ = std::make_unique<TNotifyLink>(this);
  return link_.get();
}

void TPropList::PropBeforeChanged(TCustomProp* prop) {
  // The action is recorded before the change, so it can save the old value. OnPropHistoryAction
  // may swap the class, or set it to null so that nothing is recorded.
  if (History && !prop->NoHistory) {
    const THistoryActionClass* actionClass = &TPropHistoryAction::Class;
    if (OnPropHistoryAction) OnPropHistoryAction(this, prop, actionClass);
    if (actionClass) History->RecordAction(actionClass, prop);
  }
  if (OnPropBeforeChanged) OnPropBeforeChanged(this, prop);
  if (link_) link_->PropNotify(prop, true);
}

void TPropList::PropChanged(TCustomProp* prop) {
  if (OnPropChanged) OnPropChanged(this, prop);
  if (link_) link_->PropNotify(prop, false);
}

// --- saving ---

bool TPropList::SaveToFiler(TVektFiler& filer, const std::string& indent, bool forced) {
  // Properties are written in list order, which is key order rather than the order they were
  // added; every property is saved with an empty name, so each is written under its own PropName.
  for (int i = 0; i < Count(); ++i) SaveProp(filer, Props(i), forced, "", indent);
  return true;
}

bool TPropList::SaveProp(TVektFiler& filer, TCustomProp* prop, bool forced, std::string name, const std::string& indent) {
  // If BeginSave throws because the list is loading, the scope is never built, so no EndLoadSave
  // goes unmatched.
  BeginSave();
  TModeScope scope{this, true};
  // forced skips both the pfNotSaved flag and the OnPropStored check.
  if (!forced && (prop->HasFlag(pfNotSaved) || !IsStored(prop, ""))) return false;
  if (name.empty()) name = prop->PropName();
  if (prop->GetPropType("") == ptComplex) WriteBlock(filer, prop, forced, name, indent);
  else WriteValue(filer, prop, "", forced, name, indent);
  return true;
}

void TPropList::WriteBlock(TVektFiler& filer, TCustomProp* prop, bool forced, const std::string& name,
                           const std::string& indent) {
  bool opened = false;
  const std::string inner = indent + "  ";
  for (const TSubPropInfo& info : prop->SubProps()) {
    std::string sub = info.Name;
    if (!forced && !IsStored(prop, sub)) continue;
    // The header is written only before the first stored sub-property, so a block with nothing
    // stored writes nothing.
    if (!opened) {
      filer.WriteLine(indent + "property " + name);
      opened = true;
    }
    WriteValue(filer, prop, sub, forced, sub, inner);
  }
  if (opened) filer.WriteLine(indent + "end");
}

bool TPropList::WriteValue(TVektFiler& filer, TCustomProp* prop, const std::string& subPropName, bool forced,
                           const std::string& name, const std::string& indent) {
  int kind = prop->GetPropType(subPropName);
  if (kind == ptComplex) {
    if (TCustomProp* sub = GetSubProp(prop, subPropName)) WriteBlock(filer, sub, forced, name, indent);
    return true;
  }
  TVektValue value = prop->GetPropValue(subPropName);
  switch (kind) {
    case ptStringList:
      // String lists and data are always written, as empty ones if need be; scalars that are empty
      // or null are skipped and make this return false.
      if (value.Type != vvtStringList) value = TVektValue::List({});
      break;
    case ptData:
      if (value.Type != vvtBytes) value = TVektValue::Raw({});
      break;
    default: {
      if (value.Type == vvtEmpty || value.Type == vvtNull) return false;
      int i = subPropName.empty() ? -1 : prop->SubPropIndex(subPropName);
      // A set sub-property is wrapped in brackets: "a,b" is written as "[a,b]".
      if (i >= 0 && prop->SubProps()[i].Kind == skSet) value = TVektValue(Variant("[" + value.Scalar.AsString() + "]"));
    }
  }
  filer.WriteValue(indent, name, value);
  return true;
}

// --- loading ---

TCustomProp* TPropList::LoadPropRefs(TVektFiler& filer, const std::string& line, TPropRefList* refList) {
  TPropRefList* saved = refList_;
  refList_ = refList;
  // The previous reference list is restored both by the guard, if LoadProp throws, and by the line
  // after the call.
  plat::OnFailure undo("Restoring the reference list after a failed TPropList::LoadPropRefs", [&] {
    refList_ = saved;
  });
  TCustomProp* p = LoadProp(filer, line, false);
  refList_ = saved;
  return p;
}

TCustomProp* TPropList::LoadProp(TVektFiler& filer, const std::string& line, bool noModeChange) {
  if (!noModeChange) BeginLoad();
  TModeScope scope{this, !noModeChange};
  if (StrBeginsWith(line, "property")) {
    TCustomProp* prop = ByName(BlockName(line));
    // An unknown name, or one that is not complex, has its whole block skipped so that reading can
    // continue after its "end".
    if (!prop || prop->GetPropType("") != ptComplex) {
      filer.SkipBlock();
      return nullptr;
    }
    ReadBlock(filer, prop);
    return prop;
  }
  return ReadValueLine(filer, nullptr, line);
}

void TPropList::ReadBlock(TVektFiler& filer, TCustomProp* prop) {
  TVektFilerBlock block(filer);
  std::string line;
  while (filer.ReadLine(line)) {
    if (StrBeginsWith(line, "end")) return;
    if (StrBeginsWith(line, "property")) {
      // A nested block names a sub-property of the current one, which is read recursively.
      TCustomProp* sub = GetSubProp(prop, BlockName(line));
      if (sub) ReadBlock(filer, sub);
      else filer.SkipBlock();
      continue;
    }
    ReadValueLine(filer, prop, line);
  }
}

TCustomProp* TPropList::ReadValueLine(TVektFiler& filer, TCustomProp* prop, const std::string& line) {
  // A line with no "=" takes the whole line as the name and gets an empty string as its value.
  size_t eq = line.find('=');
  std::string name(Trim(std::string_view(line).substr(0, eq)));
  std::string subPropName;
  if (prop) {
    subPropName = name;
  } else {
    prop = ByName(name);
    if (!prop) {
      // A list or data block of an unknown property: its lines are skipped too.
      if (eq != std::string::npos) ReadValueText(filer, std::string_view(line).substr(eq + 1));
      return nullptr;
    }
  }
  TVektValue value = eq == std::string::npos ? TVektValue(Variant(std::string())) : ReadValueText(filer, std::string_view(line).substr(eq + 1));
  // While loading with a reference list, a deferred property's value is queued rather than set;
  // during resolving it is applied directly.
  if (!IsResolving() && prop->HasFlag(pfDeferred) && refList_) {
    refList_->AddRef(prop, subPropName, std::move(value));
    return prop;
  }
  bool saved = applying_;
  // applying_ is restored both by the guard, if SetPropValue throws, and after the block
  // otherwise.
  applying_ = true;
  {
    plat::OnFailure undo("Restoring the applying flag after a failed TPropList::ReadValueLine", [&] {
      applying_ = saved;
    });
    prop->SetPropValue(subPropName, value);
  }
  applying_ = saved;
  return prop;
}
