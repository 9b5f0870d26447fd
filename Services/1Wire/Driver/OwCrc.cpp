#include "OwCrc.h"

#include <array>

namespace {

constexpr std::array<uint8_t, 256> MakeTable() {
  std::array<uint8_t, 256> table{};
  for (int i = 0; i < 256; ++i) {
    uint8_t crc = static_cast<uint8_t>(i);
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? static_cast<uint8_t>((crc >> 1) ^ 0x8C) : static_cast<uint8_t>(crc >> 1);
    table[i] = crc;
  }
  return table;
}

constexpr std::array<uint8_t, 256> kTable = MakeTable();

}  // namespace

uint8_t TOwCrc8::Do(uint8_t byte) {
  crc_ = kTable[crc_ ^ byte];
  return crc_;
}

uint8_t OwCrc8(const uint8_t* data, size_t count) {
  TOwCrc8 crc;
  for (size_t i = 0; i < count; ++i) crc.Do(data[i]);
  return crc.Value();
}
