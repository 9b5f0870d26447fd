#pragma once
// The buffered line reader and writer over a stream that every loader and
// saver of the engine uses. Lines are 8-bit text; the writer ends each with
// CR LF, the reader takes CR, LF, CR LF and LF CR as one break and drops
// leading blanks. After a "vektbinary" line (or when its owner switches it)
// the filer reads and writes the binary form through its codec, which
// renders each record as the line it stands for.
// Not thread-safe; one filer per load, save or copy.

#include <QIODevice>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "VektValue.h"

class TVektBinaryData;

enum TVektFilerProcess { ppUnknown, ppLoad, ppSave, ppCopy };

class TVektFiler {
 public:
  using TProgressEvent = std::function<void(TVektFiler* sender, int percent, TVektFilerProcess process)>;

  // The longest text line and the largest binary record read; anything
  // larger is a read error, so a broken length cannot claim gigabytes.
  static constexpr size_t kMaxLineLength = 16u << 20;
  static constexpr uint32_t kMaxRecordSize = 256u << 20;
  static constexpr size_t kBufferSize = 65536;
  // The most blocks (document or clipboard, control, property, library) a
  // document may hold open at once; real plans nest a few levels. Readers
  // recurse per level and the text form indents per level, so deeper data
  // is refused as malformed rather than read.
  static constexpr int kMaxDepth = 256;

  // Stream is not owned and must outlive the filer.
  explicit TVektFiler(QIODevice* stream);
  virtual ~TVektFiler();
  TVektFiler(const TVektFiler&) = delete;
  TVektFiler& operator=(const TVektFiler&) = delete;

  bool Binary() const { return binary_; }
  // Switching off while writing binary writes the codec's end record.
  void SetBinary(bool value);
  // The codec; null until the filer first switched to the binary form.
  TVektBinaryData* BinaryData() { return codec_.get(); }

  // Writes one line (binary: encodes it). Raises EWriteError for a line
  // holding a line break or a line the codec cannot encode.
  void WriteLine(std::string_view s);
  // Bytes that already hold whole lines (binary: split and encoded).
  void WriteText(const char* buffer, size_t count);
  // A property line of a typed value at Indent: a value record in the
  // binary form, the value's text lines in the text form.
  void WriteValue(const std::string& indent, const std::string& name, const TVektValue& value);

  // The next line; false at the end of the data (a last line without a line
  // break is returned in S with false). Raises EReadError on malformed data.
  bool ReadLine(std::string& s);
  // Skips to the end of the block whose opening line was just read. Raises
  // EReadError when the blocks inside it nest beyond kMaxDepth.
  void SkipBlock();
  // When Line opens a block, skips it and returns true.
  bool SkipBlockOf(std::string_view line);
  // The readers' count of open blocks: EnterBlock raises EReadError ("Data
  // format error: ...") when one more would exceed kMaxDepth, and then
  // leaves the count as it was.
  void EnterBlock();
  void LeaveBlock() { --depth_; }
  int Depth() const { return depth_; }
  // Whether Line, just read, opens a library block (binary: a record 3).
  bool OpensLibrary(std::string_view line) const;
  // Back to the start position in the text form, for reading back what was
  // just written.
  void Rewind();

  int64_t Total() const { return total_; }
  void SetTotal(int64_t n) { total_ = n; }
  int64_t SaveProgress() const { return saveProgress_; }
  void SetSaveProgress(int64_t n);
  TProgressEvent OnProgress;

  // Raw access for the codec. ReadBuffer raises EReadError on a short read;
  // ReadSome returns what it got (0 at the end); SkipBytes reports whether
  // all were skipped.
  void ReadBuffer(void* buffer, size_t count);
  size_t ReadSome(void* buffer, size_t count);
  bool SkipBytes(uint64_t count);
  // Count bytes (at most kBufferSize) in one piece without consuming them,
  // refilling as needed; null when the data ends first. Valid until the next
  // read; Consume(n) then takes n of them.
  const char* Peek(size_t count);
  void Consume(size_t count) { bufferPos_ += count; }
  void WriteBuffer(const void* buffer, size_t count);

  // Raise EReadError / EWriteError with Message, or "Stream read error" /
  // "Stream write error" when it is empty.
  [[noreturn]] virtual void ReadError(const std::string& message);
  [[noreturn]] virtual void WriteError(const std::string& message);

 private:
  bool Refill();
  bool ReadTextLine(std::string& s);
  void ReportProgress(TVektFilerProcess process);
  int PercentAt(int64_t position) const;

  QIODevice* stream_;
  std::vector<char> buffer_;
  size_t bufferPos_ = 0;
  size_t bufferFill_ = 0;
  int64_t total_ = 0;
  int64_t saveProgress_ = 0;
  int64_t bytesRead_ = 0;
  int lastProgress_ = -1;
  // Positions from Low to High give Percent for this process and total.
  struct TKnownRange {
    TVektFilerProcess Process = ppUnknown;
    int64_t Total = 0;
    int Percent = -1;
    int64_t Low = 0, High = -1;
  } known_;
  TVektFilerProcess process_ = ppUnknown;
  bool binary_ = false;
  std::unique_ptr<TVektBinaryData> codec_;
  int64_t startPosition_ = 0;
  int depth_ = 0;
};

// A block entered for a scope (TVektFiler::EnterBlock), left at its end.
class TVektFilerBlock {
 public:
  explicit TVektFilerBlock(TVektFiler& filer) : filer_(filer) { filer_.EnterBlock(); }
  ~TVektFilerBlock() { filer_.LeaveBlock(); }
  TVektFilerBlock(const TVektFilerBlock&) = delete;
  TVektFilerBlock& operator=(const TVektFilerBlock&) = delete;

 private:
  TVektFiler& filer_;
};
