// Capture agents: a coding agent that heals a failed capture, or explores
// changed screens no capture reached, and the capture test after its turns.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "agentcatalog/catalog.h"
#include "app/agents/run_book.h"
#include "coreproc/grant_request.h"
#include "recorder/affected.h"
#include "recorder/config.h"

namespace tandrel::app {

struct CaptureState;

// "heal" or "explore".
using CaptureAgentKind = std::string;

inline constexpr std::string_view kCaptureAgentBusy =
    "A capture agent run is already in progress in this project.";
inline constexpr std::string_view kCaptureAgentChanged =
    "The agent's command changed since you were asked. Try again.";
inline constexpr std::string_view kCaptureStillFailed =
    "Capture test still failed. Reply to continue.";

// The person's question; made on a worker, then read on the UI thread only.
struct CaptureAgentQuestion {
  CaptureAgentKind Kind;
  agentcatalog::Agent Agent;
  std::vector<std::string> Argv;
  std::vector<std::string> EnvNames;
  std::string WorkIn;
  std::string Where;
  std::string Branch;
  bool Trusted = false;
  coreproc::Request Request;
  std::string Summary;
  bool VerifiesConfig = false;
  std::string prompt;
  std::string captureDir;
  std::string command;
};

struct captureAgentTask final : runTask {
  base::Status begin(const base::Context& ctx) override;
  runEnd settle(const base::Context& ctx, runEnd end) override;
  runEnd work(const base::Context& ctx, acp::Client& client, acp::Session& session,
              const std::string& folder, const std::string& branch,
              const acp::AgentInfo& info) override;
  // The capture folder this run tests: one inside the repository is its copy
  // in the work folder; one outside it is used where it is.
  std::string resolvedCaptureDir(const std::string& folder) const;

  runner* rn = nullptr;
  std::string root;  // the project folder
  CaptureAgentKind kind;
  std::string prompt;
  std::string captureDir;
  std::string command;
  std::vector<std::string> allowedHosts;
  bool verifyConfig = false;
};

bool IsCaptureAgent(const Run* run);

// The recent changes git shows: since the commit, else the last five
// commits; empty when git fails; cut at 8,192 bytes.
std::string recentDiffSummary(const base::Context& ctx, std::string_view root,
                              std::string_view since);
// path relative to base with forward slashes when that stays local, "." for
// base itself, else path unchanged.
std::string relativeOrAbs(std::string_view base, std::string_view path);

std::string writeHealPrompt(std::string_view name, std::string_view root, std::string_view diff,
                            const recorder::DiscoveredConfig* config, std::string_view config_text,
                            const CaptureState& state, std::string_view playbook,
                            std::string_view playbook_path, const std::vector<std::string>& hosts);
std::string writeExplorePrompt(std::string_view name, std::string_view capture_dir,
                               std::string_view root, const recorder::DiscoveredConfig* config,
                               std::string_view playbook, const recorder::AffectedReport& report,
                               std::string_view playbook_path,
                               const std::vector<std::string>& hosts);

}  // namespace tandrel::app
