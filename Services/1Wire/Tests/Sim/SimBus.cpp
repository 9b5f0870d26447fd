#include "SimBus.h"

namespace owsim {

namespace {
uint8_t Crc8(const uint8_t* data, size_t count) {
  // Written out bit by bit (x^8 + x^5 + x^4 + 1, LSB first) as the datasheets
  // give it, independent of the driver's table.
  uint8_t crc = 0;
  for (size_t i = 0; i < count; ++i) {
    uint8_t byte = data[i];
    for (int b = 0; b < 8; ++b) {
      bool mix = (crc ^ byte) & 1;
      crc >>= 1;
      if (mix) crc ^= 0x8C;
      byte >>= 1;
    }
  }
  return crc;
}
}  // namespace

TRom MakeRom(uint8_t family, uint64_t serial) {
  TRom rom{};
  rom[0] = family;
  for (int i = 0; i < 6; ++i) rom[1 + i] = static_cast<uint8_t>(serial >> (8 * i));
  rom[7] = Crc8(rom.data(), 7);
  return rom;
}

uint8_t SimCrc8(const uint8_t* data, size_t count) { return Crc8(data, count); }

uint64_t TSimDevice::NowUs() const { return bus_ != nullptr ? bus_->NowUs() : 0; }

void TSimDevice::Send(const uint8_t* bytes, size_t count) {
  for (size_t i = 0; i < count; ++i)
    for (int b = 0; b < 8; ++b) out_.push_back((bytes[i] >> b) & 1);
}

bool TSimDevice::ReceiveBit(bool bit, uint8_t& byte) {
  if (bit) rx_byte_ |= static_cast<uint8_t>(1 << rx_bits_);
  if (++rx_bits_ < 8) return false;
  byte = rx_byte_;
  rx_byte_ = 0;
  rx_bits_ = 0;
  return true;
}

bool TSimDevice::Reset() {
  if (dead) return false;
  state_ = TState::RomCommand;
  bit_ = 0;
  search_phase_ = 0;
  rx_byte_ = 0;
  rx_bits_ = 0;
  out_.clear();
  FunctionReset();
  return true;
}

bool TSimDevice::Slot(bool master_bit) {
  if (dead) return true;
  uint8_t byte = 0;
  switch (state_) {
    case TState::Idle:
      return true;
    case TState::RomCommand:
      if (!ReceiveBit(master_bit, byte)) return true;
      bit_ = 0;
      switch (byte) {
        case 0x55:
          state_ = TState::Match;
          break;
        case 0xCC:
          state_ = TState::Function;
          break;
        case 0xF0:
          state_ = TState::Search;
          break;
        case 0xEC:
          state_ = Alarmed() ? TState::Search : TState::Idle;
          break;
        case 0x33:
          Send(rom_.data(), rom_.size());
          state_ = TState::ReadRom;
          break;
        default:
          state_ = TState::Idle;
      }
      search_phase_ = 0;
      return true;
    case TState::Match:
      if (master_bit != RomBit(bit_)) {
        state_ = TState::Idle;
      } else if (++bit_ == 64) {
        state_ = TState::Function;
      }
      return true;
    case TState::Search:
      if (search_phase_ == 0) {
        search_phase_ = 1;
        return RomBit(bit_);
      }
      if (search_phase_ == 1) {
        search_phase_ = 2;
        return !RomBit(bit_);
      }
      search_phase_ = 0;
      if (master_bit != RomBit(bit_)) {
        state_ = TState::Idle;
      } else if (++bit_ == 64) {
        state_ = TState::Function;
      }
      return true;
    case TState::ReadRom: {
      bool bit = out_.front();
      out_.pop_front();
      if (out_.empty()) state_ = TState::Function;
      return bit;
    }
    case TState::Function:
      if (hold_low_when_selected) return false;
      if (!out_.empty()) {
        bool bit = out_.front();
        out_.pop_front();
        return bit;
      }
      return FunctionSlot(master_bit);
  }
  return true;
}

TSimBus::TResetResult TSimBus::Reset() {
  now_us_ += kResetUs;
  if (shorted) return kShorted;
  bool presence = false;
  for (auto& d : devices_) presence = d->Reset() || presence;
  return presence ? kPresence : kNoPresence;
}

bool TSimBus::Slot(bool master_bit) {
  now_us_ += kSlotUs;
  bool level = master_bit && !shorted;
  for (auto& d : devices_) level = d->Slot(master_bit) && level;
  return level;
}

void TSimBus::SetPullup(bool on) {
  if (pullup_ == on) return;
  pullup_ = on;
  for (auto& d : devices_) d->Pullup(on);
}

std::string RomText(const TRom& rom) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (uint8_t b : rom) {
    text += kDigits[b >> 4];
    text += kDigits[b & 15];
  }
  return text;
}

}  // namespace owsim
