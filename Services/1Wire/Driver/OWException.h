#pragma once
// Failures of the 1-Wire driver: bus and adapter faults, bad CRCs, misuse.

#include "Exceptions.h"

class OWException : public Exception {
 public:
  using Exception::Exception;
};
