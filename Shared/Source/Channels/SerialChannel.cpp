#include "SerialChannel.h"

#include "ChannelText.h"
#include "SerialDevice.h"
#include "Utils.h"

namespace {

TArrayOfString Split(const std::string& text, const char* separator) {
  TArrayOfString parts;
  SplitString(separator, text, 0, parts);
  return parts;
}

Exception InvalidAddress(const std::string& text) { return Exception("Invalid channel address: " + text); }

}  // namespace

TSerialChannel::TSerialChannel(TChannelClock* clock) : TCustomChannel(clock) {
  ReadTimeout = 5000;
  std::lock_guard<std::recursive_mutex> lock(channel_lock_);
  port_ = std::make_unique<plat::SerialPort>();
}

TSerialChannel::~TSerialChannel() {
  std::lock_guard<std::recursive_mutex> lock(channel_lock_);
  port_.reset();
}

void TSerialChannel::SetAddress(const std::string& text) {
  if (text == Address()) return;
  ParseAddress(text);
  StoreAddress(text);
}

void TSerialChannel::ParseAddress(const std::string& text) {
  if (text.empty()) {
    ApplyLineParams(DefaultParams);
    return;
  }
  TArrayOfString parts = Split(text, "/");
  if (parts.size() > 2) throw InvalidAddress(text);
  int32_t port = ChannelStrToInt(parts[0]);
  if (port < 0 || port > 255) throw InvalidAddress(text);
  port_number_ = static_cast<uint8_t>(port);
  if (parts.size() == 2) ApplyLineParams(parts[1]);
  else if (!DefaultParams.empty()) ApplyLineParams(DefaultParams);
}

void TSerialChannel::ApplyLineParams(const std::string& params) {
  TArrayOfString parts = Split(params, "-");
  if (parts.size() != 4) throw InvalidAddress(params);
  plat::SerialSettings& s = port_->settings;
  s.baud_rate = ChannelStrToInt(parts[0]);

  const std::string& data = parts[1];
  if (data == "5" || data == "6" || data == "7" || data == "8") s.data_bits = data[0] - '0';
  else throw Exception("Unknown data bits name - \"" + data + "\"!");

  static const struct {
    const char* name;
    plat::Parity parity;
  } kParities[] = {{"N", plat::Parity::None}, {"O", plat::Parity::Odd}, {"E", plat::Parity::Even},
                   {"M", plat::Parity::Mark}, {"S", plat::Parity::Space}};
  bool known = false;
  for (const auto& p : kParities)
    if (parts[2] == p.name) {
      s.parity = p.parity;
      known = true;
    }
  if (!known) throw Exception("Unknown parity name - \"" + parts[2] + "\"!");

  const std::string& stop = parts[3];
  if (stop == "1") s.stop_bits = plat::StopBits::One;
  else if (stop == "1.5") s.stop_bits = plat::StopBits::OneAndHalf;
  else if (stop == "2") s.stop_bits = plat::StopBits::Two;
  else throw Exception("Unknown stop bits name - \"" + stop + "\"!");
}

bool TSerialChannel::DoOpen() {
  std::lock_guard<std::recursive_mutex> lock(channel_lock_);
  port_->Close();
  // Applied afresh at every open, so a changed DefaultParams counts too.
  ParseAddress(Address());
  port_->settings.hw_flow = HwFlow;
  try {
    port_->Open(plat::SerialDeviceName(port_number_, DevicePattern));
  } catch (const plat::SerialError& e) {
    throw EChannelError("Error opening port " + std::to_string(port_number_) + ": " + e.what());
  }
  return true;
}

void TSerialChannel::DoClose() {
  std::lock_guard<std::recursive_mutex> lock(channel_lock_);
  port_->Close();
}

void TSerialChannel::DoWrite(const void* buffer, int32_t count) {
  port_->Write(buffer, static_cast<size_t>(count));
}

int32_t TSerialChannel::DoRead(void* buffer, int32_t count) {
  return static_cast<int32_t>(port_->Read(buffer, static_cast<size_t>(count)));
}

void TSerialChannel::DoPurge(bool input, bool output) { port_->Purge(input, output); }

void TSerialChannel::SendBreak() {
  std::lock_guard<std::recursive_mutex> hold(channel_lock_);
  if (!IsOpen()) throw EChannelError("Channel not open!");
  try {
    port_->SendBreak();
  } catch (const std::exception& e) {
    throw EChannelError(e.what());
  }
}
