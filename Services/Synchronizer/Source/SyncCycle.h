#pragma once
// One synchronization of a sync system, and the "Config" relay, on the
// sync system's link. The network work runs without the object list's lock;
// the lock is taken only to record each step on the object, which is looked
// up again every time (it may have been deleted meanwhile: then the results
// are dropped).
//
// A cycle: connect and handshake; "Working.." and journal 300 (flushed
// before the client starts); "SyncData" and "GetChangeInfo"; "Quit" and the
// disconnect pause; then under the lock the changes are applied, the log
// records passed on, journal 301 or 302 and the "Synchronized" texts. A
// failure after the handshake is journal 303 and "Failed to synchronize".

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "BufferProtocol.h"
#include "ServerSyncSystem.h"
#include "SyncLink.h"
#include "SyncServices.h"

// Who a cycle or relay works for: a copy of the configuration it needs, taken
// under the list's lock.
struct TSyncTarget {
  int32_t ID = 0;
  std::string Host;
  int32_t Port = 0;
  std::string Password;
  std::shared_ptr<TSyncLink> Link;

  static TSyncTarget Of(const TServerSyncSystem& system);
};

// "SyncData": the error count, the error text and (when bytes remain) the
// messages into Result. REQUIRES: the link's Io held and its connection open.
void FetchSyncData(TSyncLink& link, TSyncResult& result);
// "GetChangeInfo": the flag, the log records and the change block into
// Result; an error reply naming an "Unknown command" leaves both empty.
void FetchChangeInfo(TSyncLink& link, TSyncResult& result);

// A whole cycle; runs on its own thread. The system was marked in flight
// by the caller; the cycle clears it at its end.
void RunSyncCycle(const TSyncTarget& target, TSyncServices& services);

// Relays a "Config" request (the unread rest of Request) to the client and
// appends its reply data to Reply, then disconnects. EDisplayError "Sync
// system is offline!" when the client cannot be reached, or when the wait for
// a running cycle of the same system is given up because Waiting (called
// between tries) says so; an error reply passes on as EZelReplyError.
void RelaySyncConfig(const TSyncTarget& target, TSyncServices& services, const TBufferProtocol& request,
                     TBufferProtocol& reply, const std::function<bool()>& waiting);
