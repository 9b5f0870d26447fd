#include "MonitorLine.h"

#include "Clock.h"
#include "MonitorPayload.h"
#include "MonitorProtocol.h"
#include "NetError.h"

namespace {
constexpr const char* kNoAnswer = "The server did not answer in time";

// Clock ms left until Deadline, at least 1 so a read still takes what is there.
uint32_t Left(uint64_t deadline) {
  uint64_t now = plat::Clock::Milliseconds();
  return now >= deadline ? 1 : static_cast<uint32_t>(std::min<uint64_t>(deadline - now, 0xFFFFFFF0u));
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
}  // namespace

std::string TMonitorReply::Text() const {
  std::string text;
  for (size_t i = 0; i < Lines.size(); ++i) text += (i ? "\r\n" : "") + Lines[i];
  return text;
}

std::string OneLine(const std::string& text) {
  std::string out = text;
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 32 || c == 127) c = ' ';
  return out;
}

TMonitorLine::TMonitorLine() { Client.ConnectTimeout = 5000; }

std::string TMonitorLine::ReadLine(uint64_t deadline) {
  std::string line;
  for (;;) {
    char c;
    try {
      Client.ReadBytes(&c, 1, Left(deadline));
    } catch (const plat::ReadTimeout&) {
      throw plat::ReadTimeout(kNoAnswer);
    }
    if (c == '\n') break;
    if (line.size() >= kMaxLine) throw EMonitorError("Reply line too long");
    line += c;
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

TMonitorReply TMonitorLine::ReadReply(bool skip_new_event, uint32_t timeout_ms) {
  uint64_t deadline = plat::Clock::Milliseconds() + timeout_ms;
  for (;;) {
    TMonitorReply reply;
    for (;;) {
      std::string line = ReadLine(deadline);
      if (line.size() < 4 || !IsDigit(line[0]) || !IsDigit(line[1]) || !IsDigit(line[2]) ||
          (line[3] != ' ' && line[3] != '-'))
        throw EMonitorError("Not a reply: \"" + OneLine(line.substr(0, 64)) + "\"");
      int code = std::stoi(line.substr(0, 3));
      if (!reply.Lines.empty() && code != reply.Code) throw EMonitorError("Reply codes differ within one reply");
      if (reply.Lines.size() >= kMaxReplyLines) throw EMonitorError("Reply too long");
      reply.Code = code;
      reply.Lines.push_back(line.substr(4));
      if (line[3] == ' ') break;
    }
    if (skip_new_event && reply.Code == monitor::kReplyNewEvent) continue;
    return reply;
  }
}

TMonitorReply TMonitorLine::Command(const std::string& command, bool expect200) {
  std::string line = OneLine(command) + "\r\n";
  Client.Write(line.data(), line.size());
  TMonitorReply reply = ReadReply(true, ReplyTimeout);
  if (expect200 && reply.Code != monitor::kReplyOk) throw EMonitorError(reply.Text());
  return reply;
}

std::string TMonitorLine::ReadPayload(uint32_t cap) {
  uint64_t deadline = plat::Clock::Milliseconds() + ReplyTimeout;
  uint8_t head[kPayloadHeaderSize];
  try {
    Client.ReadBytes(head, sizeof head, Left(deadline));
    uint32_t n = PayloadLength(head);
    if (n > cap)
      throw EMonitorError("Payload of " + std::to_string(n) + " bytes refused (at most " + std::to_string(cap) + ")");
    std::string data;
    // Grown as bytes arrive, never sized from the length alone.
    constexpr size_t kStep = 64 * 1024;
    while (data.size() < n) {
      size_t take = std::min<size_t>(kStep, n - data.size());
      size_t at = data.size();
      data.resize(at + take);
      Client.ReadBytes(data.data() + at, take, Left(deadline));
    }
    return data;
  } catch (const plat::ReadTimeout&) {
    throw plat::ReadTimeout(kNoAnswer);
  }
}

void TMonitorLine::Want(int delta) {
  std::lock_guard<std::mutex> g(state_mutex_);
  int now = wanted_.fetch_add(delta) + delta;
  if (now > 0 || terminating_)
    waker_.Set();
  else
    waker_.Reset();
  if (now == 0) free_cv_.notify_all();
}

void TMonitorLine::SetTerminating(bool value) {
  std::lock_guard<std::mutex> g(state_mutex_);
  terminating_ = value;
  if (value || wanted_ > 0)
    waker_.Set();
  else
    waker_.Reset();
  free_cv_.notify_all();
}

void TMonitorLine::WaitLineFree(uint32_t timeout_ms) {
  std::unique_lock<std::mutex> g(state_mutex_);
  plat::Clock::WaitFor(free_cv_, g, timeout_ms, [this] { return wanted_ == 0 || terminating_; });
}

TLineCommand::TLineCommand(TMonitorLine& line) : line_(line) {
  line_.Want(+1);
  auto real = plat::Clock::ToReal(line_.LockTimeout);
  if (!line_.LineLock.try_lock_for(real)) {
    line_.Want(-1);
    throw EMonitorError("The connection to the server is busy");
  }
}

TLineCommand::~TLineCommand() {
  line_.LineLock.unlock();
  line_.Want(-1);
}
