// The blueprint library's two views: the project blueprint sheet (pick a
// blueprint version, switch its stacks and modules, attach, detach or apply
// it with an agent) and the settings window's Blueprints page.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ui/fw/ui.h"
#include "ui/sheets/kit.h"

namespace tandrel::ui::sheets {

// One library entry; identified by (ID, Version).
struct BlueprintRow {
  std::string ID, Name, Version, Description;
  std::vector<std::string> Stacks, Modules;
  std::string SHA256;  // carried, not shown
};

// An agent that can apply a blueprint.
struct Agent {
  std::string ID, Name;
};

// The names switched on in the map, not blank, each once, in list order.
std::vector<std::string> activeKeys(const std::vector<std::string>& names, const std::map<std::string, bool>& on);

struct BlueprintSheet {
  bool Open = false;
  std::string ProjectName;
  std::vector<BlueprintRow> Library;
  std::string AttachedID, AttachedVersion;
  std::string SelectedID, SelectedVersion;  // an empty version: the first row of that id
  std::map<std::string, bool> Stacks, Modules;
  std::vector<Agent> Agents;  // only the first is offered
  bool Applying = false;
  std::string Error;
  std::function<void()> OnImport;
  std::function<void(const std::string& id, const std::string& version)> OnSelect;
  std::function<void(const std::string& id, const std::string& version, const std::vector<std::string>& stacks,
                     const std::vector<std::string>& modules)>
      OnAttach;
  std::function<void()> OnDetach;
  std::function<void(const std::string& agent)> OnApply;

  void View(fw::Ui& ui);
  // The selected row, or null.
  const BlueprintRow* Selected() const;
  // 3 attached, 1 selected, else 0.
  static int itemTone(bool selected, bool attached);

 private:
  void footer(fw::Ui& ui);
  void toggleGroup(fw::Ui& ui, const std::string& key, std::string_view heading, const std::vector<std::string>& names,
                   std::map<std::string, bool>* on);
};

struct BlueprintsPage {
  std::vector<BlueprintRow> List;
  std::string Error;
  std::function<void()> Import;
  std::function<void(const std::string& id, const std::string& version)> Remove;

  // The right end of the page's title row.
  void headEnd(fw::Ui& ui) const;
  // The page's group ("settings-blueprints").
  void page(fw::Ui& ui) const;
  void blueprintRow(fw::Ui& ui, card& c, const BlueprintRow& r) const;
};

}  // namespace tandrel::ui::sheets
