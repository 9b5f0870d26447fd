#pragma once
// A simulated 1-Wire bus at the time-slot level, written from the Maxim
// datasheets: every device runs the ROM layer (Read, Match, Skip, Search and
// Alarm Search ROM) and its own function layer; the bus level of a slot is
// the wired AND of the master and every device. Bus time (microseconds)
// advances with each reset and slot; the adapter sets it from its clock.

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace owsim {

using TRom = std::array<uint8_t, 8>;

// A ROM of the family and serial number with its CRC-8.
TRom MakeRom(uint8_t family, uint64_t serial);
// CRC-8 of the 1-Wire devices.
uint8_t SimCrc8(const uint8_t* data, size_t count);
// The ROM as the service stores it: 16 upper-case hex digits, family first.
std::string RomText(const TRom& rom);

class TSimBus;

class TSimDevice {
 public:
  explicit TSimDevice(const TRom& rom) : rom_(rom) {}
  virtual ~TSimDevice() = default;
  const TRom& Rom() const { return rom_; }

  // Fault: answers nothing, not even the reset.
  bool dead = false;
  // Fault: pulls the line low from its selection to the next reset.
  bool hold_low_when_selected = false;

  // True with a presence pulse.
  bool Reset();
  // One time slot; MasterBit 1 is also a read slot. Returns false when the
  // device pulls the line low.
  bool Slot(bool master_bit);
  // The strong pull-up of the master went on or off.
  virtual void Pullup(bool on) { (void)on; }

 protected:
  friend class TSimBus;
  // The function layer: a slot after the device was selected, with nothing
  // queued to send.
  virtual bool FunctionSlot(bool master_bit) = 0;
  virtual void FunctionReset() {}
  virtual bool Alarmed() const { return false; }
  // Queues bytes to send, least significant bit first.
  void Send(const uint8_t* bytes, size_t count);
  // Collects a received bit; true when Byte is complete.
  bool ReceiveBit(bool bit, uint8_t& byte);
  uint64_t NowUs() const;

 private:
  enum class TState { Idle, RomCommand, Match, Search, ReadRom, Function };
  bool RomBit(int i) const { return (rom_[i / 8] >> (i % 8)) & 1; }

  TRom rom_;
  TSimBus* bus_ = nullptr;
  TState state_ = TState::Idle;
  int bit_ = 0;
  int search_phase_ = 0;
  uint8_t rx_byte_ = 0;
  int rx_bits_ = 0;
  std::deque<bool> out_;
};

class TSimBus {
 public:
  // Result of a reset as the DS2480B reports it (bits 1-0 of its reply).
  enum TResetResult : uint8_t { kShorted = 0, kPresence = 1, kAlarmPresence = 2, kNoPresence = 3 };
  // Slot and reset durations at the adapter's flexible speed.
  static constexpr uint64_t kSlotUs = 70;
  static constexpr uint64_t kResetUs = 1100;

  // Adds a device; the bus owns it.
  template <class T>
  T& Add(std::unique_ptr<T> device) {
    T& ref = *device;
    device->bus_ = this;
    devices_.push_back(std::move(device));
    return ref;
  }
  const std::vector<std::unique_ptr<TSimDevice>>& Devices() const { return devices_; }
  void Clear() { devices_.clear(); }

  // Fault: the line is shorted to ground.
  bool shorted = false;

  TResetResult Reset();
  bool Slot(bool master_bit);
  void SetPullup(bool on);
  bool Pullup() const { return pullup_; }

  uint64_t NowUs() const { return now_us_; }
  // Moves bus time forward to At (never back).
  void AdvanceTo(uint64_t at) {
    if (at > now_us_) now_us_ = at;
  }
  void Advance(uint64_t us) { now_us_ += us; }

 private:
  std::vector<std::unique_ptr<TSimDevice>> devices_;
  uint64_t now_us_ = 0;
  bool pullup_ = false;
};

}  // namespace owsim
