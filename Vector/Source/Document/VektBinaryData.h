#pragma once
// The codec of the binary document form, owned by a filer while it is in
// that form. Layout: "vektbinary" CR LF, then records
//   u16 command, u16 key count, u32 size (head, keys and value),
//   keys: u8 flags (&3 width code 1/2/3 = 1/2/4 bytes; 4: dictionary index;
//         8: text not added to the dictionary), the number, the text,
//   value (commands 5 and 8 only),
// all little-endian. Texts are shared through a dictionary that writer and
// reader build in step; entry 0 is the empty text. Texts are matched by their
// exact bytes.
// Every size read is checked against its record and the filer's limits
// before anything is read or allocated.

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "VektValue.h"

class TVektFiler;

enum TVektRecordCommand : uint16_t {
  vrcDocument = 1, vrcClipboard = 2, vrcLibrary = 3, vrcObject = 4, vrcValue = 5,
  vrcProperty = 6, vrcEnd = 7, vrcTrim = 8, vrcEndOfData = 9, vrcFirstIgnored = 4096
};

class TVektBinaryData {
 public:
  static constexpr uint32_t kDictionaryLimit = 65536;
  static constexpr uint32_t kTrimCount = 8192;

  // Filer is not owned; the filer owns the codec.
  explicit TVektBinaryData(TVektFiler* filer);
  TVektBinaryData(const TVektBinaryData&) = delete;
  TVektBinaryData& operator=(const TVektBinaryData&) = delete;

  enum Mode { mIdle, mReading, mWriting };
  Mode GetMode() const { return mode_; }
  bool Ended() const { return ended_; }
  // Back to the one-entry dictionary, idle, nothing pending.
  void Reset();
  // Writes the end record when writing and not yet ended (a pending "(" or
  // "{" block is written first).
  void Finish();

  // Writing. The first write writes the 12-byte magic line.
  void WriteRecord(uint16_t command, int keyCount, std::string_view key0 = {}, std::string_view key1 = {});
  // A value record; false for a type the form has no code for.
  bool WriteValue(std::string_view name, const TVektValue& value);
  void WriteData(uint16_t command, const void* buffer, size_t size, std::string_view key0);
  // Encodes one text line; raises EWriteError (through the filer) for a line
  // that cannot be encoded.
  void EncodeLine(std::string_view line);
  // Splits bytes into lines at CR and LF and encodes each non-empty one.
  void EncodeText(const char* buffer, size_t count);

  // Reading. False at the end of the stream, while writing or after the end
  // record; raises EReadError for a malformed record.
  bool NextRecord();
  uint16_t Command() const { return command_; }
  int KeyCount() const { return static_cast<int>(keys_.size()); }
  // The text of key Index of the current record; empty when out of range.
  const std::string& Key(int index) const;
  // The current record's value and its type; -1 when it carries none.
  int ReadValue(TVektValue& value);
  // The next record rendered as its text line; false at the end of the data.
  bool DecodeLine(std::string& line);

  // Dictionary size, for tests and diagnostics.
  size_t DictionarySize() const { return dict_.size(); }

 private:
  void StartWriting();
  void WriteRaw(uint16_t command, std::initializer_list<std::string_view> keys, std::string_view value);
  void AppendKey(std::string& out, uint8_t flags, uint32_t number);
  void TruncateDictionary(size_t keep);
  void FlushPending();
  template <class Source>
  void ReadKeys(Source& source, uint16_t keyCount);
  void ReadValueBytes();
  void ReadPieces(std::string& out, size_t count);
  void ApplyTrim(uint32_t n);
  void RenderValue(std::string& line);
  [[noreturn]] void Fail(const std::string& message);

  TVektFiler* filer_;
  Mode mode_ = mIdle;
  bool ended_ = false;

  // The dictionary in insertion order, and (writing) its index by text.
  // A deque: keys point into it, and adding texts moves none.
  std::deque<std::string> dict_;
  struct TTextHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::unordered_map<std::string, uint32_t, TTextHash, std::equal_to<>> index_;

  // The current record being read.
  uint16_t command_ = 0;
  // Keys of the current record: dictionary entries, or texts kept out of
  // the dictionary in ownKeys_; no text is copied for a key.
  std::vector<const std::string*> keys_;
  std::deque<std::string> ownKeys_;
  void OwnKeys();
  TVektValue scratch_;
  uint32_t valueSize_ = 0;
  bool valuePending_ = false;
  bool valueRead_ = false;
  std::string value_;
  std::deque<std::string> queued_;

  // A multi-line "(" (512) or "{" (513) value being encoded.
  uint32_t pendingKind_ = 0;
  std::string pendingName_;
  std::string pendingBuffer_;
  uint32_t pendingCount_ = 0;
};
