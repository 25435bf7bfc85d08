// Blueprint runs: the attached blueprint handed to a coding agent with its
// apply brief as the one prompt; the run never waits for the person.
#pragma once

#include <string>

#include "app/agents/run_book.h"
#include "blueprint/library.h"
#include "store/collab/blueprint.h"

namespace tandrel::app {

// The task of a blueprint run: one turn with the first prompt, then the
// extra passes.
struct blueprintTask final : runTask {
  blueprintTask(runner* r, std::string first) : rn(r), prompt(std::move(first)) {}
  base::Status begin(const base::Context& ctx) override;
  runEnd settle(const base::Context& ctx, runEnd end) override;
  runEnd work(const base::Context& ctx, acp::Client& client, acp::Session& session,
              const std::string& folder, const std::string& branch,
              const acp::AgentInfo& info) override;
  runner* rn;
  std::string prompt;
};

bool IsBlueprint(const Run* run);

// The first prompt: two lines about the attached MCP server, then the
// manifest's apply brief for the chosen stacks and modules, unchanged.
std::string blueprintApplyPrompt(const blueprint::LoadedBlueprint& loaded,
                                 const store::ProjectBlueprint& attached);

}  // namespace tandrel::app
