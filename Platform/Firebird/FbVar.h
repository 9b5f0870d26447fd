#pragma once
// One value as the database layer passes it, in a parameter or a field:
// Null, an integer of 16, 32 or 64 bits, a Boolean, a single or double, a
// date-time (days since 1899-12-30, time of day as the fraction), or bytes
// (text, or a blob's contents).

#include <cstdint>
#include <string>

namespace plat {

struct FbVar {
  enum Kind : uint8_t { kNull, kBoolean, kSmallint, kInteger, kInt64, kSingle, kDouble, kDate, kString };

  static FbVar Null() { return FbVar(); }
  static FbVar Integer(Kind kind, int64_t value) {
    FbVar v;
    v.kind = kind;
    v.i = value;
    return v;
  }
  static FbVar Boolean(bool value) { return Integer(kBoolean, value ? 1 : 0); }
  static FbVar Float(Kind kind, double value) {
    FbVar v;
    v.kind = kind;
    v.d = value;
    return v;
  }
  static FbVar String(std::string value) {
    FbVar v;
    v.kind = kString;
    v.s = std::move(value);
    return v;
  }

  Kind kind = kNull;
  int64_t i = 0;   // integers; Boolean as 1/0
  double d = 0;    // Single, Double, Date
  std::string s;   // String
};

// What a parameter place takes, as far as the value passed must follow it.
enum class FbParamTarget { kBlob, kBoolean, kDateTime, kOther };

}  // namespace plat
