#pragma once
// The Dallas/Maxim 1-Wire CRC-8 (x^8 + x^5 + x^4 + 1, bit-reversed 0x8C).
// A block whose last byte is its CRC yields 0. Every check keeps its own
// running value, so that controllers on different threads never share one.

#include <cstddef>
#include <cstdint>

class TOwCrc8 {
 public:
  void Set(uint8_t value) { crc_ = value; }
  // Feeds one byte and returns the new running value.
  uint8_t Do(uint8_t byte);
  uint8_t Value() const { return crc_; }

 private:
  uint8_t crc_ = 0;
};

// CRC-8 of Count bytes starting from 0.
uint8_t OwCrc8(const uint8_t* data, size_t count);
