/*
 * Converts between the text form of a document and a stream of binary records through the filer.
 * Writing splits text into lines and turns keyword and "name = value" lines into records; string
 * lists and hex blocks spanning several lines wait in the pending fields until their closing line.
 * Each record has an 8-byte head, then its keys and value. A key is either a new text, which
 * writer and reader both append to a shared dictionary, or an index into that dictionary. Reading
 * takes one record per NextRecord, decodes its value only on demand, and DecodeLine renders
 * records back into text lines.
 */
#include "VektBinaryData.h"

#include <bit>
#include <charconv>
#include <cstring>
#include <type_traits>

#include "ScopeGuard.h"
#include "VektErrors.h"
#include "VektFiler.h"
#include "VektUtils.h"

namespace {

// StartWriting writes kMagicSize bytes of this once, without the terminating zero.
constexpr char kMagic[] = "vektbinary\r\n";
constexpr size_t kMagicSize = 12;
// The head is a 2-byte command, a 2-byte key count and a 4-byte size; the size counts the head
// itself.
constexpr size_t kHeadSize = 8;

// Little-endian, low byte first. Example: 0x1234 in 2 bytes gives 0x34, 0x12.
void PutLE(std::string& out, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

template <typename T>
uint64_t LoadLE(const char* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// On little-endian hosts the usual widths are one memcpy; any other width, or a big-endian host,
// takes the byte loop.
uint64_t GetLE(const char* p, int bytes) {
  if constexpr (std::endian::native == std::endian::little) {
    // Every record head and key goes through here: whole loads, no loop.
    switch (bytes) {
      case 1: return static_cast<uint8_t>(p[0]);
      case 2: return LoadLE<uint16_t>(p);
      case 4: return LoadLE<uint32_t>(p);
      case 8: return LoadLE<uint64_t>(p);
      default: break;
    }
  }
  uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v |= static_cast<uint64_t>(static_cast<uint8_t>(p[i])) << (8 * i);
  return v;
}

// The code sits in the key's low two bits. Example: 300 gives code 2, so 2 bytes; 70000 gives code
// 3, so 4 bytes. Code 0 is never written, and ReadKeys rejects it.
uint8_t WidthCode(uint32_t number) { return number < 256 ? 1 : number <= 65535 ? 2 : 3; }
int WidthBytes(uint8_t code) { return code == 1 ? 1 : code == 2 ? 2 : 4; }

// The payload of a value, read with bounds checks.
class TPayload {
 public:
  // Holds a reference to the bytes, which must outlive it. pos_ never passes the end, because
  // every Take checks Has first.
  TPayload(const std::string& bytes, size_t pos, TVektBinaryData* owner) : b_(bytes), pos_(pos) { (void)owner; }
  bool Has(size_t n) const { return b_.size() - pos_ >= n; }
  size_t Left() const { return b_.size() - pos_; }
  uint64_t Take(int n) {
    if (!Has(static_cast<size_t>(n))) throw EReadError("Value runs past its record");
    uint64_t v = GetLE(b_.data() + pos_, n);
    pos_ += static_cast<size_t>(n);
    return v;
  }
  std::string TakeBytes(size_t n) {
    if (!Has(n)) throw EReadError("Value runs past its record");
    std::string s = b_.substr(pos_, n);
    pos_ += n;
    return s;
  }
  std::string Rest() { return TakeBytes(Left()); }

 private:
  const std::string& b_;
  size_t pos_;
};

// Reinterprets v's bytes as T without numeric conversion, as the signed and floating cases of
// ReadValue need.
template <typename T>
T Bits(uint64_t v) {
  T out;
  std::memcpy(&out, &v, sizeof out);
  return out;
}

}  // namespace

TVektBinaryData::TVektBinaryData(TVektFiler* filer) : filer_(filer) { Reset(); }

// The dictionary always starts with one empty entry at index 0, so an empty key is written as
// index 0 and never added.
void TVektBinaryData::Reset() {
  mode_ = mIdle;
  ended_ = false;
  dict_.assign(1, std::string());
  index_.clear();
  command_ = 0;
  keys_.clear();
  ownKeys_.clear();
  valueSize_ = 0;
  valuePending_ = valueRead_ = false;
  value_.clear();
  queued_.clear();
  pendingKind_ = 0;
  pendingName_.clear();
  pendingBuffer_.clear();
  pendingCount_ = 0;
}

// The throw covers a ReadError that returns, so that no caller goes on after a failure.
void TVektBinaryData::Fail(const std::string& message) {
  filer_->ReadError(message);
  throw EReadError(message);  // for an override that returns
}

// ---- writing ----

void TVektBinaryData::StartWriting() {
  // index_ is built from dict_ only here, because reading never maintains it.
  if (mode_ == mWriting) return;
  if (mode_ == mReading) filer_->WriteError("The binary codec is reading");
  if (ended_) filer_->WriteError("The binary data has ended");
  mode_ = mWriting;
  index_.clear();
  for (uint32_t i = 0; i < dict_.size(); ++i) index_.emplace(dict_[i], i);
  filer_->WriteBuffer(kMagic, kMagicSize);
}

// One flag byte (flags ORed with the width code), then the number in that width. Example: 300 with
// flags 4 gives 6, then 0x2C, 0x01.
void TVektBinaryData::AppendKey(std::string& out, uint8_t flags, uint32_t number) {
  uint8_t code = WidthCode(number);
  out.push_back(static_cast<char>(flags | code));
  PutLE(out, number, WidthBytes(code));
}

// Entries go from the end; index_ is kept in step only while writing.
void TVektBinaryData::TruncateDictionary(size_t keep) {
  while (dict_.size() > keep) {
    if (mode_ == mWriting) index_.erase(dict_.back());
    dict_.pop_back();
  }
}

// Builds the record after a placeholder head. A text already in the dictionary becomes an index
// (flag 4); a new text is written inline (flag 0, its length) and added to the dictionary. When
// the dictionary would pass kDictionaryLimit, a trim record is emitted and the keys are encoded
// again.
void TVektBinaryData::WriteRaw(uint16_t command, std::initializer_list<std::string_view> keys, std::string_view value) {
  StartWriting();
  // before is what the reader holds, so a retry can drop any texts this pass has added.
  size_t before = dict_.size();
  std::string record(kHeadSize, '\0');
  for (;;) {
    // Each pass throws away the keys encoded by the pass before it.
    record.resize(kHeadSize);
    bool full = false;
    for (std::string_view key : keys) {
      if (key.empty()) {
        AppendKey(record, 4, 0);
        continue;
      }
      auto it = index_.find(key);
      if (it != index_.end()) {
        AppendKey(record, 4, it->second);
        continue;
      }
      if (dict_.size() + 1 > kDictionaryLimit) {
        full = true;
        break;
      }
      if (key.size() > TVektFiler::kMaxRecordSize) filer_->WriteError("A text of " + std::to_string(key.size()) + " bytes is too large");
      AppendKey(record, 0, static_cast<uint32_t>(key.size()));
      record.append(key);
      index_.emplace(std::string(key), static_cast<uint32_t>(dict_.size()));
      dict_.emplace_back(key);
    }
    if (!full) break;
    // The reader holds the dictionary as it was before this record: trim
    // both to the same size, then encode the record afresh.
    TruncateDictionary(before);
    // The trim record has command vrcTrim, no keys, and size 12: an 8-byte head plus a 4-byte
    // count.
    std::string trim;
    PutLE(trim, vrcTrim, 2);
    PutLE(trim, 0, 2);
    PutLE(trim, 12, 4);
    PutLE(trim, kTrimCount, 4);
    filer_->WriteBuffer(trim.data(), trim.size());
    // This is the same rule ApplyTrim uses, and entry 0 always stays. Example: 5 entries with a
    // count of 3 keep 2; 4 entries keep 1.
    TruncateDictionary(before > kTrimCount + 1 ? before - kTrimCount : 1);
    before = dict_.size();
  }
  // The size counts the head, the keys and the value.
  uint64_t size = record.size() + value.size();
  if (size > TVektFiler::kMaxRecordSize) filer_->WriteError("A record of " + std::to_string(size) + " bytes is too large");
  std::string head;
  PutLE(head, command, 2);
  PutLE(head, keys.size(), 2);
  PutLE(head, size, 4);
  record.replace(0, kHeadSize, head);
  record.append(value);
  filer_->WriteBuffer(record.data(), record.size());
}

// A keyCount above two still writes only two keys.
void TVektBinaryData::WriteRecord(uint16_t command, int keyCount, std::string_view key0, std::string_view key1) {
  if (keyCount <= 0)
    WriteRaw(command, {}, {});
  else if (keyCount == 1)
    WriteRaw(command, {key0}, {});
  else
    WriteRaw(command, {key0, key1}, {});
  // The end record closes the data for good and takes the filer out of binary mode.
  if (command == vrcEndOfData) {
    ended_ = true;
    filer_->SetBinary(false);
  }
}

void TVektBinaryData::WriteData(uint16_t command, const void* buffer, size_t size, std::string_view key0) {
  WriteRaw(command, {key0}, std::string_view(static_cast<const char*>(buffer), size));
}

// Each payload starts with the 4-byte type. An unknown type writes nothing and returns false.
bool TVektBinaryData::WriteValue(std::string_view name, const TVektValue& value) {
  if (!IsVektValueType(value.Type)) return false;
  std::string payload;
  PutLE(payload, value.Type, 4);
  const Variant& v = value.Scalar;
  switch (value.Type) {
    case vvtEmpty: case vvtNull: break;
    case vvtSmallint: PutLE(payload, static_cast<uint16_t>(v.AsInteger()), 2); break;
    case vvtInteger: PutLE(payload, static_cast<uint32_t>(v.AsInteger()), 4); break;
    case vvtSingle: {
      float f = static_cast<float>(v.AsDouble());
      uint32_t bits;
      std::memcpy(&bits, &f, 4);
      PutLE(payload, bits, 4);
      break;
    }
    case vvtDouble: case vvtDate: {
      double d = v.AsDouble();
      uint64_t bits;
      std::memcpy(&bits, &d, 8);
      PutLE(payload, bits, 8);
      break;
    }
    // Stored as a count of ten-thousandths, rounded. Example: 1.23456 becomes 12346.
    case vvtCurrency: PutLE(payload, static_cast<uint64_t>(std::llround(v.AsDouble() * 10000.0)), 8); break;
    case vvtBoolean: PutLE(payload, v.AsBoolean() ? 0xFFFFFFFFu : 0u, 4); break;
    case vvtShortInt: case vvtByte: PutLE(payload, static_cast<uint64_t>(v.AsInt64()), 1); break;
    case vvtWord: PutLE(payload, static_cast<uint64_t>(v.AsInt64()), 2); break;
    case vvtLongWord: PutLE(payload, static_cast<uint64_t>(v.AsInt64()), 4); break;
    case vvtInt64: PutLE(payload, static_cast<uint64_t>(v.AsInt64()), 8); break;
    case vvtString: {
      // The text itself becomes the record's second key, so the payload holds only key index 1.
      PutLE(payload, 1, 4);
      std::string text = v.AsString();
      WriteRaw(vrcValue, {name, text}, payload);
      return true;
    }
    case vvtStringList:
      // An empty list writes only the type, with no count; ReadValue treats a bare type as an
      // empty list.
      if (!value.Items.empty()) {
        PutLE(payload, value.Items.size(), 4);
        for (const std::string& item : value.Items) {
          PutLE(payload, item.size(), 4);
          payload += item;
        }
      }
      break;
    case vvtBytes: payload += value.Bytes; break;
  }
  WriteRaw(vrcValue, {name}, payload);
  return true;
}

// pendingBuffer_ already holds each item as a 4-byte length and its bytes, or the raw bytes of a
// hex block. Afterwards nothing is pending.
void TVektBinaryData::FlushPending() {
  if (pendingKind_ == vvtStringList) {
    std::string payload;
    PutLE(payload, vvtStringList, 4);
    if (pendingCount_ > 0) {
      PutLE(payload, pendingCount_, 4);
      payload += pendingBuffer_;
    }
    WriteRaw(vrcValue, {pendingName_}, payload);
  } else if (pendingKind_ == vvtBytes) {
    std::string payload;
    PutLE(payload, vvtBytes, 4);
    payload += pendingBuffer_;
    WriteRaw(vrcValue, {pendingName_}, payload);
  }
  pendingKind_ = 0;
  pendingCount_ = 0;
  pendingName_.clear();
  pendingBuffer_.clear();
}

// Any pending list or block is written before the end record.
void TVektBinaryData::Finish() {
  if (mode_ != mWriting || ended_) return;
  FlushPending();
  WriteRaw(vrcEndOfData, {}, {});
  ended_ = true;
}

namespace {

bool EndsWith(std::string_view s, char c) { return !s.empty() && s.back() == c; }

// Appends the bytes of hexadecimal digit pairs; an odd last digit is ignored.
bool AppendHex(std::string& out, std::string_view hex) {
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    uint8_t b;
    if (!HexToByte(hex[i], hex[i + 1], b)) return false;
    out.push_back(static_cast<char>(b));
  }
  return true;
}

// "-" or "1".."9" then digits, and the integer's own text equal to the value.
bool IsCanonicalInt32(std::string_view s, int32_t& out) {
  // At most 11 characters, so the int64 accumulator cannot overflow. Text such as "+5" or "007" is
  // not canonical and is written as a string.
  if (s.empty() || s.size() > 11) return false;
  size_t i = s[0] == '-' ? 1 : 0;
  if (i >= s.size() || s[i] < '1' || s[i] > '9') return false;
  int64_t v = 0;
  for (size_t j = i; j < s.size(); ++j) {
    if (s[j] < '0' || s[j] > '9') return false;
    v = v * 10 + (s[j] - '0');
  }
  if (i == 1) v = -v;
  if (v < INT32_MIN || v > INT32_MAX) return false;
  out = static_cast<int32_t>(v);
  return true;
}

}  // namespace

// Continuation lines of a pending list or hex block are handled first. A list line is one quoted
// item, optionally followed by ")", which ends the list. Example: 'abc') adds abc and flushes.
void TVektBinaryData::EncodeLine(std::string_view line) {
  // Indentation means nothing in either form; the text reader drops it too.
  while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
  if (pendingKind_ == vvtStringList) {
    std::string_view rest = TrimLeft(line);
    bool last = EndsWith(rest, ')');
    if (last) rest = TrimRight(rest.substr(0, rest.size() - 1));
    if (rest.size() > 1 && rest.front() == '\'' && rest.back() == '\'') {
      std::string_view item = rest.substr(1, rest.size() - 2);
      PutLE(pendingBuffer_, item.size(), 4);
      pendingBuffer_.append(item);
      ++pendingCount_;
    }
    if (last) FlushPending();
    return;
  }
  if (pendingKind_ == vvtBytes) {
    std::string_view rest = TrimLeft(line);
    bool last = EndsWith(TrimRight(rest), '}');
    if (last) rest = TrimRight(rest).substr(0, TrimRight(rest).size() - 1);
    if (!AppendHex(pendingBuffer_, TrimRight(rest))) filer_->WriteError("Bad hexadecimal data in \"" + pendingName_ + "\"");
    if (last) FlushPending();
    return;
  }

  static constexpr std::string_view kKeywords[] = {"document", "clipboard", "library", "object",
                                                   "property", "end", "vektbinary"};
  for (size_t k = 0; k < std::size(kKeywords); ++k) {
    std::string_view keyword = kKeywords[k];
    if (!StrBeginsWith(line, keyword)) continue;
    // The first character after the keyword is skipped, then one more space if present.
    std::string_view rest = line.size() > keyword.size() ? line.substr(keyword.size() + 1) : std::string_view();
    if (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    switch (k) {
      case 0: WriteRaw(vrcDocument, {rest}, {}); break;
      case 1: WriteRaw(vrcClipboard, {}, {}); break;
      case 2: WriteRaw(vrcLibrary, {rest}, {}); break;
      case 3: {
        // The last colon splits the object's name from its class.
        size_t colon = rest.rfind(':');
        if (colon == std::string_view::npos) filer_->WriteError("");
        WriteRaw(vrcObject, {Trim(rest.substr(0, colon)), Trim(rest.substr(colon + 1))}, {});
        break;
      }
      case 4: WriteRaw(vrcProperty, {rest}, {}); break;
      case 5: WriteRaw(vrcEnd, {}, {}); break;
      default: break;  // "vektbinary": the magic line is written with the first record
    }
    return;
  }

  // Any other line must be "name = value".
  size_t eq = line.find('=');
  if (eq == std::string_view::npos) filer_->WriteError("");
  std::string name(Trim(line.substr(0, eq)));
  std::string_view value = line.substr(eq + 1);
  while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
  // A quoted value becomes a string. "(" or "{" starts a list or a hex block, which is written at
  // once only when it closes on the same line. After those come canonical integers, then True or
  // False, and anything else is an unquoted string.
  char first = value.empty() ? '\0' : value.front();
  int32_t number;
  if (first == '\'') {
    if (value.size() < 2 || value.back() != '\'') filer_->WriteError("");
    WriteValue(name, TVektValue(Variant(std::string(value.substr(1, value.size() - 2)))));
  } else if (first == '(') {
    if (EndsWith(value, ')')) {
      WriteValue(name, TVektValue::List({}));
    } else {
      pendingKind_ = vvtStringList;
      pendingName_ = name;
    }
  } else if (first == '{') {
    if (EndsWith(value, '}')) {
      WriteValue(name, TVektValue::Raw({}));
    } else {
      pendingKind_ = vvtBytes;
      pendingName_ = name;
    }
  } else if (IsCanonicalInt32(value, number)) {
    WriteValue(name, TVektValue(Variant(number)));
  } else if (value == "True" || value == "False") {
    WriteValue(name, TVektValue(Variant(value == "True")));
  } else {
    WriteValue(name, TVektValue(Variant(std::string(value))));
  }
}

// CR and LF both end a line. The empty piece between CR and LF is skipped, and text after the last
// break is still encoded.
void TVektBinaryData::EncodeText(const char* buffer, size_t count) {
  size_t start = 0;
  for (size_t i = 0; i <= count; ++i) {
    if (i == count || buffer[i] == '\r' || buffer[i] == '\n') {
      if (i > start) EncodeLine(std::string_view(buffer + start, i - start));
      start = i + 1;
    }
  }
}

// ---- reading ----

const std::string& TVektBinaryData::Key(int index) const {
  // An index out of range, or a call while not reading, gives this empty string.
  static const std::string empty;
  if (mode_ != mReading || index < 0 || static_cast<size_t>(index) >= keys_.size()) return empty;
  return *keys_[static_cast<size_t>(index)];
}

namespace {

// Key bytes straight from the filer.
struct TFilerSource {
  TVektFiler* Filer;
  void Read(void* out, size_t n) { Filer->ReadBuffer(out, n); }
};

// Key bytes of a record that lies whole in the filer's buffer; the record's
// size bounds every read before it is made.
struct TBlockSource {
  const char* Data;
  size_t Pos = 0;
  void Read(void* out, size_t n) {
    // One to four bytes: a loop, not a call into the C library.
    char* to = static_cast<char*>(out);
    for (size_t i = 0; i < n; ++i) to[i] = Data[Pos + i];
    Pos += n;
  }
};

}  // namespace

// Copies each key's text into ownKeys_ and points the key there, so a trim of dict_ leaves no key
// dangling. A deque keeps earlier elements in place when it grows.
void TVektBinaryData::OwnKeys() {
  for (const std::string*& key : keys_) {
    ownKeys_.push_back(*key);
    key = &ownKeys_.back();
  }
}

template <class Source>
void TVektBinaryData::ReadKeys(Source& source, uint16_t keyCount) {
  // left starts as the bytes after the head. Each key is checked against it before it is read, and
  // whatever remains is the value. Example: valueSize_ 10 and one inline key of 3 bytes (1 flag
  // byte and 1 length byte) leave 5.
  uint64_t left = valueSize_;  // bytes of the record after the head
  for (uint16_t k = 0; k < keyCount; ++k) {
    if (left < 1) Fail("Record key runs past its record");
    uint8_t flags;
    source.Read(&flags, 1);
    uint8_t code = flags & 3;
    if (code == 0) Fail("");
    int width = WidthBytes(code);
    if (left < 1u + static_cast<uint64_t>(width)) Fail("Record key runs past its record");
    char b[4];
    source.Read(b, static_cast<size_t>(width));
    uint32_t number = static_cast<uint32_t>(GetLE(b, width));
    left -= 1u + static_cast<uint64_t>(width);
    // Flag 4 is an index into the dictionary.
    if (flags & 4) {
      if (number >= dict_.size())
        Fail("Dictionary index " + std::to_string(number) + " out of range (" + std::to_string(dict_.size()) + " entries)");
      keys_.push_back(&dict_[number]);
      continue;
    }
    if (number > left) Fail("Record key runs past its record");
    std::string text;
    if constexpr (std::is_same_v<Source, TBlockSource>) {
      text.assign(source.Data + source.Pos, number);
      source.Pos += number;
    } else {
      ReadPieces(text, number);
    }
    left -= number;
    // Flag 8 keeps the text to this record only; any other inline text grows the dictionary, as on
    // the writing side.
    std::deque<std::string>& home = flags & 8 ? ownKeys_ : dict_;
    if (!(flags & 8) && dict_.size() >= kDictionaryLimit)
      Fail("Dictionary grows past " + std::to_string(kDictionaryLimit) + " entries");
    home.push_back(std::move(text));
    keys_.push_back(&home.back());
  }
  valueSize_ = static_cast<uint32_t>(left);
}

// Reads in pieces, so that a length larger than the data allocates only
// what arrives before the read fails.
void TVektBinaryData::ReadPieces(std::string& out, size_t count) {
  out.clear();
  while (out.size() < count) {
    // Pieces of at most 64 KiB.
    size_t piece = std::min<size_t>(count - out.size(), 64u << 10);
    size_t at = out.size();
    out.resize(at + piece);
    filer_->ReadBuffer(out.data() + at, piece);
  }
}

void TVektBinaryData::ApplyTrim(uint32_t n) {
  // Same rule as in WriteRaw; entry 0 is never dropped.
  size_t keep = dict_.size() > static_cast<size_t>(n) + 1 ? dict_.size() - n : 1;
  TruncateDictionary(keep);
}

void TVektBinaryData::ReadValueBytes() {
  if (!valuePending_) return;
  valuePending_ = false;
  value_.clear();
  // A value that fits the buffer is copied from it; a larger one is read in pieces.
  if (const char* p = valueSize_ <= TVektFiler::kBufferSize ? filer_->Peek(valueSize_) : nullptr) {
    value_.assign(p, valueSize_);
    filer_->Consume(valueSize_);
  } else {
    ReadPieces(value_, valueSize_);
  }
  valueRead_ = true;
}

bool TVektBinaryData::NextRecord() {
  // Once the data has ended, or while writing, no more records are read.
  if (mode_ == mWriting || ended_) return false;
  mode_ = mReading;
  // A value nobody asked for is skipped, so that the filer stands at the next head.
  if (valuePending_) {
    valuePending_ = false;
    if (!filer_->SkipBytes(valueSize_)) Fail("");
  }
  keys_.clear();
  ownKeys_.clear();
  value_.clear();
  valueRead_ = false;
  command_ = 0;
  char head[kHeadSize];
  const char* block = filer_->Peek(kHeadSize);
  if (block) {
    std::memcpy(head, block, kHeadSize);
  } else {
    size_t got = filer_->ReadSome(head, kHeadSize);
    // No bytes at all is a clean end; a partial head is an error.
    if (got == 0) return false;
    if (got < kHeadSize) Fail("");
  }
  uint16_t command = static_cast<uint16_t>(GetLE(head, 2));
  uint16_t keyCount = static_cast<uint16_t>(GetLE(head + 2, 2));
  uint32_t size = static_cast<uint32_t>(GetLE(head + 4, 4));
  // A head with a bad size is consumed before Fail, so the filer is not left before it.
  if (block && (size < kHeadSize || size > TVektFiler::kMaxRecordSize)) filer_->Consume(kHeadSize);
  if (size < kHeadSize) Fail("Record size " + std::to_string(size) + " is smaller than its head");
  if (size > TVektFiler::kMaxRecordSize) Fail("Record size " + std::to_string(size) + " is too large");
  valueSize_ = size - kHeadSize;
  // A record that fits the buffer is taken from it in one piece; the head
  // counts as read either way.
  const char* record = block && size <= TVektFiler::kBufferSize ? filer_->Peek(size) : nullptr;
  // A record lying whole in the buffer is parsed in place. The undo consumes the head and the keys
  // read so far even when ReadKeys throws.
  if (record) {
    TBlockSource source{record + kHeadSize};
    {
      plat::OnFailure undo("Consuming the record after a failed TVektBinaryData::NextRecord", [&] {
        filer_->Consume(kHeadSize + source.Pos);
      });
      ReadKeys(source, keyCount);
    }
    filer_->Consume(kHeadSize + source.Pos);
  } else {
    // Otherwise the head is consumed and the keys come straight from the filer.
    if (block) filer_->Consume(kHeadSize);
    TFilerSource source{filer_};
    ReadKeys(source, keyCount);
  }
  command_ = command;
  valuePending_ = valueSize_ > 0;
  // A trim is applied at once, because the next record's indexes already assume it.
  if (command == vrcTrim) {
    ReadValueBytes();
    if (value_.size() < 4) Fail("Dictionary trim without its count");
    OwnKeys();  // the trim may drop what they point to
    ApplyTrim(static_cast<uint32_t>(GetLE(value_.data(), 4)));
  } else if (command == vrcEndOfData) {
    if (valuePending_ && !filer_->SkipBytes(valueSize_)) Fail("");
    valuePending_ = false;
    // ended_ and command_ are set after this call, since the reset clears them.
    filer_->SetBinary(false);  // resets this codec
    ended_ = true;
    command_ = vrcEndOfData;
  }
  return true;
}

// Returns -1 when not reading or when the payload is shorter than its type, and vvtEmpty with an
// empty value for an unknown type; otherwise it returns the type.
int TVektBinaryData::ReadValue(TVektValue& value) {
  value = TVektValue();
  if (mode_ != mReading) return -1;
  ReadValueBytes();
  if (!valueRead_ || value_.size() < 4) return -1;
  TPayload p(value_, 0, this);
  uint32_t type = static_cast<uint32_t>(p.Take(4));
  value.Type = type;
  switch (type) {
    case vvtEmpty: break;
    case vvtNull: value.Scalar = Variant::Null(); break;
    case vvtSmallint: value.Scalar = Variant::Smallint(Bits<int16_t>(p.Take(2))); break;
    case vvtInteger: value.Scalar = Variant(Bits<int32_t>(p.Take(4))); break;
    case vvtSingle: value.Scalar = Variant::Single(Bits<float>(p.Take(4))); break;
    case vvtDouble: value.Scalar = Variant(Bits<double>(p.Take(8))); break;
    case vvtCurrency: value.Scalar = Variant::Currency(static_cast<double>(Bits<int64_t>(p.Take(8))) / 10000.0); break;
    case vvtDate: value.Scalar = Variant::Date(Bits<double>(p.Take(8))); break;
    case vvtBoolean: value.Scalar = Variant(Bits<int32_t>(p.Take(4)) != 0); break;
    case vvtShortInt: value.Scalar = Variant::ShortInt(Bits<int8_t>(p.Take(1))); break;
    case vvtByte: value.Scalar = Variant::Byte(static_cast<uint8_t>(p.Take(1))); break;
    case vvtWord: value.Scalar = Variant::Word(static_cast<uint16_t>(p.Take(2))); break;
    case vvtLongWord: value.Scalar = Variant::LongWord(static_cast<uint32_t>(p.Take(4))); break;
    case vvtInt64: value.Scalar = Variant(Bits<int64_t>(p.Take(8))); break;
    case vvtString: {
      // This is an index into the record's keys; WriteValue puts the text at 1.
      uint32_t key = static_cast<uint32_t>(p.Take(4));
      value.Scalar = Variant(key < keys_.size() ? *keys_[key] : std::string());
      break;
    }
    case vvtStringList: {
      if (p.Left() == 0) break;
      // Example: 12 bytes after the count allow at most 3 items.
      uint32_t count = static_cast<uint32_t>(p.Take(4));
      // Every item takes at least its length: a count beyond that is broken.
      if (count > p.Left() / 4) Fail("String list of " + std::to_string(count) + " items runs past its record");
      for (uint32_t i = 0; i < count; ++i) {
        uint32_t len = static_cast<uint32_t>(p.Take(4));
        value.Items.push_back(p.TakeBytes(len));
      }
      break;
    }
    case vvtBytes: value.Bytes = p.Rest(); break;
    default:
      value = TVektValue();
      return vvtEmpty;
  }
  return static_cast<int>(type);
}

void TVektBinaryData::RenderValue(std::string& line) {
  // Texts and the integer kinds, nearly every value of a plan, are written
  // straight into Line; the rest go through the common renderer.
  ReadValueBytes();
  // Strings and the integer and boolean kinds are rendered here without building a TVektValue.
  std::string_view bytes = valueRead_ ? std::string_view(value_) : std::string_view();
  if (mode_ == mReading && bytes.size() >= 4) {
    uint32_t type = static_cast<uint32_t>(GetLE(bytes.data(), 4));
    if (type == vvtString) {
      if (bytes.size() < 8) throw EReadError("Value runs past its record");
      uint32_t key = static_cast<uint32_t>(GetLE(bytes.data() + 4, 4));
      static const std::string none;
      const std::string& text = key < keys_.size() ? *keys_[key] : none;
      const std::string& name = Key(0);
      if (text.find_first_of("\r\n") != std::string::npos)
        throw EWriteError("A line break cannot be written in the value of \"" + name + "\"");
      // Whether the text is quoted is left to NeedsQuotes, which the common renderer presumably
      // shares.
      bool quoted = NeedsQuotes(text);
      line.assign(name).append(" = ");
      if (quoted) line += '\'';
      line.append(text);
      if (quoted) line += '\'';
      return;
    }
    int width = 0;
    bool isSigned = true;
    switch (type) {
      case vvtShortInt: width = 1; break;
      case vvtByte: width = 1; isSigned = false; break;
      case vvtSmallint: width = 2; break;
      case vvtWord: width = 2; isSigned = false; break;
      case vvtInteger: case vvtBoolean: width = 4; break;
      case vvtLongWord: width = 4; isSigned = false; break;
      case vvtInt64: width = 8; break;
      default: break;
    }
    if (width > 0) {
      if (bytes.size() - 4 < static_cast<size_t>(width)) throw EReadError("Value runs past its record");
      uint64_t bits = GetLE(bytes.data() + 4, width);
      line.assign(Key(0)).append(" = ");
      if (type == vvtBoolean) {
        line.append(static_cast<int32_t>(bits) != 0 ? "True" : "False");
        return;
      }
      int64_t v = static_cast<int64_t>(bits);
      if (isSigned && width < 8) {
        // Sign-extend from Width bytes.
        int shift = 64 - 8 * width;
        // Example: a ShortInt byte 0xFF gives shift 56; moving the byte to the top and shifting
        // arithmetically back gives -1.
        v = static_cast<int64_t>(bits << shift) >> shift;
      }
      char digits[24];
      auto [end, ec] = std::to_chars(digits, digits + sizeof digits, v);
      (void)ec;
      line.append(digits, end);
      return;
    }
  }
  // When the value cannot be read the line is left empty, and DecodeLine skips it.
  if (ReadValue(scratch_) < 0) {
    line.clear();
    return;
  }
  std::vector<std::string> lines = RenderValueLines("", Key(0), scratch_);
  // Only the first line is returned now; the rest wait in queued_ for the following DecodeLine
  // calls.
  line = std::move(lines.front());
  // Item and hex lines come one level deeper; lines from the codec carry no
  // indentation.
  for (size_t i = 1; i < lines.size(); ++i) queued_.push_back(std::move(lines[i].erase(0, 2)));
}

bool TVektBinaryData::DecodeLine(std::string& line) {
  line.clear();
  // Lines queued by a multi-line value come before any new record.
  if (!queued_.empty()) {
    line = std::move(queued_.front());
    queued_.pop_front();
    return true;
  }
  for (;;) {
    if (!NextRecord()) return false;
    switch (command_) {
      case vrcDocument: line.assign("document ").append(Key(0)); return true;
      case vrcClipboard: line.assign("clipboard"); return true;
      case vrcLibrary: line.assign("library ").append(Key(0)); return true;
      case vrcObject: line.assign("object ").append(Key(0)).append(": ").append(Key(1)); return true;
      case vrcValue:
        // A value too short for its type is no line at all: an empty line
        // would read as "end" and close the block early.
        RenderValue(line);
        if (line.empty()) continue;
        return true;
      case vrcProperty: line.assign("property ").append(Key(0)); return true;
      case vrcEnd: line.assign("end"); return true;
      // Trims produce no line.
      case vrcTrim: continue;
      default:
        // Commands from vrcFirstIgnored on are skipped, so that readers pass over records they do
        // not know.
        if (command_ >= vrcFirstIgnored) continue;  // skipped, not rendered
        return false;  // the end record, 0 and 10 .. 4095 end the data
    }
  }
}
