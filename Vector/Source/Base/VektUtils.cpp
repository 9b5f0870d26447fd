/*
 * Implements the engine's text, hex, float and search helpers, and the exception handler shared by
 * the whole process. Float text goes through std::to_chars and std::from_chars, which never
 * consult the locale, so "." is always the decimal point. HandleVektException sends each exception
 * to the installed handler, or to a Qt warning when none is installed.
 */
#include "VektUtils.h"

#include <QtGlobal>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <mutex>

#include "VektErrors.h"

TRect NormalizeRect(const TRect& src) {
  TRect r = src;
  if (r.Left > r.Right) std::swap(r.Left, r.Right);
  if (r.Top > r.Bottom) std::swap(r.Top, r.Bottom);
  return r;
}

bool StrBeginsWith(std::string_view s, std::string_view keyword) {
  // Only the first min(len) characters are compared: "en" agrees with "end", and "endx" agrees
  // too, because the keyword runs out after three characters.
  size_t n = std::min(s.size(), keyword.size());
  return s.substr(0, n) == keyword.substr(0, n);
}

bool NeedsQuotes(std::string_view s) {
  if (s.empty()) return false;
  // Only the first character is tested for "(" or "{"; "a(b" needs quotes only if it also holds a
  // blank or a single quote.
  if (s.front() == '(' || s.front() == '{') return true;
  for (char c : s)
    if (static_cast<unsigned char>(c) <= ' ' || c == '\'') return true;
  return false;
}

std::string ExtractField(std::string_view s, int n, char delimiter) {
  if (n < 1 || s.empty()) return {};
  size_t start = 0;
  // Skips N-1 delimiters: with "a,b,c" and N = 2 the field starts at index 2 and stops at the next
  // comma, giving "b"; N = 3 finds no further comma and takes the rest, "c"; N = 4 runs out of
  // commas and returns empty.
  for (int i = 1; i < n; ++i) {
    size_t p = s.find(delimiter, start);
    if (p == std::string_view::npos) return {};
    start = p + 1;
  }
  size_t end = s.find(delimiter, start);
  return std::string(s.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
}

std::string_view TrimLeft(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && static_cast<unsigned char>(s[i]) <= ' ') ++i;
  return s.substr(i);
}

std::string_view TrimRight(std::string_view s) {
  size_t n = s.size();
  while (n > 0 && static_cast<unsigned char>(s[n - 1]) <= ' ') --n;
  return s.substr(0, n);
}

std::string_view Trim(std::string_view s) { return TrimRight(TrimLeft(s)); }

std::string ByteToHex(uint8_t b) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  // High nibble first: 0xA5 gives "A5".
  return {kDigits[b >> 4], kDigits[b & 15]};
}

namespace {
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

bool HexToByte(char hi, char lo, uint8_t& out) {
  int h = HexDigit(hi), l = HexDigit(lo);
  if (h < 0 || l < 0) return false;
  // For example '3','F' gives 3*16 + 15 = 63.
  out = static_cast<uint8_t>(h * 16 + l);
  return true;
}

std::string FloatToStrDot(double x) {
  if (std::isnan(x)) return "NAN";
  if (std::isinf(x)) return x > 0 ? "INF" : "-INF";
  // to_chars never looks at the locale; it gives %g-style text, which then
  // takes the document's exponent style: "1E20", "1.5E-7".
  char buf[64];
  // General format with 15 significant digits: 0.1 stays "0.1", and a large value comes out in %g
  // style, with "e" and a signed, padded exponent, before the rewrite below.
  auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::general, 15);
  std::string s(buf, res.ptr);
  size_t e = s.find('e');
  if (e == std::string::npos) return s;
  std::string mantissa = s.substr(0, e);
  std::string_view exp(s.data() + e + 1, s.size() - e - 1);
  // The sign is dropped from the digits and kept only when negative; the size > 1 bound keeps a
  // lone "0" exponent from vanishing.
  bool negative = !exp.empty() && exp.front() == '-';
  if (!exp.empty() && (exp.front() == '-' || exp.front() == '+')) exp.remove_prefix(1);
  while (exp.size() > 1 && exp.front() == '0') exp.remove_prefix(1);
  return mantissa + "E" + (negative ? "-" : "") + std::string(exp);
}

double StrDotToFloat(std::string_view s) {
  std::string_view t = Trim(s);
  double v = 0;
  auto res = std::from_chars(t.data(), t.data() + t.size(), v, std::chars_format::general);
  // The whole trimmed text must parse: "1.5x" stops early and an empty text never parses, and both
  // raise; the message quotes the untrimmed input.
  if (t.empty() || res.ec != std::errc() || res.ptr != t.data() + t.size())
    throw EConvertError("'" + std::string(s) + "' is not a valid floating point value");
  return v;
}

int IndexOfPointer(const void* item, const void* const* array, int count) {
  return IndexOfPointerIn(item, array, 0, count);
}

int IndexOfPointerIn(const void* item, const void* const* array, int from, int till) {
  // A null array counts as absent, not as an error; a negative From is raised to 0, and Till is
  // used as given.
  if (!array) return -1;
  for (int i = std::max(from, 0); i < till; ++i)
    if (array[i] == item) return i;
  return -1;
}

int SortedSearch(int32_t value, const int32_t* array, int count) {
  int i = 0;
  while (i < count && array[i] < value) ++i;
  return i;
}

void FillLongs(int32_t value, int32_t* target, int count) {
  if (!target) return;
  // A negative Count fills nothing.
  std::fill(target, target + std::max(count, 0), value);
}

namespace {
std::function<void(const std::exception&)>& ExceptionHandler() {
  // Created on first use and shared by every caller; an empty function means no handler is
  // installed.
  static std::function<void(const std::exception&)> handler;
  return handler;
}
}  // namespace

void SetVektExceptionHandler(std::function<void(const std::exception&)> handler) {
  ExceptionHandler() = std::move(handler);
}

void HandleVektException(const std::exception& e) {
  // An empty handler, including one installed as empty, falls back to qWarning with the
  // exception's message.
  if (ExceptionHandler())
    ExceptionHandler()(e);
  else
    qWarning("%s", e.what());
}

uint16_t VektClipboardFormat() {
  // The first identifier the platform hands out to registered formats.
  static const uint16_t id = 0xC000;
  return id;
}
