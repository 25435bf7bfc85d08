// The resolver as this build has it: every reference stays raw.
#include "symbols/indexer/resolve.h"

namespace tandrel::symbols::indexer {

Resolved Resolve(const base::Context& ctx, const Graph::ForResolve& graph) {
  (void)ctx;
  (void)graph;
  return {};
}

}  // namespace tandrel::symbols::indexer
