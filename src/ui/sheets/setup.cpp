// The capture set-up panel: the commit choice, the walk picker or target
// choice, the settings rows, and the footer; and the save cycle that turns
// edited controls into saved settings.
#include <algorithm>
#include <charconv>
#include <climits>

#include "devices/devices.h"
#include "ui/fw/controls/text_input.h"
#include "ui/fw/overlay/popover.h"
#include "ui/sheets/capture.h"
#include "ui/sheets/walk.h"
#include "ui/sheets/words.h"
#include "ui/theme/heads.h"
#include "ui/theme/kit.h"
#include "ui/theme/one_line_text.h"
#include "ui/theme/sheet.h"
#include "ui/theme/tokens.h"
#include "ui/theme/words.h"

namespace tandrel::ui::sheets {
namespace {

// Builds the panel anew on each frame and saves an edit on the build after it was made. Panel
// first lets keepEntered and settle pass to saveSettings what the last build left behind, then
// calls dueCheck, then lays out the rows. The rows write into ctl, while held keeps the values
// last read from Settings and Pick; settle takes a difference between the two for an edit. Device
// clicks wait in deviceClicked, and a typed commit goes through commitField and keepEntered
// instead.
constexpr int kHeapGB = 3;  // each shard's heap

// The order is shared with controlsOf and with kPresets in changed: 0 is Default, 1 Thorough, 2
// Custom. The words for Thorough restate its pair {8, 600}, so a new preset has to be entered in
// all three places.
const std::vector<theme::Term>& budgetTerms() {
  static const std::vector<theme::Term> terms = {{"Default", ""}, {"Thorough", "8 taps deep, 600 taps."}, {"Custom", ""}};
  return terms;
}
const std::vector<theme::Term>& schemeTerms() {
  static const std::vector<theme::Term> terms = {
      {"Default", "Light, unless the project specifies otherwise."}, {"Light", ""}, {"Dark", ""}};
  return terms;
}
constexpr const char* kSchemes[] = {"", "light", "dark"};
// Runs parallel to shardTerms, and the index is not the count: index 2 means 3 shards. controlsOf
// maps count to index and changed maps it back.
constexpr int kShards[] = {0, 2, 3, 4};
const std::vector<theme::Term>& shardTerms() {
  static const std::vector<theme::Term> terms = {
      {"Off", ""}, {"2", shardsCost(2) + "."}, {"3", shardsCost(3) + "."}, {"4", shardsCost(4) + "."}};
  return terms;
}
const std::string& shardsHelp() {
  static const std::string help =
      "Runs the capture across multiple JVMs in parallel. Each shard uses up to " + std::to_string(kHeapGB) + " GB of heap.";
  return help;
}

// Returns a pointer into what devices::Presets() hands out, or null for an id that no preset has.
// Callers keep the pointer after the loop and devicesMenu compares it by address, so Presets() has
// to give the same long-lived objects on each call.
const devices::Device* presetOf(std::string_view id) {
  for (const devices::Device& d : devices::Presets())
    if (d.ID == id) return &d;
  return nullptr;
}
// The ids that name presets, in saved order.
std::vector<const devices::Device*> named(const std::vector<std::string>& ids) {
  std::vector<const devices::Device*> out;
  for (const std::string& id : ids)
    if (const devices::Device* d = presetOf(id)) out.push_back(d);
  return out;
}

}  // namespace

std::string shardsCost(int n) {
  return std::to_string(n) + " JVMs, up to " + std::to_string(kHeapGB * n) + " GB of heap";
}

// Removes the first match, or appends the id when there is none, so the order of picking is kept;
// it matters because the first device is the default. Toggling phone in {phone, tablet} leaves
// {tablet}, and toggling it again gives {tablet, phone}.
std::vector<std::string> toggled(const std::vector<std::string>& ids, std::string_view id) {
  std::vector<std::string> out = ids;
  if (auto it = std::find(out.begin(), out.end(), id); it != out.end()) out.erase(it);
  else out.emplace_back(id);
  return out;
}

std::string devicesWords(const std::vector<std::string>& ids) {
  const auto n = named(ids);
  if (n.empty()) return "Default";
  if (n.size() == 1) return n[0]->Name;
  return n[0]->Name + " +" + std::to_string(n.size() - 1);
}

std::string targetStands(const CaptureTarget& t) {
  return (!t.Ready && !t.Missing.empty() ? t.Missing : t.Badge);
}

// Turns saved settings into control positions; changed goes the other way. A crawl of 0/0 is index
// 0, 8/600 is index 1 and any other pair is Custom, so 8/500 shows as Custom, and raising it to
// 600 taps moves the track to Thorough. A scheme or shard count missing from its table leaves the
// index settingsControls starts with.
settingsControls controlsOf(const CaptureSettings& s, std::string_view pick) {
  settingsControls c;
  c.commit = s.Latest ? "" : std::string(pick);
  c.crawl = s.Crawl.Depth == 0 && s.Crawl.Steps == 0 ? 0 : s.Crawl.Depth == 8 && s.Crawl.Steps == 600 ? 1 : 2;
  c.depth = s.Crawl.Depth;
  c.steps = s.Crawl.Steps;
  for (int i = 0; i < 3; ++i)
    if (s.Browser.Scheme == kSchemes[i]) c.scheme = i;
  for (int i = 0; i < 4; ++i)
    if (s.Shards == kShards[i]) c.shards = i;
  return c;
}

// Gives nothing for text that is not a whole number, but does return numbers far out of range, so
// build can tell a value to clamp from one to discard. "-3" gives -3 and "+7" gives 7, while "",
// "-" and "1e9" give nothing.
std::optional<long long> typed(std::string_view text) {
  const std::string t = trimmed(text);
  std::string_view d = t;
  bool negative = false;
  if (!d.empty() && (d[0] == '+' || d[0] == '-')) {
    negative = d[0] == '-';
    d.remove_prefix(1);
  }
  if (d.empty()) return std::nullopt;
  for (char ch : d)
    if (ch < '0' || ch > '9') return std::nullopt;
  long long v = 0;
  // Too many digits for any bound: as far out as a number can be.
  if (auto [_, ec] = std::from_chars(d.data(), d.data() + d.size(), v); ec != std::errc()) v = LLONG_MAX;
  return negative ? -v : v;
}

// Draws the input and moves its text into *value, returning true when the number changed. While
// the field has focus, unusable text sets bad and leaves *value alone; without focus, numbers are
// clamped and other text falls back to the old value. With bounds 1 to 12, "15" becomes 12, "-3"
// becomes 1 and "deep" restores what was there.
bool numberEntry::build(fw::Ui& ui) {
  // A mismatch with last means *value was changed from outside, for instance by settle after a new
  // budget choice, so the text is refilled. The field's own edits update last too, which keeps
  // this from rewriting text being typed.
  if (*value != last) {
    text = std::to_string(*value);
    last = *value;
  }
  fw::TextInputOptions o;
  o.label = label;
  o.text_style.size = 12;
  o.text_style.color = theme::For(ui).Text;
  o.style.width = 56;
  o.style.padding = fw::Edges(2, 6);
  fw::TextInputHandle h = fw::TextInput(ui, key + "-input", &text, o);
  h.node().tooltip = "From " + std::to_string(lo) + " to " + std::to_string(hi);
  const bool focused = h.Focused();
  const std::optional<long long> n = typed(text);
  const bool good = n && *n >= lo && *n <= hi;
  bad = !good && focused;
  if (!good && focused) return false;
  int result = *value;
  if (good) result = static_cast<int>(*n);
  else if (n) result = *n < lo ? lo : hi;
  const bool changed = result != *value;
  *value = result;
  last = result;
  // "08" counts as 8 at once but stays "08" on screen until focus leaves.
  if (!focused) text = std::to_string(result);
  return changed;
}

bool CaptureSheet::settled() const {
  return !Busy && checkDue == 0 && Err.empty() && Question && !Stale() && !trimmed(Commit).empty();
}

// Saves a typed commit once Enter was pressed and its check has come back. Question->Commit is
// saved and not the typed text, so a branch name is pinned to the commit it resolved to. settled()
// alone would not do, since the delayed check can also finish while the user is still typing.
void CaptureSheet::keepEntered(const CaptureFuncs& f) {
  if (!Other || !entered || !settled()) return;
  CaptureSettings s = Settings;
  s.Latest = false;
  if (f.saveSettings) f.saveSettings(Question->Commit, s);
  Other = false;
  entered = false;
  Commit.clear();
}

// Applies the edits on top of the saved settings in s, so fields without a control in ctl, such as
// Devices, pass through. An empty ctl.commit means Latest and leaves the old pick in place.
std::pair<CaptureSettings, std::string> CaptureSheet::changed(CaptureSettings s, std::string pick) const {
  if (ctl.commit != held.commit) {
    s.Latest = ctl.commit.empty();
    if (!ctl.commit.empty()) pick = ctl.commit;
  }
  // Typed numbers come before the track: changing depth 4 to 5 keeps the 120 taps and saves {5,
  // 120}. The presets apply when neither number moved, and Custom then starts at {4, 120}, a pair
  // controlsOf reads back as Custom.
  if (ctl.depth != held.depth || ctl.steps != held.steps) {
    s.Crawl.Depth = ctl.depth;
    s.Crawl.Steps = ctl.steps;
  } else if (ctl.crawl != held.crawl) {
    static constexpr std::pair<int, int> kPresets[] = {{0, 0}, {8, 600}, {4, 120}};
    std::tie(s.Crawl.Depth, s.Crawl.Steps) = kPresets[std::clamp(ctl.crawl, 0, 2)];
  }
  s.Browser.Scheme = kSchemes[std::clamp(ctl.scheme, 0, 2)];
  s.Shards = kShards[std::clamp(ctl.shards, 0, 3)];
  return {s, pick};
}

void CaptureSheet::settle(fw::Ui& ui, const CaptureFuncs& f) {
  if (!deviceClicked.empty()) {
    const std::string id = std::exchange(deviceClicked, "");
    if (f.saveSettings) {
      CaptureSettings s = Settings;
      s.Devices = toggled(s.Devices, id);
      f.saveSettings(Pick, s);
      scheduleCheck(ui);
    }
  }
  if (!(ctl == held) && f.saveSettings) {
    // Settings and Pick are read afresh: if saveSettings has just written a device toggle back
    // into the sheet, this second save carries it along instead of undoing it.
    auto [s, pick] = changed(Settings, Pick);
    f.saveSettings(pick, s);
    scheduleCheck(ui);
  }
  // Both copies restart from what is stored, so an edit is saved once. One that was not written
  // back, or had no saveSettings to go to, snaps back to the saved value.
  ctl = held = controlsOf(Settings, Pick);
}

// Entries stay in fields across builds because half-typed text has to outlive a frame. Text and
// last are set on first use, the rest is renewed on each call. The value pointer is kept, so it
// must point to something that lives as long as the sheet, as &ctl.depth does.
numberEntry& CaptureSheet::field(std::string_view key, std::string_view label, std::string_view help,
                                 std::string_view unit, int* value, int lo, int hi) {
  auto [it, fresh] = fields.try_emplace(std::string(key));
  numberEntry& e = it->second;
  if (fresh) {
    e.key = std::string(key);
    e.text = std::to_string(*value);
    e.last = *value;
  }
  e.label = std::string(label);
  e.help = std::string(help);
  e.unit = std::string(unit);
  e.value = value;
  e.lo = lo;
  e.hi = hi;
  return e;
}

void CaptureSheet::numbersRow(fw::Ui& ui, card& c, std::string_view key, const std::vector<numberEntry*>& entries) {
  c.next(ui, c.padX + 14);
  fw::Style s;
  s.axis = fw::Axis::Row;
  s.padding = fw::Edges(6, c.padX, 6, c.padX + 14);
  s.Gap(10);
  s.align_items = fw::Align::Center;
  s.min_height = 32;
  ui.Row(std::string(key), s, [&] {
    const theme::Tokens& t = theme::For(ui);
    fw::Style ws = shrinks(1);
    ws.axis = fw::Axis::Row;
    ui.Row({}, ws, [&] {
      // bad comes from the previous build, since the entries are built further down, so the
      // warning trails the typing by one build. With two bad entries, the first one is named.
      for (const numberEntry* e : entries)
        if (e->bad) {
          fw::Node& w = theme::ToneText(ui, 4, e->label + ": from " + std::to_string(e->lo) + " to " +
                                                   std::to_string(e->hi) + ".");
          w.key = e->key + "-range";
          w.text_style.max_lines = 1;
          w.text_style.wrap = false;
          break;
        }
    });
    for (numberEntry* e : entries) {
      fw::Style es;
      es.axis = fw::Axis::Row;
      es.Gap(5);
      es.align_items = fw::Align::Center;
      es.shrink = 0;
      ui.Row(e->key + "-entry", es, [&] {
        fw::Node& l = ui.Text({}, e->label, theme::OneLineText(12, 0, t.TextMuted));
        if (!e->help.empty()) l.tooltip = e->help;
        // The new number sits in ctl until the next settle, so another build is requested at once
        // to get it saved.
        if (e->build(ui)) ui.RebuildAfter(0);
        if (!e->unit.empty()) ui.Text({}, e->unit, theme::OneLineText(12, 0, t.TextMuted));
      });
    }
  });
}

void CaptureSheet::budgetRows(fw::Ui& ui, card& c) {
  row(
      ui, c, "capture-budget-row", "", 0,
      [&] {
        fw::Node& l = theme::Strong(ui, "Budget");
        l.key = "capture-budget-label";
        l.tooltip = "Exploration stops once it hits the depth or action limit.";
      },
      [&] { theme::ChoiceTrackOff(ui, "capture-budget", "Budget", budgetTerms(), ctl.crawl, {}); });
  // held decides here, not ctl: the numbers appear once a budget other than Default is saved, and
  // by then ctl.depth and ctl.steps hold its values.
  if (held.crawl == 0) return;
  // This reference is still used after the next call may have inserted an entry, so fields has to
  // be a container whose elements stay put on insertion.
  numberEntry& depth = field("capture-depth", "Depth", "Steps from the starting screen.", "", &ctl.depth, 1, 12);
  numberEntry& steps =
      field("capture-steps", "Taps", "Maximum total actions (back navigation isn't counted).", "", &ctl.steps, 1, 9999);
  numbersRow(ui, c, "capture-budget-numbers", {&depth, &steps});
}

void CaptureSheet::shardsRow(fw::Ui& ui, card& c) {
  row(
      ui, c, "capture-shards-row", "", 0,
      [&] {
        fw::Node& l = theme::Strong(ui, "Shards");
        l.key = "capture-shards-label";
        l.tooltip = shardsHelp();
        if (const int n = kShards[std::clamp(held.shards, 0, 3)]; n >= 1)
          ui.Text("capture-shards-cost", shardsCost(n), theme::OneLineText(12, 0, theme::For(ui).TextMuted), shrinks());
      },
      [&] { theme::ChoiceTrackOff(ui, "capture-shards", "Shards", shardTerms(), ctl.shards, {}); });
}

void CaptureSheet::browserRows(fw::Ui& ui, card& c) {
  row(
      ui, c, "capture-scheme-row", "", 0, [&] { theme::Strong(ui, "Appearance").key = "capture-scheme-label"; },
      [&] { theme::ChoiceTrackOff(ui, "capture-scheme", "Appearance", schemeTerms(), ctl.scheme, {}); });
}

void CaptureSheet::devicesMenu(fw::Ui& ui, const CaptureFuncs& /*f*/) {
  const std::vector<const devices::Device*> chosen = named(Settings.Devices);
  const devices::Device* fallback = chosen.size() >= 2 ? chosen[0] : nullptr;
  fw::Style s;
  s.shrink = 0;
  fw::Node& select = ui.Box("capture-devices", s,
                            [&] { theme::PopUpButton(ui, ui.Parent(), "capture-devices-name", devicesWords(Settings.Devices)); });
  select.role = fw::Role::Button;
  select.label = "Devices";
  select.focusable = true;
  select.cursor = fw::Cursor::Pointer;
  select.on_click = [this] { devicesOpen = !devicesOpen; };
  fw::PopoverOptions po;
  po.open = &devicesOpen;
  po.anchor = ui.Handle(select);
  po.offset = {0, 0};
  fw::Popover(ui, "capture-devices-list", po, [&] {
    fw::Style ls;
    ls.width = 290;
    fw::Node& list = ui.Column({}, ls, [&] {
      for (const devices::Device& d : devices::Presets()) {
        const bool on = std::find(Settings.Devices.begin(), Settings.Devices.end(), d.ID) != Settings.Devices.end();
        fw::Style rs;
        rs.axis = fw::Axis::Row;
        rs.Gap(8);
        rs.align_items = fw::Align::Center;
        fw::Node& item = ui.Row("capture-device-" + d.ID, rs, [&] {
          fw::Node& r = ui.Parent();
          const auto [main, secondary] = theme::PopUpItem(ui, r, ui.Events(r).hovered);
          if (on) {
            theme::Icon(ui, "checkmark", 10, main);
          } else {
            fw::Style bs;
            bs.width = 12;
            bs.height = 1;
            ui.Box({}, bs).a11y_hidden = true;
          }
          fw::Style ns;
          ns.width = 118;
          ns.shrink = 0;
          ui.Text({}, d.Name, theme::OneLineText(12, 0, main), ns);
          fw::Style ss;
          ss.grow = 1;
          ss.shrink = 0;
          ui.Text({}, std::to_string(d.Width) + " × " + std::to_string(d.Height), theme::OneLineText(12, 0, secondary), ss);
          if (fallback == &d) ui.Text({}, "Default", theme::OneLineText(12, 0, secondary));
        });
        item.role = fw::Role::ListItem;
        item.label = d.Name;
        item.value = d.ID;
        item.checked = on;
        item.cursor = fw::Cursor::Pointer;
        // The click is just noted here; settle saves it at the start of the next build. The id is
        // copied into the handler, which runs after this loop has ended.
        item.on_click = [this, id = d.ID] {
          devicesOpen = true;  // stays open for the next tick
          deviceClicked = id;
        };
      }
    });
    theme::PopUpSurface(ui, list);
  });
}

void CaptureSheet::devicesRow(fw::Ui& ui, card& c, bool own_device, const CaptureFuncs& f) {
  row(
      ui, c, "capture-devices-row", "", 0,
      [&] {
        fw::Node& l = theme::Strong(ui, "Devices");
        l.key = "capture-devices-label";
        l.tooltip = "Each checked device runs a separate capture. The first is the default device shown on the map.";
        if (own_device) theme::Muted(ui, "Uses its own device").key = "capture-devices-own";
      },
      own_device ? Body() : Body([&] { devicesMenu(ui, f); }));
}

void CaptureSheet::commitField(fw::Ui& ui, const CaptureFuncs& f) {
  // An edit made between frames shows as a text other than the last one seen.
  if (Commit != typedFrom) {
    // New text cancels an earlier Enter, so keepEntered does not save a commit the user has gone
    // on editing.
    entered = false;
    scheduleCheck(ui);
  }
  fw::TextInputOptions o;
  o.placeholder = "Branch or commit";
  o.label = "Commit";
  o.text_style.size = 12;
  o.text_style.color = theme::For(ui).Text;
  o.text_style.family = fw::Family::Mono;
  o.style.width = 150;
  // Enter asks at once. Clearing checkDue drops the delayed check, and setting typedFrom keeps the
  // next build from taking the same text for a fresh edit, which would reset entered.
  o.on_submit = [this, check = f.check] {
    entered = true;
    checkDue = 0;
    typedFrom = Commit;
    if (check) check(Commit);
  };
  fw::TextInputHandle h = fw::TextInput(ui, "capture-commit", &Commit, o);
  commitInput = ui.Handle(h.node());
  if (std::exchange(focusCommit, false)) ui.Focus(commitInput);
  typedFrom = Commit;
  fw::Node& list = rowPill(ui, "capture-commit-list", "List");
  list.on_click = [this, check = f.check] {
    Other = false;
    entered = false;
    Commit.clear();
    typedFrom.clear();
    checkDue = 0;
    if (check) check("");
  };
}

// terms and values run in step, except that "Other…" has a term and no value. With two listed
// commits and a saved one not among them, Latest is 0, the listed ones 1 and 2, the saved one 3
// and "Other…" 4.
void CaptureSheet::commitChoice(fw::Ui& ui, card& c, const CaptureFuncs& f) {
  std::vector<theme::Term> terms = {{"Latest", ""}};
  std::vector<std::string> values = {""};
  for (const CommitChoice& cc : Commits) {
    terms.push_back({shortCommit(cc.SHA), cc.Subject});
    values.push_back(cc.SHA);
  }
  if (std::find(values.begin(), values.end(), ctl.commit) == values.end()) {
    terms.push_back({shortCommit(ctl.commit), ""});
    values.push_back(ctl.commit);
  }
  terms.push_back({"Other…", "A branch or an older commit"});
  const int other = static_cast<int>(terms.size()) - 1;
  const int at = static_cast<int>(std::find(values.begin(), values.end(), ctl.commit) - values.begin());
  pendingChoice& p = choices["capture-commit-choice"];
  // A click counts when clicked has moved away from shown and still lies inside the list, whose
  // length can differ between builds. Otherwise the saved commit decides.
  const int picked = p.clicked != p.shown && p.clicked >= 0 && p.clicked < static_cast<int>(terms.size()) ? p.clicked : at;
  p.shown = p.clicked = picked;
  const CaptureQuestion* q = Question.get();
  const theme::Tokens& t = theme::For(ui);
  row(
      ui, c, "capture-commit-row", "", 0,
      [&] {
        theme::Strong(ui, "Commit").key = "capture-commit-label";
        if (Other && !trimmed(Commit).empty() && (Busy || checkDue != 0)) {
          theme::Busy(ui, "capture-checking-words", "Checking the commit", "Checking…").key = "capture-checking";
        } else if (!Err.empty()) {
          commitProblem(ui, f);
        } else if (q && (Other || ctl.commit.empty())) {
          ui.Text("capture-commit-line", commitWords(q->Commit, q->Subject), theme::OneLineText(12, 0, t.TextMuted), shrinks())
              .tooltip = q->Commit;
        } else if (q && !q->Subject.empty()) {
          ui.Text("capture-commit-line", q->Subject, theme::OneLineText(12, 0, t.TextMuted), shrinks()).tooltip =
              q->Commit;
        }
      },
      [&] {
        if (Other) commitField(ui, f);
        else choiceMenu(ui, "capture-commit-choice", "Commit to capture", terms, &p.clicked, 340, 58);
      });
  if (Other) return;
  if (picked == other) {
    Other = true;
    // Starting level with Commit keeps the opening of the field from counting as an edit and
    // scheduling a check.
    typedFrom = Commit;
    // Puts the menu back on the saved entry, so "Other…" is not taken for a new click when the
    // list returns.
    p.shown = p.clicked = at;
    focusCommit = true;  // the field is built from the next rebuild on
  } else if (picked != at) {
    ctl.commit = values[picked];
  }
}

void CaptureSheet::targetChoice(fw::Ui& ui, card& c, CaptureQuestion& q) {
  if (q.Targets.empty()) {
    if (!q.TargetsNote.empty() && q.Trusted())
      noteRow(ui, c, "capture-targets-note-row",
              [&] { statusLine(ui, "capture-targets-note", 1, q.TargetsNote, ""); });
    return;
  }
  const CaptureTarget* chosen = q.ChosenTarget();
  std::string pickedTarget;
  row(
      ui, c, "capture-target-row", "", 0,
      [&] {
        theme::Strong(ui, "Runs on").key = "capture-target-label";
        if (!chosen) return;
        if (!chosen->Ready && !chosen->Missing.empty()) {
          statusLine(ui, "capture-target-missing-" + chosen->ID, 2, chosen->Missing, "");
        } else if (!chosen->Badge.empty()) {
          fw::Node& chip = theme::Muted(ui, chosen->Badge);
          chip.key = "capture-target-chip-" + chosen->ID;
          chip.text_style.max_lines = 1;
          chip.text_style.wrap = false;
          chip.tooltip = chosen->ProofWords;
        }
      },
      [&] {
        std::vector<selectItem> items;
        for (const CaptureTarget& t : q.Targets)
          items.push_back({t.ID, t.Words, "", targetStands(t), false, !t.Ready});
        pickedTarget = popUpSelect(ui, "capture-targets", "Runs on", "capture-targets-name",
                                   chosen ? chosen->Words : "Select…", "", q.Target, 260, items);
      });
  // The row's body has run by now, so an empty string means nothing was picked. The choice goes
  // straight into the question; it is not part of ctl, so settle does not save it.
  if (pickedTarget.empty()) return;
  for (const CaptureTarget& t : q.Targets)
    if (t.ID == pickedTarget && t.Ready) q.Target = t.ID;  // a target that is not ready cannot be chosen
}

void CaptureSheet::waitingRows(fw::Ui& ui, card& c) {
  for (const auto& [word, key] : {std::pair{"Data", "capture-waiting-data"}, {"Covers", "capture-waiting-covers"}}) {
    row(
        ui, c, key, "", 0, [&] { theme::Strong(ui, word); },
        [&] {
          fw::Style s;
          s.width = 132;
          s.height = 24;
          s.radius = 6;
          s.background = theme::For(ui).Track;
          ui.Box({}, s).a11y_hidden = true;
        });
  }
}

void CaptureSheet::panelFoot(fw::Ui& ui, const CaptureWalk* walk, const CaptureFuncs& f) {
  const bool busy = Busy || checkDue != 0 || (!Question && Err.empty());
  fw::Style s;
  s.axis = fw::Axis::Row;
  s.Gap(8);
  s.align_items = fw::Align::Center;
  ui.Row("capture-foot", s, [&] {
    fw::Node& what = theme::DisclosureButton(ui, "What runs", !Question);
    what.key = "capture-open-what-runs";
    if (Question)
      what.on_click = [this] {
        Open = true;
        WhatRuns = true;
      };
    fw::Style sp;
    sp.grow = 1;
    ui.Box({}, sp);
    if (busy) {
      fw::Node& b = theme::Busy(ui, "capture-foot-checking", "Checking capture", "Checking…");
      b.style.shrink = 0;
    } else if (walk && !walk->Takes.empty()) {
      fw::TextStyle ts = theme::OneLineText(12, 0, theme::For(ui).TextMuted);
      ts.tabular = true;
      fw::Style ns;
      ns.shrink = 0;
      fw::Node& n = ui.Text("capture-walk-takes", walk->Takes, ts, ns);
      if (!walk->TakesHelp.empty()) n.tooltip = walk->TakesHelp;
    }
    const bool trusted = !Question || Question->Trusted();
    // An enabled button implies a question: without one, either busy or Err turns it off. Lack of
    // trust is not tested here; it just changes the words to "Capture…".
    const bool off = busy || !Err.empty() || Stale() || (Question && unready());
    fw::Node& go = theme::PillButton(ui, trusted ? "Capture" : "Capture…", 1, off);
    go.key = "capture-go";
    go.label = trusted ? "Capture Now" : "Capture Now…";
    if (trusted) go.tooltip = "Run capture (Ctrl+R)";
    if (!off)
      go.on_click = [start = f.start] {
        if (start) start();
      };
  });
}

// The order of the first three calls matters. keepEntered saves the typed commit first, so that
// settle refreshes ctl from it, and dueCheck comes last, so that a check sent in this build
// follows the saves.
void CaptureSheet::Panel(fw::Ui& ui, const CaptureFuncs& f) {
  keepEntered(f);
  settle(ui, f);
  dueCheck(ui, f);
  const CaptureWalk* walk = nullptr;
  group(ui, "capture-setup", "", [&](card& c) {
    commitChoice(ui, c, f);
    CaptureQuestion* q = Question.get();
    if (!q) {
      if (Err.empty()) waitingRows(ui, c);
    } else if (!q->Walks.empty()) {
      walkChoices(ui, c, *this, *q, f);
      // Read after walkChoices, where the user's pick can change the chosen walk. The pointer is
      // used until panelFoot, so the question it belongs to must not be replaced during the build.
      walk = q->ChosenWalk();
      const bool kinds_crawl = std::find(Kinds.begin(), Kinds.end(), "crawl") != Kinds.end();
      const bool kinds_shards = std::find(Kinds.begin(), Kinds.end(), "shards") != Kinds.end();
      if (walk && walk->Budgeted && kinds_crawl) budgetRows(ui, c);
      // Needs a walk without a budget, so this row and the budget row never show together.
      if (walk && walk->Whole && !walk->Budgeted && kinds_shards) shardsRow(ui, c);
    } else {
      targetChoice(ui, c, *q);
    }
    if (std::find(Kinds.begin(), Kinds.end(), "devices") != Kinds.end()) devicesRow(ui, c, walk && walk->OwnDevice, f);
    if (std::find(Kinds.begin(), Kinds.end(), "browser") != Kinds.end()) browserRows(ui, c);
    if (walk) walkNeeds(ui, c, *q, *walk, f);
  });
  panelFoot(ui, walk, f);
}

}  // namespace tandrel::ui::sheets
