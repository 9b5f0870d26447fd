#include "EventLog.h"

#include <syslog.h>

#include <mutex>
#include <set>

namespace plat {
namespace {

std::mutex& SinkMutex() {
  static std::mutex mu;
  return mu;
}

std::shared_ptr<EventLogSink>& CurrentSink() {
  static std::shared_ptr<EventLogSink> sink = std::make_shared<SyslogSink>();
  return sink;
}

}  // namespace

void SyslogSink::Write(const EventRecord& record) {
  // openlog keeps the ident pointer, so idents live as long as the process;
  // the lock keeps another source's ident from slipping in between.
  static std::mutex mu;
  static std::set<std::string> idents;
  std::lock_guard<std::mutex> lock(mu);
  const std::string& ident = *idents.insert(record.source).first;
  int priority = record.type == EventType::Error ? LOG_ERR : record.type == EventType::Warning ? LOG_WARNING : LOG_INFO;
  openlog(ident.c_str(), LOG_PID, LOG_DAEMON);
  syslog(priority, "%s", record.text.c_str());
}

void ReportEvent(const EventRecord& record) {
  std::shared_ptr<EventLogSink> sink;
  {
    std::lock_guard<std::mutex> lock(SinkMutex());
    sink = CurrentSink();
  }
  sink->Write(record);
}

std::shared_ptr<EventLogSink> SetEventLogSink(std::shared_ptr<EventLogSink> sink) {
  std::lock_guard<std::mutex> lock(SinkMutex());
  std::shared_ptr<EventLogSink> old = CurrentSink();
  CurrentSink() = sink ? std::move(sink) : std::make_shared<SyslogSink>();
  return old;
}

}  // namespace plat
