#pragma once
// The object data that monitors receive: the entries of the GetClients stream
// and the data of an object status event (207).

#include <string>

#include "BufferProtocol.h"
#include "CustomSysObject.h"

// Int32 object ID, String type name, Int32 record length N, then the N bytes
// of the object's record.
void WriteClientsEntry(TBufferProtocol& buffer, TCustomSysObject& object);

// Int32 object ID, String type name, then the object's status section: the
// data of a 207 event. REQUIRES: the caller keeps the object from changing.
std::string BuildObjectStatusEvent(TCustomSysObject& object);
