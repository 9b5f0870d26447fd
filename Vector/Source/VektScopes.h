#pragma once
// Scope guards of the editor: run a closing step however a block ends.

#include "VektHistory.h"

// Runs Fn on leaving the scope, also when an exception passes.
template <class F>
struct TFinally {
  F Fn;
  ~TFinally() { Fn(); }
};
template <class F>
TFinally(F) -> TFinally<F>;

// Undo recording of History (may be null) is off for the scope.
struct TNoRecording {
  THistory* History;
  explicit TNoRecording(THistory* h) : History(h) {
    if (History) History->DisableRecording();
  }
  ~TNoRecording() {
    if (History) History->EnableRecording();
  }
  TNoRecording(const TNoRecording&) = delete;
  TNoRecording& operator=(const TNoRecording&) = delete;
};
