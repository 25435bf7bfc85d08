// The plan operations' checks and steps, which their tests call too. Not for
// use outside src/store.
#pragma once

#include "store/collab/plan.h"

namespace tandrel::store {

base::Result<std::string> checkAreaName(std::string_view name);
base::Status checkHorizon(std::string_view horizon);
// A step that first checks, inside the transaction, that the area is there.
TxFunc onArea(std::string name, TxFunc step);

}  // namespace tandrel::store
