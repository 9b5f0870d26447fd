#pragma once
// Synchronization log records as a synchronization client sent them, with a
// hook that a subclass uses to pass them on.

#include "BufferProtocol.h"

class TLogRecords : public TBufferProtocol {
 public:
  explicit TLogRecords(uint16_t delta = 32) : TBufferProtocol(delta) {}

  // Set by the user from the same reply that carried the records.
  bool RecordsFlag = false;

  // Runs from Flush while the buffer holds records.
  virtual void RecordChanged() {}
  // Hands the records on (when there are any) and empties the buffer.
  void Flush() {
    if (GetSize() == 0) return;
    RecordChanged();
    SetSize(0);
  }
};
