#include "SimDevices.h"

#include <cmath>

namespace owsim {

namespace {
void Le32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
}  // namespace

// ---- thermometers ----

void TSimThermometer::SetPowerOn(const std::array<uint8_t, 8>& bytes) {
  power_on_ = bytes;
  PowerOnReset();
}

// Copy Scratchpad is not simulated, so the EEPROM's TH, TL and configuration
// are still the power-up bytes.
void TSimThermometer::PowerOnReset() {
  for (size_t i = 0; i < 8; ++i) scratch_[i] = power_on_[i];
  scratch_[8] = SimCrc8(scratch_.data(), 8);
  converting_ = false;
  powered_ = false;
}

void TSimThermometer::Finish() {
  converting_ = false;
  ++conversions_;
  if (stuck_power_on) {
    PowerOnReset();
    return;
  }
  Encode(scratch_.data());
  scratch_[8] = SimCrc8(scratch_.data(), 8);
}

// An externally powered device converts on its own; a parasite one only
// while the strong pull-up holds.
void TSimThermometer::UpdateConversion() {
  if (!converting_) return;
  if (parasite) {
    if (!powered_) converting_ = false;  // no pull-up: the conversion fails
    return;
  }
  if (!never_finishes && NowUs() >= conversion_start_ + conversion_us) Finish();
}

void TSimThermometer::Pullup(bool on) {
  if (!converting_ || !parasite) return;
  if (on) {
    // The pull-up must come within the slot after Convert T.
    if (NowUs() <= conversion_start_ + TSimBus::kSlotUs) powered_ = true;
    return;
  }
  if (powered_ && !never_finishes && NowUs() >= conversion_start_ + conversion_us) {
    Finish();
  } else {
    converting_ = false;
  }
}

void TSimThermometer::FunctionReset() {
  UpdateConversion();
  fn_ = TFn::Command;
  write_index_ = 0;
}

bool TSimThermometer::FunctionSlot(bool master_bit) {
  uint8_t byte = 0;
  switch (fn_) {
    case TFn::Command:
      if (!ReceiveBit(master_bit, byte)) return true;
      switch (byte) {
        case 0x44:
          converting_ = true;
          powered_ = false;
          conversion_start_ = NowUs();
          fn_ = TFn::Busy;
          break;
        case 0xBE: {
          UpdateConversion();
          std::array<uint8_t, 9> out = scratch_;
          if (bad_crc) out[8] ^= 0x5A;
          Send(out.data(), out.size());
          fn_ = TFn::Done;
          break;
        }
        case 0x4E:
          fn_ = TFn::Write;
          write_index_ = 0;
          break;
        case 0xB4:
          fn_ = TFn::PowerReply;
          break;
        default:  // Copy and Recall finish within a slot; unknown commands end here
          fn_ = TFn::Done;
      }
      return true;
    case TFn::Write:
      if (ReceiveBit(master_bit, byte)) {
        scratch_[2 + write_index_] = byte;
        scratch_[8] = SimCrc8(scratch_.data(), 8);
        if (++write_index_ == WritableBytes()) fn_ = TFn::Done;
      }
      return true;
    case TFn::Busy:
      if (parasite) {
        // A parasite device cannot signal; the read slot starves it instead.
        converting_ = false;
        return true;
      }
      UpdateConversion();
      return !converting_;
    case TFn::PowerReply:
      // Only the first read slot tells the supply.
      fn_ = TFn::Done;
      return !parasite;
    case TFn::Done:
      return true;
  }
  return true;
}

TSimDs18b20::TSimDs18b20(const TRom& rom) : TSimThermometer(rom) {
  SetPowerOn({0x50, 0x05, 0x4B, 0x46, 0x7F, 0xFF, 0x0C, 0x10});
}

void TSimDs18b20::Encode(uint8_t* s) const {
  int raw = static_cast<int>(std::lround(temperature * 16));
  s[0] = static_cast<uint8_t>(raw & 0xFF);
  s[1] = static_cast<uint8_t>((raw >> 8) & 0xFF);
}

TSimDs18s20::TSimDs18s20(const TRom& rom) : TSimThermometer(rom) {
  SetPowerOn({0xAA, 0x00, 0x4B, 0x46, 0xFF, 0xFF, 0x0C, 0x10});
}

void TSimDs18s20::Encode(uint8_t* s) const {
  // The 0.5 °C reading, and the count left at the end of the gate period:
  // T = whole - 0.25 + (16 - COUNT_REMAIN) / 16.
  int raw = static_cast<int>(std::floor(temperature * 2 + 0.5));
  int whole = static_cast<int>(std::floor(temperature + 0.25));
  long remain = std::lround(12 - 16 * (temperature - whole));
  s[0] = static_cast<uint8_t>(raw & 0xFF);
  s[1] = static_cast<uint8_t>((raw >> 8) & 0xFF);
  s[6] = static_cast<uint8_t>(remain);
  s[7] = 0x10;
}

// ---- DS2438 ----

TSimDs2438::TSimDs2438(const TRom& rom) : TSimDevice(rom) {
  page0_ = {0x0F, 0, 0, 0, 0, 0, 0, 0};
}

double TSimDs2438::SensorVolts() const {
  double sensor_rh = humidity * (1.0546 - 0.00216 * temperature);
  return vdd * (0.16 + 0.0062 * sensor_rh);
}

void TSimDs2438::Finish() {
  if (pending_ == 0x44) {
    int raw = static_cast<int>(std::lround(temperature * 32)) * 8;
    page0_[1] = static_cast<uint8_t>(raw & 0xFF);
    page0_[2] = static_cast<uint8_t>((raw >> 8) & 0xFF);
  } else if (pending_ == 0xB4) {
    double volts = (page0_[0] & 0x08) ? vdd : SensorVolts();
    int raw = static_cast<int>(std::lround(volts * 100)) & 0x3FF;
    page0_[3] = static_cast<uint8_t>(raw & 0xFF);
    page0_[4] = static_cast<uint8_t>(raw >> 8);
  } else if (pending_ == 0x48) {
    page0_[0] = static_cast<uint8_t>((page0_[0] & 0xF0) | (scratch_[0] & 0x0F));
    page0_[7] = scratch_[7];
  }
  pending_ = 0;
}

void TSimDs2438::FunctionReset() {
  if (pending_ != 0 && !never_finishes && NowUs() >= busy_until_) Finish();
  fn_ = TFn::Command;
  write_index_ = 0;
}

void TSimDs2438::Execute(uint8_t command, uint8_t page) {
  fn_ = TFn::Done;
  switch (command) {
    case 0xB8:
      if (page == 0) scratch_ = page0_;
      else scratch_.fill(0);
      break;
    case 0xBE: {
      uint8_t out[9];
      for (int i = 0; i < 8; ++i) out[i] = scratch_[i];
      out[8] = SimCrc8(out, 8);
      if (bad_crc) out[8] ^= 0x5A;
      Send(out, 9);
      break;
    }
    case 0x4E:
      fn_ = TFn::Write;
      write_index_ = 0;
      break;
    case 0x48:
      if (page == 0) {
        pending_ = 0x48;
        busy_until_ = NowUs() + kConversionUs;
        fn_ = TFn::Busy;
      }
      break;
  }
}

bool TSimDs2438::FunctionSlot(bool master_bit) {
  uint8_t byte = 0;
  switch (fn_) {
    case TFn::Command:
      if (!ReceiveBit(master_bit, byte)) return true;
      command_ = byte;
      if (byte == 0x44 || byte == 0xB4) {
        pending_ = byte;
        busy_until_ = NowUs() + kConversionUs;
        fn_ = TFn::Busy;
      } else if (byte == 0xB8 || byte == 0xBE || byte == 0x4E || byte == 0x48) {
        fn_ = TFn::PageNumber;
      } else {
        fn_ = TFn::Done;
      }
      return true;
    case TFn::PageNumber:
      if (ReceiveBit(master_bit, byte)) Execute(command_, byte);
      return true;
    case TFn::Write:
      if (ReceiveBit(master_bit, byte) && write_index_ < 8) scratch_[write_index_++] = byte;
      return true;
    case TFn::Busy:
      if (pending_ == 0) return true;
      if (never_finishes || NowUs() < busy_until_) return false;
      Finish();
      return true;
    case TFn::Done:
      return true;
  }
  return true;
}

// ---- counter ----

bool TSimCounter::FunctionSlot(bool master_bit) {
  uint8_t byte = 0;
  if (done_ || !ReceiveBit(master_bit, byte)) return true;
  done_ = true;
  if (byte == 0x02) {
    uint8_t reply[11] = {'C', '=', 0, 0, 0, 0, ',', 0, 0, 0, 0};
    Le32(reply + 2, first);
    Le32(reply + 7, second);
    if (garbled) reply[0] = '?';
    Send(reply, sizeof reply);
  } else if (byte == 0x01) {
    first = 0;
    second = 0;
  }
  return true;
}

}  // namespace owsim
