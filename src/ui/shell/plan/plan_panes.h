// The plan folder's pane states in the workspace: the boards, the plan pane, the tasks pane, the
// session pane and giving work to agents.
#pragma once

#include "ui/shell/window/mount.h"
#include "ui/shell/window/workspace.h"

namespace tandrel::ui::shell {

class PlanPanes final : public Mount {
 public:
};

inline PlanPanes& workspace::planPanes() const { return static_cast<PlanPanes&>(*planPanes_); }

}  // namespace tandrel::ui::shell
