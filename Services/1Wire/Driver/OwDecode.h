#pragma once
// How each supported family's bytes become a reading, in one place: the
// temperature scratchpads of the DS18B20 kind and the DS18S20, the DS2438
// page 0 and its humidity sensor, and the counter device's reply.

#include <cstddef>
#include <cstdint>

namespace ow {

enum : uint8_t {
  kFamilyCounter = 0x01,
  kFamilyDs18s20 = 0x10,
  kFamilyDs1822 = 0x22,
  kFamilyDs2438 = 0x26,
  kFamilyDs18b20 = 0x28,
  kFamily41 = 0x41,
  kFamily42 = 0x42,
};

// The families read like a DS18B20 (12-bit two's complement, 1/16 °C).
bool IsDs18b20Kind(uint8_t family);
// The families that answer Read Power Supply.
bool HasPowerSupplyQuery(uint8_t family);

struct TOwReading {
  double value = 0;
  bool valid = false;
};

// A scratchpad of only zeros (line held low) or only 0xFF (nobody driving)
// carries no reading, whatever its CRC says.
bool IsNoReply(const uint8_t* bytes, size_t count);

// 9-byte scratchpad; the 85 °C power-on value is not valid.
TOwReading DecodeDs18b20(const uint8_t* s);

// DS18S20 scratchpad: the 9-bit two's-complement reading with its 0.5 °C bit
// dropped, refined by COUNT_REMAIN (s6) and COUNT_PER_C (s7). The power-on
// value and a COUNT_PER_C of 0 are not valid.
TOwReading DecodeDs18s20(const uint8_t* s);
// The power-on scratchpad AA 00 .. .. .. .. 0C 10.
bool Ds18s20PowerOn(const uint8_t* s);
// COUNT_PER_C - COUNT_REMAIN = 1, which is read once more before it is taken.
bool Ds18s20CountGlitch(const uint8_t* s);

// DS2438 page 0: temperature (13 bits, 1/32 °C) and voltage (10 mV steps).
double DecodeDs2438Temperature(const uint8_t* page);
double DecodeDs2438Voltage(const uint8_t* page);
// Configuration byte bit: the A/D reads VDD rather than VAD.
constexpr uint8_t kDs2438ConfigAD = 0x08;
// Relative humidity of a sensor on VAD supplied from VDD, compensated for
// temperature; clamped to 0..100 (0 when not a number).
double HumidityFromVoltages(double vad, double vdd, double celsius);

// The counter device's reply to 0x02 and 11 read bytes (12 bytes with the
// echo): "C=" , first count (4 bytes LE), ",", second count (4 bytes LE).
// False when the markers are missing.
bool DecodeCounterReply(const uint8_t* reply, int64_t& first, int64_t& second);

}  // namespace ow
