// Set-up runs: a coding agent given the capture set-up brief, its capture
// files tested after each turn.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "app/agents/run_book.h"
#include "app/capture/setup.h"
#include "app/root/project_settings.h"

namespace tandrel::app {

// Whether the run's task is a set-up task.
bool IsSetup(const Run* run);

// The set-up run's task: the brief as the first turn, the test after each
// turn, the first two failures sent back to the agent, the third to the
// person; settle moves the set-up record.
struct setupTask final : runTask {
  base::Status begin(const base::Context& ctx) override;
  runEnd settle(const base::Context& ctx, runEnd end) override;
  runEnd work(const base::Context& ctx, acp::Client& client, acp::Session& session, const std::string& folder,
              const std::string& branch, const acp::AgentInfo& info) override;

  runner* rn = nullptr;
  std::string brief;
  std::string command;
  std::string writtenTo;
  std::vector<std::string> allowedHosts;
  std::pair<std::string, std::string> place;
  std::optional<SetupCheck> passed;
  std::optional<SetupCheck> failed;

 private:
  // The test inside the run: the next prompt, or the run's end.
  std::variant<std::vector<acp::Content>, runEnd> checked(const base::Context& ctx, acp::Client& client,
                                                          const std::string& capture_dir, int& failures);
  // Posts a change of the set-up record.
  void edit(std::function<void(Setup&)> change);
};

}  // namespace tandrel::app
