// The seam where references become edges: what the index run calls once the
// stored edges are stale, and the version it records for them.
#pragma once

#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/result.h"
#include "symbols/graph.h"

namespace tandrel::symbols::indexer {

// Graphs resolved by another version are resolved again.
// Every reference ends with its edges, one unresolved row, or neither.
inline constexpr std::string_view kResolverVersion = "16";

struct Resolved {
  std::vector<EdgeRow> edges;
  std::vector<UnresolvedRow> unresolved;
};

Resolved Resolve(const base::Context& ctx, const Graph::ForResolve& graph);

}  // namespace tandrel::symbols::indexer
