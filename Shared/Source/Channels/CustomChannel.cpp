#include "CustomChannel.h"

#include "ChannelText.h"
#include "Debug.h"
#include "ScopeGuard.h"

TCustomChannel::TCustomChannel(TChannelClock* clock)
    : clock_(clock != nullptr ? clock : &TChannelClock::Shared()),
      // So that the first Connect opens at once.
      last_attempt_(clock_->TickCount() - 65535u) {}

void TCustomChannel::SetStatus(uint8_t status) {
  if (status == status_) return;
  is_open_ = status == kOpen;
  status_ = status;
  if (on_status_) on_status_(this);
}

void TCustomChannel::Open() {
  error_ = false;
  try {
    SetStatus(kConnecting);
    if (DoOpen()) SetStatus(kOpen);
  } catch (const std::exception& e) {
    try {
      DoClose();
    } catch (const std::exception&) {
      // The open already failed; its text is the one to report.
    }
    SetStatus(kClosed);
    throw EChannelError(e.what());
  }
}

void TCustomChannel::Close() {
  {
    // A port that fails to close is no longer usable either.
    plat::OnFailure undo("Undoing TCustomChannel::Close", [&] { SetStatus(kClosed); });
    DoClose();
  }
  SetStatus(kClosed);
}

bool TCustomChannel::Connect(uint32_t retry_interval) {
  if (is_open_) return true;
  // Unsigned difference: the tick count's wrap does no harm.
  if (clock_->TickCount() - last_attempt_ <= retry_interval) return false;
  {
    plat::OnFailure undo("Undoing TCustomChannel::Connect", [&] { last_attempt_ = clock_->TickCount(); });
    Open();
  }
  last_attempt_ = clock_->TickCount();
  return is_open_;
}

void TCustomChannel::FailIo(const std::exception& e) {
  std::string message = e.what();
  error_ = true;
  try {
    Close();
  } catch (const std::exception&) {
    // The channel is being given up; the first failure is the one to report.
  }
  throw EChannelError(message);
}

int32_t TCustomChannel::Read(void* buffer, int32_t count) {
  if (!is_open_) throw EChannelError("Channel not open!");
  if (count <= 0) return 0;
  try {
    int32_t n = DoRead(buffer, count);
    if (DebugIO && n > 0) DebugLog("Recv: " + HexBytes(buffer, static_cast<size_t>(n)));
    return n;
  } catch (const std::exception& e) {
    FailIo(e);
  }
}

bool TCustomChannel::ReadBuffer(void* buffer, int32_t count, uint32_t timeout, bool raise_on_timeout) {
  if (timeout == 0) timeout = ReadTimeout;
  auto* p = static_cast<uint8_t*>(buffer);
  int32_t remaining = count;
  const uint32_t start = clock_->TickCount();
  while (remaining > 0) {
    int32_t n = Read(p, remaining);
    p += n;
    remaining -= n;
    if (remaining == 0) break;
    if (clock_->TickCount() - start >= timeout) break;
    clock_->SleepMs(10);
  }
  if (remaining <= 0) return true;
  if (DebugIO) DebugLog("Timeout waiting for " + std::to_string(remaining) + " bytes");
  if (raise_on_timeout) throw EChannelReadTimeout("Read timeout!");
  return false;
}

void TCustomChannel::ReadString(int32_t count, uint32_t timeout, bool raise_on_timeout, std::string& text) {
  text.assign(count > 0 ? static_cast<size_t>(count) : 0, '\0');
  if (count > 0) ReadBuffer(text.data(), count, timeout, raise_on_timeout);
}

void TCustomChannel::Write(const void* buffer, int32_t count) {
  if (!is_open_) throw EChannelError("Channel not open!");
  if (count <= 0) return;
  try {
    if (DebugIO) DebugLog("Send: " + HexBytes(buffer, static_cast<size_t>(count)));
    DoWrite(buffer, count);
  } catch (const std::exception& e) {
    FailIo(e);
  }
}

void TCustomChannel::WriteString(const std::string& text) {
  Write(text.data(), static_cast<int32_t>(text.size()));
}

void TCustomChannel::Purge(bool input, bool output) {
  if (!is_open_) return;
  try {
    DoPurge(input, output);
  } catch (const std::exception& e) {
    FailIo(e);
  }
}

void TCustomChannel::DebugLog(const std::string& line) { DebugWrite(line); }
