/*
 * Keeps bytes in one growable block with a read/write position, an optional read limit that caps
 * reads, and a single bookmark. Writes grow the block through Reserve, which copies the used bytes
 * into a larger allocation. Reads and Remaining stop at whichever is smaller, the size or the read
 * limit. Stream copies and WriteRemainder move whole runs of bytes, and WriteIntegerAt and
 * PeekInteger let a caller back-fill or look ahead at a 4-byte integer without losing its place.
 */
#include "BufferProtocol.h"

#include <algorithm>
#include <cstring>

// A Delta of 0 becomes 1, so the rounding in Reserve never divides by zero.
TBufferProtocol::TBufferProtocol(uint16_t delta) : delta_(delta == 0 ? 1 : delta) {}

// Copies the stream into position 0, or leaves the buffer empty, then rewinds so the copy is read
// from its first byte.
TBufferProtocol::TBufferProtocol(TStream* stream, uint16_t delta) : TBufferProtocol(delta) {
  if (stream != nullptr)
    WriteStream(*stream, false);
  else
    SetSize(0);
  SetPosition(0);
}

TBufferProtocol::TBufferProtocol(TBufferProtocol&& other) noexcept : delta_(other.delta_) {
  *this = std::move(other);
}

// The source ends empty, with no bookmark and its read limit lifted, so it can be reused at once.
TBufferProtocol& TBufferProtocol::operator=(TBufferProtocol&& other) noexcept {
  if (this == &other) return *this;
  block_ = std::move(other.block_);
  position_ = other.position_;
  bookmark_ = other.bookmark_;
  read_limit_ = other.read_limit_;
  delta_ = other.delta_;
  other.block_ = TDataBlock();
  other.position_ = 0;
  other.bookmark_ = 0;
  other.read_limit_ = -1;
  return *this;
}

void TBufferProtocol::Reserve(int64_t wanted) {
  if (wanted <= block_.Capacity) return;
  // Grow by half again at least, so appending stays linear; always a whole
  // number of Delta steps.
  int64_t target = std::max<int64_t>(wanted, int64_t{block_.Capacity} + block_.Capacity / 2);
  // Rounds up to a whole number of Delta steps. Worked: Capacity 100, Delta 32, wanted 120 gives
  // target max(120, 150) = 150, rounded to 160.
  int64_t capacity = (target + delta_ - 1) / delta_ * delta_;
  // When half-again growth passes 32 bits, only the requested size is rounded; if even that
  // passes, the buffer refuses.
  if (capacity > INT32_MAX) capacity = (wanted + delta_ - 1) / delta_ * delta_;
  if (capacity > INT32_MAX) throw EBufferError("Out of memory while expanding buffer!");
  std::unique_ptr<uint8_t[]> memory(new uint8_t[capacity]);
  // Only the bytes in use are copied; spare capacity is left uninitialised.
  if (block_.Size > 0) std::memcpy(memory.get(), block_.Memory.get(), block_.Size);
  block_.Memory = std::move(memory);
  block_.Capacity = static_cast<int32_t>(capacity);
}

void TBufferProtocol::SetSize(int32_t newSize) {
  if (newSize == block_.Size) return;
  if (newSize < 0) throw EBufferError("Attempt to set negative size!");
  Reserve(newSize);
  // Bytes a caller exposes by growing read as zeros, not as stale memory.
  if (newSize > block_.Size) std::memset(block_.Memory.get() + block_.Size, 0, newSize - block_.Size);
  block_.Size = newSize;
  // Keeps 0 <= position <= size after a shrink.
  if (newSize < position_) position_ = newSize;
}

// Called only from WriteData and WriteStream, which fill every new byte next, so no zero-fill is
// spent here.
void TBufferProtocol::GrowTo(int32_t newSize) {
  Reserve(newSize);
  block_.Size = newSize;
}

void TBufferProtocol::SetPosition(int32_t newPosition) {
  if (newPosition == position_) return;
  if (newPosition < 0) throw EBufferError("Attempt to set negative position!");
  if (newPosition > block_.Size) throw EBufferError("Attempt to move beyond end of buffer!");
  position_ = newPosition;
}

void TBufferProtocol::WriteData(int32_t size, const void* value) {
  if (size <= 0) return;
  // Checked before adding, so position + size cannot overflow int32.
  if (size > INT32_MAX - position_) throw EBufferError("Out of memory while expanding buffer!");
  if (position_ + size > block_.Size) GrowTo(position_ + size);
  std::memmove(block_.Memory.get() + position_, value, size);  // the source may be this buffer
  position_ += size;
}

void TBufferProtocol::ReadBeyondEnd() const {
  // The section wording tells the reader that the limit, not the buffer end, stopped it.
  if (read_limit_ >= 0) throw EBufferError("Attempt to read beyond end of section!");
  throw EBufferError("Attempt to read beyond end of buffer!");
}

void TBufferProtocol::ReadData(int32_t size, void* value) {
  if (size <= 0) return;
  // When the data falls short, nothing is copied and the position stays.
  if (size > Remaining()) ReadBeyondEnd();
  std::memcpy(value, block_.Memory.get() + position_, size);
  position_ += size;
}

void TBufferProtocol::CheckReadLength(int64_t length) {
  if (length < 0) throw EBufferError("Attempt to read negative size!");
  if (length > Remaining()) ReadBeyondEnd();
}

void TBufferProtocol::ReadStream(TStream& stream, bool withSize) {
  // Without a size prefix, everything up to the read end is copied.
  int32_t n = withSize ? ReadInteger() : Remaining();
  if (n <= 0) return;
  if (n > Remaining()) ReadBeyondEnd();
  // The position advances only after the stream has taken every byte.
  if (stream.Write(block_.Memory.get() + position_, static_cast<size_t>(n)) != static_cast<size_t>(n))
    throw EBufferError("Stream wrote less than requested!");
  position_ += n;
}

void TBufferProtocol::WriteStream(TStream& stream, bool withSize) {
  int64_t size = stream.Size();
  if (size > INT32_MAX) throw EBufferError("Stream too big!");
  // The stream is always rewound, so its whole content is copied whatever its position was.
  stream.SetPosition(0);
  int32_t n = static_cast<int32_t>(size);
  // The count is written even for an empty stream, so a reader always finds it.
  if (withSize) WriteInteger(n);
  if (n <= 0) return;
  if (n > INT32_MAX - position_) throw EBufferError("Stream too big!");
  int32_t oldSize = block_.Size;
  if (position_ + n > block_.Size) GrowTo(position_ + n);
  if (stream.Read(block_.Memory.get() + position_, static_cast<size_t>(n)) != static_cast<size_t>(n)) {
    // A short read gives back the old size and leaves the position where it was; the grown
    // capacity stays.
    block_.Size = oldSize;
    throw EBufferError("Stream returned less than requested!");
  }
  position_ += n;
}

int32_t TBufferProtocol::PeekInteger() {
  int32_t v = ReadInteger();
  // Steps back over the 4 bytes ReadInteger consumed.
  position_ -= 4;
  return v;
}

void TBufferProtocol::WriteIntegerAt(int32_t value, int32_t at) {
  int32_t remembered = position_;
  // SetPosition throws for an At outside 0..Size before anything is written.
  SetPosition(at);
  WriteInteger(value);
  SetPosition(remembered);
}

bool TBufferProtocol::Differs(const TBufferProtocol& other) const {
  if (block_.Size != other.block_.Size) return true;
  // memcmp is skipped for two empty buffers.
  return block_.Size > 0 && std::memcmp(block_.Memory.get(), other.block_.Memory.get(), block_.Size) != 0;
}

void TBufferProtocol::WriteRemainder(const TBufferProtocol& source, bool withSize) {
  // Uses the source's Remaining, so a read limit on the source shortens the copy.
  int32_t n = source.Remaining();
  if (withSize) WriteInteger(n);
  if (n > 0) WriteData(n, source.Memory() + source.position_);
}

void TBufferProtocol::SetBookmark() {
  // A bookmark at position 0 cannot be told from none, so it may be set again.
  if (bookmark_ != 0) throw EBufferBookmark();
  bookmark_ = position_;
}

void TBufferProtocol::GotoBookmark() {
  SetPosition(bookmark_);
  // Clearing the bookmark lets SetBookmark succeed again.
  bookmark_ = 0;
}
