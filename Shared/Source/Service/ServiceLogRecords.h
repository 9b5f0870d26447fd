#pragma once
// Synchronization log records that a service passes on to the core server as
// the event "RecordChanged": Boolean RecordsFlag, then every byte of the
// records (no size prefix).

#include "LogRecords.h"

class TServiceClient;

class TServiceLogRecords : public TLogRecords {
 public:
  // The client is not owned and must outlive the records.
  explicit TServiceLogRecords(TServiceClient& client, uint16_t delta = 32) : TLogRecords(delta), client_(client) {}

  // Posts the event while the service is online; a payload that cannot be
  // built whole is not posted and goes to the error log.
  void RecordChanged() override;

 private:
  TServiceClient& client_;
};
