#include "BaseProtocol.h"

#include <bit>
#include <cstring>
#include <vector>

#include "BufferProtocol.h"
#include "ScopeGuard.h"

// Values travel as their in-memory images.
static_assert(std::endian::native == std::endian::little, "the encoding assumes a little-endian host");

namespace {

template <typename T>
T ReadValue(TBaseProtocol& p) {
  T v;
  p.ReadData(sizeof v, &v);
  return v;
}

template <typename T>
void WriteValue(TBaseProtocol& p, T v) {
  p.WriteData(sizeof v, &v);
}

// Tags that have a name of their own in the refusal; every other refused tag
// is shown in decimal.
std::string RefusedTypeName(uint16_t tag) {
  switch (tag) {
    case varDispatch: case varError: case varVariant: case varUnknown: case varStrArg: case varAny:
      return Variant::TypeName(tag);
    default:
      return std::to_string(tag);
  }
}

}  // namespace

void TBaseProtocol::CheckReadLength(int64_t length) {
  if (length < 0) throw EBufferError("Attempt to read negative size!");
  if (length > kMaxLength)
    throw EBufferError("Length " + std::to_string(length) + " exceeds the limit of " +
                       std::to_string(kMaxLength) + " bytes!");
}

int32_t TBaseProtocol::ReadLength(const char* what) {
  int32_t n = ReadInteger();
  if (n < 0) throw EBufferError(std::string("Negative size ") + std::to_string(n) + " of " + what + "!");
  CheckReadLength(n);
  return n;
}

uint8_t TBaseProtocol::ReadByte() { return ReadValue<uint8_t>(*this); }
bool TBaseProtocol::ReadBoolean() { return ReadValue<uint8_t>(*this) == 1; }
int16_t TBaseProtocol::ReadSmallint() { return ReadValue<int16_t>(*this); }
uint16_t TBaseProtocol::ReadWord() { return ReadValue<uint16_t>(*this); }
int32_t TBaseProtocol::ReadInteger() { return ReadValue<int32_t>(*this); }
uint32_t TBaseProtocol::ReadCardinal() { return ReadValue<uint32_t>(*this); }
int64_t TBaseProtocol::ReadInt64() { return ReadValue<int64_t>(*this); }
double TBaseProtocol::ReadDouble() { return ReadValue<double>(*this); }
double TBaseProtocol::ReadDateTime() { return ReadValue<double>(*this); }

std::string TBaseProtocol::ReadString() {
  int32_t n = ReadInteger();
  if (n <= 0) return std::string();
  CheckReadLength(n);
  std::string s(static_cast<size_t>(n), '\0');
  ReadData(n, s.data());
  return s;
}

Variant TBaseProtocol::ReadVariant() {
  uint16_t tag = ReadWord();
  switch (tag) {
    case varEmpty:
    case varNull:
      return Variant::Null();
    case varSmallint:
    case varInteger:
    case varShortInt:
      return Variant(ReadInteger());
    case varSingle:
    case varDouble:
    case varCurrency:
      return Variant(ReadDouble());
    case varDate:
      return Variant::Date(ReadDateTime());
    case varOleStr:
    case varString:
      return Variant(ReadString());
    case varBoolean:
      return Variant(ReadBoolean());
    case varByte:
      return Variant::Byte(ReadByte());
    case varWord:
    case varLongWord:
      return Variant::Word(ReadWord());
    case varInt64:
      return Variant(ReadInt64());
    default:
      throw EBufferError("ReadVariant: Unsupported variant type: " + RefusedTypeName(tag));
  }
}

void TBaseProtocol::WriteByte(uint8_t v) { WriteValue(*this, v); }
void TBaseProtocol::WriteBoolean(bool v) { WriteValue<uint8_t>(*this, v ? 1 : 0); }
void TBaseProtocol::WriteSmallint(int16_t v) { WriteValue(*this, v); }
void TBaseProtocol::WriteWord(uint16_t v) { WriteValue(*this, v); }
void TBaseProtocol::WriteInteger(int32_t v) { WriteValue(*this, v); }
void TBaseProtocol::WriteCardinal(uint32_t v) { WriteValue(*this, v); }
void TBaseProtocol::WriteInt64(int64_t v) { WriteValue(*this, v); }
void TBaseProtocol::WriteDouble(double v) { WriteValue(*this, v); }
void TBaseProtocol::WriteDateTime(double v) { WriteValue(*this, v); }

void TBaseProtocol::WriteString(const std::string& v) {
  if (v.size() > static_cast<size_t>(INT32_MAX)) throw EBufferError("String too long!");
  int32_t n = static_cast<int32_t>(v.size());
  WriteInteger(n);
  if (n > 0) WriteData(n, v.data());
}

void TBaseProtocol::WriteVariant(const Variant& v) {
  uint16_t tag = v.Type();
  WriteWord(tag);
  switch (tag) {
    case varEmpty:
    case varNull:
      return;
    case varSmallint:
    case varInteger:
    case varShortInt:
      WriteInteger(v.AsInteger());
      return;
    case varSingle:
    case varDouble:
    case varCurrency:
      WriteDouble(v.AsDouble());
      return;
    case varDate:
      WriteDateTime(v.AsDouble());
      return;
    case varOleStr:
    case varString:
      WriteString(v.AsString());
      return;
    case varBoolean:
      WriteBoolean(v.AsBoolean());
      return;
    case varByte:
      WriteByte(static_cast<uint8_t>(v.AsInt64()));
      return;
    case varWord:
    case varLongWord:  // the low 16 bits only: readers take a Word
      WriteWord(static_cast<uint16_t>(v.AsInt64()));
      return;
    case varInt64:
      WriteInt64(v.AsInt64());
      return;
    default:
      throw EBufferError("WriteVariant: Unsupported variant type: " + RefusedTypeName(tag));
  }
}

void TBaseProtocol::ReadBlock(TDataBlock& block) {
  int32_t n = ReadLength("block");
  std::unique_ptr<uint8_t[]> memory(n > 0 ? new uint8_t[n] : nullptr);
  if (n > 0) ReadData(n, memory.get());
  block.Memory = std::move(memory);
  block.Size = n;
  block.Capacity = n;
}

void TBaseProtocol::WriteBlock(const TDataBlock& block, bool withSize) {
  if (withSize) WriteInteger(block.Size);
  if (block.Size > 0) WriteData(block.Size, block.Memory.get());
}

void TBaseProtocol::ReadBlockInto(TBufferProtocol& dest) {
  int32_t n = ReadLength("block");
  if (n == 0) return;
  int32_t old = dest.GetSize();
  if (n > INT32_MAX - old) throw EBufferError("Block too big!");
  dest.SetSize(old + n);
  {
    plat::OnFailure undo("Undoing TBaseProtocol::ReadBlockInto", [&] { dest.SetSize(old); });
    ReadData(n, dest.Memory() + old);
  }
}

void TBaseProtocol::ReadBuf(void* data, int32_t count) {
  if (count > 0) ReadData(count, data);
}

void TBaseProtocol::WriteBuf(const void* data, int32_t count) {
  if (count > 0) WriteData(count, data);
}
