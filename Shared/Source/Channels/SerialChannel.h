#pragma once
// The byte channel over a local serial port. The address is
// port[/baud-data-parity-stop], for example "1/9600-8-N-1"; the port number
// names a device through a pattern (plat::SerialDeviceName), /dev/ttyS0 for
// port 1 by default.

#include <memory>
#include <string>

#include "CustomChannel.h"
#include "SerialPort.h"

class TSerialChannel : public TCustomChannel {
 public:
  explicit TSerialChannel(TChannelClock* clock = nullptr);
  ~TSerialChannel() override;

  // Applied to the port at every open.
  plat::HwFlow HwFlow = plat::HwFlow::NoneRtsOn;
  // Line parameters ("9600-8-N-1") used when the address carries none.
  std::string DefaultParams;
  // Device path pattern; empty: the environment's, else /dev/ttyS{index}.
  std::string DevicePattern;

  uint8_t PortNumber() const { return port_number_; }
  // The line settings the next open applies; an address sets them.
  const plat::SerialSettings& LineSettings() const { return port_->settings; }

  // Parses Text and stores it; an equal text is not parsed again. Parse errors
  // (Exception) pass to the caller and leave Address unchanged. The new
  // parameters take effect at the next open.
  void SetAddress(const std::string& text) override;
  // A break on the open line; raises EChannelError like a write.
  void SendBreak();

 protected:
  void DoWrite(const void* buffer, int32_t count) override;
  int32_t DoRead(void* buffer, int32_t count) override;
  void DoPurge(bool input, bool output) override;
  // Parses the stored address again and opens the port; true or raises.
  bool DoOpen() override;
  void DoClose() override;

 private:
  // Applies the address to PortNumber and the port's line settings, each part
  // before the next is examined.
  void ParseAddress(const std::string& text);
  void ApplyLineParams(const std::string& params);

  std::unique_ptr<plat::SerialPort> port_;  // guarded by channel_lock_ while made or freed
  uint8_t port_number_ = 1;
};
