#include "AlarmOutput.h"

#include "Clock.h"
#include "Debug.h"
#include "JournalCodes.h"

TAlarmOutput::TAlarmOutput(const TPanicServices& services) : services_(services) {
  thread_ = std::thread([this] { Run(); });
}

TAlarmOutput::~TAlarmOutput() {
  {
    TMutexLock hold(mu_);
    stop_ = true;
    pending_.clear();
  }
  cv_.notify_all();
  thread_.join();
}

void TAlarmOutput::Set(bool on) {
  {
    TMutexLock hold(mu_);
    if (!pending_.empty() && pending_.back() == on) return;
    pending_.push_back(on);
  }
  cv_.notify_all();
}

bool TAlarmOutput::WaitIdle(uint32_t timeout) {
  TMutexLock hold(mu_);
  return plat::Clock::WaitFor(cv_, hold, timeout, [this]() REQUIRES(mu_) { return pending_.empty() && !busy_; });
}

void TAlarmOutput::Run() {
  TMutexLock hold(mu_);
  for (;;) {
    cv_.wait(hold.Unique(), [this]() REQUIRES(mu_) { return stop_ || !pending_.empty(); });
    if (stop_) return;
    bool on = pending_.front();
    pending_.pop_front();
    busy_ = true;
    hold.Unlock();
    Send(on);
    hold.Lock();
    busy_ = false;
    cv_.notify_all();
  }
}

void TAlarmOutput::Send(bool on) {
  int32_t pgm = PgmId.load();
  if (pgm == -1 || !services_.PanelCommand) return;
  try {
    services_.PanelCommand(
        "PGMOverride",
        [pgm, on](TBufferProtocol& params) {
          params.WriteInteger(pgm);
          params.WriteByte(on ? 2 : 1);
        },
        kReplyTimeout);
  } catch (const std::exception& e) {
    std::string text = "Alarm output " + std::to_string(pgm) + (on ? " not switched on: " : " not switched off: ") +
                       e.what();
    DebugWrite(text);
    if (services_.LogError) services_.LogError(text);
    if (services_.LogEvent) services_.LogEvent(Variant::Null(), -1, kEventAlarmOutputFailed, Variant(pgm), Variant::Null(), text);
  }
}
