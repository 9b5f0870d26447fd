/*
 * Buffered line reading and writing over a QIODevice. Reads go through buffer_, which Refill,
 * Peek, ReadSome, SkipBytes and ReadTextLine share through bufferPos_ and bufferFill_; writes go
 * straight to the stream. Once a text line reads exactly "vektbinary", or SetBinary(true) is
 * called, line reads and writes go to the owned TVektBinaryData codec, which in turn uses the raw
 * buffer calls here. Open blocks are counted in depth_ and capped at kMaxDepth, both for readers
 * and for SkipBlock. Progress is a percentage of total_, reported only when it changes, with a
 * cached position range so that most lines skip the division.
 */
#include "VektFiler.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "VektBinaryData.h"
#include "VektErrors.h"
#include "VektMath.h"
#include "VektUtils.h"

TVektFiler::TVektFiler(QIODevice* stream) : stream_(stream), buffer_(kBufferSize) {
  // A null stream is refused here, so every later member uses stream_ without a check.
  if (!stream_) throw Exception("A filer needs a stream");
  startPosition_ = stream_->pos();
  // A sequential stream gives no size, so total_ stays 0 and ReportProgress stays silent until
  // SetTotal gives one.
  total_ = stream_->isSequential() ? 0 : stream_->size();
}

TVektFiler::~TVektFiler() = default;

void TVektFiler::SetBinary(bool value) {
  if (value == binary_) return;
  // Switching on again reuses the codec with a fresh dictionary; only the first switch creates it.
  if (value) {
    if (codec_)
      codec_->Reset();
    else
      codec_ = std::make_unique<TVektBinaryData>(this);
    binary_ = true;
    return;
  }
  binary_ = false;
  // Finish comes before Reset because Reset drops the writing state that Finish needs to close the
  // binary data.
  if (codec_) {
    codec_->Finish();
    codec_->Reset();
  }
}

void TVektFiler::WriteLine(std::string_view s) {
  process_ = ppSave;
  if (binary_) {
    codec_->EncodeLine(s);
    return;
  }
  // A break inside a line would read back as two lines.
  if (s.find_first_of("\r\n") != std::string_view::npos) WriteError("A line break cannot be written inside a document line");
  std::string line;
  line.reserve(s.size() + 2);
  line.append(s).append("\r\n");
  WriteBuffer(line.data(), line.size());
}

void TVektFiler::WriteText(const char* buffer, size_t count) {
  process_ = ppSave;
  if (binary_)
    codec_->EncodeText(buffer, count);
  else
    WriteBuffer(buffer, count);
}

void TVektFiler::WriteValue(const std::string& indent, const std::string& name, const TVektValue& value) {
  process_ = ppSave;
  if (binary_) {
    if (!codec_->WriteValue(name, value)) WriteError("Value type " + std::to_string(value.Type) + " cannot be written");
    return;
  }
  for (const std::string& line : RenderValueLines(indent, name, value)) WriteLine(line);
}

bool TVektFiler::Refill() {
  bufferPos_ = 0;
  qint64 got = stream_->read(buffer_.data(), static_cast<qint64>(buffer_.size()));
  // A failed read, which returns a negative count, is treated like the end of the data.
  bufferFill_ = got > 0 ? static_cast<size_t>(got) : 0;
  bytesRead_ += static_cast<int64_t>(bufferFill_);
  return bufferFill_ > 0;
}

bool TVektFiler::ReadTextLine(std::string& s) {
  s.clear();
  // Leading blanks, across refills.
  for (;;) {
    // If the data ends before any non-blank character, there is no line at all.
    if (bufferPos_ >= bufferFill_ && !Refill()) return false;
    while (bufferPos_ < bufferFill_ && buffer_[bufferPos_] == ' ') ++bufferPos_;
    if (bufferPos_ < bufferFill_) break;
  }
  // The line up to CR or LF.
  char brk = 0;
  for (;;) {
    if (bufferPos_ >= bufferFill_ && !Refill()) return false;
    const char* start = buffer_.data() + bufferPos_;
    size_t avail = bufferFill_ - bufferPos_;
    size_t n = 0;
    while (n < avail && start[n] != '\r' && start[n] != '\n') ++n;
    // The length is checked before appending, so a line without breaks is refused as soon as it
    // passes kMaxLineLength, before s grows further.
    if (s.size() + n > kMaxLineLength) ReadError("Line longer than " + std::to_string(kMaxLineLength) + " bytes");
    s.append(start, n);
    bufferPos_ += n;
    if (n < avail) {
      brk = buffer_[bufferPos_++];
      break;
    }
  }
  // The other half of a CR LF or LF CR pair.
  char other = brk == '\r' ? '\n' : '\r';
  // Only the opposite character is taken, so "a\r\n" and "a\n\r" each end one line, while "a\n\n"
  // gives "a" and then an empty line. The refill lets a pair that is split across two buffer loads
  // count once.
  if (bufferPos_ >= bufferFill_) Refill();
  if (bufferPos_ < bufferFill_ && buffer_[bufferPos_] == other) ++bufferPos_;
  return true;
}

bool TVektFiler::ReadLine(std::string& s) {
  bool ok;
  if (binary_) {
    ok = codec_->DecodeLine(s);
  } else {
    ok = ReadTextLine(s);
    // Only an exact "vektbinary" line switches forms; from then on every line comes from the
    // codec.
    if (ok && s == "vektbinary") SetBinary(true);
  }
  // Progress is reported after each read, including the one that finds the end.
  ReportProgress(ppLoad);
  return ok;
}

namespace {

std::string TooDeep() {
  return "Data format error: blocks nested deeper than " + std::to_string(TVektFiler::kMaxDepth);
}

}  // namespace

void TVektFiler::EnterBlock() {
  // The check comes before the increment, so a refused block leaves depth_ unchanged; a
  // TVektFilerBlock whose constructor throws here never runs its destructor, so the count stays
  // balanced.
  if (depth_ >= kMaxDepth) ReadError(TooDeep());
  ++depth_;
}

bool TVektFiler::OpensLibrary(std::string_view line) const {
  // In the binary form the line is ignored, and the command of the record just read decides.
  if (binary_) return codec_->Command() == vrcLibrary;
  return StrBeginsWith(line, "library");
}

void TVektFiler::SkipBlock() {
  // The skipped block stands one level below the open ones.
  int depth = 0;
  std::string line;
  // Counts on top of the readers' open blocks: with depth_ at 255, the skipped block itself is the
  // 256th and allowed, and a block nested in it would be the 257th and raises.
  auto deeper = [&] {
    if (depth_ + ++depth > kMaxDepth) ReadError(TooDeep());
  };
  deeper();
  while (depth > 0) {
    if (binary_) {
      // Running out of records ends the skip without an error.
      if (!codec_->NextRecord()) return;
      // Commands 0, 9 and 10 to 4095 stop the skip early; commands from vrcFirstIgnored up, values
      // and trims are passed over.
      uint16_t cmd = codec_->Command();
      if (cmd == vrcObject || cmd == vrcProperty || cmd == vrcLibrary) deeper();
      else if (cmd == vrcEnd) --depth;
      else if (cmd == vrcEndOfData || cmd == 0 || (cmd >= 10 && cmd < vrcFirstIgnored)) return;
    } else {
      if (!ReadTextLine(line)) return;
      // Text lines match by prefix, so any line that starts with "end" closes a level.
      if (StrBeginsWith(line, "end")) --depth;
      else if (StrBeginsWith(line, "object") || StrBeginsWith(line, "property") || StrBeginsWith(line, "library")) deeper();
    }
  }
}

bool TVektFiler::SkipBlockOf(std::string_view line) {
  for (const char* keyword : {"document", "clipboard", "library", "object", "property"}) {
    // Prefix matching: the first keyword that begins the line counts.
    if (StrBeginsWith(line, keyword)) {
      SkipBlock();
      return true;
    }
  }
  return false;
}

void TVektFiler::Rewind() {
  // Switching the binary form off first means a binary write in progress gets its end record
  // before the stream moves back.
  SetBinary(false);
  if (!stream_->seek(startPosition_)) ReadError("The stream cannot go back to its start");
  // The buffered bytes belong to the old position, so they are dropped together with the counters.
  bufferPos_ = bufferFill_ = 0;
  bytesRead_ = 0;
  depth_ = 0;
  saveProgress_ = 0;
  process_ = ppUnknown;
}

void TVektFiler::SetSaveProgress(int64_t n) {
  // An equal value reports nothing, so callers can set it on every step cheaply.
  if (n == saveProgress_) return;
  saveProgress_ = n;
  ReportProgress(ppSave);
}

int TVektFiler::PercentAt(int64_t position) const {
  // Called only with total_ non-zero. For example, total 51200 and position 1000 give 1.95,
  // reported as 2.
  return static_cast<int>(RoundEven(static_cast<double>(position) / static_cast<double>(total_) * 100.0));
}

void TVektFiler::ReportProgress(TVektFilerProcess process) {
  process_ = process;
  if (!OnProgress || total_ == 0) return;
  // For loading, the position is the number of bytes consumed: those read from the stream minus
  // those still waiting in the buffer.
  int64_t position = process == ppLoad ? bytesRead_ - static_cast<int64_t>(bufferFill_ - bufferPos_) : saveProgress_;
  // The percentage never falls as the position grows: positions between two
  // that give the last one give it too, and are not worked out per line.
  bool sameRange = known_.Process == process && known_.Total == total_ && known_.Percent == lastProgress_;
  // A position inside the cached range, for the same process, total and last percentage, is known
  // to give that percentage, so the call returns without dividing.
  if (sameRange && position >= known_.Low && position <= known_.High) return;
  int percent = PercentAt(position);
  bool changed = percent != lastProgress_;
  if (changed || !sameRange) {
    known_ = {process, total_, percent, position, position};
  } else {
    known_.Low = std::min(known_.Low, position);
    known_.High = std::max(known_.High, position);
  }
  // Looks one step of total/512 (at least 1) ahead and widens the range when that point still
  // gives the same percentage: with total 51200, position 1000 (2) makes High 1100, so later
  // positions up to 1100 need no work.
  int64_t ahead = position + std::max<int64_t>(1, total_ / 512);
  if (ahead > known_.High && PercentAt(ahead) == percent) known_.High = ahead;
  // OnProgress fires only when the percentage differs from the last one sent, whichever process
  // sent it.
  if (!changed) return;
  lastProgress_ = percent;
  OnProgress(this, percent, process);
}

size_t TVektFiler::ReadSome(void* buffer, size_t count) {
  char* out = static_cast<char*>(buffer);
  size_t done = 0;
  while (done < count) {
    if (bufferPos_ >= bufferFill_ && !Refill()) break;
    size_t n = std::min(count - done, bufferFill_ - bufferPos_);
    std::memcpy(out + done, buffer_.data() + bufferPos_, n);
    bufferPos_ += n;
    done += n;
  }
  return done;
}

const char* TVektFiler::Peek(size_t count) {
  // When enough bytes are already buffered, there is no copy and no read.
  if (bufferFill_ - bufferPos_ >= count) return buffer_.data() + bufferPos_;
  // A request larger than the buffer can never be served in one piece.
  if (count > buffer_.size()) return nullptr;
  // Move what is left to the front and read behind it.
  size_t left = bufferFill_ - bufferPos_;
  if (bufferPos_ > 0) std::memmove(buffer_.data(), buffer_.data() + bufferPos_, left);
  bufferPos_ = 0;
  bufferFill_ = left;
  while (bufferFill_ < count) {
    qint64 got = stream_->read(buffer_.data() + bufferFill_, static_cast<qint64>(buffer_.size() - bufferFill_));
    // When the data ends first, the bytes already gathered stay at the front of the buffer, and
    // later calls still read them.
    if (got <= 0) return nullptr;
    bufferFill_ += static_cast<size_t>(got);
    // Unlike Refill, this keeps the old contents of the buffer, so only the new bytes are added to
    // bytesRead_.
    bytesRead_ += got;
  }
  return buffer_.data();
}

void TVektFiler::ReadBuffer(void* buffer, size_t count) {
  // Bytes taken before a short read stay consumed.
  if (ReadSome(buffer, count) != count) ReadError("");
}

bool TVektFiler::SkipBytes(uint64_t count) {
  while (count > 0) {
    if (bufferPos_ >= bufferFill_ && !Refill()) return false;
    // The 64-bit count is compared in 64 bits before it is narrowed to what the buffer holds.
    size_t n = static_cast<size_t>(std::min<uint64_t>(count, bufferFill_ - bufferPos_));
    bufferPos_ += n;
    count -= n;
  }
  return true;
}

void TVektFiler::WriteBuffer(const void* buffer, size_t count) {
  // Zero bytes write nothing; a partial write raises EWriteError.
  if (count == 0) return;
  if (stream_->write(static_cast<const char*>(buffer), static_cast<qint64>(count)) != static_cast<qint64>(count))
    WriteError("");
}

void TVektFiler::ReadError(const std::string& message) {
  throw EReadError(message.empty() ? "Stream read error" : message);
}

void TVektFiler::WriteError(const std::string& message) {
  throw EWriteError(message.empty() ? "Stream write error" : message);
}
