// The palette's command and go-to lists, its opening and closing, the run of
// a chosen item at the start of the next frame, and the wait of a go-to for
// its screen.
#include "ui/shell/palettes.h"

#include <algorithm>
#include <unordered_map>

#include "app/journey_index.h"
#include "app/project.h"
#include "ui/shell/app.h"
#include "ui/shell/pane_titles.h"
#include "ui/shell/workspace.h"
#include "ui/theme/tokens.h"

namespace tandrel::ui::shell {

namespace {

// Only ASCII blanks count. Bytes of a multi-byte UTF-8 character are 0x80 or above, so callers can
// test byte by byte without cutting into one.
bool space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace

// Step 0 means no known step: the name "Checkout" with step 3 reads "Checkout · step 3", with step
// 0 just "Checkout". An empty name gives no words whatever the step.
std::string screenPlace::words() const {
  if (name.empty()) return "";
  return step ? name + " · step " + std::to_string(step) : name;
}

// An Inline row never appears itself: its Sub rows are spliced into this list at its place.
// Another row with Sub rows stays one item, and they become its Steps. A row marked Separator or
// NoPalette is left out together with everything below it.
std::vector<palette::Item> paletteItems(const std::vector<Command>& rows) {
  std::vector<palette::Item> out;
  for (const auto& r : rows) {
    if (r.Separator || r.NoPalette) continue;
    if (r.Inline) {
      for (auto& i : paletteItems(r.Sub)) out.push_back(std::move(i));
      continue;
    }
    palette::Item i{.ID = {},
                    .Title = r.Title,
                    .Detail = r.Help,
                    .Key = r.Key,
                    .Icon = {},
                    .IconColor = {},
                    .Words = r.Words,
                    .Disabled = r.Disabled,
                    .Why = r.Why,
                    .Checked = r.Checked,
                    .Steps = {},
                    .Run = r.Run,
                    .NewPane = {},
                    .OptionWords = {}};
    if (!r.Sub.empty()) i.Steps = paletteItems(r.Sub);
    out.push_back(std::move(i));
  }
  return out;
}

std::string firstLine(std::string_view text) {
  size_t at = 0;
  // The bound is <= so that empty text, or text ending in a newline, makes one last pass over an
  // empty line; substr at size() is allowed, and at then moves past the end.
  while (at <= text.size()) {
    size_t nl = text.find('\n', at);
    if (nl == std::string_view::npos) nl = text.size();
    std::string_view line = text.substr(at, nl - at);
    while (!line.empty() && space(line.front())) line.remove_prefix(1);
    while (!line.empty() && space(line.back())) line.remove_suffix(1);
    if (!line.empty()) return std::string(line);
    at = nl + 1;
  }
  return "";
}

// Runs of blanks become one space and blanks at either end go; then at most n code points are
// kept, the "…" counted among them. With n = 3, "a  b c" becomes "a b c", five code points, so the
// cut keeps "a ", drops its trailing space and returns "a…".
std::string clipRaw(std::string_view text, int n) {
  std::string one;
  bool gap = false;
  for (char c : text) {
    if (space(c)) {
      gap = !one.empty();
      continue;
    }
    if (gap) one += ' ';
    gap = false;
    one += c;
  }
  // Count code points; invalid bytes count one each, so any text is cut safely.
  std::vector<size_t> starts;
  for (size_t i = 0; i < one.size();) {
    starts.push_back(i);
    unsigned char c = one[i];
    // The lead byte tells the length: 0xE2 >> 4 is 14, so three bytes. The loop below stops early
    // at a byte that does not continue the character.
    size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
    size_t j = i + 1;
    while (j < one.size() && j < i + len && (static_cast<unsigned char>(one[j]) & 0xC0) == 0x80) ++j;
    i = j;
  }
  if (n <= 0) return "";
  if (starts.size() <= size_t(n)) return one;
  std::string cut = one.substr(0, starts[n - 1]);
  while (!cut.empty() && cut.back() == ' ') cut.pop_back();
  return cut + "…";
}

std::map<std::string, screenPlace> screensWhere(const app::Snapshot& snap) {
  std::map<std::string, screenPlace> out;
  if (!snap.View) return out;
  std::unordered_map<std::string, screenPlace> reached;
  for (const auto& j : snap.View->Journeys) {
    const store::Walk* w = j.Primary();
    if (!w) continue;
    int step = 0;
    for (const auto& s : w->Steps) {
      ++step;
      // The first journey and step to reach a screen keep it. The step was raised before this
      // test, so steps without a screen still count in the number shown.
      if (!s.After || s.After->ScreenID.empty() || reached.contains(s.After->ScreenID)) continue;
      reached[s.After->ScreenID] = {s.After->ScreenID, j.ID, j.Name, step};
    }
  }
  for (const auto& s : snap.View->Screens) {
    auto it = reached.find(s.ID);
    // A screen no walk reached still gets an entry, with an empty journey and step 0, so places()
    // can look up each screen of the same snapshot.
    out[s.ID] = it == reached.end() ? screenPlace{s.ID, "", "", 0} : it->second;
  }
  return out;
}

// Opening and running.

void App::CommandPalette() {
  if (SheetShowing()) return;
  palette.Open(palette::kCommands);
  palette.reveal = true;
  redraw();
}

void App::GoTo() {
  if (!canvasShown() || SheetShowing()) return;
  palette.Open(palette::kGoTo);
  palette.reveal = true;
  redraw();
}

void App::runChosen() {
  if (auto f = palette.Take()) f();
  settleGoing();
}

void App::paletteView(fw::Ui& ui) {
  // The openers check for a sheet only at the moment they open, so one that comes up later closes
  // the palette here.
  if (SheetShowing()) palette.Close();
  if (!palette.Showing()) {
    placesShown = {};
    return;
  }
  const theme::Tokens& k = theme::For(ui);
  palette.View(ui, [this, &k](palette::Kind kind) -> std::shared_ptr<const std::vector<palette::Item>> {
    if (kind == palette::kGoTo) return placesNow(&k);
    return std::make_shared<const std::vector<palette::Item>>(commandItems());
  });
}

std::vector<palette::Item> App::commandItems() {
  // The product menu goes last.
  const auto table = MenuTable();
  std::vector<palette::Item> out;
  // Counting from 1 and taking the remainder moves menu 0 to the end: three menus come out as 1,
  // 2, 0. An empty table skips the loop, so there is no remainder by zero.
  for (size_t k = 1; k <= table->size(); ++k)
    for (auto& i : paletteItems((*table)[k % table->size()].Items)) out.push_back(std::move(i));
  return out;
}

std::shared_ptr<const std::vector<palette::Item>> App::placesNow(const theme::Tokens* k) {
  auto& p = ctl_->Project();
  if (!p) return std::make_shared<const std::vector<palette::Item>>(places(k));
  // The list is kept until the project, its version or the theme's tokens change; the tokens count
  // because comment items hold their icon colour. An empty list is made again on each call, since
  // places() also returns nothing while Content is set, which is not part of this key.
  if (!placesShown.items || placesShown.items->empty() || placesShown.p != p.get() ||
      placesShown.version != p->Version || placesShown.k != k) {
    placesShown = {p.get(), p->Version, 0, k, std::make_shared<const std::vector<palette::Item>>(places(k))};
  }
  return placesShown.items;
}

std::vector<palette::Item> App::places(const theme::Tokens* k) {
  std::vector<palette::Item> out;
  auto p = ctl_->Project();
  if (!p || Content) return out;
  const app::Snapshot snap = p->Snapshot();
  // The journeys a walk reached, flow tests left out.
  if (snap.Map && snap.Map->Index) {
    for (const auto& j : snap.Map->Index->Journeys) {
      if (!j.Walked || j.Kind == "test") continue;
      palette::Item i;
      i.ID = j.ID;
      i.Title = j.Name;
      i.Detail = j.Section;
      i.Icon = "point.topleft.down.to.point.bottomright.curvepath";
      if (!j.AuditID.empty()) i.Words = {j.AuditID};
      i.Run = [this] {
        if (ctl_->Project()) ws_->ensureMap();
      };
      // The item outlives the snapshot it was made from, so the id is copied in and the project is
      // looked for again when it runs.
      i.NewPane = [this, id = j.ID] {
        if (ctl_->Project()) ws_->openInPane({"", "journey", id, false});
      };
      out.push_back(std::move(i));
    }
  }
  if (snap.View) {
    auto where = screensWhere(snap);
    for (const auto& s : snap.View->Screens) {
      const screenPlace& place = where[s.ID];
      palette::Item i;
      i.ID = s.ID;
      i.Title = s.Name.empty() ? s.ID : s.Name;
      i.Detail = place.words();
      i.Words = {s.Name};
      i.Icon = "iphone";
      i.OptionWords = "Show Devices";
      i.Run = [this, place] { goToScreen(place.screen, place.journey); };
      out.push_back(std::move(i));
    }
    for (const auto& c : snap.View->Comments) {
      std::string n = std::to_string(c.Number);
      // No task state is passed, so an open comment reads "Open" here and never "Task written".
      commentState st = stateOf(c.Status, std::nullopt);
      palette::Item i;
      i.ID = c.ID;
      std::string text = clipRaw(firstLine(c.Text), 80);
      i.Title = text.empty() ? "Comment " + n : text;
      i.Detail = "Comment " + n + " · " + st.label;
      i.Icon = st.symbol;
      if (k) i.IconColor = k->Tone(st.tone).Mark;
      i.Words = {n, "#" + n};
      i.NewPane = [this, id = c.ID] {
        if (ctl_->Project()) ws_->openInPane({"", "thread", id, false});
      };
      out.push_back(std::move(i));
    }
  }
  return out;
}

void App::goToScreen(const std::string& screen, const std::string& journey) {
  auto& p = ctl_->Project();
  if (!p) return;
  ws_->ensureMap();
  // Showing a journey or a screen pair and going to a laid-out frame are the
  // map pane's; the wait for the screen stands here.
  if (screen.empty() || journey.empty()) return;
  // The project's address is kept only to be compared in settleGoing(), never followed, so it may
  // outlive the project.
  going = {p.get(), screen, clock_->Now() + kGoingFor};
  settleGoing();
}

// Drops a waiting go-to once its project is closed or replaced, or its time has run out. An empty
// screen means that nothing waits.
void App::settleGoing() {
  if (going.screen.empty()) return;
  auto& p = ctl_->Project();
  if (!p || p.get() != going.project || clock_->Now() > going.until) going = {};
}

}  // namespace tandrel::ui::shell
