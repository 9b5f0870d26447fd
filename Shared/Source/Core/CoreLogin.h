#pragma once
// The login exchange with the core server, written directly on the fresh
// connection: Byte service identifier, String "1.9", String password; the
// answer is a Boolean, then a String reason (refused) or an Integer-sized
// block that is dropped (accepted). The password is never logged.

#include <cstdint>
#include <string>

#include "BaseProtocol.h"

constexpr const char* kCoreProtocolVersion = "1.9";

// Returns True when accepted. A refusal whose text holds "NonFatal:" raises
// ENonFatalError (the link retries); any other raises Exception (the link's
// thread ends).
bool CoreLogin(TBaseProtocol& protocol, uint8_t service_id, const std::string& password);
