// Runs a function when the scope that holds it ends, on every path out: the
// one way to undo a step (give a turn back, cancel a context, close a folder)
// without repeating the undo before each return.
#pragma once

#include <utility>

namespace tandrel::base {

template <class F>
class ScopeExit {
 public:
  explicit ScopeExit(F fn) : fn_(std::move(fn)) {}
  ~ScopeExit() {
    if (armed_) fn_();
  }
  ScopeExit(const ScopeExit&) = delete;
  ScopeExit& operator=(const ScopeExit&) = delete;

  // The function will not run.
  void Release() { armed_ = false; }

 private:
  F fn_;
  bool armed_ = true;
};

template <class F>
ScopeExit(F) -> ScopeExit<F>;

}  // namespace tandrel::base
