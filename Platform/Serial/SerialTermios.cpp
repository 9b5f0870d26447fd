#include "SerialTermios.h"

#include <string>

namespace plat {
namespace {

speed_t SpeedOf(int baud) {
  struct Entry {
    int baud;
    speed_t speed;
  };
  static const Entry kSpeeds[] = {
      {50, B50},         {75, B75},         {110, B110},       {134, B134},       {150, B150},
      {200, B200},       {300, B300},       {600, B600},       {1200, B1200},     {1800, B1800},
      {2400, B2400},     {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},
      {57600, B57600},   {115200, B115200}, {230400, B230400}, {460800, B460800}, {500000, B500000},
      {576000, B576000}, {921600, B921600}, {1000000, B1000000}, {1152000, B1152000},
      {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
      {3500000, B3500000}, {4000000, B4000000},
  };
  for (const Entry& e : kSpeeds)
    if (e.baud == baud) return e.speed;
  throw SerialError("Unsupported baud rate " + std::to_string(baud));
}

tcflag_t SizeOf(int data_bits) {
  switch (data_bits) {
    case 5: return CS5;
    case 6: return CS6;
    case 7: return CS7;
    case 8: return CS8;
  }
  throw SerialError("Unsupported data bits " + std::to_string(data_bits));
}

}  // namespace

void ApplySerialSettings(const SerialSettings& s, termios& tio) {
  ::cfmakeraw(&tio);
  speed_t speed = SpeedOf(s.baud_rate);
  ::cfsetispeed(&tio, speed);
  ::cfsetospeed(&tio, speed);
  tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
  tio.c_cflag |= SizeOf(s.data_bits) | CREAD | CLOCAL;
  switch (s.parity) {
    case Parity::None: break;
    case Parity::Odd: tio.c_cflag |= PARENB | PARODD; break;
    case Parity::Even: tio.c_cflag |= PARENB; break;
    case Parity::Mark: tio.c_cflag |= PARENB | CMSPAR | PARODD; break;
    case Parity::Space: tio.c_cflag |= PARENB | CMSPAR; break;
  }
  if (s.stop_bits != StopBits::One) tio.c_cflag |= CSTOPB;
  if (s.hw_flow == HwFlow::RtsCts) tio.c_cflag |= CRTSCTS;
  // Reads return at once with what is there.
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
}

}  // namespace plat
