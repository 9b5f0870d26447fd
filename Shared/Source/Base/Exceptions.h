#pragma once
// The exception classes every deliverable uses. Failures are exceptions; the
// text travels with them to the place that reports it.

#include <stdexcept>
#include <string>

// The base of every exception the system raises itself.
class Exception : public std::runtime_error {
 public:
  explicit Exception(const std::string& message) : std::runtime_error(message), message_(message) {}
  // The whole text, also past a NUL byte from outside (what() ends there).
  std::string Message() const { return message_; }

 private:
  std::string message_;
};

// A broken internal invariant; the text is prefixed with "BUGCHECK: ".
class EBugCheckError : public Exception {
 public:
  explicit EBugCheckError(const std::string& message) : Exception("BUGCHECK: " + message) {}
};

// The service cannot go on: the service run loop ends.
class EFatalError : public Exception {
 public:
  using Exception::Exception;
};

// A failure that is logged and retried later.
class ENonFatalError : public Exception {
 public:
  using Exception::Exception;
};

// A failure whose text is shown to the user or returned to the caller unchanged.
class EDisplayError : public Exception {
 public:
  using Exception::Exception;
};
