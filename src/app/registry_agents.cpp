// The agent catalog as the model root keeps it: read from its files when a
// run needs the agents as they are now.
#include "agentcatalog/read.h"
#include "app/app.h"

namespace tandrel::app {

const agentcatalog::Catalog& App::Agents() const { return catalog_; }

const agentcatalog::Catalog& App::readAgents() {
  catalog_ = agentcatalog::Read(lookPath ? agentcatalog::Finder(lookPath) : agentcatalog::Finder{});
  agentsRead_ = true;
  return catalog_;
}

}  // namespace tandrel::app
