#pragma once
// The tagged value that database columns, journal values, settings and engine
// properties pass as. Type codes are those of the binary encoding's tag.

#include <cstdint>
#include <string>

#include "Exceptions.h"

enum VarType : uint16_t {
  varEmpty = 0,
  varNull = 1,
  varSmallint = 2,
  varInteger = 3,
  varSingle = 4,
  varDouble = 5,
  varCurrency = 6,
  varDate = 7,
  varOleStr = 8,
  varDispatch = 9,
  varError = 10,
  varBoolean = 11,
  varVariant = 12,
  varUnknown = 13,
  varDecimal = 14,
  varShortInt = 16,
  varByte = 17,
  varWord = 18,
  varLongWord = 19,
  varInt64 = 20,
  varStrArg = 72,
  varString = 256,
  varAny = 257,
};

// Raised when a Variant cannot be converted to the asked type.
class EVariantError : public Exception {
 public:
  using Exception::Exception;
};

class Variant {
 public:
  Variant() = default;  // Empty
  Variant(int32_t v) : type_(varInteger), int_(v) {}
  Variant(int64_t v) : type_(varInt64), int_(v) {}
  Variant(double v) : type_(varDouble), float_(v) {}
  Variant(bool v) : type_(varBoolean), bool_(v) {}
  Variant(const std::string& v) : type_(varString), str_(v) {}
  Variant(std::string&& v) : type_(varString), str_(std::move(v)) {}
  Variant(const char* v) : type_(varString), str_(v) {}

  static Variant Null();
  static Variant Smallint(int16_t v);
  static Variant ShortInt(int8_t v);
  static Variant Byte(uint8_t v);
  static Variant Word(uint16_t v);
  static Variant LongWord(uint32_t v);
  static Variant Single(float v);
  static Variant Currency(double v);
  // Days since 1899-12-30 00:00, time of day as the fraction.
  static Variant Date(double v);
  // A wide string; kept as 8-bit text here.
  static Variant OleStr(const std::string& v);
  // A value of a type the system cannot carry (Dispatch, Error, ...): only
  // its type code exists, so that writers can refuse it by name.
  static Variant Unsupported(uint16_t type);

  uint16_t Type() const { return type_; }
  bool IsEmpty() const { return type_ == varEmpty; }
  bool IsNull() const { return type_ == varNull; }
  // Empty or Null: no value.
  bool IsClear() const { return type_ == varEmpty || type_ == varNull; }
  bool IsString() const { return type_ == varString || type_ == varOleStr; }
  bool IsOrdinal() const;  // integer kinds and Boolean
  bool IsNumeric() const;  // ordinal kinds, floating kinds and Date

  // Conversions; a value that cannot be converted raises EVariantError with
  // "Could not convert variant of type (X) into type (Y)". Null and Empty
  // convert to 0, 0.0, False and "".
  int32_t AsInteger() const;
  int64_t AsInt64() const;
  double AsDouble() const;
  bool AsBoolean() const;
  std::string AsString() const;

  // Equal when both carry no value of the same kind (Empty, Null), both are
  // strings with the same bytes, both are Booleans of one value, or both are
  // numeric with the same value (an integer equals a double of its value).
  bool operator==(const Variant& other) const;
  bool operator!=(const Variant& other) const { return !(*this == other); }

  // The variant layer's name of a type code, e.g. "Integer", "String".
  static std::string TypeName(uint16_t type);

 private:
  explicit Variant(uint16_t type) : type_(type) {}
  // A value of the given type kept in the given field.
  template <class Field, class Value>
  Variant(uint16_t type, Field Variant::*field, const Value& value) : type_(type) {
    this->*field = value;
  }

  // Only the field of the value's kind is meaningful.
  uint16_t type_ = varEmpty;
  int64_t int_ = 0;
  double float_ = 0;
  bool bool_ = false;
  std::string str_;
};
