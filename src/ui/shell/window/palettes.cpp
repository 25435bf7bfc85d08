// The palette's command and go-to lists, its opening and closing, the run of
// a chosen item at the start of the next frame, and the wait of a go-to for
// its screen.
#include "ui/shell/window/palettes.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <unordered_map>
#include <utility>

#include "app/map/journey_index.h"
#include "app/map/map.h"
#include "app/map/map_ops.h"
#include "app/review/task_ops.h"
#include "app/review/task_read.h"
#include "app/root/app.h"
#include "app/root/project.h"
#include "app/root/words.h"
#include "model/capture.h"
#include "model/collab.h"
#include "store/capture/project_view.h"
#include "ui/canvas/canvas.h"
#include "ui/fw/ui.h"
#include "ui/palette/palette.h"
#include "ui/palette/rank.h"
#include "ui/shell/window/app.h"
#include "ui/shell/window/map_face.h"
#include "ui/shell/window/menus.h"
#include "ui/shell/window/pane_state.h"
#include "ui/shell/window/pane_titles.h"
#include "ui/shell/window/pane_types.h"
#include "ui/shell/window/review_face.h"
#include "ui/shell/window/screen_routes.h"
#include "ui/shell/window/workspace.h"
#include "ui/sidebar/data.h"
#include "ui/theme/tokens.h"
#include "ui/theme/words.h"

namespace tandrel::ui::shell {

namespace {

bool space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace

std::string screenPlace::words() const {
  if (name.empty()) return "";
  return step ? name + " · step " + std::to_string(step) : name;
}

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

namespace {

// The first non-blank line, trimmed, as a view into the text.
std::string_view firstLineOf(std::string_view text) {
  size_t at = 0;
  while (at <= text.size()) {
    size_t nl = text.find('\n', at);
    if (nl == std::string_view::npos) nl = text.size();
    std::string_view line = text.substr(at, nl - at);
    while (!line.empty() && space(line.front())) line.remove_prefix(1);
    while (!line.empty() && space(line.back())) line.remove_suffix(1);
    if (!line.empty()) return line;
    at = nl + 1;
  }
  return {};
}

// Where each screen id was first reached, as views into the stored view.
struct reachedAt {
  const store::JourneyView* journey = nullptr;
  int step = 0;
};
using screenNames = std::unordered_map<std::string_view, std::string_view>;

screenNames namesOf(const store::ProjectView& view) {
  screenNames out;
  out.reserve(view.Screens.size());
  for (const auto& s : view.Screens) out.emplace(s.ID, s.Name);
  return out;
}

// The walks are read until every stored screen has its place: later steps
// cannot change a first reach.
std::unordered_map<std::string_view, reachedAt> firstReached(const store::ProjectView& view,
                                                             const screenNames& screens) {
  std::unordered_map<std::string_view, reachedAt> reached;
  reached.reserve(screens.size());
  size_t stored = 0;
  for (const auto& j : view.Journeys) {
    if (stored == screens.size()) break;
    const store::Walk* w = j.Primary();
    if (!w) continue;
    int step = 0;
    for (const auto& s : w->Steps) {
      ++step;
      if (!s.After || s.After->ScreenID.empty()) continue;
      if (reached.try_emplace(s.After->ScreenID, reachedAt{&j, step}).second && screens.contains(s.After->ScreenID))
        ++stored;
    }
  }
  return reached;
}

}  // namespace

std::string firstLine(std::string_view text) { return std::string(firstLineOf(text)); }

std::string clipRaw(std::string_view text, int n) {
  if (n <= 0) return "";
  std::string one;
  one.reserve(text.size());
  // Code points so far and where the n-th began; invalid bytes count one
  // each, so any text is cut safely.
  size_t count = 0, cutAt = std::string::npos;
  bool gap = false;
  for (size_t i = 0; i < text.size();) {
    unsigned char c = text[i];
    if (space(char(c))) {
      gap = !one.empty();
      ++i;
      continue;
    }
    if (gap) {
      if (++count == size_t(n)) cutAt = one.size();
      one += ' ';
    }
    gap = false;
    size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
    size_t j = i + 1;
    while (j < text.size() && j < i + len && (static_cast<unsigned char>(text[j]) & 0xC0) == 0x80) ++j;
    if (++count == size_t(n)) cutAt = one.size();
    one.append(text.substr(i, j - i));
    i = j;
  }
  if (count <= size_t(n)) return one;
  one.resize(cutAt);
  while (!one.empty() && one.back() == ' ') one.pop_back();
  return one + "…";
}

std::map<std::string, screenPlace> screensWhere(const app::Snapshot& snap) {
  std::map<std::string, screenPlace> out;
  if (!snap.View) return out;
  const auto reached = firstReached(*snap.View, namesOf(*snap.View));
  for (const auto& s : snap.View->Screens) {
    auto it = reached.find(s.ID);
    out[s.Identity.Key] = it == reached.end() ? screenPlace{s.ID, "", "", 0}
                                              : screenPlace{s.ID, it->second.journey->ID, it->second.journey->Name,
                                                            it->second.step};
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
  for (size_t k = 1; k <= table->size(); ++k)
    for (auto& i : paletteItems((*table)[k % table->size()].Items)) out.push_back(std::move(i));
  return out;
}

std::shared_ptr<const std::vector<palette::Item>> App::placesNow(const theme::Tokens* k) {
  auto& p = ctl_->Project();
  if (!p) return std::make_shared<const std::vector<palette::Item>>(places(k));
  // A task file's change moves a comment's state words without a new
  // snapshot, so its count is a key too.
  const int64_t tasks = p->tasks().TasksSeen();
  if (!placesShown.items || placesShown.items->empty() || placesShown.p != p.get() ||
      placesShown.version != p->Version || placesShown.tasks != tasks || placesShown.k != k) {
    placesShown = {p.get(), p->Version, tasks, k, std::make_shared<const std::vector<palette::Item>>(places(k))};
  }
  return placesShown.items;
}

// Each item is built in place from the snapshot's records: one copy of each
// text it shows, no table of copies in between.
std::vector<palette::Item> App::places(const theme::Tokens* k) {
  std::vector<palette::Item> out;
  auto p = ctl_->Project();
  if (!p || Content) return out;
  const app::Snapshot snap = p->Snapshot();
  const app::MapIndex* index = snap.Map ? snap.Map->Index.get() : nullptr;
  out.reserve((index ? index->Journeys.size() : 0) +
              (snap.View ? snap.View->Screens.size() + snap.View->Comments.size() : 0));
  // The journeys a walk reached, flow tests left out.
  if (index) {
    static const std::string journeyIcon = "point.topleft.down.to.point.bottomright.curvepath";
    for (const auto& j : index->Journeys) {
      if (!j.Walked || j.Kind == "test") continue;
      palette::Item& i = out.emplace_back();
      i.ID = j.ID;
      i.Title = j.Name;
      i.Detail = j.Section;
      i.Icon = journeyIcon;
      if (!j.AuditID.empty()) i.Words.push_back(j.AuditID);
      i.Run = [this, id = j.ID] {
        auto& p = ctl_->Project();
        if (!p) return;
        ws_->ensureMap();
        ws_->mapFace().chooseJourney(*p, id);
      };
      i.NewPane = [this, id = j.ID] {
        if (ctl_->Project()) ws_->openSubject(paneSubject::journey, id);
      };
    }
  }
  if (snap.View) {
    const screenNames names = namesOf(*snap.View);
    const auto reached = firstReached(*snap.View, names);
    // One item a key of each of the sidebar's screen routes, in their order.
    std::unordered_map<std::string_view, const store::ScreenView*> byKey;
    byKey.reserve(snap.View->Screens.size());
    for (const auto& s : snap.View->Screens) byKey.emplace(s.Identity.Key, &s);
    for (const sidebar::ScreenRoute& r : screenRoutes(*snap.View)) {
      for (const sidebar::ScreenKey& key : r.Keys) {
        palette::Item& i = out.emplace_back();
        i.ID = key.Key;
        i.Title = r.Route.empty() ? key.Name : r.Route;
        std::string screen, journey;
        if (auto s = byKey.find(key.Key); s != byKey.end()) {
          screen = s->second->ID;
          if (auto at = reached.find(screen); at != reached.end()) {
            const store::JourneyView& j = *at->second.journey;
            journey = j.ID;
            // The place's words (screenPlace::words).
            if (!j.Name.empty()) (i.Detail = j.Name).append(" · step ").append(std::to_string(at->second.step));
          }
        }
        if (r.Keys.size() > 1 || !key.Overlay.empty()) {
          if (!i.Detail.empty()) i.Detail.append(" · ");
          i.Detail.append("Variant ").append(app::VariantID(key.Key));
          if (!key.Overlay.empty()) i.Detail.append(" + ").append(key.Overlay);
        }
        i.Words.push_back(key.Name);
        i.Icon = "iphone";
        i.OptionWords = "Show Devices";
        i.Run = [this, screen = std::move(screen), journey = std::move(journey), k = key.Key] {
          goToScreen(screen, journey, k);
        };
        i.NewPane = [this, k = key.Key] {
          auto& p = ctl_->Project();
          if (!p) return;
          ws_->ensureMap();
          p->map().ShowScreen(k);
        };
      }
    }
    // A comment's detail names the screen of its frame.
    // Comments mostly share a few states: their words are made once each.
    std::map<std::pair<std::string_view, int>, commentState> states;
    for (const auto& c : snap.View->Comments) {
      const std::string n = std::to_string(c.Number);
      const auto task = p->tasks().TaskFor(c.ID);
      const int taskKey = task ? task->Done() ? 2 : 1 : 0;
      auto st = states.find({c.Status, taskKey});
      if (st == states.end())
        st = states
                 .emplace(std::pair<std::string_view, int>{c.Status, taskKey},
                          stateOf(c.Status, task ? std::optional<bool>(task->Done()) : std::nullopt))
                 .first;
      palette::Item& i = out.emplace_back();
      i.ID = c.ID;
      i.Title = clipRaw(theme::PlainText(firstLineOf(c.Text)), 80);
      if (i.Title.empty()) i.Title.append("Comment ").append(n);
      i.Detail.append("Comment ").append(n).append(" · ").append(st->second.label);
      if (auto f = snap.View->Frames.find(c.FrameID); f != snap.View->Frames.end() && f->second) {
        if (auto sn = names.find(f->second->ScreenID); sn != names.end() && !sn->second.empty())
          i.Detail.append(" · ").append(sn->second);
      }
      i.Icon = st->second.symbol;
      if (k) i.IconColor = k->Tone(st->second.tone).Mark;
      i.Words.reserve(2);
      i.Words.push_back(n);
      i.Words.push_back("#" + n);
      i.Run = [this, id = c.ID] {
        if (ctl_->Project()) ws_->review().showComment(id);
      };
      i.NewPane = [this, id = c.ID] {
        if (ctl_->Project()) ws_->openSubject(paneSubject::comment, id);
      };
    }
  }
  return out;
}

namespace {

// The first frame of the map that shows the screen and is not a card.
std::string screenFrame(const app::Snapshot& snap, const std::string& screen) {
  if (!snap.Map) return "";
  for (const app::MapFrame& f : snap.Map->Frames) {
    if (f.Screen == screen && !f.Card && !f.ID.empty()) return f.ID;
  }
  return "";
}

}  // namespace

void App::goToScreen(const std::string& screen, const std::string& journey, const std::string& key) {
  auto& p = ctl_->Project();
  if (!p) return;
  ws_->ensureMap();
  ws_->choosePane(ws_->leadID());
  const app::Snapshot snap = p->Snapshot();
  const bool pair = snap.Map && snap.Map->Pair;
  const bool found = !pair && !screenFrame(snap, screen).empty();
  // A screen no walk reached, and not on the map, is shown across platforms.
  if (screen.empty() || (journey.empty() && !found)) {
    p->map().ShowScreen(key);
    return;
  }
  going = {p.get(), screen, clock_->Now() + kGoingFor};
  if (!found) ws_->mapFace().chooseJourney(*p, journey);
  settleGoing();
}

// Runs at the start of every frame: the wait ends once the lead map canvas
// has laid the screen's frame out, or silently after kGoingFor.
void App::settleGoing() {
  if (going.screen.empty()) return;
  auto& p = ctl_->Project();
  if (!p || p.get() != going.project || clock_->Now() > going.until) {
    going = {};
    return;
  }
  const app::Snapshot snap = p->Snapshot();
  if (snap.Map && snap.Map->Pair) return;
  const std::string id = screenFrame(snap, going.screen);
  if (id.empty() || !ws_->canvas || !ws_->canvas->cv || !ws_->canvas->cv->FrameOnScreen(id).first) return;
  going = {};
  ws_->mapFace().goToFrame(id);
}

}  // namespace tandrel::ui::shell
