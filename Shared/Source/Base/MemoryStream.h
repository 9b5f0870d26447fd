#pragma once
// Byte streams for payloads: a small stream interface, the heap memory stream
// that grows in 8 KiB steps, and the zlib inflation of a stream's rest.

#include <cstddef>
#include <cstdint>
#include <string>

#include "Exceptions.h"

// Stream failures: a short read or write, a bad seek, no memory.
class EStreamError : public Exception {
 public:
  using Exception::Exception;
};

// A corrupt or truncated zlib stream; the text is zlib's.
class EZDecompressionError : public Exception {
 public:
  using Exception::Exception;
};

enum class TSeekOrigin { Beginning, Current, End };

// A readable, writable, seekable sequence of bytes with a position.
class TStream {
 public:
  virtual ~TStream() = default;
  // Reads up to count bytes at the position and advances it; returns the
  // number read (0 at the end).
  virtual size_t Read(void* buffer, size_t count) = 0;
  // Writes count bytes at the position and advances it; returns the number written.
  virtual size_t Write(const void* buffer, size_t count) = 0;
  // Moves the position; returns the new one. A position before 0 raises EStreamError.
  virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;
  virtual int64_t Size() const = 0;
  virtual void SetSize(int64_t size) = 0;

  int64_t Position() { return Seek(0, TSeekOrigin::Current); }
  void SetPosition(int64_t pos) { Seek(pos, TSeekOrigin::Beginning); }
  // Like Read and Write, but anything short raises EStreamError.
  void ReadBuffer(void* buffer, size_t count);
  void WriteBuffer(const void* buffer, size_t count);
};

// A memory stream on the ordinary heap whose capacity grows in 8 KiB steps.
// Not thread-safe; one owner at a time.
class TZelkorMemoryStream : public TStream {
 public:
  static constexpr size_t kGrowStep = 8192;

  TZelkorMemoryStream() = default;
  ~TZelkorMemoryStream() override;
  TZelkorMemoryStream(const TZelkorMemoryStream&) = delete;
  TZelkorMemoryStream& operator=(const TZelkorMemoryStream&) = delete;

  size_t Read(void* buffer, size_t count) override;
  size_t Write(const void* buffer, size_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() const override { return static_cast<int64_t>(size_); }
  // Sets the size (keeping the bytes below it); the position is kept unless
  // it lies beyond the new end.
  void SetSize(int64_t size) override;

  // Frees the memory; size, capacity and position become 0.
  void Clear();
  // The bytes; valid until the next change of size. Null while empty.
  const uint8_t* Memory() const { return memory_; }
  uint8_t* Memory() { return memory_; }
  size_t Capacity() const { return capacity_; }
  // The whole content as a string of bytes.
  std::string AsString() const;

 protected:
  // Grows or shrinks the block for NewCapacity; rounds up to the grow step.
  virtual void Realloc(size_t new_capacity);

 private:
  void SetCapacity(size_t new_capacity);

  uint8_t* memory_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
  size_t position_ = 0;
};

// The stream of the GetClients exchange; a memory stream like any other.
class TUtilityStream : public TZelkorMemoryStream {
 public:
  TUtilityStream() = default;
};

// Inflates the bytes of Source from its position to its end, one zlib stream
// (with zlib header), into Dest at its position, then rewinds Dest to 0.
// A corrupt or truncated stream raises EZDecompressionError; Dest keeps what
// was inflated before the fault.
void InflateRest(TStream& source, TZelkorMemoryStream& dest);
