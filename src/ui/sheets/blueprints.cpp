// The project blueprint sheet and the settings window's Blueprints page.
#include "ui/sheets/blueprints.h"

#include <algorithm>
#include <set>

#include "ui/sheets/words.h"
#include "ui/theme/kit.h"
#include "ui/theme/sheet.h"
#include "ui/theme/words.h"

namespace tandrel::ui::sheets {
namespace {

// Draws the project's blueprint sheet and the settings page that lists imported blueprints. In the
// sheet, Selected finds the current row in Library, View draws the list and that row's switches,
// and the footer offers what can be done with it. The switches write the Stacks and Modules maps,
// which the attach button reads back through activeKeys at the click. Selecting, attaching,
// detaching, applying, importing and removing are handed to callbacks, so the lists change when
// the owner changes them.
std::string joined(const std::vector<std::string>& v) {
  std::string out;
  for (const std::string& s : v) out += (out.empty() ? "" : ", ") + s;
  return out;
}

}  // namespace

// Returns the names that are switched on, in the order of names and without blanks or repeats.
// Names {a, b, a} with a on, b off and c on give {a}: c is left out because this blueprint doesn't
// list it, so switches left over from another one don't slip in.
std::vector<std::string> activeKeys(const std::vector<std::string>& names, const std::map<std::string, bool>& on) {
  std::vector<std::string> out;
  std::set<std::string> seen;
  for (const std::string& n : names) {
    auto it = on.find(n);
    // The insert stands last because it also records the name; it runs just for names that passed
    // the other tests.
    if (it == on.end() || !it->second || blank(n) || !seen.insert(n).second) continue;
    out.push_back(n);
  }
  return out;
}

// Attached outranks selected, so a row that is both gets tone 3.
int BlueprintSheet::itemTone(bool selected, bool attached) { return attached ? 3 : selected ? 1 : 0; }

// An empty SelectedVersion accepts the first row with the id. The pointer leads into Library and
// is valid only until that list changes; null means nothing matches.
const BlueprintRow* BlueprintSheet::Selected() const {
  for (const BlueprintRow& r : Library)
    if (r.ID == SelectedID && (SelectedVersion.empty() || r.Version == SelectedVersion)) return &r;
  return nullptr;
}

void BlueprintSheet::toggleGroup(fw::Ui& ui, const std::string& key, std::string_view heading,
                                 const std::vector<std::string>& names, std::map<std::string, bool>* on) {
  if (names.empty()) return;
  group(ui, key, heading, [&](card& c) {
    // Looking up a switch below adds a missing name to the map as off. References into a std::map
    // survive later inserts, so switches drawn earlier keep pointing at their own values.
    for (const std::string& n : names) {
      const std::string r = key + "-" + n;
      const std::string shown = n;
      row(
          ui, c, r, "", 0, [&] { theme::Strong(ui, shown).key = r + "-name"; },
          [&] {
            // The switch writes the record's map, which outlives the frame its click lands after.
            fw::Node& sw = theme::Switch(ui, (*on)[n]);
            sw.key = r + "-switch";
            sw.label = shown;
          });
    }
  });
}

void BlueprintSheet::footer(fw::Ui& ui) {
  const BlueprintRow* sel = Selected();
  // The button exists only with a handler to call, so the click needs no null check; the same
  // holds for the other callbacks in this footer.
  if (!AttachedID.empty() && OnDetach) {
    fw::Node& b = theme::FooterPill(ui, "Detach", 0, false);
    b.key = "bp-detach";
    b.on_click = [fn = OnDetach] { fn(); };
  }
  // Works on what is attached, whatever row is selected, and offers the first agent in the list.
  if (!AttachedID.empty() && OnApply && !Agents.empty()) {
    const Agent& a = Agents.front();
    fw::Node& b = theme::FooterPill(ui, Applying ? "Applying…" : "Apply with " + theme::Clipped(a.Name, 48), 0,
                                    Applying);
    b.key = "bp-apply";
    // While a run is being applied the pill is disabled and gets no handler, so a second run can't
    // be started from it.
    if (!Applying) b.on_click = [fn = OnApply, id = a.ID] { fn(id); };
  }
  if (sel && OnAttach) {
    // Both id and version must match: another version of the attached blueprint is offered as
    // "Attach Blueprint", not as a save.
    const bool same = sel->ID == AttachedID && sel->Version == AttachedVersion;
    // At least one stack must be on before attaching or saving; modules alone don't enable the
    // button.
    const bool none = activeKeys(sel->Stacks, Stacks).empty();
    fw::Node& b = theme::FooterPill(ui, same ? "Save Blueprint" : "Attach Blueprint", 1, none);
    b.key = "bp-attach";
    // What is switched on is read at the click, from the record.
    if (!none)
      b.on_click = [this, fn = OnAttach, id = sel->ID, version = sel->Version, stacks = sel->Stacks,
                    modules = sel->Modules] { fn(id, version, activeKeys(stacks, Stacks), activeKeys(modules, Modules)); };
  }
  fw::Node& done = theme::FooterPill(ui, "Done", 0, false);
  done.key = "bp-done";
  // Captures the sheet itself, which therefore has to outlive the frame; the next View then draws
  // nothing.
  done.on_click = [this] { Open = false; };
}

void BlueprintSheet::View(fw::Ui& ui) {
  if (!Open) return;
  panel(
      ui, {}, &Open,
      [&] {
        head(ui, "Project Blueprint",
             ProjectName.empty() ? "Attach a blueprint so every agent run follows its commit rules, AGENTS.md, skills and gates."
                                 : "Project: " + ProjectName);
        if (!Error.empty())
          group(ui, "bp-error", "", [&](card& c) { stateRow(ui, c, "bp-error-msg", 2, Error, ""); });
        const BlueprintRow* sel = Selected();
        group(ui, "bp-library", "Imported Blueprints", [&](card& c) {
          if (Library.empty()) {
            row(
                ui, c, "bp-library-empty", "square.stack.3d.up", 0,
                [&] {
                  theme::Strong(ui, "No blueprints imported yet").key = "bp-library-empty-title";
                  theme::Muted(ui, "Import a blueprint folder to attach it to this project.").key = "bp-library-empty-sub";
                },
                OnImport ? Body([&] { rowPill(ui, "bp-import-empty", "Import Blueprint…").on_click = [fn = OnImport] { fn(); }; })
                         : Body());
            // Leaves just the group's body. The import row below is skipped because the empty row
            // already carries its own import button.
            return;
          }
          for (const BlueprintRow& r : Library) {
            // The version is part of the key, so two versions of one blueprint stay separate rows.
            const std::string k = "bp-item-" + r.ID + "-" + r.Version;
            // Compares addresses, not ids, so a single row is marked even when an empty
            // SelectedVersion would fit several.
            const bool selected = &r == sel;
            const bool attached = r.ID == AttachedID && r.Version == AttachedVersion;
            row(
                ui, c, k, "square.stack.3d.up", itemTone(selected, attached),
                [&] {
                  ui.Row({}, centredRow(6), [&] {
                    oneLine(theme::Strong(ui, r.Name), true).key = k + "-name";
                    oneLine(theme::Muted(ui, "v" + r.Version), false).key = k + "-ver";
                    if (attached) oneLine(theme::Muted(ui, "· Attached"), false).key = k + "-attached";
                  });
                  if (!r.Description.empty()) {
                    fw::Node& d = theme::Muted(ui, r.Description);
                    d.key = k + "-desc";
                    d.text_style.max_lines = 2;
                  }
                },
                [&] {
                  fw::Node& b = theme::PillButton(ui, selected ? "Selected" : "Select", selected ? 1 : 0, selected);
                  b.key = k + "-pick";
                  // Copies the id and version, since r refers into Library and the list may have
                  // changed by the time of the click.
                  if (!selected && OnSelect) b.on_click = [fn = OnSelect, id = r.ID, v = r.Version] { fn(id, v); };
                });
          }
          if (OnImport)
            noteRow(ui, c, "bp-import-more", [&] {
              rowPill(ui, "bp-import-btn", "Import Blueprint…").on_click = [fn = OnImport] { fn(); };
            });
        });
        // Without a selected row there is nothing to switch, and the footer leaves out its attach
        // button too.
        if (!sel) return;
        // The maps are keyed by name alone, so a stack that two blueprints share keeps its switch
        // when the selection moves between them.
        toggleGroup(ui, "bp-stacks", "Stacks", sel->Stacks, &Stacks);
        if (!sel->Modules.empty()) toggleGroup(ui, "bp-modules", "Optional Modules", sel->Modules, &Modules);
      },
      [&] { footer(ui); }, 540);
}

// --- The settings page ----------------------------------------------------------

void BlueprintsPage::headEnd(fw::Ui& ui) const {
  fw::Style s = centredRow(8);
  s.shrink = 1;
  ui.Row("settings-blueprints-head", s, [&] {
    if (!Error.empty()) headError(ui, "settings-blueprints-error", Error);
    // Unlike in the sheet, the button is drawn even without a callback, so the handler tests it at
    // the click.
    rowPill(ui, "settings-blueprints-import", "Import Blueprint…").on_click = [fn = Import] {
      if (fn) fn();
    };
  });
}

void BlueprintsPage::blueprintRow(fw::Ui& ui, card& c, const BlueprintRow& r) const {
  const std::string k = "settings-blueprint-" + r.ID + "-" + r.Version;
  row(
      ui, c, k, "", 0,
      [&] {
        ui.Row({}, centredRow(8), [&] {
          oneLine(theme::Strong(ui, r.Name), true).key = k + "-name";
          if (!r.Version.empty()) oneLine(theme::Muted(ui, "v" + r.Version), false).key = k + "-version";
        });
        // An empty list gives an empty part instead of a label with nothing after it.
        const std::string detail = dotted({r.ID, r.Stacks.empty() ? "" : "Stacks: " + joined(r.Stacks),
                                           r.Modules.empty() ? "" : "Modules: " + joined(r.Modules)});
        if (!detail.empty()) oneLine(theme::Muted(ui, detail), true).key = k + "-detail";
      },
      [&] {
        fw::Node& b = theme::PillButton(ui, "Remove", 0, false);
        b.key = k + "-remove";
        // The visible text is the same on every row, so the label adds the blueprint's name to
        // tell the buttons apart.
        b.label = "Remove " + r.Name;
        // Takes copies of the callback, id and version, because the row it was drawn from may be
        // gone when the click lands.
        b.on_click = [fn = Remove, id = r.ID, v = r.Version] {
          if (fn) fn(id, v);
        };
      });
}

void BlueprintsPage::page(fw::Ui& ui) const {
  pageGroup(ui, "settings-blueprints", "", [&](card& c) {
    if (List.empty()) {
      noteRow(ui, c, "settings-blueprints-none",
              [&] { theme::Muted(ui, "No blueprints imported yet.").key = "settings-blueprints-none-line"; });
      return;
    }
    for (const BlueprintRow& r : List) blueprintRow(ui, c, r);
  });
}

}  // namespace tandrel::ui::sheets
