#pragma once
// Holds one status update of an object for a scope, so that a reader that
// raises half-way still closes the bracket it opened. End() closes it on the
// normal path, where the status notification may raise to the caller.

#include "CustomSysObject.h"
#include "Swallowed.h"

class TStatusUpdateScope {
 public:
  explicit TStatusUpdateScope(TCustomSysObject& object) : object_(object) { object_.BeginStatusUpdate(); }
  ~TStatusUpdateScope() {
    if (!open_) return;
    try {
      object_.EndStatusUpdate();
    } catch (...) {
      // Only reached while another failure is on its way out.
      plat::ReportSwallowed("Ending a status update");
    }
  }
  TStatusUpdateScope(const TStatusUpdateScope&) = delete;
  TStatusUpdateScope& operator=(const TStatusUpdateScope&) = delete;

  void End() {
    open_ = false;
    object_.EndStatusUpdate();
  }

 private:
  TCustomSysObject& object_;
  bool open_ = true;
};
