#pragma once
// The editor's scope guard: runs Fn on leaving the scope, also when an
// exception passes.
template <class F>
struct TFinally {
  F Fn;
  ~TFinally() { Fn(); }
};
template <class F>
TFinally(F) -> TFinally<F>;
