#pragma once
// A typed property value as the document forms carry it: the scalar kinds
// of a Variant, a list of strings or raw bytes. Type is the value type code
// of the binary form.

#include <cstdint>
#include <string>
#include <vector>

#include "Variant.h"

enum TVektValueType : uint32_t {
  vvtEmpty = 0, vvtNull = 1, vvtSmallint = 2, vvtInteger = 3, vvtSingle = 4, vvtDouble = 5,
  vvtCurrency = 6, vvtDate = 7, vvtBoolean = 11, vvtShortInt = 16, vvtByte = 17, vvtWord = 18,
  vvtLongWord = 19, vvtInt64 = 20, vvtString = 256, vvtStringList = 512, vvtBytes = 513
};

struct TVektValue {
  uint32_t Type = vvtEmpty;
  Variant Scalar;                  // every type but the list and the bytes
  std::vector<std::string> Items;  // vvtStringList
  std::string Bytes;               // vvtBytes

  TVektValue() = default;
  // A scalar; Variant kinds the forms have no code for become strings.
  explicit TVektValue(const Variant& v);
  static TVektValue List(std::vector<std::string> items);
  static TVektValue Raw(std::string bytes);

  bool operator==(const TVektValue& other) const;
};

// Whether Type is one of the codes above.
bool IsVektValueType(uint32_t type);

// The text lines of a property line NAME = value at Indent in the text form:
// one line, or for lists and bytes the opening line and the item or hex
// lines one level deeper. Raises EWriteError for text with a line break.
std::vector<std::string> RenderValueLines(const std::string& indent, const std::string& name, const TVektValue& value);
