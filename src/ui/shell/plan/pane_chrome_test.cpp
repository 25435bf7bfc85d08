// Kept pane chrome: two windows over two copies of one project, one keeping
// its headers and dividers and one building them every frame, take the same
// steps; after each, every header and divider must be the same in both.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>

#include "app/capture/capturing.h"
#include "app/testing/fixtures.h"
#include "base/format.h"
#include "components/index.h"
#include "ui/shell/map/map_panes.h"
#include "ui/shell/plan/plan_panes.h"
#include "ui/shell/testing/harness.h"
#include "ui/shell/window/app.h"
#include "ui/shell/window/capture_face.h"
#include "ui/shell/window/pane_cards.h"
#include "ui/shell/window/workspace.h"

namespace tandrel::ui::shell {
namespace {

using fw::PointerEvent;
using testing::ShellHarness;
using testing::ShellTest;

bool chromeRoot(const std::string& key) {
  return key == "pane-chrome" || key == "inspector-divider" || key.starts_with("split-divider-") ||
         key == "pane-header" || key.starts_with("canvas-header");
}

std::string color(const fw::Color& c) { return base::Sprintf("%.3f,%.3f,%.3f,%.3f", c.r, c.g, c.b, c.a); }

std::string box(const fw::Rect& r) { return base::Sprintf("%.1f,%.1f,%.1f,%.1f", r.x, r.y, r.w, r.h); }

// Every element of the headers and dividers, in tree order, with what shows
// and what it answers to; and each card's frame: its column, its card and
// the card's own children (the body's place, not what it holds).
std::vector<std::string> chrome(ShellHarness& h) {
  std::vector<std::string> out;
  int inside = -1;
  h.ui().tree().ForEach([&](const fw::Node& n, int depth) {
    if (n.parent && n.parent->key.text() == "tiles" && n.key.text().starts_with("pane-")) {
      out.push_back(n.key.text() + " label=" + n.label + " at=" + box(n.bounds) +
                    " focusable=" + std::to_string(n.focusable) + " role=" + std::to_string(int(n.role)) +
                    " children=" + std::to_string(n.children.size()));
    } else if (n.key.text() == "card") {
      std::string parts;
      for (const fw::Node* c : n.children) parts += " " + c->key.text() + "@" + box(c->bounds);
      out.push_back("card at=" + box(n.bounds) + " bg=" + color(n.style.background) + parts);
    }
    if (inside >= 0 && depth <= inside) inside = -1;
    if (inside < 0 && chromeRoot(n.key.text())) inside = depth;
    if (inside < 0) return;
    std::ostringstream s;
    s << std::string(size_t(depth - inside) * 2, ' ') << n.key.text() << " [" << n.text << "] label=" << n.label
      << " tip=" << n.tooltip << " at=" << base::Sprintf("%.1f,%.1f,%.1f,%.1f", n.bounds.x, n.bounds.y,
                                                         n.bounds.w, n.bounds.h)
      << " opacity=" << n.style.opacity << " bg=" << color(n.style.background) << " cursor=" << int(n.cursor)
      << " role=" << int(n.role) << " disabled=" << n.disabled << " checked=" << (n.checked ? int(*n.checked) : -1)
      << " click=" << bool(n.on_click) << " drag=" << n.drag_source;
    out.push_back(s.str());
  });
  return out;
}

// The centre of the element with this key inside the card of that pane.
std::optional<fw::Point> inCard(ShellHarness& h, const std::string& pane, const std::string& key) {
  auto card = h.ui().Find("pane-" + pane);
  if (!card) return std::nullopt;
  std::optional<fw::Point> at;
  h.ui().tree().ForEach([&](const fw::Node& n, int) {
    if (at || n.key.text() != key) return;
    fw::Point c = n.bounds.Center();
    if (card->bounds.Contains(c)) at = c;
  });
  return at;
}

class KeptChrome : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    for (const char* copy : {"kept", "plain"}) {
      std::string repo = tmp_ / (std::string(copy) + "/shop");
      app::testing::MakeRepo(repo);
      auto h = std::make_unique<ShellHarness>(tmp_);
      ASSERT_TRUE(h->Open(repo));
      tiling t = defaultTiling();
      t.remove("inspector");
      t.split("map", false, {"", "journey", "j1", false});       // p1, right of the map
      t.split("p1", true, {"", "thread", "", false});            // p2, below it
      t.split("map", true, {"", "session", "run-1", false});     // p3, below the map
      t.split("p2", false, {"", "screen", "s1", false});         // p4, right of p2
      t.Focus = "map";
      h->ws().tiles = std::move(t);
      h->ws().cards().keepChrome = std::string(copy) == "kept";
      both_.push_back(std::move(h));
    }
    frames();
  }
  void TearDown() override {
    both_.clear();
    ShellTest::TearDown();
  }
  void each(const std::function<void(ShellHarness&)>& f) {
    for (auto& h : both_) f(*h);
  }
  void frames(int n = 3) {
    for (int i = 0; i < n; ++i) each([](ShellHarness& h) { h.Frame(); });
  }
  void expectSame(const std::string& step) {
    auto kept = chrome(*both_[0]);
    auto plain = chrome(*both_[1]);
    ASSERT_FALSE(plain.empty()) << step;
    for (size_t i = 0; i < std::min(kept.size(), plain.size()); ++i)
      if (kept[i] != plain[i]) {
        ADD_FAILURE() << step << ", element " << i << "\n kept:  " << kept[i] << "\n built: " << plain[i];
        return;
      }
    EXPECT_EQ(kept.size(), plain.size()) << step;
  }
  // One change to both copies, then the same chrome on the first frame and
  // once the frames settle.
  struct step {
    const char* name;
    std::function<void(ShellHarness&)> act;
  };
  void walk(const std::vector<step>& steps) {
    for (const auto& s : steps) {
      each(s.act);
      frames(1);
      expectSame(std::string(s.name) + ", first frame");
      frames(2);
      expectSame(s.name);
    }
  }
  std::vector<std::unique_ptr<ShellHarness>> both_;
};

TEST_F(KeptChrome, KeptHeadersAndDividersFollowWhatTheyAreDrawnFrom) {
  expectSame("first frames");
  const std::vector<step> steps = {
      {"focus moves", [](ShellHarness& h) { h.ws().choosePane("p2"); }},
      {"a title changes", [](ShellHarness& h) {
         for (auto& s : h.ws().tiles.Panes)
           if (s.ID == "p2") s.Subject = "c1";  // "Comments" becomes "Comment"
       }},
      {"a split is resized", [](ShellHarness& h) { h.ws().tiles.Root->Ratio = 0.3; }},
      {"the window narrows", [](ShellHarness& h) { h.ui().frame().size = {1000, 800}; }},
      {"a pane zooms", [](ShellHarness& h) { h.ws().zoomPane("p4", true); }},
      {"the zoom ends", [](ShellHarness& h) { h.ws().zoomPane("p4", false); }},
      {"a pane closes", [](ShellHarness& h) { h.ws().closePane("p3"); }},
  };
  walk(steps);
}

TEST_F(KeptChrome, AKeptHeadersMenuOpensAndChoosesAsABuiltOneDoes) {
  each([](ShellHarness& h) {
    auto more = inCard(h, "p2", "pane-more");
    ASSERT_TRUE(more);
    EXPECT_EQ(h.ui().ClickAt(*more).key, "pane-more");
  });
  frames(2);
  expectSame("menu open");
  each([](ShellHarness& h) {
    auto item = h.ui().Find("Zoom Pane");
    ASSERT_TRUE(item);
    EXPECT_TRUE(item->enabled);
    ASSERT_TRUE(h.ui().Click("Zoom Pane"));
  });
  frames(20);
  each([](ShellHarness& h) {
    EXPECT_EQ(h.ws().tiles.Zoomed, "p2");
    EXPECT_FALSE(h.ui().Find("Zoom Pane"));  // the menu closed
  });
  expectSame("zoomed from the menu");
}

TEST_F(KeptChrome, AKeptHeaderIsDraggedByItsName) {
  each([](ShellHarness& h) {
    auto name = inCard(h, "p4", "pane-name");
    auto cards = h.ui().Find("cards");
    ASSERT_TRUE(name && cards);
    fw::Point from = *name;
    fw::Point to{cards->bounds.x + 8 + 4, cards->bounds.y + cards->bounds.h / 2};
    auto& ui = h.ui();
    ui.Pointer({PointerEvent::Move, from});
    ui.Pointer({PointerEvent::Down, from});
    for (int i = 1; i <= 8; ++i)
      ui.Pointer({PointerEvent::Move, {from.x + (to.x - from.x) * i / 8, from.y + (to.y - from.y) * i / 8}});
    h.Frame();
    EXPECT_TRUE(ui.Find("pane-landing"));
  });
  expectSame("dragging");
  each([](ShellHarness& h) {
    auto cards = h.ui().Find("cards");
    ASSERT_TRUE(cards);
    h.ui().Pointer({PointerEvent::Up, {cards->bounds.x + 8 + 4, cards->bounds.y + cards->bounds.h / 2}});
    h.Frame();
    EXPECT_FALSE(h.ui().Find("pane-landing"));
    EXPECT_EQ(h.ws().tiles.Focus, "p4");
    EXPECT_EQ(panes(h.ws().tiles.Root.get()).front(), "p4");  // landed at the left edge
  });
  frames(2);
  expectSame("landed");
}

// The map's header at the window's top left (the sidebar hidden) carries the
// window's own buttons and the capture control: kept, they follow the panes
// on show, the capture's outcome and age, and the sidebar as built ones do.
TEST_F(KeptChrome, TheTopLeftMapHeaderFollowsWhatItShows) {
  // Empty bodies: the map shows its own header, not the set-up page's.
  each([](ShellHarness& h) {
    h.app().sidebarHidden = true;
    h.ws().cards().bareBodies = true;
  });
  frames();
  each([](ShellHarness& h) {
    auto p = h.ws().project();
    ASSERT_TRUE(p);
    ASSERT_TRUE(h.ws().leftmost("map"));
    EXPECT_TRUE(h.ui().Find("toggle-tasks"));
    EXPECT_TRUE(h.ui().Find("capture"));
    EXPECT_TRUE(h.ui().Find("map-title-box"));
  });
  expectSame("first frames");
  const std::vector<step> steps = {
      {"the Tasks pane opens", [](ShellHarness& h) { h.ws().planPanes().openTasks(); }},
      {"the Plan pane opens", [](ShellHarness& h) { h.ws().planPanes().openPlan(); }},
      {"the plan's inbox shows", [](ShellHarness& h) { h.ws().planPanes().showInbox(true); }},
      {"the Tasks board shows lanes",
       [](ShellHarness& h) { h.ws().planPanes().tasks.state.Lanes = true; }},
      {"the Capture log opens", [](ShellHarness& h) { h.ws().capture().openCaptureLog(); }},
      {"the focus moves to the map", [](ShellHarness& h) { h.ws().choosePane("map"); }},
      {"a capture failed",
       [](ShellHarness& h) { h.ws().project()->capturing().Capture.Outcome = "failed"; }},
      {"a capture passed",
       [](ShellHarness& h) {
         auto p = h.ws().project();
         p->capturing().Capture.Outcome = "passed";
         p->capturing().Capture.Ended = h.clock().Now() - std::chrono::minutes(3);
       }},
      {"the last capture grows older",
       [](ShellHarness& h) {
         h.ws().project()->capturing().Capture.Ended -= std::chrono::minutes(7);  // "3 minutes ago" becomes "10 …"
       }},
      {"a split is resized", [](ShellHarness& h) { h.ws().tiles.Root->Ratio = 0.7; }},
      {"the map zooms", [](ShellHarness& h) { h.ws().zoomPane("map", true); }},
      {"the zoom ends", [](ShellHarness& h) { h.ws().zoomPane("map", false); }},
      {"the sidebar shows", [](ShellHarness& h) { h.app().sidebarHidden = false; }},
  };
  walk(steps);
  each([](ShellHarness& h) {
    EXPECT_FALSE(h.ws().leftmost("map"));
    EXPECT_FALSE(h.ui().Find("header-start-box"));
  });
}

// A page read for the Components pane: one find and one measure, so its
// header's tools show.
std::shared_ptr<app::Components> readPage(std::string_view word) {
  auto ix = std::make_shared<components::Index>();
  ix->Components = {components::Component{}};
  ix->Components[0].Name = "SaveBtn";
  components::Find f;
  f.What = "alike";
  f.Words = {std::string(word)};
  f.Components = {0};
  ix->Finds = {f};
  ix->Scale = {{"gap", "pt", {{"8", 0.5}}, {}}};
  auto page = std::make_shared<app::Components>();
  page->Index = ix;
  return page;
}

// The map's whole card and the Components pane's are kept while every part
// of their headers is: they follow the filter's words, a capture that runs,
// a project being opened, a second map, the components read and what the
// person chooses in them as built ones do.
TEST_F(KeptChrome, TheMapAndComponentsCardsFollowWhatTheirHeadersShow) {
  each([](ShellHarness& h) {
    h.app().sidebarHidden = true;
    h.ws().cards().bareBodies = true;
  });
  frames();
  expectSame("first frames");
  const fw::Node* map = both_[0]->ui().tree().Find("pane-map");
  ASSERT_TRUE(map);
  EXPECT_TRUE(map->kept) << "the map's card is kept whole";
  auto read = [](std::string_view word) {
    return [word](ShellHarness& h) {
      auto p = h.ws().project();
      h.ws().mapPanes().components.componentsRead(*p, h.ws().mapPanes().comp.reads, p->Version,
                                                  readPage(word), base::Ok());
    };
  };
  const std::vector<step> steps = {
      {"the map is filtered", [](ShellHarness& h) { h.ws().mapPanes().sidebar.filterWords = "2 of 5 journeys"; }},
      {"the filter's words change", [](ShellHarness& h) { h.ws().mapPanes().sidebar.filterWords = "1 of 5 journeys"; }},
      {"the filter is cleared", [](ShellHarness& h) { h.ws().mapPanes().sidebar.filterWords.clear(); }},
      {"a capture runs", [](ShellHarness& h) { h.ws().project()->capturing().Capture.Running = true; }},
      {"the capture ends", [](ShellHarness& h) {
         auto p = h.ws().project();
         p->capturing().Capture.Running = false;
         p->capturing().Capture.Outcome = "failed";
       }},
      {"a project is being opened", [](ShellHarness& h) { h.app().ctl().Opening = "/work/other/shop"; }},
      {"the opening ends", [](ShellHarness& h) { h.app().ctl().Opening.clear(); }},
      {"a second map opens", [](ShellHarness& h) { h.ws().tiles.split("p1", false, {"", "map", "", false}); }},
      {"the Components pane opens", [](ShellHarness& h) { h.ws().mapPanes().components.openComponents(); }},
      {"the components are read", read("Save")},
      {"a find is chosen", [](ShellHarness& h) { h.ws().mapPanes().comp.find = 1; }},
      {"the review is asked for", [](ShellHarness& h) { h.ws().mapPanes().comp.finds = true; }},
      {"the review is put away", [](ShellHarness& h) { h.ws().mapPanes().comp.finds = false; }},
      {"the outliers of a measure show", [](ShellHarness& h) { h.ws().mapPanes().comp.off = "gap"; }},
      {"the Scale panel opens", [](ShellHarness& h) { h.ws().mapPanes().comp.scaleOpen = true; }},
      {"the Scale panel closes", [](ShellHarness& h) {
         h.ws().mapPanes().comp.scaleOpen = false;
         h.ws().mapPanes().comp.off.clear();
       }},
      {"the components are read again", read("Cancel")},
      {"the map zooms", [](ShellHarness& h) { h.ws().zoomPane("map", true); }},
      {"the zoom ends", [](ShellHarness& h) { h.ws().zoomPane("map", false); }},
  };
  walk(steps);
  each([](ShellHarness& h) { EXPECT_TRUE(h.ui().Find("components-finds")); });
  const fw::Node* components = both_[0]->ui().tree().Find("pane-components");
  ASSERT_TRUE(components);
  EXPECT_TRUE(components->kept) << "the Components pane's card is kept whole";
}


// Each element of a pane's header a person can act on (a button, a switch,
// a field), where it lies outside its card: "key [label] at=… in=…".
std::vector<std::string> toolsOutside(ShellHarness& h) {
  std::vector<std::string> out;
  const fw::Node* card = nullptr;
  const fw::Node* header = nullptr;
  int cardDepth = -1, headerDepth = -1, cutDepth = -1;
  h.ui().tree().ForEach([&](const fw::Node& n, int depth) {
    if (cardDepth >= 0 && depth <= cardDepth) card = nullptr, cardDepth = -1;
    if (headerDepth >= 0 && depth <= headerDepth) header = nullptr, headerDepth = -1;
    // What a row keeping whole children leaves out is neither drawn nor hit.
    if (cutDepth >= 0 && depth <= cutDepth) cutDepth = -1;
    if (cutDepth >= 0) return;
    if (n.parent && n.parent->style.clip_whole && !n.parent->bounds.Holds(n.bounds)) {
      cutDepth = depth;
      return;
    }
    if (n.parent && n.parent->key.text() == "tiles" && n.key.text().starts_with("pane-")) {
      card = &n;
      cardDepth = depth;
      return;
    }
    const std::string& k = n.key.text();
    if (card && !header && (k == "pane-header" || k.starts_with("canvas-header") || k == "inspector-header")) {
      header = &n;
      headerDepth = depth;
      return;
    }
    if (!card || !header) return;
    if (!(n.on_click || n.focusable || n.text_input || n.role == fw::Role::Button)) return;
    const fw::Rect& c = card->bounds;
    const fw::Rect& b = n.bounds;
    const bool inside = b.x >= c.x - 0.5f && b.y >= c.y - 0.5f && b.x + b.w <= c.x + c.w + 0.5f &&
                        b.y + b.h <= header->bounds.y + header->bounds.h + 0.5f;
    if (!inside) out.push_back(card->key.text() + " " + k + " [" + n.label + "] at=" + box(b) + " in=" + box(c));
  });
  return out;
}

// The map alone, focused, in a 1000 × 700 window.
void mapAloneAt1000(ShellHarness& h) {
  tiling t = defaultTiling();
  t.remove("inspector");
  t.Focus = "map";
  h.ws().tiles = std::move(t);
  h.ui().frame().size = {1000, 700};
}

// Map and Plan at 1000 px, the Plan split beside a second map, the window
// widened and narrowed, the sidebar hidden and shown, more panes opened: in
// every header, kept or built, what a person acts on stays inside its card.
TEST_F(KeptChrome, EveryToolOfAHeaderStaysInsideItsCard) {
  each(mapAloneAt1000);
  frames();
  const std::vector<step> steps = {
      {"the Plan pane opens", [](ShellHarness& h) { h.ws().planPanes().openPlan(); }},
      {"a map opens beside the Plan", [](ShellHarness& h) { h.ws().tiles.split("plan", false, {"", "map", "", false}); }},
      {"the map beside the Plan closes", [](ShellHarness& h) {
         for (const auto& id : panes(h.ws().tiles.Root.get()))
           if (id != "map" && id != "plan") h.ws().closePane(id);
       }},
      {"the window widens", [](ShellHarness& h) { h.ui().frame().size = {1440, 900}; }},
      {"the Plan pane splits", [](ShellHarness& h) { h.ws().splitPane("plan", false); }},
      {"the window narrows", [](ShellHarness& h) { h.ui().frame().size = {1000, 700}; }},
      {"the sidebar hides", [](ShellHarness& h) { h.app().sidebarHidden = true; }},
      {"the sidebar shows", [](ShellHarness& h) { h.app().sidebarHidden = false; }},
      {"the Tasks pane opens", [](ShellHarness& h) { h.ws().planPanes().openTasks(); }},
      {"the Capture log opens", [](ShellHarness& h) { h.ws().capture().openCaptureLog(); }},
  };
  for (const auto& s : steps) {
    each(s.act);
    frames(3);
    expectSame(s.name);
    each([&](ShellHarness& h) {
      auto out = toolsOutside(h);
      EXPECT_TRUE(out.empty()) << s.name << (h.ws().cards().keepChrome ? " (kept)" : " (built)") << ":\n"
                               << ::testing::PrintToString(out);
    });
  }
  // The Plan pane, narrowed beside four others, has no room for its switch
  // to the Inbox: its menu offers it, and choosing it there shows the Inbox.
  each([](ShellHarness& h) {
    const auto& cut = h.ws().toolsCut["plan"];
    ASSERT_NE(std::find(cut.begin(), cut.end(), "plan-track"), cut.end()) << ::testing::PrintToString(cut);
    auto more = inCard(h, "plan", "pane-more");
    ASSERT_TRUE(more);
    h.ui().ClickAt(*more);
    h.Frame();
    ASSERT_TRUE(h.ui().Find("Inbox"));
    ASSERT_TRUE(h.ui().Click("Inbox"));
    for (int i = 0; i < 5; ++i) h.Frame();
    EXPECT_TRUE(h.ws().planPanes().planned().state.Inbox());
  });
}

// Five panes at 1000 px: every tool of each header, the map's set-up page
// among them, stays inside its card. The Components pane, too narrow for
// its tools once a find is chosen, offers each one left out in its menu,
// and choosing Review there asks for the review as the button does.
TEST_F(KeptChrome, AComponentsPaneTooNarrowForItsToolsOffersThemInItsMenu) {
  each(mapAloneAt1000);
  frames();
  each([](ShellHarness& h) {
    h.ws().mapPanes().components.openComponents();
    h.ws().planPanes().openPlan();
    h.ws().planPanes().openTasks();
    h.ws().capture().openCaptureLog();
  });
  frames(3);
  each([](ShellHarness& h) {
    EXPECT_TRUE(toolsOutside(h).empty()) << ::testing::PrintToString(toolsOutside(h));
    // The page given below stands: no body reads the project's own, and a
    // read already asked for is forgotten.
    h.ws().cards().bareBodies = true;
    h.ws().mapPanes().components.forgetComponents();
    auto p = h.ws().project();
    h.ws().mapPanes().components.componentsRead(*p, h.ws().mapPanes().comp.reads, p->Version, readPage("Save"),
                                                base::Ok());
    h.ws().mapPanes().comp.find = 1;
  });
  frames(6);
  each([](ShellHarness& h) {
    EXPECT_TRUE(toolsOutside(h).empty()) << ::testing::PrintToString(toolsOutside(h));
    auto more = inCard(h, "components", "pane-more");
    ASSERT_TRUE(more);
    h.ui().ClickAt(*more);
    h.Frame();
    // The menu offers what the header, as just built, left out.
    const auto& cut = h.ws().toolsCut["components"];
    ASSERT_NE(std::find(cut.begin(), cut.end(), "components-finds"), cut.end()) << ::testing::PrintToString(cut);
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"components-find-clear", "Clear Filter"}, {"components-scale", "Scale"}, {"components-finds", "Review"}};
    for (const auto& [key, title] : rows) {
      const bool left_out = std::find(cut.begin(), cut.end(), key) != cut.end();
      EXPECT_EQ(bool(h.ui().Find(title)), left_out) << title << " " << ::testing::PrintToString(cut);
    }
    ASSERT_TRUE(h.ui().Click("Review"));
    for (int i = 0; i < 5; ++i) h.Frame();
    EXPECT_TRUE(h.ws().mapPanes().comp.finds);
  });
}

}  // namespace
}  // namespace tandrel::ui::shell
