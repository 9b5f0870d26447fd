#pragma once
// A pseudo-terminal: the master end that stands in for the device at the
// other end of a serial cable, and the name of the slave a port opens.
// For tests and tools; one thread at a time.

#include <termios.h>

#include <cstddef>
#include <string>

namespace plat {

class PseudoTerminal {
 public:
  // Opens a master and readies its slave; throws SerialError when the
  // system has none to give.
  PseudoTerminal();
  ~PseudoTerminal() { CloseMaster(); }
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  // The slave's device path.
  const std::string& SlaveName() const { return slave_name_; }
  // Hangs up: the slave's reader sees the line gone.
  void CloseMaster();

  // Writes Bytes whole to the slave's reader; throws SerialError.
  void Write(const std::string& bytes);
  // What the slave wrote, until N bytes or Timeout_ms (real) passed.
  std::string Read(size_t n, int timeout_ms);
  // At most Max bytes, as soon as any are there; empty after Timeout_ms
  // (real) or while no slave is open. For peers that answer as they read.
  std::string ReadSome(size_t max, int timeout_ms);
  // The line settings the slave's user applied (speed, size, parity...).
  termios SlaveSettings() const;

 private:
  int master_ = -1;
  std::string slave_name_;
};

}  // namespace plat
