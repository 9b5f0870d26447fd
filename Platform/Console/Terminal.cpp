#include "Terminal.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace plat {

bool DescriptorOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

int OpenControllingTerminal() { return ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY); }

bool IsTerminal(int fd) { return ::isatty(fd) == 1; }

void DiscardTerminalInput(int fd) { ::tcflush(fd, TCIFLUSH); }

}  // namespace plat
