#pragma once
// Errors of the database layer: the text of the client library's status
// vector, with its error codes kept so that callers can classify the failure.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace plat {

// Every error the layer raises; codes are empty for the layer's own checks.
class EFbError : public std::runtime_error {
 public:
  EFbError(const std::string& message, std::vector<intptr_t> codes = {})
      : std::runtime_error(message), codes_(std::move(codes)) {}

  std::string Message() const { return what(); }

  // The error codes (isc_...) of the status vector, in order.
  const std::vector<intptr_t>& Codes() const { return codes_; }
  bool HasCode(intptr_t code) const;
  // The connection to the database is gone (network failure, server or
  // database shut down, attachment killed): the attachment must be reopened.
  bool IsConnectionLost() const;

 private:
  std::vector<intptr_t> codes_;
};

}  // namespace plat
