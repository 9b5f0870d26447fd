#pragma once
// The exception classes of the byte channels.

#include "Exceptions.h"

// Every failure of a channel; the text says what went wrong.
class EChannelError : public Exception {
 public:
  using Exception::Exception;
};

// ReadBuffer ran out of time; the channel stays open.
class EChannelReadTimeout : public EChannelError {
 public:
  using EChannelError::EChannelError;
};
