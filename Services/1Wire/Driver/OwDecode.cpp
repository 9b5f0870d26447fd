#include "OwDecode.h"

#include <cmath>

namespace ow {

bool IsDs18b20Kind(uint8_t family) {
  return family == kFamilyDs1822 || family == kFamilyDs18b20 || family == kFamily41 || family == kFamily42;
}

bool HasPowerSupplyQuery(uint8_t family) { return family == kFamilyDs18s20 || IsDs18b20Kind(family); }

bool IsNoReply(const uint8_t* bytes, size_t count) {
  bool zeros = true;
  bool ones = true;
  for (size_t i = 0; i < count; ++i) {
    zeros = zeros && bytes[i] == 0x00;
    ones = ones && bytes[i] == 0xFF;
  }
  return zeros || ones;
}

TOwReading DecodeDs18b20(const uint8_t* s) {
  int16_t raw = static_cast<int16_t>(static_cast<uint16_t>(s[1] << 8 | s[0]));
  TOwReading r;
  r.value = raw / 16.0;
  r.valid = !(s[0] == 0x50 && s[1] == 0x05);
  return r;
}

bool Ds18s20PowerOn(const uint8_t* s) { return s[0] == 0xAA && s[1] == 0x00 && s[6] == 0x0C && s[7] == 0x10; }

bool Ds18s20CountGlitch(const uint8_t* s) { return s[7] - s[6] == 1; }

TOwReading DecodeDs18s20(const uint8_t* s) {
  TOwReading r;
  int16_t raw = static_cast<int16_t>(static_cast<uint16_t>(s[1] << 8 | s[0]));
  if (s[7] == 0) return r;  // COUNT_PER_C is never 0 on a live device
  // Arithmetic shift: whole degrees rounded down, also below zero.
  int whole = raw >> 1;
  r.value = whole - 0.25 + static_cast<double>(s[7] - s[6]) / s[7];
  r.valid = !(s[0] == 0xAA && s[1] == 0x00);
  return r;
}

double DecodeDs2438Temperature(const uint8_t* page) {
  int raw = ((page[2] & 0x7F) * 256 + page[1]) >> 3;
  if (page[2] & 0x80) raw = -(4096 - raw);
  return raw * 0.03125;
}

double DecodeDs2438Voltage(const uint8_t* page) { return (page[4] * 256 + page[3]) / 100.0; }

double HumidityFromVoltages(double vad, double vdd, double celsius) {
  double rh = (vad / vdd - 0.16) * 161.29 / (1.0546 - 0.00216 * celsius);
  if (std::isnan(rh) || rh < 0) return 0;
  if (rh > 100) return 100;
  return rh;
}

namespace {
int64_t Le32(const uint8_t* p) {
  return static_cast<int64_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                              static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}
}  // namespace

bool DecodeCounterReply(const uint8_t* reply, int64_t& first, int64_t& second) {
  if (reply[1] != 'C' || reply[2] != '=' || reply[7] != ',') return false;
  first = Le32(reply + 3);
  second = Le32(reply + 8);
  return true;
}

}  // namespace ow
