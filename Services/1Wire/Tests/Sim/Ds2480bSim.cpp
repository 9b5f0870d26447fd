#include "Ds2480bSim.h"

namespace owsim {

namespace {
constexpr uint8_t kInfinite = 7;
// Strong pull-up durations (code 0-6), microseconds; 12 V pulse durations.
constexpr uint64_t kPullupUs[7] = {16400, 65500, 131000, 262000, 524000, 1048000, 1048000};
constexpr uint64_t kProgramUs[7] = {32, 64, 128, 256, 512, 1024, 2048};
}  // namespace

TDs2480bSim::TDs2480bSim(TSimBus& bus) : bus_(bus) { PowerOn(); }

void TDs2480bSim::PowerOn() {
  calibrated_ = false;
  data_mode_ = false;
  pending_e3_ = false;
  accelerator_ = false;
  pulse_active_ = false;
  bus_.SetPullup(false);
  // Power-on defaults: slew 15 V/us, 512 us program pulse, 524 ms pull-up,
  // 8 us write-1 low time, 3 us sample offset, 9600 baud.
  params_ = {0, 0, 4, 4, 0, 0, 0, 0};
}

void TDs2480bSim::Break() { PowerOn(); }

void TDs2480bSim::LeaveInDataMode(bool half_escape) {
  calibrated_ = true;
  data_mode_ = true;
  pending_e3_ = half_escape;
  // The bytes that led here ended any pulse.
  pulse_active_ = false;
  bus_.SetPullup(false);
}

void TDs2480bSim::Feed(uint8_t byte, std::string& out) {
  if (silent) return;
  if (!calibrated_) {
    calibrated_ = true;  // the timing byte
    return;
  }
  if (pulse_active_) {
    EndPulse(out);
    return;
  }
  if (data_mode_) {
    if (pending_e3_) {
      pending_e3_ = false;
      if (byte == 0xE3) {
        DataByte(byte, out);
        return;
      }
      data_mode_ = false;
      Command(byte, out);
      return;
    }
    if (byte == 0xE3) {
      pending_e3_ = true;
      return;
    }
    DataByte(byte, out);
    return;
  }
  Command(byte, out);
}

void TDs2480bSim::DataByte(uint8_t byte, std::string& out) {
  uint8_t reply = 0;
  if (accelerator_) {
    // Per ROM bit: read the bit and its complement, write the bit of the
    // only device kind present, or at a discrepancy the host's choice. The
    // reply carries the discrepancy flag and the bit taken.
    for (int k = 0; k < 4; ++k) {
      bool choice = (byte >> (2 * k + 1)) & 1;
      bool id = bus_.Slot(true);
      bool complement = bus_.Slot(true);
      bool taken;
      bool discrepancy;
      if (id != complement) {
        taken = id;
        discrepancy = false;
      } else if (!id) {
        taken = choice;
        discrepancy = true;
      } else {
        taken = true;  // nobody answered
        discrepancy = true;
      }
      bus_.Slot(taken);
      if (discrepancy) reply |= static_cast<uint8_t>(1 << (2 * k));
      if (taken) reply |= static_cast<uint8_t>(1 << (2 * k + 1));
    }
  } else {
    for (int i = 0; i < 8; ++i)
      if (bus_.Slot((byte >> i) & 1)) reply |= static_cast<uint8_t>(1 << i);
  }
  out += static_cast<char>(reply);
}

void TDs2480bSim::StartPulse(bool program, uint8_t reply, std::string& out) {
  uint8_t code = params_[program ? 2 : 3];
  if (!program) bus_.SetPullup(true);
  if (code == kInfinite) {
    pulse_active_ = true;
    pulse_reply_ = reply;
    return;
  }
  bus_.Advance(program ? kProgramUs[code] : kPullupUs[code]);
  bus_.SetPullup(false);
  out += static_cast<char>(reply);
}

void TDs2480bSim::EndPulse(std::string& out) {
  pulse_active_ = false;
  bus_.SetPullup(false);
  out += static_cast<char>(pulse_reply_);
}

void TDs2480bSim::Command(uint8_t byte, std::string& out) {
  if (byte == 0xE1) {
    data_mode_ = true;
    pending_e3_ = false;
    return;
  }
  if (byte == 0xE3 || byte == 0xF1) return;  // already command mode; no pulse to end
  if ((byte & 0x01) == 0) return;           // not a command
  if ((byte & 0x80) == 0) {
    uint8_t code = (byte >> 4) & 0x07;
    uint8_t value = (byte >> 1) & 0x07;
    if (code == 0) {
      out += static_cast<char>(params_[value] << 1);
    } else {
      params_[code] = value;
      out += static_cast<char>(byte & 0xFE);
    }
    return;
  }
  switch ((byte >> 5) & 0x03) {
    case 0: {  // single bit, optionally arming the pull-up after it
      bool bit = bus_.Slot((byte >> 4) & 1);
      out += static_cast<char>((byte & 0xFC) | (bit ? 0x03 : 0x00));
      if (byte & 0x02) {
        uint8_t code = params_[3];
        bus_.SetPullup(true);
        if (code == kInfinite) {
          pulse_active_ = true;
          pulse_reply_ = 0xEC;
        } else {
          bus_.Advance(kPullupUs[code]);
          bus_.SetPullup(false);
        }
      }
      break;
    }
    case 1:  // search accelerator on or off
      accelerator_ = (byte >> 4) & 1;
      break;
    case 2: {  // reset
      uint8_t result = bus_.Reset();
      out += static_cast<char>(0xC0 | (vpp ? 0x20 : 0x00) | 0x0C | result);
      break;
    }
    case 3:  // pulse: 5 V strong pull-up or 12 V program pulse
      StartPulse((byte >> 4) & 1, byte & 0xFC, out);
      break;
  }
}

}  // namespace owsim
