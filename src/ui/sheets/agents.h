// The two sheets that start a coding agent on the open project: the brief
// sheet (write the capture set-up) and the capture-agent sheet (heal a
// failed capture, or explore unreached screens). Both show the agent, the
// exact command and where it works before anything runs.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/fw/ui.h"
#include "ui/sheets/kit.h"
#include "ui/theme/heads.h"

namespace tandrel::ui::sheets {

struct BriefAgent {
  std::string ID, Name, Group;  // agents of one group are adjacent
};

// A prepared question to start an agent, as the shell copies it in.
struct LaunchQuestion {
  std::vector<std::string> Argv;
  std::string Branch;  // empty: working in the project folder
  std::string Where;   // the folder the agent works in
  bool Trusted = false;
  std::string Summary;  // what the agent is asked to do; empty for the brief
};

using ChooseAgentFn = std::function<void(const std::string& id, bool folder)>;

// The name of the first agent with that id clipped to 48 characters, or "an agent".
std::string agentDisplayName(const std::vector<BriefAgent>& agents, const std::string& id);
// "Git worktree" and "Project folder".
const std::vector<theme::Term>& WorkspaceTerms();

// What one of the two sheets shows; built on every rebuild.
struct agentLaunch {
  std::string prefix;
  bool* open = nullptr;
  std::string title, start_label;
  const std::vector<BriefAgent>* agents = nullptr;
  std::string agent;
  bool folder = false;
  const LaunchQuestion* question = nullptr;
  std::string task;
  std::string err;
  ChooseAgentFn choose;
  std::function<void()> start, add_agent;
};

void agentLaunchSheet(fw::Ui& ui, const agentLaunch& l);
void agentPicker(fw::Ui& ui, const agentLaunch& l);

// What both agent sheets hold between frames.
struct agentSheetRecord {
  bool Open = false;
  std::vector<BriefAgent> Agents;
  std::string Agent;
  bool Folder = false;
  std::shared_ptr<const LaunchQuestion> Question;
  std::string Err;
  // The launch over these fields, keyed under prefix, reaching the given functions.
  agentLaunch launchOf(std::string prefix, const ChooseAgentFn& choose, const std::function<void()>& start,
                       const std::function<void()>& add_agent);
};

struct BriefSheet : agentSheetRecord {
  std::string Project;
  void View(fw::Ui& ui, const ChooseAgentFn& choose, const std::function<void()>& start,
            const std::function<void()>& add_agent);
};

struct CaptureAgentSheet : agentSheetRecord {
  std::string Kind;  // "heal" or "explore"
  void View(fw::Ui& ui, const ChooseAgentFn& choose, const std::function<void()>& start,
            const std::function<void()>& add_agent);
};

}  // namespace tandrel::ui::sheets
