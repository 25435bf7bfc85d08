// The settings window's content: the section list and the General (with
// Updates), Agents, After Each Task and Blueprints pages. The shell refills
// every public field before each frame; only the chosen section is kept
// here. Every change leaves at once through a function of the record.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "ui/fw/ui.h"
#include "ui/sheets/blueprints.h"
#include "ui/sheets/kit.h"
#include "ui/theme/heads.h"

namespace tandrel::ui::sheets {

inline constexpr float kSettingsPageWidth = 620;

struct Choice {
  std::string Title, Line;
  std::vector<theme::Term> Terms;
  int At = 0;
  std::function<void(int)> Choose;
  // One card row keyed key: the title and line, and the pop-up of terms.
  void row(fw::Ui& ui, card& c, const std::string& key) const;
};

struct UpdatesSection {
  std::string Version, StatusLine, ActionLabel;
  bool ActionAccent = false, ActionDisabled = false;
  bool AutomaticChecks = false, CanAutoDownload = false, AutomaticDownloads = false;
  std::function<void(bool)> SetAutomaticChecks, SetAutomaticDownloads;
  std::function<void()> Action;
};

struct AgentRow {
  std::string ID, Name, Version, Reason;
  bool Own = false;
  std::string Update;  // a newer version on offer; empty: none
};

struct PassRow {
  std::string Name, Prompt;
  bool On = false;
  bool operator==(const PassRow&) const = default;
};
// The one pass agents run after each task unless the person changes it.
PassRow DefaultPass();

struct AgentsPage {
  std::vector<AgentRow> List;
  std::string Error;
  std::string Installing, Progress;
  int LeftOut = 0;
  std::string LeftOutHelp;
  std::function<void()> AddAgent;
  std::function<void(const std::string& id)> Remove, Update;
  Choice WorkIn;
  std::vector<PassRow> Passes;
  bool Changed = false;
  std::function<void()> Reset;
  std::function<void(int, const PassRow&)> SetPass;

  void agentsGroup(fw::Ui& ui) const;
  void headEnd(fw::Ui& ui) const;
  void agentCard(fw::Ui& ui, bool own) const;
  void agentRow(fw::Ui& ui, card& c, const AgentRow& r) const;
  void passRow(fw::Ui& ui, card& c, int i, const PassRow& p) const;
  void resetRow(fw::Ui& ui, card& c) const;
};

struct settingsSection {
  const char* key;
  const char* label;
  const char* symbol;
};
// General, Agents, After Each Task, Blueprints.
const std::vector<settingsSection>& SettingsSections();

struct Settings {
  std::vector<Choice> General;
  const UpdatesSection* Updates = nullptr;  // none: the program has no updater
  AgentsPage Agents;
  BlueprintsPage Blueprints;

  void View(fw::Ui& ui);
  int Section() const { return section; }

 private:
  int section = 0;
  void sectionList(fw::Ui& ui);
  void pageHead(fw::Ui& ui) const;
  void page(fw::Ui& ui) const;
  void general(fw::Ui& ui) const;
  void previewCard(fw::Ui& ui) const;
};

}  // namespace tandrel::ui::sheets
