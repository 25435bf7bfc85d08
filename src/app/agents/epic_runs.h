// An epic of the plan handed, whole, to a coding agent: the prompt made when
// the question is prepared, and the task the runner drives, which waits for
// the person until the agent's plan is all done and then makes the extra
// passes.
#pragma once

#include <string>
#include <string_view>

#include "app/agents/run_book.h"
#include "plan/page.h"
#include "store/collab/blueprint.h"

namespace tandrel::app {

inline constexpr std::string_view kEpicHeld = "%s has this epic now.";
inline constexpr std::string_view kEpicWaiting = "Waiting for your reply";

struct epicTask final : runTask {
  epicTask(runner* r, std::string p) : rn(r), prompt(std::move(p)) {}
  base::Status begin(const base::Context& ctx) override;
  runEnd settle(const base::Context& ctx, runEnd end) override;
  runEnd work(const base::Context& ctx, acp::Client& client, acp::Session& session, const std::string& folder,
              const std::string& branch, const acp::AgentInfo& info) override;
  runner* rn;
  std::string prompt;
};

// Whether the agent's newest plan has steps and all of them are completed.
bool planDone(runner& rn);
// The first prompt: the hand-over, the blueprint line when one is attached,
// the four ways of working, then the epic's brief.
std::string epicPrompt(const store::ProjectBlueprint* blueprint, const plan::Page& page);
// The same prompt, the brief written into brief first: a caller that keeps
// that string reuses its memory from one prompt to the next.
std::string epicPrompt(const store::ProjectBlueprint* blueprint, const plan::Page& page, std::string& brief);

// What the UI thread keeps from one epic give to the next, so that the next
// builds its page and brief over the same memory instead of allocating them
// and freeing them before it returns.
struct epicScratch {
  plan::Page page;
  std::string brief;
};
bool IsEpic(const Run* run);

}  // namespace tandrel::app
