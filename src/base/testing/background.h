// The context test calls run under: never cancelled, no deadline. One object
// for every test file, so files compiled in one batch share it.
#pragma once

#include "base/context.h"

namespace tandrel::base::testing {

inline const Context kBg = Background();

}  // namespace tandrel::base::testing
