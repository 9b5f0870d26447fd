#include "DDService.h"

#include <system_error>

#include "ConsoleLog.h"
#include "Utils.h"

TDDService::~TDDService() {
  if (worker_.joinable()) {
    PostControl(kServiceControlStop);
    worker_.join();
  }
}

void TDDService::LogMessage(const std::string& text, plat::EventType type, uint16_t category, uint32_t id) {
  plat::ReportEvent({EventLogName, ServiceName, type, category, id, text});
  ConsoleLog("LogMessage: " + text, type == plat::EventType::Error, 3);
}

void TDDService::PostControl(uint32_t code) {
  {
    TMutexLock lock(mutex_);
    controls_.push_back(code);
  }
  wake_.notify_all();
}

void TDDService::ProcessRequests(bool wait) {
  std::deque<uint32_t> pending;
  {
    TMutexLock lock(mutex_);
    if (wait) wake_.wait(lock.Unique(), [this]() REQUIRES(mutex_) { return !controls_.empty(); });
    pending.swap(controls_);
  }
  for (uint32_t code : pending)
    if (code == kServiceControlStop) terminated_ = true;
}

void TDDService::StartWorker() {
  if (worker_.joinable()) return;
  worker_ = std::thread([this] { WorkerBody(); });
}

void TDDService::WaitForWorker() {
  if (worker_.joinable()) worker_.join();
}

void TDDService::Main(const std::vector<std::string>&) {
  try {
    StartWorker();
  } catch (const std::exception& e) {
    failed_ = true;
    LogMessage("The worker thread could not be started: " + std::string(e.what()), plat::EventType::Error, 1, 0);
    return;
  }
  WaitForWorker();
}

void TDDService::WorkerBody() {
  ConsoleLog("Worker thread execute", false, 3);
  SetThreadName("Service work");
  try {
    if (OnExecute) {
      OnExecute(*this);
    } else {
      while (!Terminated()) ProcessRequests(true);
    }
  } catch (const std::exception& e) {
    failed_ = true;
    LogMessage(e.what(), plat::EventType::Error, 1, 0);
  } catch (...) {
    failed_ = true;
    LogMessage("The service ended with an unknown exception", plat::EventType::Error, 1, 0);
  }
  ConsoleLog("Worker thread exiting", false, 3);
}
