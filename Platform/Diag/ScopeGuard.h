#pragma once
// Undoes a step when the scope around it is left by an exception, and only
// then: what a catch-all that cleans up and re-raises did, without the
// catch. A clean-up that raises while the failure goes out is reported as
// swallowed; the first failure is the one that passes on.

#include <exception>
#include <utility>

#include "Swallowed.h"

namespace plat {

template <class F>
class OnFailure {
 public:
  // Where names the clean-up in the swallowed-failure report.
  OnFailure(const char* where, F cleanup)
      : where_(where), cleanup_(std::move(cleanup)), exceptions_(std::uncaught_exceptions()) {}
  ~OnFailure() {
    if (std::uncaught_exceptions() <= exceptions_) return;
    try {
      cleanup_();
    } catch (...) {
      ReportSwallowed(where_);
    }
  }
  OnFailure(const OnFailure&) = delete;
  OnFailure& operator=(const OnFailure&) = delete;

 private:
  const char* where_;
  F cleanup_;
  int exceptions_;
};

}  // namespace plat
