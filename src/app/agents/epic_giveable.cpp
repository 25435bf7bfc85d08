// An epic's cards that can be handed over to an agent now, in the epic's
// order.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/agents/agent_runs.h"
#include "app/root/app.h"
#include "store/collab/epics.h"

namespace tandrel::app {

std::vector<std::string> AgentRuns::EpicGiveable(std::string_view epic_id) const {
  p_.app_->assertUI();
  std::vector<std::string> out;
  std::optional<std::map<std::string, bool>> giveable = Giveable();
  if (!giveable || !p_.snap_.Epics) return out;
  for (const store::Epic& e : *p_.snap_.Epics) {
    if (e.ID != epic_id) continue;
    for (const std::string& id : e.CommentIDs) {
      if (auto g = giveable->find(id); g != giveable->end() && g->second) out.push_back(id);
    }
  }
  return out;
}

}  // namespace tandrel::app
