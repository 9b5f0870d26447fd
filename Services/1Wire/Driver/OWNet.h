#pragma once
// A 1-Wire bus driven through a DS2480B serial line driver. The driver knows
// no port or socket: its owner gives it callbacks on a byte channel. Every
// transmission is one flush, one write and one read of the expected reply
// length. On top of the adapter's command and data modes it offers the 1-Wire
// primitives (reset, byte and block transfer, Match ROM, search with the
// adapter's accelerator, strong pull-up) and the sensor reads of the
// supported families.
//
// Used by one thread at a time (its controller's polling thread, or a search
// that has paused it). Intervals are read through the given clock.

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "ChannelClock.h"
#include "OWException.h"

class TOWNet {
 public:
  using TRom = std::array<uint8_t, 8>;
  // True when exactly Count bytes arrived (within the channel's time-out).
  using ReadCallback = std::function<bool(uint8_t* buffer, int32_t count)>;
  // True when all bytes were written.
  using WriteCallback = std::function<bool(const uint8_t* buffer, int32_t count)>;
  // Discards pending input and output.
  using FlushCallback = std::function<void()>;
  // Sends a line break (a master reset of the adapter); serial lines only.
  using BreakCallback = std::function<void()>;

  enum : uint8_t { kModeData = 0, kModeCommand = 2, kModeUndefined = 0xE3 };
  enum : uint8_t { kLevelNormal = 0, kLevelStrongPullup = 2, kLevelProgram = 4 };
  static constexpr int32_t kMaxBlock = 160;
  // Longest wait for a conversion or copy that signals its end on the bus.
  static constexpr uint32_t kBusyWaitMs = 2000;

  // Clock: not owned; null means the shared clock.
  explicit TOWNet(TChannelClock* clock = nullptr);

  ReadCallback OnRead;
  WriteCallback OnWrite;
  FlushCallback OnFlush;
  BreakCallback OnBreak;

  uint8_t Mode() const { return mode_; }
  uint8_t Speed() const { return speed_; }
  uint8_t ChipBits() const { return chip_bits_; }
  uint8_t Level() const { return level_; }
  bool ProgramAvailable() const { return program_available_; }
  // Result of the last read or write callback and of DS2480Detect: the
  // connection's health.
  bool LastResult() const { return last_result_; }
  const TRom& Rom() const { return rom_; }
  void SetRom(const TRom& rom) { rom_ = rom; }
  uint8_t LastDiscrepancy() const { return last_discrepancy_; }
  uint8_t LastFamilyDiscrepancy() const { return last_family_discrepancy_; }
  bool LastDevice() const { return last_device_; }

  // Reads exactly Count bytes into Buffer (of Size bytes, zeroed first).
  bool ReadCOM(uint8_t* buffer, int32_t size, int32_t count);
  bool WriteCOM(const uint8_t* buffer, int32_t count);

  // Brings the adapter back to command mode whatever state it was left in,
  // resets what the driver tracks of it, and checks that it answers as a
  // DS2480B.
  bool DS2480Detect();

  // Reset pulse; true on presence.
  bool owTouchReset();
  // Sends a byte and returns the byte read back; raises on a failed transfer.
  uint8_t owTouchByte(uint8_t byte);
  bool owWriteByte(uint8_t byte) { return owTouchByte(byte) == byte; }
  uint8_t owReadByte() { return owTouchByte(0xFF); }
  // Sends Count bytes and replaces them by the bytes read back. Raises for a
  // block above kMaxBlock (before anything is sent), no presence when
  // DoReset, and a failed transfer.
  void owBlock(bool do_reset, uint8_t* buffer, int32_t count);
  // Reset and Match ROM; false without presence or when the echo differs.
  bool owAccess(const TRom& rom);
  // Normal, strong 5 V pull-up or program level; returns the level reached.
  uint8_t owLevel(uint8_t level);
  // Writes a byte with the strong pull-up armed after its last bit.
  bool owWriteBytePower(uint8_t byte);

  // ROM search; the device found is in Rom().
  bool owFirst(bool do_reset, bool alarm_only);
  bool owNext(bool do_reset, bool alarm_only);

  // True when the device runs on parasite power.
  bool ReadPowerSupply(const TRom& rom);
  // Temperature of a DS18B20 kind, DS18S20 or DS2438; false when no valid
  // reading was had in three attempts or the device stopped answering.
  bool owReadTemperature(const TRom& rom, bool do_convert, bool parasite, double& value);

  // DS2438 reads of the device in Rom().
  bool Volt_AD(bool vdd);
  bool Volt_Reading(bool vdd, double& volts);
  bool Get_Temperature(double& celsius);
  bool owReadHumidity(const TRom& rom, double& humidity);

  // Counter device: both counts (-1 when not read); Reset clears them after.
  bool owReadCounter(const TRom& rom, bool reset, int64_t& first, int64_t& second);
  bool owResetCounter(const TRom& rom);

  // CRC-8 of Count bytes from Start equals Expected; otherwise logs the bytes
  // and raises "CRC error!" when RaiseOnError, else returns false.
  bool CheckCRC(const uint8_t* buffer, int32_t start, int32_t count, bool raise_on_error, uint8_t expected);

  // Bytes as two upper-case hex digits each, separated by spaces.
  static std::string HexBytes(const uint8_t* buffer, int32_t count);

 private:
  // Appends the switch to command or data mode when the tracked mode differs.
  void ToCommandMode(std::string& packet);
  void ToDataMode(std::string& packet);
  // Appends a data byte, doubling 0xE3.
  static void AppendData(std::string& packet, uint8_t byte);
  // Flush, write Packet, read ReplyCount bytes into Reply.
  bool Transmit(const std::string& packet, uint8_t* reply, int32_t reply_count);
  // Reads bytes until one is not 0; false after kBusyWaitMs.
  bool WaitNotBusy(const char* what);
  void Sleep(uint32_t ms) { clock_->SleepMs(ms); }
  bool ReadDs2438Page0(uint8_t* page);
  void AccessOrRaise();

  TChannelClock* clock_;
  uint8_t mode_ = kModeUndefined;
  uint8_t speed_ = 0;
  uint8_t chip_bits_ = 0;
  uint8_t level_ = kLevelNormal;
  bool program_available_ = false;
  bool last_result_ = false;
  uint8_t last_discrepancy_ = 0;
  bool last_device_ = false;
  uint8_t last_family_discrepancy_ = 0;
  TRom rom_{};
};
