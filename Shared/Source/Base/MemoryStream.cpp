#include "MemoryStream.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "ScopeGuard.h"

void TStream::ReadBuffer(void* buffer, size_t count) {
  if (count != 0 && Read(buffer, count) != count) throw EStreamError("Stream read error");
}

void TStream::WriteBuffer(const void* buffer, size_t count) {
  if (count != 0 && Write(buffer, count) != count) throw EStreamError("Stream write error");
}

TZelkorMemoryStream::~TZelkorMemoryStream() { std::free(memory_); }

size_t TZelkorMemoryStream::Read(void* buffer, size_t count) {
  if (position_ >= size_) return 0;
  size_t n = std::min(count, size_ - position_);
  std::memcpy(buffer, memory_ + position_, n);
  position_ += n;
  return n;
}

size_t TZelkorMemoryStream::Write(const void* buffer, size_t count) {
  if (count == 0) return 0;
  if (count > std::numeric_limits<size_t>::max() - position_) throw EStreamError("Stream write error");
  size_t end = position_ + count;
  if (end > size_) {
    if (end > capacity_) SetCapacity(end);
    // Bytes between the old end and a position beyond it read as zero.
    if (position_ > size_) std::memset(memory_ + size_, 0, position_ - size_);
    size_ = end;
  }
  std::memcpy(memory_ + position_, buffer, count);
  position_ = end;
  return count;
}

int64_t TZelkorMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
  int64_t base = 0;
  switch (origin) {
    case TSeekOrigin::Beginning: base = 0; break;
    case TSeekOrigin::Current: base = static_cast<int64_t>(position_); break;
    case TSeekOrigin::End: base = static_cast<int64_t>(size_); break;
  }
  int64_t pos = base + offset;
  if (pos < 0) throw EStreamError("Invalid stream position " + std::to_string(pos));
  position_ = static_cast<size_t>(pos);
  return pos;
}

void TZelkorMemoryStream::SetSize(int64_t size) {
  if (size < 0) throw EStreamError("Invalid stream size " + std::to_string(size));
  size_t new_size = static_cast<size_t>(size);
  size_t old_size = size_;
  SetCapacity(new_size);
  if (new_size > old_size) std::memset(memory_ + old_size, 0, new_size - old_size);
  size_ = new_size;
  if (position_ > new_size) position_ = new_size;
}

void TZelkorMemoryStream::Clear() {
  SetCapacity(0);
  size_ = 0;
  position_ = 0;
}

std::string TZelkorMemoryStream::AsString() const {
  return size_ == 0 ? std::string() : std::string(reinterpret_cast<const char*>(memory_), size_);
}

void TZelkorMemoryStream::SetCapacity(size_t new_capacity) { Realloc(new_capacity); }

void TZelkorMemoryStream::Realloc(size_t new_capacity) {
  if (new_capacity > 0 && new_capacity != size_) {
    if (new_capacity > std::numeric_limits<size_t>::max() - kGrowStep)
      throw EStreamError("Out of memory while expanding memory stream");
    new_capacity = (new_capacity + kGrowStep - 1) / kGrowStep * kGrowStep;
  }
  if (new_capacity == capacity_) return;
  if (new_capacity == 0) {
    std::free(memory_);
    memory_ = nullptr;
    capacity_ = 0;
    return;
  }
  void* block = std::realloc(memory_, new_capacity);
  if (block == nullptr) throw EStreamError("Out of memory while expanding memory stream");
  memory_ = static_cast<uint8_t*>(block);
  capacity_ = new_capacity;
}

void InflateRest(TStream& source, TZelkorMemoryStream& dest) {
  uint8_t in[16384];
  size_t got = source.Read(in, sizeof(in));
  if (got == 0) {
    dest.SetPosition(0);
    return;
  }
  z_stream z{};
  if (inflateInit(&z) != Z_OK) throw EZDecompressionError("zlib: out of memory");
  z.next_in = in;
  z.avail_in = static_cast<uInt>(got);
  uint8_t out[16384];
  {
    plat::OnFailure undo("Undoing InflateRest", [&] { inflateEnd(&z); });
    for (;;) {
      z.next_out = out;
      z.avail_out = sizeof(out);
      int rc = inflate(&z, Z_NO_FLUSH);
      if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR)
        throw EZDecompressionError(std::string("zlib: ") + (z.msg ? z.msg : zError(rc)));
      dest.WriteBuffer(out, sizeof(out) - z.avail_out);
      if (rc == Z_STREAM_END) break;
      if (z.avail_out == 0) continue;  // more output may be pending
      if (z.avail_in != 0) throw EZDecompressionError("zlib: the stream makes no progress");
      got = source.Read(in, sizeof(in));
      if (got == 0) throw EZDecompressionError("zlib: the compressed data ends early");
      z.next_in = in;
      z.avail_in = static_cast<uInt>(got);
    }
  }
  inflateEnd(&z);
  dest.SetPosition(0);
}
