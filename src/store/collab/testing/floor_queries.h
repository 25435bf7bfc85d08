// The store's own SQL texts that benchmarks run raw, as the floor their
// figures are measured against; test and benchmark code only.
#pragma once

#include <string>
#include <string_view>

#include "store/capture/project_view.h"
#include "store/collab/comments.h"
#include "store/collab/internal/comments.h"

namespace tandrel::store::testing {

// The one SELECT LoadProject reads the project with.
inline const std::string& LoadProjectSQL() { return detail::loadProjectSQL(); }
// The comment rows ListComments decodes, without their order.
inline std::string_view CombinedRowsSQL() { return detail::combinedRowsSQL(); }

}  // namespace tandrel::store::testing
