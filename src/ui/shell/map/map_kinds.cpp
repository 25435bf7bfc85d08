// The map mount's pane kinds as the window's cards ask of them: the
// Components, journey, screen and screen-on-each-platform panes. The map
// panes themselves are the window's own frame.
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/map/journey_index.h"
#include "app/map/map.h"
#include "app/map/pair.h"
#include "app/root/project.h"
#include "model/capture.h"
#include "store/capture/project_view.h"
#include "ui/canvas/canvas.h"
#include "ui/shell/map/map_panes.h"
#include "ui/shell/window/map_status.h"
#include "ui/shell/window/pane_state.h"
#include "ui/shell/window/pane_titles.h"
#include "ui/shell/window/pane_types.h"
#include "ui/shell/window/tiling.h"
#include "ui/shell/window/workspace.h"
#include "wording/wording.h"

namespace tandrel::ui::shell {

namespace {

// A journey pane: the indexed journey's name, and, once the pane's map holds
// it, its step count and proof words.
paneTitleWords journeyTitle(const paneSpec& s, const app::Map* paneMap, const app::Snapshot& snap) {
  const std::string symbol = "point.topleft.down.to.point.bottomright.curvepath";
  if (!snap.Map || !snap.Map->Index) return {"Journey", "", symbol};
  auto [j, found] = snap.Map->Index->Journey(s.Subject);
  if (!found) return {"Journey", "", symbol};
  paneTitleWords t{j.Name, "", symbol};
  if (paneMap)
    if (auto [mj, ok] = paneMap->Journey(s.Subject); ok) {
      t.subtitle = wording::Count(mj.Steps, "step");
      if (!mj.ProofWords.empty()) t.subtitle += " · " + mj.ProofWords;
    }
  return t;
}

// A screen pane: the shown frame's title and the title of its journey.
paneTitleWords screenTitle(const paneSpec& s, const app::Snapshot& snap) {
  auto [f, found] = snap.StoredFrame(s.Subject);
  paneTitleWords t{found && !f.Title.empty() ? f.Title : "Screen", "", "iphone"};
  if (found && snap.Map)
    if (auto [j, ok] = snap.Map->Journey(f.Journey); ok) t.subtitle = j.Title;
  return t;
}

class componentsKind final : public mountKind<MapPanes> {
 public:
  using mountKind::mountKind;
  std::string label() const override { return "Components pane"; }
  paneTitleWords title(app::Project&, const std::string&, const paneSpec&) override {
    return m_.componentsTitle();
  }
  // None before the components are read; then kept under what they show of
  // the page read, the chosen find and measure, and the open panels.
  bool tooled() const override { return true; }
  bool toolsShown() const override { return m_.componentsTooled(); }
  uint64_t toolsVersion(app::Project&, const theme::Tokens& tk) override { return m_.componentsToolsVersion(tk); }
  void tools(fw::Ui& ui, app::Project& p) override { m_.componentsTools(ui, p); }
  void toolItems(fw::Menu& m, app::Project&, const std::string&, const std::vector<std::string>& cut) override {
    m_.componentsToolItems(m, cut);
  }
  void body(fw::Ui& ui, app::Project& p, const std::string&, const paneSpec&) override { m_.componentsView(ui, p); }
  // The Components pane's state goes with its pane.
  void gone() override {
    if (m_.componentsCanvas()) m_.forgetComponents();
  }
  bool single() const override { return true; }
  // Its canvas is its own, not one of the tiling's.
  canvas::Canvas* viewCanvas() const override { return m_.componentsCanvas(); }
};

class journeyKind final : public mountKind<MapPanes> {
 public:
  using mountKind::mountKind;
  std::string label() const override { return "Journey pane"; }
  paneSubject subject() const override { return paneSubject::journey; }
  bool opensSubject() const override { return true; }
  paneTitleWords title(app::Project& p, const std::string& id, const paneSpec& s) override {
    auto pc = m_.ws.canvasOf(id);
    return journeyTitle(s, pc && pc->m ? pc->m.get() : nullptr, m_.ws.snapOf(p));
  }
  bool canvas() const override { return true; }
  // A journey no longer indexed, or no longer walked.
  bool subjectGone(app::Project&, const paneSpec& s, const app::Snapshot& snap) override {
    if (!snap.View || !snap.Map || !snap.Map->Index) return false;
    auto [j, found] = snap.Map->Index->Journey(s.Subject);
    return !found || !j.Walked;
  }
};

class screenKind final : public mountKind<MapPanes> {
 public:
  using mountKind::mountKind;
  std::string label() const override { return "Screen pane"; }
  paneSubject subject() const override { return paneSubject::screen; }
  bool opensSubject() const override { return true; }
  paneTitleWords title(app::Project& p, const std::string&, const paneSpec& s) override {
    return screenTitle(s, p.Snapshot());
  }
  bool subjectGone(app::Project&, const paneSpec& s, const app::Snapshot& snap) override {
    return snap.View && !snap.View->Frames.contains(s.Subject);
  }
  // The inspector is a screen pane with a body of its own.
  void body(fw::Ui& ui, app::Project& p, const std::string& id, const paneSpec&) override {
    if (id != "inspector") m_.screenPaneView(ui, p, id);
  }
};

class pairKind final : public mountKind<MapPanes> {
 public:
  using mountKind::mountKind;
  std::string label() const override { return "Screen on each platform pane"; }
  // Its map is laid out for one screen, paired across the platforms.
  paneSubject subject() const override { return paneSubject::screen; }
  // The pair's name, else its route, and the platforms it did not reach;
  // fixed words until the pane's map has paired the screens.
  paneTitleWords title(app::Project&, const std::string& id, const paneSpec&) override {
    const std::string symbol = "rectangle.on.rectangle";
    auto pc = m_.ws.canvasOf(id);
    if (!pc || !pc->m || !pc->m->Pair) return {"Screen on each platform", "", symbol};
    const app::ScreenPair& pair = *pc->m->Pair;
    return {pair.Name.empty() ? pair.Route : pair.Name, pairUnreached(pair), symbol};
  }
  bool canvas() const override { return true; }
  bool subjectGone(app::Project&, const paneSpec& s, const app::Snapshot& snap) override {
    if (!snap.View) return false;
    for (const auto& sc : snap.View->Screens)
      if (sc.Identity.Key == s.Subject) return false;
    return true;
  }
  // The pane's own choice of seed and role, once its map pairs the screens.
  bool switched(const std::string& id) const override {
    auto pc = m_.ws.canvasOf(id);
    return pc && pc->m && pc->m->Pair;
  }
  void headerParts(fw::Ui& ui, app::Project&, const std::string& id, fw::Node&, fw::Node*,
                   const paneSpec&) override {
    auto pc = m_.ws.canvasOf(id);
    if (!pc || !pc->m || !pc->m->Pair) return;
    // Its map is laid out again; the project's view stays.
    std::weak_ptr<paneCanvas> weak = pc;
    auto choose = [weak](bool seed) {
      return [weak, seed](std::string v) {
        auto c = weak.lock();
        if (!c) return;
        (seed ? c->pairSeed : c->pairRole) = std::move(v);
        c->pairDirty = true;
      };
    };
    m_.pairSwitches(ui, *pc->m->Pair, choose(true), choose(false));
  }
};

}  // namespace

void MapPanes::addPaneKinds() {
  ws.paneKinds.add("components", std::make_unique<componentsKind>(*this));
  ws.paneKinds.add("journey", std::make_unique<journeyKind>(*this));
  ws.paneKinds.add("screen", std::make_unique<screenKind>(*this));
  ws.paneKinds.add("pair", std::make_unique<pairKind>(*this));
}

}  // namespace tandrel::ui::shell
