/*
 * Change-tracking setters compare before assigning and only ever set the caller's flag, never
 * clear it. The Variant helpers map an empty string to Null and a Null back to a default.
 * SplitString and AppendWithSeparator work on raw bytes with no trimming. The last three functions
 * rely on Linux: pthread thread naming and the /proc/self/exe link.
 */
#include "Utils.h"

#include <pthread.h>
#include <unistd.h>

#include <climits>

void SetIfChangedDouble(bool& changed, double& field, double value) {
  if (field != value) {
    field = value;
    changed = true;
  }
}

void SetIfChangedInt(bool& changed, int32_t& field, int32_t value) {
  if (field != value) {
    field = value;
    changed = true;
  }
}

void SetIfChangedBool(bool& changed, uint8_t& field, uint8_t value) {
  if (field != value) {
    field = value;
    changed = true;
  }
}

void SetIfChangedBool(bool& changed, bool& field, bool value) {
  if (field != value) {
    field = value;
    changed = true;
  }
}

void StrToVarTrunc(const std::string& s, int32_t max_len, Variant& v) {
  if (s.empty()) {
    v = Variant::Null();
    return;
  }
  // A negative MaxLen counts as 0, so a non-empty S then becomes an empty string, not Null.
  size_t limit = max_len < 0 ? 0 : static_cast<size_t>(max_len);
  v = Variant(s.size() > limit ? s.substr(0, limit) : s);
}

void StrToVarNull(const std::string& s, Variant& v) { v = s.empty() ? Variant::Null() : Variant(s); }

int32_t VarToIntDef(const Variant& v, int32_t def) { return v.IsNull() ? def : v.AsInteger(); }

void SplitString(const std::string& delimiter, const std::string& text, int32_t max_parts,
                 TArrayOfString& parts) {
  parts.clear();
  if (text.empty() || max_parts < 0) return;
  if (delimiter.empty()) {
    parts.push_back(text);
    return;
  }
  size_t start = 0;
  size_t pos = 0;
  // The scan moves one byte at a time and resumes after a match, so matches never overlap.
  // Example: delimiter ",", text "a,b,c", MaxParts 2: the first comma pushes "a", the count
  // reaches 2 - 1 and the loop stops, leaving "b,c" as the last part.
  while (pos + delimiter.size() <= text.size()) {
    if (text.compare(pos, delimiter.size(), delimiter) != 0) {
      ++pos;
      continue;
    }
    parts.push_back(text.substr(start, pos - start));
    pos += delimiter.size();
    start = pos;
    if (max_parts >= 2 && parts.size() == static_cast<size_t>(max_parts) - 1) break;
  }
  // The rest is always appended, so a trailing delimiter gives an empty last part: "a," gives "a"
  // and "".
  parts.push_back(text.substr(start));
}

uint16_t SetWordBit(uint16_t value, int bit, bool on) {
  if (bit < 0 || bit > 15) throw EDisplayError("Bit number " + std::to_string(bit) + " is outside 0..15");
  uint16_t mask = static_cast<uint16_t>(1u << bit);
  return on ? static_cast<uint16_t>(value | mask) : static_cast<uint16_t>(value & ~mask);
}

void AppendWithSeparator(std::string& s, const std::string& add, const std::string& sep) {
  if (s.empty()) {
    s = add;
  } else if (s.size() >= sep.size() && s.compare(s.size() - sep.size(), sep.size(), sep) == 0) {
    s += add;
  } else {
    s += sep + add;
  }
}

void SetThreadName(const std::string& name) {
  // The kernel keeps 15 characters and the terminator; a longer name would be refused.
  pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
}

std::string ExecutablePath() {
  char buf[PATH_MAX];
  // readlink writes no terminator, so the string is built from the returned length; a failure
  // gives "".
  ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
  if (n <= 0) return std::string();
  return std::string(buf, static_cast<size_t>(n));
}

std::string ExecutableName() {
  std::string path = ExecutablePath();
  size_t slash = path.rfind('/');
  // A path with no slash is returned whole.
  return slash == std::string::npos ? path : path.substr(slash + 1);
}
