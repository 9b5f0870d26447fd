#pragma once
// The event log "ZelKor": syslog (facility daemon, ident = the source), behind
// a sink that tests replace to read what was reported.

#include <cstdint>
#include <memory>
#include <string>

namespace plat {

enum class EventType { Error, Warning, Information };

struct EventRecord {
  std::string log;     // the log's name, "ZelKor" for the services
  std::string source;  // the service name, or the executable's name for the host
  EventType type = EventType::Information;
  uint16_t category = 0;
  uint32_t id = 0;
  std::string text;
};

class EventLogSink {
 public:
  virtual ~EventLogSink() = default;
  // Any thread.
  virtual void Write(const EventRecord& record) = 0;
};

// Writes each record to syslog with the record's source as ident.
class SyslogSink : public EventLogSink {
 public:
  void Write(const EventRecord& record) override;
};

// Reports one record to the current sink. Any thread.
void ReportEvent(const EventRecord& record);
// Replaces the current sink (nullptr: back to syslog); returns the old one.
std::shared_ptr<EventLogSink> SetEventLogSink(std::shared_ptr<EventLogSink> sink);

}  // namespace plat
