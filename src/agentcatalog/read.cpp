// Combines the three sources with their precedence into one catalog.
#include "agentcatalog/read.h"

#include "agentcatalog/own.h"
#include "agentcatalog/registry.h"
#include "agentcatalog/zed.h"

namespace tandrel::agentcatalog {

// Reads the three files as capped text and folds them into one builder: registry first, as editor
// entries may refer to it, then editor agents, then own agents, which replace earlier ones with
// the same ID.
Catalog Read(const Finder& finder) {
  return Load(readCapped(ZedSettingsPath()), readCapped(CachePath()), readCapped(ManifestPath()),
              finder);
}

Catalog Load(std::string_view zed, std::string_view feed, std::string_view own,
             const Finder& finder) {
  builder b;
  b.finder = finder;
  b.registry = parseRegistry(feed, b);
  b.zedAgents(zed);
  b.ownAgents(own);
  return std::move(b.catalog);
}

}  // namespace tandrel::agentcatalog
