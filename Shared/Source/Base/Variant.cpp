/*
 * Implements Variant's conversions and comparison. Each As method first maps Empty and Null to a
 * zero value, then dispatches on the kind: integer kinds read int_, float kinds read float_,
 * Boolean reads bool_, and strings go through local parsers that trim spaces and tabs and refuse
 * trailing characters. Any case not handled falls through to CannotConvert, which raises
 * EVariantError naming both types through TypeName.
 */
#include "Variant.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <strings.h>

namespace {

// The integer kinds that keep their value in int_; Boolean is not one of them and is added by
// IsOrdinal.
bool IsIntegerType(uint16_t t) {
  switch (t) {
    case varSmallint: case varInteger: case varShortInt: case varByte:
    case varWord: case varLongWord: case varInt64:
      return true;
    default:
      return false;
  }
}

// Date counts as a float kind, so it converts and compares as a number.
bool IsFloatType(uint16_t t) {
  return t == varSingle || t == varDouble || t == varCurrency || t == varDate;
}

[[noreturn]] void CannotConvert(uint16_t from, uint16_t to) {
  throw EVariantError("Could not convert variant of type (" + Variant::TypeName(from) +
                      ") into type (" + Variant::TypeName(to) + ")");
}

// Only spaces and tabs are stripped; an all-blank string becomes empty and every parser refuses
// it.
std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

bool ParseInt64(const std::string& text, int64_t* out) {
  std::string s = Trim(text);
  if (s.empty()) return false;
  errno = 0;
  char* end = nullptr;
  long long v = 0;
  // A lone "$" has no digits and is refused; the rest is read as base 16.
  if (s[0] == '$') {  // the run-time library's hexadecimal form
    if (s.size() == 1) return false;
    v = static_cast<long long>(std::strtoull(s.c_str() + 1, &end, 16));
  } else {
    v = std::strtoll(s.c_str(), &end, 10);
  }
  // errno catches overflow and *end a trailing character: "12a" stops at 'a' and fails, as does a
  // bare "-".
  if (errno != 0 || *end != '\0') return false;
  *out = v;
  return true;
}

bool ParseDouble(const std::string& text, double* out) {
  std::string s = Trim(text);
  if (s.empty()) return false;
  // Documents and settings write floats with "." whatever the locale.
  for (char c : s)
    if (!(isdigit(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E'))
      return false;
  // The character filter above refuses "inf", "nan" and hexadecimal floats that strtod would
  // otherwise accept.
  errno = 0;
  char* end = nullptr;
  double v = std::strtod(s.c_str(), &end);
  // A second dot, as in "1.5.2", leaves end short of the terminator and fails.
  if (errno == ERANGE || *end != '\0') return false;
  *out = v;
  return true;
}

}  // namespace

Variant Variant::Null() { return Variant(varNull); }
Variant Variant::Smallint(int16_t value) { return Variant(varSmallint, &Variant::int_, value); }
Variant Variant::ShortInt(int8_t value) { return Variant(varShortInt, &Variant::int_, value); }
Variant Variant::Byte(uint8_t value) { return Variant(varByte, &Variant::int_, value); }
Variant Variant::Word(uint16_t value) { return Variant(varWord, &Variant::int_, value); }
Variant Variant::LongWord(uint32_t value) { return Variant(varLongWord, &Variant::int_, value); }
Variant Variant::Single(float value) { return Variant(varSingle, &Variant::float_, value); }
Variant Variant::Currency(double value) { return Variant(varCurrency, &Variant::float_, value); }
Variant Variant::Date(double value) { return Variant(varDate, &Variant::float_, value); }
Variant Variant::OleStr(const std::string& value) { return Variant(varOleStr, &Variant::str_, value); }
// Only the type code is set; every As method then raises, and it equals only a value of the same
// type code.
Variant Variant::Unsupported(uint16_t type) { return Variant(type); }

bool Variant::IsOrdinal() const { return IsIntegerType(type_) || type_ == varBoolean; }
bool Variant::IsNumeric() const { return IsOrdinal() || IsFloatType(type_); }

int64_t Variant::AsInt64() const {
  if (IsClear()) return 0;
  if (IsIntegerType(type_)) return int_;
  if (type_ == varBoolean) return bool_ ? -1 : 0;
  if (IsFloatType(type_)) {
    double d = float_;
    // The bounds are plus and minus 2^63; a value at or beyond them, infinite or NaN cannot fit an
    // int64_t.
    if (!std::isfinite(d) || d >= 9.2233720368547758e18 || d < -9.2233720368547758e18)
      CannotConvert(type_, varInt64);
    // Under the default rounding mode 2.5 gives 2 and 3.5 gives 4.
    return static_cast<int64_t>(std::nearbyint(d));  // banker's rounding, as the platform
  }
  if (IsString()) {
    int64_t v = 0;
    // Integer text is tried first so large values keep full precision; "1.5" falls back to the
    // float path and gives 2.
    if (ParseInt64(str_, &v)) return v;
    double d = 0;
    if (ParseDouble(str_, &d) && std::isfinite(d) &&
        std::fabs(d) < 9.2e18)
      return static_cast<int64_t>(std::nearbyint(d));
  }
  CannotConvert(type_, varInt64);
}

int32_t Variant::AsInteger() const {
  int64_t v = AsInt64();
  // Only kinds that can exceed 32 bits are range-checked; Smallint, ShortInt, Byte, Word and
  // Integer always fit, and Boolean gives -1 or 0.
  if (type_ == varInt64 || type_ == varLongWord || IsString() || IsFloatType(type_)) {
    if (v < INT32_MIN || v > INT32_MAX) CannotConvert(type_, varInteger);
  }
  return static_cast<int32_t>(v);
}

double Variant::AsDouble() const {
  if (IsClear()) return 0.0;
  if (IsFloatType(type_)) return float_;
  // Ordinal kinds go through AsInt64, so True becomes -1.0.
  if (IsOrdinal()) return static_cast<double>(AsInt64());
  if (IsString()) {
    double d = 0;
    if (ParseDouble(str_, &d)) return d;
  }
  CannotConvert(type_, varDouble);
}

bool Variant::AsBoolean() const {
  if (IsClear()) return false;
  if (type_ == varBoolean) return bool_;
  if (IsIntegerType(type_)) return int_ != 0;
  if (IsFloatType(type_)) return float_ != 0.0;
  if (IsString()) {
    std::string s = Trim(str_);
    // "true" and "false" match in any case; other text is read as a number: "0" gives false, "2.5"
    // true.
    if (strcasecmp(s.c_str(), "true") == 0) return true;
    if (strcasecmp(s.c_str(), "false") == 0) return false;
    double d = 0;
    if (ParseDouble(s, &d)) return d != 0.0;
  }
  CannotConvert(type_, varBoolean);
}

std::string Variant::AsString() const {
  if (IsClear()) return "";
  if (IsString()) return str_;
  if (type_ == varBoolean) return bool_ ? "True" : "False";
  if (IsIntegerType(type_)) return std::to_string(int_);
  if (IsFloatType(type_)) {
    // 15 significant digits, the platform's general float format.
    char buf[64];
    // With %.15G, 0.1 gives "0.1" and 1e20 gives "1E+20".
    std::snprintf(buf, sizeof buf, "%.15G", float_);
    return buf;
  }
  CannotConvert(type_, varString);
}

bool Variant::operator==(const Variant& other) const {
  // Empty and Null differ from each other, and neither equals any valued kind.
  if (IsClear() || other.IsClear()) return type_ == other.type_;
  // A string equals only a string, so "1" differs from the integer 1.
  if (IsString() || other.IsString())
    return IsString() && other.IsString() &&
           str_ == other.str_;
  // A Boolean equals only a Boolean, so True differs from the integer -1.
  if (type_ == varBoolean || other.type_ == varBoolean)
    return type_ == other.type_ && bool_ == other.bool_;
  if (IsIntegerType(type_) && IsIntegerType(other.type_))
    return int_ == other.int_;
  // Mixed numeric kinds compare as doubles: Integer 1 equals Double 1.0 and Date 1.0.
  if (IsNumeric() && other.IsNumeric()) return AsDouble() == other.AsDouble();
  return type_ == other.type_;  // unsupported kinds: equal by type only
}

std::string Variant::TypeName(uint16_t type) {
  switch (type) {
    case varEmpty: return "Empty";
    case varNull: return "Null";
    case varSmallint: return "Smallint";
    case varInteger: return "Integer";
    case varSingle: return "Single";
    case varDouble: return "Double";
    case varCurrency: return "Currency";
    case varDate: return "Date";
    case varOleStr: return "OleStr";
    case varDispatch: return "Dispatch";
    case varError: return "Error";
    case varBoolean: return "Boolean";
    case varVariant: return "Variant";
    case varUnknown: return "Unknown";
    case varDecimal: return "Decimal";
    case varShortInt: return "ShortInt";
    case varByte: return "Byte";
    case varWord: return "Word";
    case varLongWord: return "LongWord";
    case varInt64: return "Int64";
    case varStrArg: return "StrArg";
    case varString: return "String";
    case varAny: return "Any";
    // A code with no name prints as its number, e.g. 15 gives "15".
    default: return std::to_string(type);
  }
}
