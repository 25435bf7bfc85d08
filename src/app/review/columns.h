// The person's task columns and card placements in every snapshot, and the
// column and epic edits of the Tasks board.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/result.h"
#include "store/collab/task_columns.h"

namespace tandrel::store {
class Store;
}

namespace tandrel::app {

// The columns in the store's order and card id to column id; either read
// failing fails the load.
base::Result<std::pair<std::vector<store::Column>, std::map<std::string, std::string>>> loadColumns(
    const base::Context& ctx, store::Store& st);

}  // namespace tandrel::app
