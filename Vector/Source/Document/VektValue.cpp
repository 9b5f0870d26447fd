/*
 * Builds typed property values and writes them as text lines of the document form. A Variant
 * becomes a scalar value, with kinds that have no code turned into strings. Lists and bytes are
 * built by List and Raw. RenderValueLines writes one "name = value" line, or several lines for a
 * list or for bytes.
 */
#include "VektValue.h"

#include <algorithm>

#include "VektErrors.h"
#include "VektUtils.h"

namespace {

bool HasLineBreak(const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; }

}  // namespace

bool IsVektValueType(uint32_t type) {
  switch (type) {
    case vvtEmpty: case vvtNull: case vvtSmallint: case vvtInteger: case vvtSingle: case vvtDouble:
    case vvtCurrency: case vvtDate: case vvtBoolean: case vvtShortInt: case vvtByte: case vvtWord:
    case vvtLongWord: case vvtInt64: case vvtString: case vvtStringList: case vvtBytes:
      return true;
    default:
      return false;
  }
}

TVektValue::TVektValue(const Variant& v) : Scalar(v) {
  Type = v.Type();
  // varOleStr and every kind outside the codes become vvtString; the list and bytes codes are also
  // rejected here, because a Variant cannot fill Items or Bytes.
  if (Type == varOleStr) {
    Type = vvtString;
    Scalar = Variant(v.AsString());
  } else if (!IsVektValueType(Type) || Type == vvtStringList || Type == vvtBytes) {
    // The text of any other kind; a kind without a text raises EVariantError.
    Type = vvtString;
    Scalar = Variant(v.AsString());
  }
}

TVektValue TVektValue::List(std::vector<std::string> items) {
  TVektValue v;
  v.Type = vvtStringList;
  v.Items = std::move(items);
  return v;
}

TVektValue TVektValue::Raw(std::string bytes) {
  TVektValue v;
  v.Type = vvtBytes;
  v.Bytes = std::move(bytes);
  return v;
}

bool TVektValue::operator==(const TVektValue& other) const {
  // Only the member that the type uses is compared, so leftover data in the other members does not
  // matter.
  if (Type != other.Type) return false;
  if (Type == vvtStringList) return Items == other.Items;
  if (Type == vvtBytes) return Bytes == other.Bytes;
  return Scalar == other.Scalar;
}

std::vector<std::string> RenderValueLines(const std::string& indent, const std::string& name, const TVektValue& value) {
  std::string head = indent + name + " = ";
  std::string inner = indent + "  ";
  std::vector<std::string> lines;
  switch (value.Type) {
    case vvtStringList:
      // An empty list stays on one line as "name = ( )", and empty bytes likewise as "name = { }".
      if (value.Items.empty()) return {head + "( )"};
      lines.push_back(head + "(");
      for (const std::string& item : value.Items) {
        if (HasLineBreak(item)) throw EWriteError("A line break cannot be written in the list item of \"" + name + "\"");
        lines.push_back(inner + "'" + item + "'");
      }
      // The closing parenthesis joins the last item line, e.g. items a and b give "x = (", "
      // 'a'", "  'b' )".
      lines.back() += " )";
      return lines;
    case vvtBytes: {
      if (value.Bytes.empty()) return {head + "{ }"};
      lines.push_back(head + "{");
      static constexpr char kDigits[] = "0123456789ABCDEF";
      // 32 bytes make one hex line: 70 bytes give lines of 32, 32 and 6 bytes after the opening
      // line, which is 4 in all.
      lines.reserve(1 + (value.Bytes.size() + 31) / 32);
      for (size_t i = 0; i < value.Bytes.size(); i += 32) {
        size_t n = std::min<size_t>(32, value.Bytes.size() - i);
        std::string hex = inner;
        hex.resize(inner.size() + 2 * n);
        char* out = hex.data() + inner.size();
        for (size_t j = i; j < i + n; ++j) {
          // The high nibble is written first, so byte 0x3C becomes "3C".
          auto b = static_cast<uint8_t>(value.Bytes[j]);
          *out++ = kDigits[b >> 4];
          *out++ = kDigits[b & 15];
        }
        lines.push_back(std::move(hex));
      }
      lines.back() += " }";
      return lines;
    }
    case vvtEmpty:
    case vvtNull:
      // Empty and null write nothing after "name = ".
      return {head};
    case vvtSingle:
    case vvtDouble:
    case vvtCurrency:
    case vvtDate:
      // Currency and date are written through their double value, like single and double.
      return {head + FloatToStrDot(value.Scalar.AsDouble())};
    default: {
      std::string text = value.Scalar.AsString();
      if (HasLineBreak(text)) throw EWriteError("A line break cannot be written in the value of \"" + name + "\"");
      // Only string values that NeedsQuotes flags are quoted; other kinds are written as their
      // bare text.
      if (value.Type == vvtString && NeedsQuotes(text)) text = "'" + text + "'";
      return {head + text};
    }
  }
}
