#pragma once
// Internal to the layer: access to the client library's object API and the
// conversion of its status vectors into EFbError. Only this folder includes it.

#include <firebird/Interface.h>

#include <string>

#include "FbError.h"

namespace plat::fb {

Firebird::IMaster* Master();
Firebird::IUtil* Util();

// Text and codes of a failed call.
EFbError ToError(const Firebird::IStatus* status);

// Runs f(Firebird::ThrowStatusWrapper*) and turns a failure into EFbError.
template <class F>
auto Call(F&& f) {
  Firebird::ThrowStatusWrapper status(Master()->getStatus());
  struct Dispose {
    Firebird::ThrowStatusWrapper& s;
    ~Dispose() { s.dispose(); }
  } dispose{status};
  try {
    return f(&status);
  } catch (const Firebird::FbException& e) {
    throw ToError(e.getStatus());
  }
}

}  // namespace plat::fb
