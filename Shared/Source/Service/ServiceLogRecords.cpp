#include "ServiceLogRecords.h"

#include "ServiceClient.h"

void TServiceLogRecords::RecordChanged() {
  client_.BroadcastEventData("RecordChanged", [this](TBufferProtocol& data) {
    data.WriteBoolean(RecordsFlag);
    data.WriteData(GetSize(), Memory());
  });
}
