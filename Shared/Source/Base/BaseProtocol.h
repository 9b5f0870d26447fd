#pragma once
// The one binary encoding of every record and frame that crosses a thread, a
// process or the network: little-endian images without alignment or padding;
// strings and blocks carry an Integer length, Variants a Word type tag.
// Subclasses supply the four raw operations (a growable buffer, a socket).

#include <cstdint>
#include <memory>
#include <string>

#include "Exceptions.h"
#include "MemoryStream.h"
#include "Variant.h"

class TBufferProtocol;

// Every failure of the encoding: short reads, bad lengths, unsupported
// Variant tags, misuse of positions.
class EBufferError : public Exception {
 public:
  using Exception::Exception;
};

// SetBookmark while a bookmark is set.
class EBufferBookmark : public EBufferError {
 public:
  EBufferBookmark() : EBufferError("Bookmark already set!") {}
};

// A stand-alone run of bytes as ReadBlock and WriteBlock move it: Size bytes
// in use of Capacity allocated. The holder owns Memory.
struct TDataBlock {
  int32_t Size = 0;
  int32_t Capacity = 0;
  std::unique_ptr<uint8_t[]> Memory;
};

class TBaseProtocol {
 public:
  // The largest length a peer may announce for one string, block or stream
  // on a protocol that cannot see its end (a connection).
  static constexpr int32_t kMaxLength = 64 * 1024 * 1024;

  TBaseProtocol() = default;
  TBaseProtocol(const TBaseProtocol&) = delete;
  TBaseProtocol& operator=(const TBaseProtocol&) = delete;
  virtual ~TBaseProtocol() = default;

  // Writes Size raw bytes at the current position. REQUIRES: Size >= 0.
  virtual void WriteData(int32_t size, const void* value) = 0;
  // Reads exactly Size raw bytes or raises; nothing is consumed on failure.
  virtual void ReadData(int32_t size, void* value) = 0;
  // Copies bytes into Stream at its position: with size an Integer n and n
  // bytes; without size everything that remains.
  virtual void ReadStream(TStream& stream, bool withSize) = 0;
  // Copies the whole of Stream (rewound first), with an Integer size first
  // when WithSize.
  virtual void WriteStream(TStream& stream, bool withSize) = 0;

  // Raises EBufferError unless Length bytes announced by the peer can be read
  // now: negative lengths always fail; this base refuses more than kMaxLength.
  // Called before anything is allocated or skipped for them.
  virtual void CheckReadLength(int64_t length);

  uint8_t ReadByte();
  // True only for the byte 1; any other byte reads False.
  bool ReadBoolean();
  int16_t ReadSmallint();
  uint16_t ReadWord();
  int32_t ReadInteger();
  uint32_t ReadCardinal();
  int64_t ReadInt64();
  double ReadDouble();
  // Days since 1899-12-30 00:00, the time of day as the fraction.
  double ReadDateTime();
  // An Integer n, then n bytes; n <= 0 gives "" and reads nothing more.
  std::string ReadString();
  // Empty reads back as Null; Smallint and ShortInt as Integer; Single and
  // Currency as Double; OleStr as String; LongWord as Word (16 bits only).
  Variant ReadVariant();
  void ReadVariant(Variant& v) { v = ReadVariant(); }

  void WriteByte(uint8_t v);
  void WriteBoolean(bool v);
  void WriteSmallint(int16_t v);
  void WriteWord(uint16_t v);
  void WriteInteger(int32_t v);
  void WriteCardinal(uint32_t v);
  void WriteInt64(int64_t v);
  void WriteDouble(double v);
  void WriteDateTime(double v);
  void WriteString(const std::string& v);
  // The Word type tag, then the payload. A type the encoding cannot carry
  // raises EBufferError after its tag has been written.
  void WriteVariant(const Variant& v);

  // Reads an Integer n and n bytes into Block (Size = Capacity = n).
  // Block is left as it was when the read fails.
  void ReadBlock(TDataBlock& block);
  // The Integer Block.Size when WithSize, then the Block.Size bytes.
  void WriteBlock(const TDataBlock& block, bool withSize);
  // Reads an Integer n and appends the n bytes that follow to Dest; Dest's
  // position does not move.
  void ReadBlockInto(TBufferProtocol& dest);
  // Reads Count raw bytes when Count > 0.
  void ReadBuf(void* data, int32_t count);
  // Writes Count raw bytes when Count > 0.
  void WriteBuf(const void* data, int32_t count);

 protected:
  TBaseProtocol(TBaseProtocol&&) = default;
  TBaseProtocol& operator=(TBaseProtocol&&) = default;

  // Reads an announced length and checks it: negative values and values
  // CheckReadLength refuses raise; What names the value in the error.
  int32_t ReadLength(const char* what);
};
