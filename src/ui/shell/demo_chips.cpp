/*
 * Turns a parked project's set-up state into the pill that leads back to it. keptOf copies what
 * matters from the record and the run, and parkedPill picks words and tone from that copy alone.
 */
#include "ui/shell/demo_chips.h"

#include "app/project.h"
#include "app/run_book.h"

namespace tandrel::ui::shell {

keptSetup keptOf(const app::Project& parked) {
  app::Setup record = parked.Setup();
  keptSetup k{.name = parked.Name, .agent = record.Agent, .step = record.Step};
  if (auto run = parked.SetupRun()) {
    if (!run->AgentName.empty()) k.agent = run->AgentName;
    k.live = app::Alive(run->RunView.State);
    k.waiting = run->RunView.Waiting;
  }
  return k;
}

parkedPillWords parkedPill(const keptSetup& k) {
  parkedPillWords out;
  out.tip = "Back to " + k.name;
  std::string agent = k.agent.empty() ? "The agent" : k.agent;
  // The step is tested before the run, so a ready project says so even while its run waits.
  if (k.step == "check") {
    out.words = k.name + ": capture test failed";
    out.tone = 5;
  } else if (k.step == "ready") {
    out.words = k.name + " is ready";
    out.tone = 3;
  } else if (k.live && k.waiting) {
    out.words = agent + " needs input on " + k.name;
    out.tone = 4;
  } else {
    out.words = agent + " is setting up " + k.name;
    out.tone = 1;
  }
  return out;
}

}  // namespace tandrel::ui::shell
