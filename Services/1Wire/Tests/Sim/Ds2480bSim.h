#pragma once
// A DS2480B serial 1-Wire line driver as its datasheet describes it, in front
// of a simulated bus. Command mode: configuration bytes (bit 7 clear) are
// answered by their echo with bit 0 cleared, or the parameter read; single
// bits, resets and pulses answer one byte; E1 enters data mode, E3 is
// nothing, the search accelerator switch answers nothing. Data mode: every
// byte is a 1-Wire byte answered by the byte read back (four search
// triplets per byte while the accelerator is on); E3 E3 is the data byte E3,
// E3 and any other byte returns to command mode with that byte as a command.
// A pulse of infinite duration runs until the next byte, which ends it, is
// otherwise ignored and is answered by the pulse's reply. After power-on or a
// break the first byte is the timing byte and is not answered.

#include <array>
#include <cstdint>
#include <string>

#include "SimBus.h"

namespace owsim {

class TDs2480bSim {
 public:
  explicit TDs2480bSim(TSimBus& bus);

  TSimBus& Bus() { return bus_; }

  // Takes one byte from the host; replies are appended to Out. Bus time
  // advances with the 1-Wire work the byte starts.
  void Feed(uint8_t byte, std::string& out);
  // A break on the line: the adapter's master reset.
  void Break();

  // The program voltage is connected (bit 5 of the reset reply).
  bool vpp = false;
  // Fault: the state an interrupted transfer leaves: data mode, optionally
  // with the first E3 of an escaped pair taken.
  void LeaveInDataMode(bool half_escape);
  // Fault: the adapter answers nothing (powered off).
  bool silent = false;

  bool InDataMode() const { return data_mode_; }
  bool AcceleratorOn() const { return accelerator_; }
  bool PulseActive() const { return pulse_active_; }

 private:
  void Command(uint8_t byte, std::string& out);
  void DataByte(uint8_t byte, std::string& out);
  void StartPulse(bool program, uint8_t reply, std::string& out);
  void EndPulse(std::string& out);
  void PowerOn();

  TSimBus& bus_;
  bool calibrated_ = false;
  bool data_mode_ = false;
  bool pending_e3_ = false;
  bool accelerator_ = false;
  bool pulse_active_ = false;
  uint8_t pulse_reply_ = 0;
  // Parameter values by code (1 slew, 2 program pulse, 3 pull-up duration,
  // 4 write-1 low time, 5 sample offset, 7 baud rate).
  std::array<uint8_t, 8> params_{};
};

}  // namespace owsim
