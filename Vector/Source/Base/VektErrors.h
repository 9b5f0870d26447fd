#pragma once
// Errors of the engine's document forms and conversions.

#include "Exceptions.h"

// A document could not be read: malformed, truncated or too large.
class EReadError : public Exception {
 public:
  using Exception::Exception;
};

// A line or value could not be written in the document's form.
class EWriteError : public Exception {
 public:
  using Exception::Exception;
};

// A text is not a number of the asked kind.
class EConvertError : public Exception {
 public:
  using Exception::Exception;
};
