// Looks: their values, the project's changes with undo, the clean-up after a
// load, the no-look card, the look index and the offered looks.
#include "app/map/looks.h"

#include <algorithm>
#include <set>

#include "app/map/devices.h"
#include "app/map/map_ops.h"
#include "app/root/project.h"
#include "devices/devices.h"

namespace tandrel::app {

// A platform without a case of its own is shown as stored. The separator appears only between two
// non-empty halves, so a look without a platform gives just the device name, and an empty look
// gives "".
std::string Look::Name() const {
  std::string out;
  if (Platform == "ios") {
    out = "iOS app";
  } else if (Platform == "web") {
    out = "Web";
  } else if (Platform == "android") {
    out = "Android";
  } else if (Platform == "ios-presentation") {
    out = "iOS presentation";
  } else {
    out = Platform;
  }
  if (!Device.empty()) {
    if (!out.empty()) out += " · ";
    out += DeviceName(Device);
  }
  return out;
}

// Drops boards that hold no item looks. Without this, two values that mean the same could compare
// as different because of an empty board left behind.
Looks normalLooks(Looks l) {
  std::erase_if(l.Boards, [](const auto& b) { return b.second.empty(); });
  return l;
}

Looks withScreen(const Looks& l, const std::string& screen, const Look& look) {
  Looks out = l;
  // A screen set to the map's own look needs no entry: removing it lets the screen follow the map
  // again, also when the map's look changes later.
  if (look.IsZero() || look == l.Map) {
    out.Screens.erase(screen);
  } else {
    out.Screens[screen] = look;
  }
  return out;
}

Looks withItem(const Looks& l, const std::string& board, const std::string& item, const Look& look) {
  Looks out = l;
  if (look.IsZero()) {
    // Uses find, not operator[], so that clearing an item does not create its board. If this was
    // the board's last look, normalLooks removes the board as well.
    if (auto it = out.Boards.find(board); it != out.Boards.end()) it->second.erase(item);
  } else {
    out.Boards[board][item] = look;
  }
  return normalLooks(std::move(out));
}

// Rebuilds the looks from what the view and the boards still contain. Looks of merged screens move
// to the screen that took them in; looks of vanished screens, boards and items are left out.
Looks pruned(const Looks& l, const store::ProjectView& view, const std::vector<store::BoardContents>& boards) {
  // Keys and values are views into the strings of view, so the map is valid only as long as view
  // is unchanged.
  std::unordered_map<std::string_view, std::string_view> leads;
  for (const store::ScreenView& s : view.Screens) {
    for (const std::string& from : s.MergedFrom) leads[from] = s.ID;
  }
  // Runs after the merged ids so that a screen present in the view leads to itself, even if its id
  // also appears in another screen's MergedFrom.
  for (const store::ScreenView& s : view.Screens) leads[s.ID] = s.ID;
  Looks out;
  out.Map = l.Map;
  // In byte order of the old ids, so the first one wins a screen two land on.
  for (const auto& [id, look] : l.Screens) {
    auto it = leads.find(id);
    if (it == leads.end() || look.IsZero()) continue;
    out.Screens.try_emplace(std::string(it->second), look);
  }
  for (const store::BoardContents& b : boards) {
    auto ob = l.Boards.find(b.Info.ID);
    if (ob == l.Boards.end()) continue;
    for (const store::BoardItem& item : b.Items) {
      auto oi = ob->second.find(item.ID);
      // An item's look survives only if the item is still on this board, is a screen and has a
      // look that is not zero.
      if (oi == ob->second.end() || item.Kind != store::kItemScreen || oi->second.IsZero()) continue;
      out.Boards[b.Info.ID][item.ID] = oi->second;
    }
  }
  return normalLooks(std::move(out));
}

// If no device is found for the frame, the look carries the platform alone.
Look lookOf(const store::FrameView& f) {
  auto [d, ok] = f.Device();
  return Look{f.Platform, ok ? d.ID : ""};
}

MapCard noLookCard(std::string_view title, std::string_view platform, std::string_view device, bool capturable) {
  std::string name = Look{std::string(platform), std::string(device)}.Name();
  MapCard c;
  c.Kind = "nolook";
  c.Title = title.empty() ? "Screen" : std::string(title);
  c.Help = "Not captured on " + name + ".";
  CardLine line;
  line.Text = "Not captured in " + name;
  line.Muted = true;
  c.Lines.push_back(line);
  if (!capturable) {
    // The line was copied into the card above, so it can be reused; only the text changes and it
    // stays muted.
    line.Text = "Not supported for this project";
    c.Lines.push_back(line);
  }
  return c;
}

void pruneLooks(Project& p, const Snapshot& s) {
  // Without a view every screen would seem to have vanished and its look would be erased from the
  // settings, so nothing is done.
  if (!s.View || p.settings.LooksOf.IsZero()) return;
  static const std::vector<store::BoardContents> none;
  Looks next = pruned(p.settings.LooksOf, *s.View, s.Boards ? *s.Boards : none);
  // Compared with the normalised settings, so an empty board alone does not cause a save. The
  // clean-up writes the settings directly and adds no undo step.
  if (next == normalLooks(p.settings.LooksOf)) return;
  p.settings.LooksOf = std::move(next);
  p.saveSettings();
}

// Gives the zero look when there is no view, the id is unknown or the entry holds no frame.
Look Snapshot::LookOf(std::string_view frame_id) const {
  if (!View) return Look{};
  auto it = View->Frames.find(std::string(frame_id));
  return it == View->Frames.end() || !it->second ? Look{} : lookOf(*it->second);
}

// The common path of the changes made through the setters below. A change that makes no difference
// returns early, so it uses up no undo step and triggers neither a save nor a new layout.
void MapOps::setLooks(const app::Looks& next) {
  app::Looks n = normalLooks(next);
  if (n == normalLooks(p_.settings.LooksOf)) return;
  // Must happen before applyLooks, which overwrites the settings that are remembered here.
  lookUndo.push_back(p_.settings.LooksOf);
  // Keeps the newest kLookUndo states and drops the oldest from the front.
  if (lookUndo.size() > kLookUndo) lookUndo.erase(lookUndo.begin(), lookUndo.end() - kLookUndo);
  applyLooks(std::move(n));
}

// Shared by setLooks and UndoLooks. It leaves lookUndo alone, so taking a change back does not
// record a new one. The settings are replaced before relayout runs.
void MapOps::applyLooks(app::Looks next) {
  p_.settings.LooksOf = std::move(next);
  ++looksSeen;
  p_.saveSettings();
  relayout();
}

bool MapOps::UndoLooks() {
  if (lookUndo.empty()) return false;
  // Moved out before pop_back destroys the element. The state being replaced is not kept, so an
  // undo cannot itself be undone.
  app::Looks back = std::move(lookUndo.back());
  lookUndo.pop_back();
  applyLooks(std::move(back));
  return true;
}

// Changes the map's look only; looks set on single screens and board items stay in force.
void MapOps::SetMapLook(const app::Look& look) {
  app::Looks l = p_.settings.LooksOf;
  l.Map = look;
  setLooks(l);
}

void MapOps::ApplyLookToAll(const app::Look& look) {
  app::Looks l = p_.settings.LooksOf;
  l.Map = look;
  // With their own entries gone, all screens follow the new map look. Looks of board items are not
  // touched.
  l.Screens.clear();
  setLooks(l);
}

void MapOps::SetScreenLook(const std::string& screen, const app::Look& look) {
  if (screen.empty()) return;
  setLooks(withScreen(p_.settings.LooksOf, screen, look));
}

void MapOps::SetItemLook(const std::string& board, const std::string& item, const app::Look& look) {
  setLooks(withItem(p_.settings.LooksOf, board, item, look));
}

void MapOps::ApplyLookToBoard(const std::string& board, const app::Look& look) {
  if (!p_.snap_.Boards) return;
  for (const store::BoardContents& b : *p_.snap_.Boards) {
    if (b.Info.ID != board) continue;
    // The changes to all items gather in one copy and reach setLooks once, so a single undo takes
    // back the whole board. A zero look clears the items' looks.
    app::Looks l = p_.settings.LooksOf;
    for (const store::BoardItem& item : b.Items) {
      if (item.Kind == store::kItemScreen) l = withItem(l, board, item.ID, look);
    }
    setLooks(l);
    return;
  }
}

std::vector<OfferedLook> MapOps::LooksOffered() const {
  return offeredLooks(p_.snap_.View.get(), p_.snap_.Hidden.get(), p_.Core);
}

bool MapOps::CoreDraws(std::string_view platform) const { return coreDraws(p_.Core, platform); }

// The look index.

namespace {

// The text after the last slash: "a/b/pay" gives "pay", and an id without a slash is returned
// whole.
std::string_view stepTail(std::string_view id) {
  size_t at = id.rfind('/');
  return at == std::string_view::npos ? id : id.substr(at + 1);
}

}  // namespace

// Builds the lookup tables that counterpart uses. They hold pointers to the runs and journeys
// inside the view, so that view must stay alive and unchanged while the index is in use. Without a
// view the tables stay empty.
std::shared_ptr<const lookIndex> newLookIndex(const MapInput& in) {
  auto ix = std::make_shared<lookIndex>();
  ix->in = in;
  if (!in.View) return ix;
  const store::ProjectView& view = *in.View;
  ix->runs.reserve(view.Runs.size());
  for (const model::Run& r : view.Runs) ix->runs.try_emplace(r.ID, &r);
  ix->journeys.reserve(view.Journeys.size());
  ix->owner.reserve(view.Frames.size());
  for (const store::JourneyView& j : view.Journeys) {
    ix->journeys.try_emplace(j.ID, &j);
    for (const store::Walk& w : j.Walks) {
      for (const store::StepView& s : w.Steps) {
        if (!s.After) continue;
        auto [it, added] = ix->owner.try_emplace(s.After->ID, j.ID);
        // A frame can appear in several journeys. The last one showing it outside a "replay" step
        // owns it; a replay step decides only while no other step has claimed the frame.
        if (!added && s.Group != "replay") it->second = j.ID;
      }
    }
  }
  return ix;
}

// Finds the frame that shows the same screen in another look, searching the walks of the journey
// that owns f. The second value tells how close the match is: "same" for f itself, "step" for the
// same step, "walk" for another step on that screen, and empty with a null frame if there is none.
std::pair<const store::FrameView*, LookMatch> lookIndex::counterpart(const store::FrameView& f,
                                                                     const Look& look) const {
  if (lookOf(f) == look) return {&f, "same"};
  auto run = runs.find(f.RunID);
  auto own = owner.find(f.ID);
  if (run == runs.end() || own == owner.end()) return {nullptr, ""};
  auto j = journeys.find(own->second);
  if (j == journeys.end()) return {nullptr, ""};
  const model::Run& fr = *run->second;
  // A commit given in the input takes precedence; otherwise the other run must be of the same
  // commit as the frame's own run.
  const std::string& commit = in.Commit.empty() ? fr.Commit : in.Commit;
  std::string_view tail = stepTail(f.StepID);
  const store::FrameView* first = nullptr;
  for (const store::Walk& w : j->second->Walks) {
    auto wr = runs.find(w.RunID);
    if (wr == runs.end() || in.hidden(w.RunID)) continue;
    const model::Run& r = *wr->second;
    // Seed, role, account and locale must agree too, so that the two frames differ in look and not
    // in the data they show.
    if (r.Commit != commit || r.Facets.Seed != fr.Facets.Seed || r.Facets.Role != fr.Facets.Role ||
        r.Facets.Account != fr.Facets.Account || r.Facets.Locale != fr.Facets.Locale) {
      continue;
    }
    for (const store::StepView& s : w.Steps) {
      const store::FrameView* a = s.After.get();
      if (!a || !a->Image || a->ScreenID != f.ScreenID || !(lookOf(*a) == look)) continue;
      // Only the last section of the step ids is compared, so "x/pay" and "y/pay" count as the
      // same step.
      if (stepTail(s.ID) == tail) return {a, "step"};
      // Remembered but not returned yet: a later step or walk may still hold the exact step, which
      // is the better match.
      if (!first) first = a;
    }
  }
  if (first) return {first, "walk"};
  return {nullptr, ""};
}

// Offered looks.

int compareLookDevices(std::string_view a, std::string_view b) {
  auto [da, ka] = devices::ByID(a);
  auto [db, kb] = devices::ByID(b);
  if (ka && kb) return devices::Compare(da, db);
  if (ka != kb) return ka ? -1 : 1;
  return a < b ? -1 : (a == b ? 0 : 1);
}

namespace {

int platformRank(std::string_view p) {
  if (p == "web") return 0;
  if (p == "android") return 1;
  if (p == "ios-presentation") return 2;
  if (p == "ios") return 3;
  // Every other platform shares this rank, so the sort in offeredLooks has to compare the names as
  // well.
  return 4;
}

std::string_view targetPlatform(std::string_view device) {
  if (device == "browser") return "web";
  if (device == "emulator" || device == "host-jvm") return "android";
  if (device == "simulator") return "ios";
  return "";
}

// A true result also proves that core and its manifest exist; offeredLooks relies on this when it
// reads the targets.
bool takesDevices(const coreproc::Core* core) {
  if (!core || !core->Manifest) return false;
  const auto& s = core->Manifest->Capabilities.Settings;
  return std::find(s.begin(), s.end(), "devices") != s.end();
}

}  // namespace

std::vector<Look> capturedLooks(const store::ProjectView* view, const std::unordered_set<std::string>* hidden) {
  // The set reduces many frames of the same look to one entry and fixes the order of the result,
  // whatever order the frames come in.
  std::set<std::pair<std::string, std::string>> captured;
  if (view) {
    for (const auto& [id, f] : view->Frames) {
      if (!f || !f->Image || f->Platform.empty() || (hidden && hidden->contains(f->RunID))) continue;
      Look l = lookOf(*f);
      captured.emplace(std::move(l.Platform), std::move(l.Device));
    }
  }
  std::vector<Look> out;
  out.reserve(captured.size());
  for (const auto& [p, d] : captured) out.push_back(Look{p, d});
  return out;
}

std::vector<OfferedLook> offeredLooks(const std::vector<Look>& captured, const coreproc::Core* core) {
  // Holds views into captured, which lives through the whole call.
  std::set<std::pair<std::string_view, std::string_view>> seen;
  std::vector<OfferedLook> out;
  for (const Look& l : captured) {
    seen.emplace(l.Platform, l.Device);
    out.push_back(OfferedLook{l, true});
  }
  if (takesDevices(core)) {
    std::vector<std::string_view> platforms;
    for (const coreproc::Target& t : core->Manifest->Targets) {
      std::string_view p = targetPlatform(t.Device);
      // "emulator" and "host-jvm" both mean android. Without this check its presets would be
      // offered twice, because the loop below does not add to seen.
      if (!p.empty() && std::find(platforms.begin(), platforms.end(), p) == platforms.end()) platforms.push_back(p);
    }
    for (std::string_view p : platforms) {
      for (const devices::Device& d : devices::Presets()) {
        // Only pairs that were not captured are added, marked false. As targetPlatform does not
        // return "ios-presentation", that platform is offered only if it was captured.
        if (!seen.contains({p, d.ID})) out.push_back(OfferedLook{Look{std::string(p), d.ID}, false});
      }
    }
  }
  std::sort(out.begin(), out.end(), [](const OfferedLook& a, const OfferedLook& b) {
    int ra = platformRank(a.Look.Platform), rb = platformRank(b.Look.Platform);
    if (ra != rb) return ra < rb;
    if (a.Look.Platform != b.Look.Platform) return a.Look.Platform < b.Look.Platform;
    return compareLookDevices(a.Look.Device, b.Look.Device) < 0;
  });
  return out;
}

std::vector<OfferedLook> offeredLooks(const store::ProjectView* view, const std::unordered_set<std::string>* hidden,
                                      const coreproc::Core* core) {
  // The temporary list lives until the called function returns, which covers the views it takes
  // into the list.
  return offeredLooks(capturedLooks(view, hidden), core);
}

// Tells whether one of the core's targets can draw the platform. A "host-jvm" target serves both
// android and ios-presentation, unlike in targetPlatform, where it stands for android alone.
bool coreDraws(const coreproc::Core* core, std::string_view platform) {
  if (!core || !core->Manifest) return false;
  for (const coreproc::Target& t : core->Manifest->Targets) {
    const std::string& d = t.Device;
    if ((platform == "ios" && d == "simulator") || (platform == "web" && d == "browser") ||
        (platform == "android" && (d == "emulator" || d == "host-jvm")) ||
        (platform == "ios-presentation" && d == "host-jvm")) {
      return true;
    }
  }
  return false;
}

}  // namespace tandrel::app
