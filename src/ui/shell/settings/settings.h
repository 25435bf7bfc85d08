// The settings window's pages as the shell fills them: the General choices
// (appearance and minimap), the Agents page over the model's catalog and
// agent settings, and the words each choice carries. The App's settings view
// and the choices' effects are in settings.cpp.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/agents/registry_agents.h"
#include "app/root/pending.h"
#include "ui/sheets/settings.h"

namespace tandrel::ui::shell {

// The one pass agents run after each task unless the person changes it.
app::AgentPass defaultAgentPass();
// The work place as the Workspace choice's index: 0 a git worktree (""),
// 1 the project folder ("folder"), -1 anything else.
int workInIndex(std::string_view work_in);
// The settings sheet's pass rows of the stored passes, in order.
std::vector<sheets::PassRow> passRows(const std::vector<app::AgentPass>& passes);

}  // namespace tandrel::ui::shell
