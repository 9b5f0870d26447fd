#pragma once
// A local serial port over termios: raw mode, exclusive open, the line settings
// the channels use, modem lines, purge and a send bounded by a time-out.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace plat {

// Every failure of the port; the text is the one to show.
class SerialError : public std::runtime_error {
 public:
  explicit SerialError(const std::string& message) : std::runtime_error(message) {}
};

enum class Parity { None, Odd, Even, Mark, Space };
// OneAndHalf is what the UART sends for "2" with 5 data bits; termios knows no
// other way to ask for it.
enum class StopBits { One, OneAndHalf, Two };
// NoneRtsOn: no handshake, RTS held on. RtsCts: hardware handshake.
enum class HwFlow { None, NoneRtsOn, RtsCts };

// Line settings, applied at the next Open.
struct SerialSettings {
  int baud_rate = 9600;
  int data_bits = 8;  // 5..8
  Parity parity = Parity::None;
  StopBits stop_bits = StopBits::One;
  HwFlow hw_flow = HwFlow::NoneRtsOn;
  bool dtr_on_open = true;
  uint32_t output_timeout_ms = 500;  // read through plat::Clock
};

// One open device. Not thread-safe: one thread at a time.
class SerialPort {
 public:
  SerialPort() = default;
  ~SerialPort();
  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;

  SerialSettings settings;

  // Opens the device exclusively (another Open of the same device fails, root
  // included) and applies settings. Throws SerialError with the system's text
  // ("No such file or directory", "Device or resource busy", ...).
  void Open(const std::string& device);
  bool IsOpen() const { return fd_ >= 0; }
  // Closes the device; a closed port stays closed.
  void Close();

  // Bytes already received, at most count; 0 when none. Never waits. Throws
  // "Port not open!" on a closed port and "Device hung up" once the other end
  // is gone and nothing is left to read.
  size_t Read(void* buffer, size_t count);
  // Hands all count bytes to the device, waiting with poll while its buffer is
  // full. When the device takes nothing for settings.output_timeout_ms, raises
  // SerialError "Write timeout: <sent> of <count> bytes sent"; nothing is
  // dropped quietly.
  void Write(const void* buffer, size_t count);
  // Discards received and/or unsent bytes.
  void Purge(bool input, bool output);
  // Holds the line in the break state for a quarter to half a second (a
  // master reset for line drivers such as the DS2480B).
  void SendBreak();

 private:
  void Configure();
  void SetModemLine(int line, bool on);

  int fd_ = -1;
};

}  // namespace plat
