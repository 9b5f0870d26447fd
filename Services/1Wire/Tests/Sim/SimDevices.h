#pragma once
// The devices of the simulated bus, each answering its function commands as
// its datasheet gives them: the DS18B20 kind (DS18B20, DS1822, families 0x41
// and 0x42; externally or parasite powered), the DS18S20, the DS2438 with a
// humidity sensor on its A/D input, and the two-count counter device that
// answers as family 0x01. Each carries the faults the tests inject.

#include <array>
#include <cstdint>
#include <string>

#include "SimBus.h"

namespace owsim {

// What the DS18B20 kind and the DS18S20 share: Convert T with busy slots (or
// the strong pull-up when parasite powered), the 9-byte scratchpad with its
// CRC, Write, Copy and Recall, Read Power Supply.
class TSimThermometer : public TSimDevice {
 public:
  static constexpr uint64_t kConversionUs = 750000;
  explicit TSimThermometer(const TRom& rom) : TSimDevice(rom) {}

  double temperature = 25.0;
  bool parasite = false;
  uint64_t conversion_us = kConversionUs;
  // Faults.
  bool never_finishes = false;   // busy forever after Convert T
  bool stuck_power_on = false;   // each conversion browns the device out: it resets
  bool bad_crc = false;          // the scratchpad goes out with a wrong CRC

  const std::array<uint8_t, 9>& Scratchpad() const { return scratch_; }
  int Conversions() const { return conversions_; }
  bool Converting() const { return converting_; }

  void Pullup(bool on) override;

 protected:
  // The temperature bytes (and counts) of a finished conversion.
  virtual void Encode(uint8_t* scratch) const = 0;
  // How many bytes Write Scratchpad takes.
  virtual int WritableBytes() const = 0;
  // The power-up scratchpad (its CRC added); the device starts with it.
  void SetPowerOn(const std::array<uint8_t, 8>& bytes);

  bool FunctionSlot(bool master_bit) override;
  void FunctionReset() override;

 private:
  enum class TFn { Command, Write, Busy, PowerReply, Done };
  void Finish();
  void UpdateConversion();
  // The supply dropped and came back: the scratchpad holds its power-up
  // values again (temperature register 0x0550, 85 °C) and a conversion under
  // way is lost.
  void PowerOnReset();

  std::array<uint8_t, 9> scratch_{};
  std::array<uint8_t, 8> power_on_{};
  TFn fn_ = TFn::Command;
  int write_index_ = 0;
  bool converting_ = false;
  bool powered_ = false;
  uint64_t conversion_start_ = 0;
  int conversions_ = 0;
};

// DS18B20 kind: 12-bit two's complement in 1/16 °C.
class TSimDs18b20 : public TSimThermometer {
 public:
  explicit TSimDs18b20(const TRom& rom);

 protected:
  void Encode(uint8_t* scratch) const override;
  int WritableBytes() const override { return 3; }
};

// DS18S20: 9-bit two's complement in 0.5 °C with COUNT_REMAIN and
// COUNT_PER_C for the finer reading.
class TSimDs18s20 : public TSimThermometer {
 public:
  explicit TSimDs18s20(const TRom& rom);

 protected:
  void Encode(uint8_t* scratch) const override;
  int WritableBytes() const override { return 2; }
};

// DS2438 with a humidity sensor (0.16 V + 6.2 mV per %RH of its supply,
// temperature-dependent) on VAD and its supply on VDD. Conversions write
// memory page 0; Recall Memory copies a page to the scratchpad.
class TSimDs2438 : public TSimDevice {
 public:
  static constexpr uint64_t kConversionUs = 10000;
  explicit TSimDs2438(const TRom& rom);

  double temperature = 25.0;
  double vdd = 5.0;
  double humidity = 50.0;
  // Faults.
  bool never_finishes = false;
  bool bad_crc = false;

  const std::array<uint8_t, 8>& Page0() const { return page0_; }
  // The voltage on VAD for the current humidity and temperature.
  double SensorVolts() const;

 protected:
  bool FunctionSlot(bool master_bit) override;
  void FunctionReset() override;

 private:
  enum class TFn { Command, PageNumber, Write, Busy, Done };
  void Execute(uint8_t command, uint8_t page);
  void Finish();

  std::array<uint8_t, 8> page0_{};
  std::array<uint8_t, 8> scratch_{};
  TFn fn_ = TFn::Command;
  uint8_t command_ = 0;
  int write_index_ = 0;
  uint8_t pending_ = 0;  // the command whose busy time runs
  uint64_t busy_until_ = 0;
};

// The counter device: 0x02 answers "C=", the first count (4 bytes, least
// significant first), ",", the second count; 0x01 clears both counts.
class TSimCounter : public TSimDevice {
 public:
  explicit TSimCounter(const TRom& rom) : TSimDevice(rom) {}
  uint32_t first = 0;
  uint32_t second = 0;
  // Fault: the reply lacks its markers.
  bool garbled = false;

 protected:
  bool FunctionSlot(bool master_bit) override;
  void FunctionReset() override { done_ = false; }

 private:
  bool done_ = false;
};

}  // namespace owsim
