// Fixture records of the flows, session, update, blueprint, agent and
// settings sheets, for their gallery pages, reference pictures and the
// settings benchmark.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ui/fw/ui.h"
#include "ui/sheets/agents.h"
#include "ui/sheets/blueprints.h"
#include "ui/sheets/flows.h"
#include "ui/sheets/sessions.h"
#include "ui/sheets/settings.h"
#include "ui/sheets/update.h"

namespace tandrel::ui::sheets::testing {

// A discovery of four flows (three with pictures) and skipped taps.
std::shared_ptr<const FoundFlows> FixtureFlows();
// A PNG of a phone-shaped screen in a colour picked by the key.
std::string FixtureFlowPicture(const std::string& key);

// A session the person shared, with four people.
SessionView FixtureSession(bool owner);

// The updater at each status 0 to 9, with notes and sizes where they show.
UpdateSnap FixtureUpdate(int status);

// A library of three blueprint versions.
std::vector<BlueprintRow> FixtureBlueprints();

std::vector<BriefAgent> FixtureAgents();

// The settings record over the fixture updater; agents agents on the Agents
// page (a quarter of them from the editor) and passes passes.
struct SettingsFixture {
  UpdatesSection updates;
  Settings settings;
  std::vector<int> choices = {0, 0};
  SettingsFixture(int agents, int passes);
  // Refills the record from the fixture's state, as the shell does each frame.
  void Fill();

 private:
  int agentCount, passCount;
  std::vector<PassRow> passes;
  bool checks = true, downloads = false;
  int workIn = 0;
};
// The settings window's content over the light set.
void SettingsWindow(fw::Ui& ui, SettingsFixture& f);

}  // namespace tandrel::ui::sheets::testing
