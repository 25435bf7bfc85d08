// The walk picker and the walk lines the capture sheets share.
#include "ui/sheets/walk.h"

#include <algorithm>
#include <memory>

#include "ui/fw/controls/selectable.h"
#include "ui/sheets/tools.h"
#include "ui/sheets/words.h"
#include "ui/theme/heads.h"
#include "ui/theme/kit.h"
#include "ui/theme/one_line_text.h"
#include "ui/theme/sheet.h"
#include "ui/theme/tokens.h"
#include "ui/theme/words.h"

namespace tandrel::ui::sheets {

std::string popUpSelect(fw::Ui& ui, const std::string& key, std::string_view a11y, const std::string& face_key,
                        std::string_view face, std::string_view tooltip, std::string_view current, float list_width,
                        const std::vector<selectItem>& items) {
  fw::Style s = shrinks();
  s.max_width = 340;
  fw::Node& select = ui.Box(key, s, [&] { theme::PopUpButton(ui, ui.Parent(), face_key, face); });
  select.role = fw::Role::Button;
  select.label = std::string(a11y);
  select.value = std::string(current);
  if (!tooltip.empty()) select.tooltip = std::string(tooltip);
  select.focusable = true;
  select.cursor = fw::Cursor::Pointer;
  // Clicks and keys arrive after this build has returned, so the state they write lives behind
  // shared pointers kept with the node. The handlers copy the pointers and the next build reads
  // what they wrote.
  auto& open = ui.Value<std::shared_ptr<bool>>(select, "open");
  if (!open) open = std::make_shared<bool>(false);
  auto& chosen = ui.Value<std::shared_ptr<std::string>>(select, "chosen");
  if (!chosen) chosen = std::make_shared<std::string>();
  std::string out;
  // A choice is reported by one build and then cleared, or every later build would report it
  // again. Picking the value that is already current gives "".
  if (!chosen->empty() && *chosen != current) out = *chosen;
  chosen->clear();
  select.on_click = [open] { *open = !*open; };
  // A click opens it and leaves the keys where they were (the sheet's
  // default button, for Return after a pick); Tab reaches it too.
  select.keep_focus_on_press = true;
  // Up and Down light a row of the open list, Return or Space picks it.
  auto& lit = ui.Value<std::shared_ptr<int>>(select, "lit");
  if (!lit) lit = std::make_shared<int>(-1);
  // A closed list has no lit row, so each opening starts again from the current item.
  if (!*open) *lit = -1;
  std::vector<std::string> pickable;
  // An index into pickable, not into items. It stays -1 when the current value is disabled or
  // absent.
  int current_at = -1;
  for (const selectItem& it : items) {
    if (it.disabled) continue;
    if (it.value == current) current_at = static_cast<int>(pickable.size());
    pickable.push_back(it.value);
  }
  // pickable is copied into the handler because items belongs to the caller and may be gone when a
  // key arrives. Returning false leaves the key unused, as for key releases and keys with
  // modifiers.
  auto keys = [lit, open, chosen, pickable, current_at](const fw::KeyEvent& e) {
    if (!e.down || e.mods != 0 || pickable.empty()) return false;
    const int last = static_cast<int>(pickable.size()) - 1;
    // With four rows, the current one at 2 and nothing lit, Down lights 3 and Up lights 1. Once a
    // row is lit, moves count from that row.
    const int from = *lit >= 0 ? *lit : current_at;
    // With neither a lit nor a current row, from is -1 and Down lights row 0. It stops at the last
    // row and does not wrap.
    if (e.key == "Down") {
      *lit = std::min(last, from + 1);
      return true;
    }
    // With no starting row, Up begins at the bottom of the list; otherwise it stops at row 0.
    if (e.key == "Up") {
      *lit = from < 0 ? last : std::max(0, from - 1);
      return true;
    }
    const bool pick = e.key == "Enter" || e.key == "Return" || e.key == "Keypad Enter" || e.key == "Space" ||
                      e.key == " ";
    // Return with no lit row is not taken here, so opening the list alone does not make a choice.
    if (!pick || *lit < 0) return false;
    *chosen = pickable[*lit];
    *open = false;
    return true;
  };
  int row_at = -1;  // among the pickable rows
  popUpList(ui, select, key + "-list", open.get(), list_width, [&] {
    for (std::size_t i = 0; i < items.size(); ++i) {
      const selectItem& it = items[i];
      if (it.savedBefore) {
        fw::Node& l = theme::Label(ui, "Saved flows");
        l.style.padding = fw::Edges(6, 8, 2, 8);
        l.a11y_hidden = true;
      }
      if (!it.headingBefore.empty()) {
        fw::Node& l = theme::Caption(ui, it.headingBefore);
        l.text_style.weight = 500;
        l.text_style.max_lines = 1;
        l.text_style.wrap = false;
        l.style.padding = fw::Edges(5, 8, 2, 8);
        l.a11y_hidden = true;
      }
      if (it.ruleBefore) theme::Rule(ui).style.margin = fw::Edges(4, 0);
      fw::Style rs;
      rs.axis = fw::Axis::Row;
      rs.Gap(12);
      rs.align_items = fw::Align::Center;
      // Must count just as pickable was filled, since *lit indexes that list. For items a, b
      // (disabled) and c, c is row 1 in both.
      if (!it.disabled) ++row_at;
      const bool lit_here = !it.disabled && row_at == *lit;
      fw::Node& row = ui.Row(key + "-item-" + std::to_string(i), rs, [&] {
        fw::Node& r = ui.Parent();
        // A row lit by the keys is drawn like a hovered one, so two rows can look marked while the
        // pointer rests on another.
        const auto [main, secondary] = theme::PopUpItem(ui, r, ui.Events(r).hovered || lit_here);
        ui.Text({}, it.label, theme::OneLineText(12, 0, it.disabled ? theme::For(ui).TextFaint : main), shrinks(1));
        if (!it.secondary.empty()) {
          fw::TextStyle ts = theme::OneLineText(11, 0, secondary);
          ts.tabular = true;
          ui.Text({}, it.secondary, ts).a11y_hidden = true;
        }
      });
      row.role = fw::Role::ListItem;
      row.label = it.label;
      row.value = it.value;
      row.selected = it.value == current;
      row.cursor = fw::Cursor::Pointer;
      if (!it.tooltip.empty()) row.tooltip = it.tooltip;
      if (it.disabled) {
        row.Disable(it.tooltip);
      } else {
        // The value is copied, as the item itself need not outlive the build. The choice is left
        // in chosen for the next build, the same way the keys leave theirs.
        row.on_click = [open, chosen, v = it.value] {
          *open = false;
          *chosen = v;
        };
      }
    }
  }, keys);
  return out;
}

namespace {

// A segmented choice: the newly marked index in the build that sees its
// click (else -1).
int segmented(fw::Ui& ui, const std::string& key, std::string_view label, const std::vector<theme::Term>& terms,
              int marked, const std::vector<std::string>& off) {
  int chosen = marked;
  ui.Box({}, {}, [&] { theme::ChoiceTrackOff(ui, key, label, terms, chosen, off); });
  // Compared with marked, which is -1 when no segment is marked; then a click on the first segment
  // still counts, as 0 differs from -1.
  return chosen != marked ? chosen : -1;
}

// Both arrays are indexed by the number scope returns, so their order and its cases must change
// together.
const char* kScopeWords[3] = {"Whole app", "One flow", "Record by hand"};
const char* kScopeHelp[3] = {"Captures all reachable flows and replaces the map.",
                             "Captures one flow and replaces its screens.",
                             "Interact with the app on an emulator to record a journey."};

}  // namespace

// An empty Data counts as fixtures; every other text but "fixture" counts as real.
int dataKind(const CaptureWalk& w) { return w.Data.empty() || w.Data == "fixture" ? 0 : 1; }
// Mirror is tested first, so a walk with both Mirror and Whole set is 2.
int scope(const CaptureWalk& w) { return w.Mirror ? 2 : w.Whole ? 0 : 1; }

// Rows keep the order in which their keys first appear in q.Walks, and so do the walks in a row.
// Later fallbacks to the first row or first walk rest on that order.
std::vector<walkRow> walkRows(const CaptureQuestion& q) {
  std::vector<walkRow> rows;
  for (const CaptureWalk& w : q.Walks) {
    // Walks of one journey share a row; a mirror walk, or one without a journey, is keyed by its
    // ID. Two walks of journey "cart" and a lone walk "w3" give the rows "cart" and "@w3". The "@"
    // keeps an ID apart from a journey of the same text.
    const std::string key = w.Mirror || w.Journey.empty() ? "@" + w.ID : w.Journey;
    auto it = std::find_if(rows.begin(), rows.end(), [&](const walkRow& r) { return r.key == key; });
    // A row is created together with its first walk, which is why the code can call walks.front()
    // without a check.
    if (it == rows.end()) rows.push_back({key, {&w}});
    else it->walks.push_back(&w);
  }
  return rows;
}

// Picks one walk of a row: the question's own walk, else the remembered one, else the first ready
// one, else the first. The result is not null, given that the row has a walk.
const CaptureWalk* shown(const walkRow& row, const CaptureQuestion& q, const std::map<std::string, std::string>& picked) {
  for (const CaptureWalk* w : row.walks)
    if (w->ID == q.Walk) return w;
  // A remembered ID that is no longer in the row matches nothing and falls through to the ready
  // walks.
  if (auto it = picked.find(row.key); it != picked.end())
    for (const CaptureWalk* w : row.walks)
      if (w->ID == it->second) return w;
  for (const CaptureWalk* w : row.walks)
    if (w->Ready) return w;
  return row.walks.front();
}

// Finds the row for one data kind and scope, then the walk inside it. The result points into rows,
// which must outlive it.
walkPick pick(const CaptureSheet& s, const CaptureQuestion& q, const std::vector<walkRow>& rows, int data, int sc) {
  std::vector<const walkRow*> cands;
  // A row is judged by its first walk alone, so the walks of a journey are expected to agree on
  // data and scope.
  for (const walkRow& r : rows)
    if (dataKind(*r.walks.front()) == data && scope(*r.walks.front()) == sc) cands.push_back(&r);
  // The empty result tests false, which callers use to tell that this pair of data and scope has
  // no walk.
  if (cands.empty()) return {};
  auto any = [](const walkRow* r, auto pred) { return std::any_of(r->walks.begin(), r->walks.end(), pred); };
  const walkRow* found = nullptr;
  // The passes run from strongest to weakest claim, and each one acts only while found is null.
  // With no walk chosen and "cart" remembered, the "cart" row wins over a row holding the Default
  // walk. The test for an empty q.Walk keeps it from matching a walk with an empty ID.
  for (const walkRow* r : cands)
    if (!found && any(r, [&](const CaptureWalk* w) { return !q.Walk.empty() && w->ID == q.Walk; })) found = r;
  // The key has the form walkChoices writes: fixtures with one flow is {"0", "1"}. A remembered
  // row that is gone leaves found null for the next pass.
  if (auto it = s.flows.find({std::to_string(data), std::to_string(sc)}); !found && it != s.flows.end())
    for (const walkRow* r : cands)
      if (!found && r->key == it->second) found = r;
  for (const walkRow* r : cands)
    if (!found && any(r, [](const CaptureWalk* w) { return w->Default; })) found = r;
  for (const walkRow* r : cands)
    if (!found && any(r, [](const CaptureWalk* w) { return w->Ready; })) found = r;
  if (!found) found = cands.front();
  return {found, shown(*found, q, s.picked)};
}

// Finds where a switch of data lands: the same scope if that data has it, else the first scope
// that does, in the order 0, 1, 2. Going from recording by hand to real data that has just single
// flows gives a walk of scope 1. Null means the data has no walk at all.
const CaptureWalk* onData(const CaptureSheet& s, const CaptureQuestion& q, const std::vector<walkRow>& rows, int data,
                          std::optional<int> sc) {
  if (sc)
    if (walkPick p = pick(s, q, rows, data, *sc)) return p.walk;
  for (int i = 0; i < 3; ++i)
    if (walkPick p = pick(s, q, rows, data, i)) return p.walk;
  return nullptr;
}

// Tells whether a scope gets its own pop-up row: one flow does even with a single flow, recording
// by hand does not, and the whole app does when there are at least two such rows to choose from.
bool picks(const std::vector<walkRow>& rows, int data, int sc) {
  if (sc == 1) return true;
  if (sc == 2) return false;
  int n = 0;
  for (const walkRow& r : rows) n += dataKind(*r.walks.front()) == data && scope(*r.walks.front()) == 0 ? 1 : 0;
  return n > 1;
}

std::string walkWords(const CaptureQuestion& q, const CaptureWalk& w) {
  bool shared = false;
  // On is added when another walk has the same journey, as the name may then not tell the two
  // apart. Walks without a journey do not count as sharing one.
  for (const CaptureWalk& o : q.Walks) shared = shared || (!w.Journey.empty() && o.ID != w.ID && o.Journey == w.Journey);
  return dotted({w.Name, shared ? w.On : "", w.Badge});
}

std::string nameHelp(const CaptureWalk& w) {
  // Trimming drops the line break left over when the name or the intent is empty.
  return trimmed(w.Name + "\n" + w.Intent);
}

// Compares words, not IDs: a walk that draws "ios" matches the mark "iOS app" and not "ios". A
// mirror walk matches no mark, whatever it lists.
bool drawsMark(const CaptureWalk& w, std::string_view mark) {
  if (w.Mirror) return false;
  for (const std::string& d : w.Draws)
    if (platformMark(d) == mark) return true;
  return false;
}

fw::Node& linePill(fw::Ui& ui, std::string_view key, std::string_view label) {
  fw::Node& n = rowPill(ui, key, label);
  n.style.padding = fw::Edges(1, 9);
  return n;
}

// Returns copies, so references taken while looping over a call's result end with that loop.
std::vector<WalkNeed> Folders(const CaptureWalk& w) {
  std::vector<WalkNeed> out;
  for (const WalkNeed& n : w.Needs)
    if (n.Kind == "folder") out.push_back(n);
  return out;
}

bool lacksFolder(const CaptureWalk& w) {
  // An empty Value means the folder has not been chosen. A walk that needs no folder lacks none.
  for (const WalkNeed& n : Folders(w))
    if (n.Value.empty()) return true;
  return false;
}

std::string folderName(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  // "/home/ana/src/shop/" becomes "…/shop". A path with no slash left goes to shortPath instead.
  if (path.find('/') != std::string_view::npos) return "…/" + lastElement(path);
  return shortPath(path);
}

// Lists the failed checks that "Show Fix" can explain. The rows are copied, so they do not depend
// on the report they came from.
std::vector<DoctorRow> blockingRows(const CaptureQuestion* q, const CaptureWalk& w) {
  if (w.Ready) return {};
  const ProjectDoctor* report = &w.Tools;
  // The walk's own report comes first. If it has not run, the report of the walk's target is used,
  // and the question's general one if that has not run either. Without a question there is no
  // fallback.
  if (!report->Ran && q) {
    report = &q->Tools;
    for (const CaptureTarget& t : q->Targets)
      if (t.ID == w.Target && t.Tools.Ran) report = &t.Tools;
  }
  if (!report->Ran) return {};
  auto lacks = [&](std::string_view option) {
    for (const WalkNeed& n : Folders(w))
      if (n.Option == option && n.Value.empty()) return true;
    return false;
  };
  std::vector<DoctorRow> out;
  for (const DoctorRow& r : report->Rows) {
    // A row without fix text is left out, since the popover would have nothing to tell for it.
    if (!r.Blocking || r.Status == "ok" || r.Fix.empty()) continue;
    // While the folder is unset, walkFolders already asks for it with a button of its own. Once a
    // folder is set but its check still fails, the row is kept.
    if ((r.ID == "core folder" && lacks("coreRepo")) || (r.ID == "seed folder" && lacks("harnessRepo"))) continue;
    out.push_back(r);
  }
  return out;
}

void walkStands(fw::Ui& ui, CaptureSheet& s, const CaptureQuestion* q, const CaptureWalk& w) {
  if (w.Ready || w.Missing.empty()) return;
  // A missing folder is told by walkFolders, so saying it here would repeat it. While the walk
  // awaits trust walkFolders draws nothing, so this line has to be shown then.
  if (!w.AwaitsTrust && lacksFolder(w)) return;
  const std::vector<DoctorRow> rows = blockingRows(q, w);
  // Without fix rows an empty Body is passed, so no pill is made. The bodies hold rows and w by
  // reference, so they have to run before walkStands returns.
  statusLine(ui, "capture-walk-missing-" + w.ID, w.AwaitsTrust ? 1 : 2, w.Missing,
             w.MissingHelp, rows.empty() ? Body() : Body([&] {
               fw::Node& pill = linePill(ui, "capture-walk-fix-" + w.ID, "Show Fix");
               s.fixPopover(ui, w.ID, pill, [&] {
                 const theme::Tokens& t = theme::For(ui);
                 for (const DoctorRow& r : rows) {
                   fw::Style cs;
                   cs.Gap(2);
                   ui.Column("capture-walk-fix-" + w.ID + "-" + r.ID, cs, [&] {
                     fw::TextStyle ts;
                     ts.size = 12;
                     ts.color = t.Text;
                     fw::Selectable(ui, ui.Text({}, ToolName(r.ID) + ": " + r.Fix, ts,
                                                shrinks()));
                     if (!r.Found.empty())
                       fw::Selectable(ui, theme::Caption(ui, "Found: " + r.Found));
                   });
                 }
               }, 10);
             }));
}

void walkFolders(fw::Ui& ui, card& c, const CaptureWalk& w, const CaptureFuncs& f) {
  // Pairs with the AwaitsTrust test in walkStands, which speaks for the walk in this state.
  if (w.AwaitsTrust) return;
  for (const WalkNeed& n : Folders(w)) {
    row(
        ui, c, "capture-folder-row-" + n.Option, "", 0,
        [&] {
          theme::Strong(ui, n.Option == "coreRepo" ? "Core folder" : n.Option == "harnessRepo" ? "Seed folder" : "Folder");
          // The set and the unset form share one key, so the element can be found in either state.
          const std::string key = "capture-folder-" + n.Option;
          if (!n.Value.empty()) {
            fw::Node& v = theme::Muted(ui, folderName(n.Value));
            v.key = key;
            v.text_style.max_lines = 1;
            v.text_style.wrap = false;
            // folderName shows just the last part, so the full path is kept here.
            v.tooltip = n.Value;
          } else {
            fw::Node& v = theme::ToneText(ui, 4, "Required for this capture.");
            v.key = key;
            v.tooltip = n.Words;
          }
        },
        [&] {
          fw::Node& b = rowPill(ui, "capture-choose-" + n.Option, n.Value.empty() ? "Select…" : "Change…");
          if (!n.Words.empty()) b.tooltip = n.Words;
          // Copies the function and the option, because n belongs to a temporary list that ends
          // with this loop while the click comes later. An empty function is tolerated at the
          // click.
          b.on_click = [fn = f.chooseFolder, option = n.Option] {
            if (fn) fn(option);
          };
        });
  }
}

// Draws every row from the same state, notes in the from_ pointers what each control reports, and
// applies the result at the end. q.Walks must not be empty, as the fallback takes the first row's
// first walk.
const CaptureWalk* walkChoices(fw::Ui& ui, card& c, CaptureSheet& s, CaptureQuestion& q, const CaptureFuncs& f) {
  const std::vector<walkRow> rows = walkRows(q);
  const std::string before = q.Walk;
  const CaptureWalk* current = q.ChosenWalk();
  // Stays empty when no walk is chosen. Then no Covers segment is marked and neither pop-up row is
  // drawn, while the first walk stands in for the data kind and the label.
  std::optional<int> cur_scope;
  if (current) cur_scope = scope(*current);
  else current = rows.front().walks.front();
  const int data = dataKind(*current);
  const CaptureWalk* to = nullptr;  // the walk to switch to, by the latest control
  const CaptureWalk* from_data = nullptr;
  const CaptureWalk* from_scope = nullptr;
  const CaptureWalk* from_row = nullptr;
  const CaptureWalk* from_target = nullptr;

  // Data.
  bool both = false;
  // The Data switch is drawn when some row has the other kind; otherwise the row has just its
  // label and badge.
  for (const walkRow& r : rows) both = both || dataKind(*r.walks.front()) != data;
  row(
      ui, c, "capture-data-row", "", 0,
      [&] {
        theme::Strong(ui, "Data").key = "capture-data-label";
        if (!current->Badge.empty()) {
          fw::Node& chip = theme::Muted(ui, current->Badge);
          chip.key = "capture-walk-chip";
          chip.text_style.max_lines = 1;
          chip.text_style.wrap = false;
          chip.tooltip = current->ProofWords;
        }
      },
      both ? Body([&] {
        const std::vector<theme::Term> terms = {{"Fixtures", "Local test data. Fast, no server required."},
                                                {"Real", "The real app running against a server."}};
        const int chosen = segmented(ui, "capture-data", "Data", terms, data, {});
        if (chosen >= 0 && chosen != data) from_data = onData(s, q, rows, chosen, cur_scope);
      })
           : Body());

  // Covers.
  const walkPick p = cur_scope ? pick(s, q, rows, data, *cur_scope) : walkPick{};
  // p has to be tested first: it is empty when cur_scope is, and *cur_scope may then not be read.
  const bool select = p && picks(rows, data, *cur_scope);
  // Holds the scopes found in any data kind, in number order and once each. A scope that exists
  // just with the other data therefore keeps its segment, which is turned off below.
  std::vector<int> scopes;
  for (int sc = 0; sc < 3; ++sc)
    for (const walkRow& r : rows)
      if (scope(*r.walks.front()) == sc) {
        scopes.push_back(sc);
        break;
      }
  const CaptureWalk* shown_walk = p ? p.walk : current;
  row(
      ui, c, "capture-scope-row", "", 0,
      [&] {
        fw::Node& l = theme::Strong(ui, "Covers");
        l.key = "capture-scope-label";
        // The readiness line stands on the row that names the walk: here, or on the Flow or Scope
        // row when there is one.
        if (!select) {
          l.tooltip = nameHelp(*shown_walk);
          walkStands(ui, s, &q, *shown_walk);
        }
      },
      [&] {
        std::vector<theme::Term> terms;
        std::vector<std::string> off;
        int marked = -1;
        for (std::size_t i = 0; i < scopes.size(); ++i) {
          terms.push_back({kScopeWords[scopes[i]], kScopeHelp[scopes[i]]});
          // An empty text leaves the segment on; any other is the reason it is off. A scope
          // without a pick must exist in the other data, or it would not be in scopes.
          off.push_back(pick(s, q, rows, data, scopes[i]) ? ""
                        : data == 1                         ? "Only with fixtures"
                                                            : "Only with real data");
          // marked is a position in scopes, not a scope number. With scopes {0, 2}, recording by
          // hand is position 1, and scopes[chosen] turns a click back into 2.
          if (cur_scope && scopes[i] == *cur_scope) marked = static_cast<int>(i);
        }
        const int chosen = segmented(ui, "capture-walks", "Covers", terms, marked, off);
        if (chosen >= 0 && chosen != marked)
          if (walkPick np = pick(s, q, rows, data, scopes[chosen])) from_scope = np.walk;
      });

  // Flow or Scope.
  if (select) {
    // Separate keys give the two pop-ups separate nodes, so an open list or a pending choice does
    // not pass from one to the other.
    const std::string popup = *cur_scope == 0 ? "capture-run" : "capture-flow";
    const std::string word = *cur_scope == 0 ? "Scope" : "Flow";
    row(
        ui, c, popup + "-row", "", 0,
        [&] {
          theme::Strong(ui, word).key = popup + "-label";
          walkStands(ui, s, &q, *shown_walk);
        },
        [&] {
          std::vector<selectItem> items;
          bool saved = false;
          for (const walkRow& r : rows) {
            if (dataKind(*r.walks.front()) != data || scope(*r.walks.front()) != *cur_scope) continue;
            const CaptureWalk& first = *r.walks.front();
            // The heading goes before the first kept row alone, so saved is updated after the
            // push. Rows with Kept false, true, true set it on the second.
            items.push_back({r.key, first.Name, nameHelp(first), "", first.Kept && !saved});
            saved = saved || first.Kept;
          }
          // The values here are row keys, so the current one is p.row->key and not a walk ID.
          const std::string chosen = popUpSelect(ui, popup, word, popup + "-name", shown_walk->Name,
                                                 nameHelp(*shown_walk), p.row->key, 340, items);
          if (!chosen.empty()) {
            // Stored under the key pick looks up, so returning to this data and scope finds the
            // row again. shown then restores the target last picked for it.
            s.flows[{std::to_string(data), std::to_string(*cur_scope)}] = chosen;
            for (const walkRow& r : rows)
              if (r.key == chosen) from_row = shown(r, q, s.picked);
          }
        });
  }

  // Runs on.
  if (p && p.row->walks.size() > 1) {
    row(
        ui, c, "capture-target-row", "", 0,
        [&] {
          theme::Strong(ui, "Runs on").key = "capture-target-label";
          if (shown_walk->Taps > 0) {
            fw::Node& taps = theme::Muted(ui, std::to_string(shown_walk->Taps));
            taps.key = "capture-target-taps";
            taps.text_style.max_lines = 1;
          }
        },
        [&] {
          std::vector<selectItem> items;
          for (const CaptureWalk* w : p.row->walks) {
            const std::string taps = w->Taps > 0 ? std::to_string(w->Taps) : "";
            // A walk that is not ready can still be chosen; its tooltip says what is missing.
            items.push_back({w->ID, w->On, !w->Ready ? w->Missing : "",
                             dotted({taps, w->Takes}), false});
          }
          const std::string chosen =
              popUpSelect(ui, "capture-target-" + p.row->key, "Runs on", "capture-target-name",
                          shown_walk->On, "", shown_walk->ID, 260, items);
          if (!chosen.empty()) {
            // Kept by row, so each flow remembers its own target while other flows are looked at.
            s.picked[p.row->key] = chosen;
            for (const CaptureWalk* w : p.row->walks)
              if (w->ID == chosen) from_target = w;
          }
        });
  }

  // Should several controls report in one build, the narrowest wins: Runs on, then Flow or Scope,
  // then Covers, then Data.
  to = from_target ? from_target : from_row ? from_row : from_scope ? from_scope : from_data;
  // Walk and Target change together, and not before all rows are drawn, so one build does not mix
  // two walks.
  if (to && to->ID != q.Walk) {
    q.Walk = to->ID;
    q.Target = to->Target;
  }
  if (q.Walk != before && f.walkChosen) f.walkChosen();
  // This is the walk the rows were drawn for. After a switch it differs from q.Walk until the next
  // build.
  return shown_walk;
}

}  // namespace tandrel::ui::sheets
