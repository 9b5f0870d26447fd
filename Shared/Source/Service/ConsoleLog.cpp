#include "ConsoleLog.h"

#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "Terminal.h"

std::atomic<uint8_t> ConsoleLogLevel{1};

namespace {

struct ConsoleState {
  std::mutex log_lock;  // serializes every write to the console
  bool open = false;
  bool attached = false;
  std::atomic<bool> closing{false};
  bool own_fds = false;  // the fds below were opened by us
  int out = -1;
  int in = -1;
  bool terminal = false;  // out is a terminal: colours and title apply
};

ConsoleState& State() {
  static ConsoleState state;
  return state;
}

// REQUIRES: the log lock is held.
void WriteAll(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the reader went away; the log is best effort
    done += static_cast<size_t>(n);
  }
}

}  // namespace

void ConsoleLog(const std::string& text, bool highlight, uint8_t level) {
  ConsoleState& s = State();
  std::lock_guard<std::mutex> lock(s.log_lock);
  if (!s.open || level > ConsoleLogLevel.load()) return;
  std::string line;
  if (highlight && s.terminal) {
    line = "\x1b[37;41m" + text + "\x1b[0m\n";
  } else {
    line = text + "\n";
  }
  WriteAll(s.out, line);
}

void OpenConsole() {
  ConsoleState& s = State();
  std::lock_guard<std::mutex> lock(s.log_lock);
  if (s.open) return;
  if (plat::DescriptorOpen(STDOUT_FILENO)) {
    s.out = STDOUT_FILENO;
    s.in = STDIN_FILENO;
    s.attached = true;
    s.own_fds = false;
  } else {
    int tty = plat::OpenControllingTerminal();
    if (tty < 0) return;  // no console to be had: the log stays silent
    s.out = s.in = tty;
    s.attached = false;
    s.own_fds = true;
  }
  s.terminal = plat::IsTerminal(s.out);
  s.closing = false;
  s.open = true;
}

void CloseConsole() {
  ConsoleState& s = State();
  {
    std::lock_guard<std::mutex> lock(s.log_lock);
    if (!s.open) return;
  }
  if (!s.closing && !s.attached) {
    plat::DiscardTerminalInput(s.in);
    ConsoleLog("-- Press any key to close window --", false, 1);
    char buf[1024];
    if (read(s.in, buf, sizeof(buf)) < 0) {
      // Nothing to wait for then.
    }
  }
  std::lock_guard<std::mutex> lock(s.log_lock);
  if (s.own_fds) close(s.out);
  s.out = s.in = -1;
  s.open = false;
  s.attached = false;
}

void SetConsoleClosing(bool closing) { State().closing = closing; }

void SetConsoleTitle(const std::string& title) {
  ConsoleState& s = State();
  std::lock_guard<std::mutex> lock(s.log_lock);
  if (s.open && s.terminal) WriteAll(s.out, "\x1b]0;" + title + "\x07");
}

bool ConsoleOpen() {
  std::lock_guard<std::mutex> lock(State().log_lock);
  return State().open;
}

bool ConsoleAttached() {
  std::lock_guard<std::mutex> lock(State().log_lock);
  return State().attached;
}
