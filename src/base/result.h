// Result<T> and Status, and the one propagation helper: TRY / TRY_STATUS.
#pragma once

#include <expected>
#include <utility>

#include "base/error.h"

namespace tandrel::base {

template <class T>
using Result = std::expected<T, Error>;
using Status = Result<void>;

// The failed side of a Result: `return base::Fail(err);`
inline std::unexpected<Error> Fail(Error err) { return std::unexpected<Error>(std::move(err)); }
inline Status Ok() { return {}; }

}  // namespace tandrel::base

// `auto v = TRY(expr);` yields the value of a successful Result, or returns its
// error from the enclosing function. `TRY_STATUS(expr);` does the same for Status.
#define TRY(expr)                                                          \
  ({                                                                       \
    auto&& tandrel_try_r_ = (expr);                                        \
    if (!tandrel_try_r_.has_value())                                       \
      return ::std::unexpected<::tandrel::base::Error>(                    \
          std::move(tandrel_try_r_).error());                              \
    std::move(*tandrel_try_r_);                                            \
  })

#define TRY_STATUS(expr)                                                   \
  do {                                                                     \
    auto&& tandrel_try_s_ = (expr);                                        \
    if (!tandrel_try_s_.has_value())                                       \
      return ::std::unexpected<::tandrel::base::Error>(                    \
          std::move(tandrel_try_s_).error());                              \
  } while (0)
