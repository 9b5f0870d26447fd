#include "ClientsUpdate.h"

#include <cstdio>
#include <cstring>

namespace {

// A bounded little-endian reader over one run of bytes; every read checks
// that its bytes are there.
class Reader {
 public:
  Reader(const uint8_t* data, size_t size, size_t base = 0) : data_(data), size_(size), base_(base) {}

  size_t Left() const { return size_ - pos_; }
  size_t Offset() const { return base_ + pos_; }

  const uint8_t* Take(size_t n, const char* what) {
    if (n > Left())
      Fail(std::string(what) + ": " + std::to_string(n) + " bytes needed, " + std::to_string(Left()) + " left");
    const uint8_t* p = data_ + pos_;
    pos_ += n;
    return p;
  }
  uint64_t Unsigned(size_t n, const char* what) {
    const uint8_t* p = Take(n, what);
    uint64_t v = 0;
    for (size_t i = n; i-- > 0;) v = (v << 8) | p[i];
    return v;
  }
  uint8_t Byte(const char* what) { return static_cast<uint8_t>(Unsigned(1, what)); }
  uint16_t Word(const char* what) { return static_cast<uint16_t>(Unsigned(2, what)); }
  int32_t Int32(const char* what) { return static_cast<int32_t>(static_cast<uint32_t>(Unsigned(4, what))); }
  int64_t Int64(const char* what) { return static_cast<int64_t>(Unsigned(8, what)); }
  double Double(const char* what) {
    uint64_t bits = Unsigned(8, what);
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
  }
  // Integer length n, then n bytes; n <= 0 is the empty text.
  std::string String(const char* what) {
    int32_t n = Int32(what);
    if (n <= 0) return std::string();
    const uint8_t* p = Take(static_cast<size_t>(n), what);
    return std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(n));
  }
  // A Variant as text: Null, a number, a quoted text, true/false.
  std::string Variant(const char* what);

  [[noreturn]] void Fail(const std::string& why) const {
    throw EClientsUpdateError(why + " (at byte " + std::to_string(Offset()) + ")");
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t base_;
  size_t pos_ = 0;
};

std::string Quoted(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7F) {
      char x[5];
      std::snprintf(x, sizeof x, "\\x%02X", c);
      out += x;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string Reader::Variant(const char* what) {
  size_t at = Offset();
  uint16_t tag = Word(what);
  switch (tag) {
    case 0:  // Empty
    case 1:  // Null
      return "Null";
    case 2:   // Smallint
    case 3:   // Integer
    case 16:  // ShortInt
      return std::to_string(Int32(what));
    case 4:  // Single
    case 5:  // Double
    case 6:  // Currency
    case 7: {  // Date
      char x[32];
      std::snprintf(x, sizeof x, "%.17g", Double(what));
      return x;
    }
    case 8:    // OleStr
    case 256:  // String
      return Quoted(String(what));
    case 11:  // Boolean
      return Byte(what) == 1 ? "true" : "false";
    case 17:  // Byte
      return std::to_string(Byte(what));
    case 18:  // Word
    case 19:  // LongWord: the low 16 bits only
      return std::to_string(Word(what));
    case 20:  // Int64
      return std::to_string(Int64(what));
    default:
      throw EClientsUpdateError(std::string(what) + ": unsupported Variant type tag " + std::to_string(tag) +
                                " (at byte " + std::to_string(at) + ")");
  }
}

std::string Update(Reader& in) {
  size_t kind_at = in.Offset();
  uint8_t kind = in.Byte("kind");
  std::string out;
  switch (kind) {
    case 1: {
      out = "login serial=" + std::to_string(in.Int32("serial"));
      out += " user=" + std::to_string(in.Int64("user"));
      out += " name=" + Quoted(in.String("full name"));
      out += " department=" + in.Variant("department");
      out += " user_name=" + Quoted(in.String("user name"));
      out += " address=" + Quoted(in.String("address"));
      out += " id=" + Quoted(in.String("ID"));
      size_t at = in.Offset();
      uint8_t state = in.Byte("state");
      if (state < 2 || state > 4)
        throw EClientsUpdateError("state " + std::to_string(state) + " is none of 2, 3, 4 (at byte " +
                                  std::to_string(at) + ")");
      out += " state=" + std::to_string(state);
      out += " alarm=" + Quoted(in.String("alarm text"));
      break;
    }
    case 3:
      out = "logout serial=" + std::to_string(in.Int32("serial"));
      break;
    case 10:
      out = "accepted serial=" + std::to_string(in.Int32("serial"));
      break;
    case 11:
      out = "global-accepted";
      break;
    case 12:
      out = "alarm serial=" + std::to_string(in.Int32("serial"));
      out += " caption=" + Quoted(in.String("caption"));
      break;
    case 13:
      out = "global-alarm caption=" + Quoted(in.String("caption"));
      break;
    default:
      throw EClientsUpdateError("unknown kind " + std::to_string(kind) + " (at byte " + std::to_string(kind_at) + ")");
  }
  if (in.Left() > 0) in.Fail(std::to_string(in.Left()) + " bytes after the update of kind " + std::to_string(kind));
  return out;
}

}  // namespace

std::string DecodeClientsUpdate(const uint8_t* data, size_t size) {
  Reader event(data, size);
  size_t at = event.Offset();
  std::string value = event.Variant("value");
  if (value != "Null")
    throw EClientsUpdateError("the value is " + value + ", not Null (at byte " + std::to_string(at) + ")");
  at = event.Offset();
  int32_t n = event.Int32("block size");
  if (n < 1 || static_cast<size_t>(n) != event.Left())
    throw EClientsUpdateError("block size " + std::to_string(n) + " where " + std::to_string(event.Left()) +
                              " bytes follow (at byte " + std::to_string(at) + ")");
  size_t block_at = event.Offset();
  Reader update(event.Take(static_cast<size_t>(n), "block"), static_cast<size_t>(n), block_at);
  return Update(update);
}
