#pragma once
// The encoding over a growable block of memory with a current position; the
// protocol almost every caller uses (records, frames, snapshots, blobs).
// No lock: one thread uses a buffer at a time; buffers are handed between
// threads whole.

#include <cstdint>

#include "BaseProtocol.h"

class TBufferProtocol : public TBaseProtocol {
 public:
  // An empty buffer whose capacity grows in multiples of Delta (0 counts as
  // 1). Callers use 64 for snapshots and configuration blocks, 32 for
  // commands, events, replies and status sections.
  explicit TBufferProtocol(uint16_t delta = 32);
  // A copy of the whole of Stream (when given), positioned at its start.
  TBufferProtocol(TStream* stream, uint16_t delta);
  // Moving hands the bytes over whole; the source is left empty.
  TBufferProtocol(TBufferProtocol&& other) noexcept;
  TBufferProtocol& operator=(TBufferProtocol&& other) noexcept;
  ~TBufferProtocol() override = default;

  // Writing past the end grows the buffer; writing in the middle overwrites.
  void WriteData(int32_t size, const void* value) override;
  // Raises "Attempt to read beyond end of buffer!" without moving when fewer
  // than Size bytes remain.
  void ReadData(int32_t size, void* value) override;
  void ReadStream(TStream& stream, bool withSize) override;
  void WriteStream(TStream& stream, bool withSize) override;
  // Refuses a length beyond the bytes that remain.
  void CheckReadLength(int64_t length) override;

  virtual int32_t GetSize() const { return block_.Size; }
  // Capacity never shrinks; a position beyond the new size moves to it.
  virtual void SetSize(int32_t newSize);
  // 0 <= NewPosition <= Size.
  virtual void SetPosition(int32_t newPosition);

  int32_t Position() const { return position_; }
  int32_t Capacity() const { return block_.Capacity; }
  uint16_t Delta() const { return delta_; }
  // Bytes that can be read from the position (up to the read limit).
  int32_t Remaining() const { return ReadEnd() - position_; }
  // The Size bytes in use; valid until the next size change.
  uint8_t* Memory() { return block_.Memory.get(); }
  const uint8_t* Memory() const { return block_.Memory.get(); }
  const TDataBlock& Block() const { return block_; }
  TBufferProtocol& GetProtocol() { return *this; }

  // The next Integer, not consumed.
  int32_t PeekInteger();
  // Writes Value at At and comes back: back-fills a length once the bytes it
  // covers are written.
  void WriteIntegerAt(int32_t value, int32_t at);
  // True when the sizes or the bytes in use differ; positions do not count.
  bool Differs(const TBufferProtocol& other) const;
  // The bytes of Source from its position on (with their count first when
  // WithSize); Source does not move.
  void WriteRemainder(const TBufferProtocol& source, bool withSize);

  // Remembers the position; raises EBufferBookmark when one is set already
  // (a bookmark at position 0 counts as none).
  void SetBookmark();
  // Back to the bookmark (position 0 without one) and forgets it.
  void GotoBookmark();
  int32_t Bookmark() const { return bookmark_; }

  // Reads stop at Limit (an offset; -1 lifts it) until it is changed again,
  // so that a section reader cannot read past its section. Writes are not
  // limited.
  void SetReadLimit(int32_t limit) { read_limit_ = limit; }
  int32_t ReadLimit() const { return read_limit_; }

 private:
  void Reserve(int64_t capacity);
  // Size := NewSize > Size without clearing: the caller fills the new bytes.
  void GrowTo(int32_t newSize);
  int32_t ReadEnd() const {
    return read_limit_ >= 0 && read_limit_ < block_.Size ? read_limit_ : block_.Size;
  }
  [[noreturn]] void ReadBeyondEnd() const;

  TDataBlock block_;
  int32_t position_ = 0;
  int32_t bookmark_ = 0;
  int32_t read_limit_ = -1;
  uint16_t delta_;
};
