#pragma once
// The descriptors of the process's console: whether standard output is
// there, the controlling terminal when it is not, and the terminal checks
// the console log needs.

namespace plat {

// Descriptor Fd is open.
bool DescriptorOpen(int fd);
// The controlling terminal, opened for reading and writing (close-on-exec);
// -1 when the process has none.
int OpenControllingTerminal();
// Fd is a terminal.
bool IsTerminal(int fd);
// Drops what was typed on terminal Fd and not read yet.
void DiscardTerminalInput(int fd);

}  // namespace plat
