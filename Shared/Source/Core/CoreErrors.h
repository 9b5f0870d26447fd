#pragma once
// Exceptions of the core link.

#include <cstdint>
#include <string>

#include "Exceptions.h"

// The silent abort: the operation ended and nothing is shown to the user
// (a command whose connection ended, connecting stopped by a shutdown).
class EAbort : public Exception {
 public:
  explicit EAbort(const std::string& message = "Operation aborted") : Exception(message) {}
};

// The core server (or the service behind it) answered a command with an error.
class EZelReplyError : public Exception {
 public:
  using Exception::Exception;
};

// A command got no reply within its time-out. It is given up alone; only an
// unanswered keepalive ends the connection.
class EZelCommandTimeout : public EZelReplyError {
 public:
  explicit EZelCommandTimeout(uint32_t timeout_ms)
      : EZelReplyError("no reply within " + std::to_string(timeout_ms) + " ms") {}
};

// The core server ended the session with "CoreQuit"; Flag is its Boolean.
class ECoreDisconnectError : public Exception {
 public:
  ECoreDisconnectError(const std::string& message, bool flag) : Exception(message), Flag(flag) {}
  bool Flag;
};

// The core server sent a batch the link cannot frame (a bad message count or
// flag). The connection is dropped.
class ECoreProtocolError : public Exception {
 public:
  using Exception::Exception;
};
