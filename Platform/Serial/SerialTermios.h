#pragma once
// Line settings as termios flags: raw mode, reads that never wait.

#include <termios.h>

#include "SerialPort.h"

namespace plat {

// Makes tio raw and sets speed, character size, parity, stop bits and
// handshake from settings. Throws SerialError for a baud rate or data bits
// count the terminal layer has no setting for.
void ApplySerialSettings(const SerialSettings& settings, termios& tio);

}  // namespace plat
