#pragma once
// The identifiers of the site services: how a service logs in at the core
// server, the owner service of an object record, the component of a
// service's settings and journal rows, the target of a relayed command.

#include <cstdint>

constexpr uint8_t kSyncServiceId = 3;       // ZelSyncSvc
constexpr uint8_t kParadoxServiceId = 4;    // the alarm panel service (partitions)
constexpr uint8_t kContactIdServiceId = 5;  // ZelCIDSvc
constexpr uint8_t kPanicServiceId = 8;      // ZelMonSvc
constexpr uint8_t kOneWireServiceId = 9;    // ZelOneWireSvc
