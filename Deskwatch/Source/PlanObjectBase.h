#pragma once
// What every plan object shares: its view, its "Link" property wired to the
// control's state update, and the blink entry that goes with the control.

#include <cstdint>
#include <string>

#include "Blinker.h"
#include "VektHistory.h"
#include "VektLinkProp.h"
#include "ZelkorVektPanel.h"

class TVektControl;

namespace planobj {

inline TZelkorVektPanel* ViewOf(const TVektControl* c) {
  return c->Owner() ? dynamic_cast<TZelkorVektPanel*>(c->Owner()) : nullptr;
}
inline bool EditModeOf(const TVektControl* c) { return c->Owner() != nullptr && c->Owner()->EditMode(); }
inline bool OnlineOf(const TVektControl* c) {
  TZelkorVektPanel* v = ViewOf(c);
  return v != nullptr && v->Online();
}

// The hint property gets no place in documents: hints are made at run time.
inline void HintNotSaved(TVektControl* c) {
  if (c->HintProp()) c->HintProp()->SetFlags(c->HintProp()->Flags() | pfNotSaved);
}
inline void SetHint(TVektControl* c, const std::string& text) {
  if (c->HintProp()) c->HintProp()->SetText(text);
}

// Undo recording off for a scope (plan states are no edits).
struct TNoHistory {
  THistory* History;
  explicit TNoHistory(TVektControl* c) : History(c->Owner() ? c->Owner()->History() : nullptr) {
    if (History) History->DisableRecording();
  }
  ~TNoHistory() {
    if (History) History->EnableRecording();
  }
};

}  // namespace planobj
