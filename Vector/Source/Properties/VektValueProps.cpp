/*
 * Implements the simple property kinds. Each setter returns early for an unchanged value or a
 * read-only property, and otherwise wraps the store in DoBeforeChanged and DoChanged, so listeners
 * run once before and once after it. GetPropValue and SetPropValue convert between TVektValue and
 * the stored value. The display-text pair shows pfDocUnits values as pixels, at 1000 document
 * units per pixel. Enumerations can share a static name table until AddItem copies it, integer and
 * string properties can leave reads to an OnGetValue callback, and data properties store nothing
 * and hand values to OnGetData and OnSetData.
 */
#include "VektValueProps.h"

#include <QLocale>
#include <cmath>

#include "VektErrors.h"
#include "VektMath.h"
#include "VektUtils.h"

namespace {

// Pixels with three decimals in the user's locale, from document units.
std::string DocUnitsText(double value) { return QLocale::system().toString(value / 1000.0, 'f', 3).toStdString(); }

// A pixel text typed in the user's locale, as document units.
int64_t ParseDocUnits(const std::string& text) {
  bool ok = false;
  // The text is trimmed first, and QLocale::system() reads the decimal and group separators of the
  // user's locale.
  double v = QLocale::system().toDouble(QString::fromStdString(std::string(Trim(text))), &ok);
  // Non-numbers, infinities, NaN and magnitudes above 4.2e6 are refused before the multiplication,
  // which keeps the product well inside int64.
  if (!ok || !std::isfinite(v) || std::fabs(v) > 4.2e6) throw EConvertError("'" + text + "' is not a valid floating point value");
  // For example, "12.5" in a locale using a decimal point gives 12500.
  return RoundEven(v * 1000.0);
}

}  // namespace

// --- TEnumProp ---

TEnumProp::TEnumProp(TPropList* list, const std::string& name) : TCustomProp(list, name) { enumerated_ = true; }

void TEnumProp::AddItem(const std::string& name) {
  // A shared table is copied into names_ and detached before the append, so the static table that
  // other properties use is never modified.
  if (shared_) {
    names_ = *shared_;
    shared_ = nullptr;
  }
  names_.push_back(name);
}

std::string TEnumProp::NameAt(int index) const {
  const std::vector<std::string>& names = Items();
  // An index outside the names gives an empty string rather than throwing, so an enumeration with
  // no items still displays.
  return index >= 0 && index < static_cast<int>(names.size()) ? names[index] : std::string();
}

void TEnumProp::GetDisplayValue(std::string& text) { text = NameAt(index_); }

void TEnumProp::SetEnumIndex(int index) {
  // The read-only check comes before the range check, so a read-only property silently ignores
  // even an invalid index.
  if (index == index_ || IsReadOnly()) return;
  if (index < 0 || index >= static_cast<int>(Items().size()))
    throw EConvertError("Value index " + std::to_string(index) + " of " + PropName() + " out of range");
  DoBeforeChanged();
  index_ = index;
  DoChanged();
}

TVektValue TEnumProp::GetPropValue(const std::string&) { return TVektValue(Variant(NameAt(index_))); }

void TEnumProp::SetPropValue(const std::string&, const TVektValue& value) {
  // String lists and bytes are ignored here without an error, unlike the integer and string kinds,
  // which throw.
  if (value.Type == vvtStringList || value.Type == vvtBytes) return;
  // The scalar is trimmed and turned into text before the lookup, so " True " matches the name
  // "True".
  int i = ::IndexOfName(Trim(value.Scalar.AsString()), Items());
  if (i >= 0) SetEnumIndex(i);
}

// --- TBoolProp ---

TBoolProp::TBoolProp(TPropList* list, const std::string& name) : TEnumProp(list, name) {
  // One table for every TBoolProp: index 0 is "False" and index 1 is "True", as GetValue and
  // SetValue expect.
  static const std::vector<std::string> names = {"False", "True"};
  ShareItems(&names);
}

TVektValue TBoolProp::GetPropValue(const std::string&) { return TVektValue(Variant(GetValue())); }

void TBoolProp::SetPropValue(const std::string& subPropName, const TVektValue& value) {
  // A real boolean goes straight to SetValue; any other scalar is matched by name through the base
  // class.
  if (value.Scalar.Type() == varBoolean) SetValue(value.Scalar.AsBoolean());
  else TEnumProp::SetPropValue(subPropName, value);
}

// --- TIntProp ---

TIntProp::TIntProp(TPropList* list, const std::string& name) : TCustomProp(list, name) {}

int32_t TIntProp::GetValue() {
  if (OnGetValue) {
    // A bound variable takes precedence over value_, and the callback may replace the value it is
    // handed.
    int32_t v = bound_ ? *bound_ : value_;
    OnGetValue(this, v);
    return v;
  }
  return bound_ ? *bound_ : value_;
}

void TIntProp::SetValue(int32_t v) {
  // The comparison uses the stored value, not what OnGetValue would report.
  if (v == (bound_ ? *bound_ : value_) || IsReadOnly()) return;
  // Set before DoBeforeChanged, so listeners can read the incoming value while the old one is
  // still stored.
  pending_ = v;
  DoBeforeChanged();
  if (bound_) *bound_ = v;
  // value_ is written even while bound, so after Bind(nullptr) the property keeps the last value
  // it was given.
  value_ = v;
  DoChanged();
}

void TIntProp::GetDisplayValue(std::string& text) {
  // For example, 12500 is shown as "12.500" where the locale uses a decimal point.
  text = HasFlag(pfDocUnits) ? DocUnitsText(GetValue()) : std::to_string(GetValue());
}

void TIntProp::SetDisplayValue(const std::string& text) {
  if (!HasFlag(pfDocUnits)) return TCustomProp::SetDisplayValue(text);
  int64_t v = ParseDocUnits(text);
  // The value goes through SetPropValue, so the same conversion and checks apply as for a value
  // set from outside.
  SetPropValue("", TVektValue(Variant(v)));
}

TVektValue TIntProp::GetPropValue(const std::string&) { return TVektValue(Variant(GetValue())); }

void TIntProp::SetPropValue(const std::string&, const TVektValue& value) {
  if (value.Type == vvtStringList || value.Type == vvtBytes) throw EConvertError("Invalid value for " + PropName());
  SetValue(value.Scalar.AsInteger());
}

// --- TLongWordProp ---

TLongWordProp::TLongWordProp(TPropList* list, const std::string& name) : TCustomProp(list, name) {}

void TLongWordProp::SetValue(uint32_t v) {
  if (v == value_ || IsReadOnly()) return;
  DoBeforeChanged();
  value_ = v;
  DoChanged();
}

void TLongWordProp::GetDisplayValue(std::string& text) {
  text = HasFlag(pfDocUnits) ? DocUnitsText(value_) : std::to_string(value_);
}

void TLongWordProp::SetDisplayValue(const std::string& text) {
  if (!HasFlag(pfDocUnits)) return TCustomProp::SetDisplayValue(text);
  SetPropValue("", TVektValue(Variant(ParseDocUnits(text))));
}

TVektValue TLongWordProp::GetPropValue(const std::string&) { return TVektValue(Variant::LongWord(value_)); }

void TLongWordProp::SetPropValue(const std::string&, const TVektValue& value) {
  if (value.Type == vvtStringList || value.Type == vvtBytes) throw EConvertError("Invalid value for " + PropName());
  // For example, -1 passes the check below and is stored as 4294967295.
  int64_t v = value.Scalar.AsInt64();
  if (v < INT32_MIN || v > UINT32_MAX)
    throw EConvertError("Value " + std::to_string(v) + " of " + PropName() + " out of range");
  SetValue(static_cast<uint32_t>(v));
}

// --- TStrProp ---

TStrProp::TStrProp(TPropList* list, const std::string& name) : TCustomProp(list, name) {}

void TStrProp::SetValue(const std::string& s) {
  if (s == value_ || IsReadOnly()) return;
  DoBeforeChanged();
  value_ = s;
  DoChanged();
}

void TStrProp::GetValue(std::string& s) {
  // The callback fills a cleared string, and value_ is not consulted.
  if (OnGetValue) {
    s.clear();
    OnGetValue(this, s);
  } else {
    s = value_;
  }
}

TVektValue TStrProp::GetPropValue(const std::string&) { return TVektValue(Variant(Value())); }

void TStrProp::SetPropValue(const std::string&, const TVektValue& value) {
  if (value.Type == vvtStringList || value.Type == vvtBytes) throw EConvertError("Invalid value for " + PropName());
  SetValue(value.Scalar.AsString());
}

// --- TStrListProp ---

TStrListProp::TStrListProp(TPropList* list, const std::string& name) : TCustomProp(list, name) { propType_ = ptStringList; }

void TStrListProp::GetText(std::string& s) const {
  s.clear();
  for (size_t i = 0; i < lines_.size(); ++i) {
    // Lines are joined by CRLF with none after the last, so an empty list gives an empty string.
    if (i) s += "\r\n";
    s += lines_[i];
  }
}

// Each change call fires even when the new text equals the old.
void TStrListProp::SetText(const std::string& s) {
  if (IsReadOnly()) return;
  DoBeforeChanged();
  lines_.clear();
  size_t start = 0;
  while (start < s.size()) {
    size_t end = s.find_first_of("\r\n", start);
    if (end == std::string::npos) end = s.size();
    lines_.push_back(s.substr(start, end - start));
    start = end;
    // A CR, an LF or a CRLF each end one line, and a final break adds no empty line. For example,
    // "a\r\n\r\nb" gives "a", "", "b", while "a\n\rb" also counts two breaks.
    if (start < s.size() && s[start] == '\r') ++start;
    if (start < s.size() && s[start] == '\n') ++start;
  }
  DoChanged();
}

int TStrListProp::IndexOfName(const std::string& name) const {
  for (size_t i = 0; i < lines_.size(); ++i) {
    size_t eq = lines_[i].find('=');
    // The name is the text before the first '=', compared without case and without trimming. Lines
    // with no '=' never match, and the first match wins.
    if (eq != std::string::npos && SameText(std::string_view(lines_[i]).substr(0, eq), name)) return static_cast<int>(i);
  }
  return -1;
}

void TStrListProp::GetNamedValue(const std::string& name, std::string& value) const {
  value.clear();
  int i = IndexOfName(name);
  if (i < 0) return;
  const std::string& line = lines_[i];
  // Spaces after the '=' are skipped and trailing ones are kept, so "Key=  v " gives "v ".
  size_t p = line.find('=') + 1;
  while (p < line.size() && line[p] == ' ') ++p;
  value = line.substr(p);
}

void TStrListProp::SetNamedValue(const std::string& name, const std::string& value) {
  if (IsReadOnly()) return;
  std::string trimmed(Trim(name));
  if (trimmed.empty()) return;
  int i = IndexOfName(name);
  // A missing name gets a placeholder line, so the replacement below has an index to write to.
  if (i < 0) {
    lines_.push_back(name + "=");
    i = static_cast<int>(lines_.size()) - 1;
  }
  std::string line = trimmed + "=" + value;
  // An unchanged line sends no change notifications.
  if (line == lines_[i]) return;
  DoBeforeChanged();
  lines_[i] = line;
  DoChanged();
}

TVektValue TStrListProp::GetPropValue(const std::string&) {
  // An empty list is reported as an empty value, which SetPropValue in turn treats as clearing the
  // list.
  if (lines_.empty()) return TVektValue();
  return TVektValue::List(lines_);
}

void TStrListProp::SetPropValue(const std::string&, const TVektValue& value) {
  if (IsReadOnly()) return;
  if (value.Type == vvtEmpty) {
    SetText("");
  } else if (value.Type == vvtStringList) {
    DoBeforeChanged();
    // Any value type other than empty or string list is ignored.
    lines_ = value.Items;
    DoChanged();
  }
}

// --- TDataProp ---

TDataProp::TDataProp(TPropList* list, const std::string& name) : TCustomProp(list, name) {
  propType_ = ptData;
  SetFlags(Flags() & ~pfDefault);
}

TVektValue TDataProp::GetPropValue(const std::string&) {
  TVektValue v;
  // With no handler, an empty value is returned; in the same way, SetPropValue drops the value
  // when OnSetData is unset.
  if (OnGetData) OnGetData(this, v);
  return v;
}

void TDataProp::SetPropValue(const std::string&, const TVektValue& value) {
  if (OnSetData) OnSetData(this, value);
}
