#pragma once
// The editor's scope guard: runs Fn on leaving the scope, also when an
// exception passes. A clean-up that raises on the normal way out passes its
// failure on; one that raises while another failure goes out is reported as
// swallowed and the first failure passes on, so neither ends the program.

#include <exception>

#include "Swallowed.h"

template <class F>
struct TFinally {
  F Fn;
  int Exceptions = std::uncaught_exceptions();

  ~TFinally() noexcept(false) {
    if (std::uncaught_exceptions() <= Exceptions) {
      Fn();
      return;
    }
    try {
      Fn();
    } catch (...) {
      plat::ReportSwallowed("A clean-up of the vector editor");
    }
  }
};
template <class F>
TFinally(F) -> TFinally<F>;
