#pragma once
// Incoming commands and events of the core link and the handler tables.

#include <cstdint>
#include <functional>
#include <string>

#include "BufferProtocol.h"

// A command the core server relays to this service.
struct TZelCommand {
  uint8_t CommandKind = 0;  // carried, not interpreted
  int64_t UserID = 0;       // the operator on whose behalf it was relayed
  std::string Name;
  TBufferProtocol Params{32};  // positioned at 0
  TBufferProtocol Result{32};  // handlers write their result here
};
using pZelCommand = TZelCommand*;

// An event the core server delivers.
struct TZelEvent {
  uint8_t Kind = 0;
  std::string Name;
  TBufferProtocol Data{32};
  bool Done = false;        // a handler clears it to see the event again next pass
  uint32_t ArrivalTick = 0;
};

using TZelCommandEvent = std::function<void(TZelCommand&)>;
using TZelEventHandler = std::function<void(TZelEvent&)>;

// Key tells handlers apart: a second registration with the same name and a
// non-null key already registered is ignored.
struct TCommandHandler {
  std::string Name;
  TZelCommandEvent Handler;
  const void* Key = nullptr;
};

struct TEventHandler {
  std::string Name;
  uint8_t Kind = 0;
  TZelEventHandler Handler;
  const void* Key = nullptr;
};
