// Kept elements: a view with its rows kept against the same view built afresh
// every frame must agree in elements, places, pixels and clicks, while the
// kept rows are built only when something they show may have changed.
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <random>
#include <set>
#include <string>

#include "ui/fw/painter.h"
#include "ui/fw/testing/harness.h"
#include "ui/fw/testing/picture.h"
#include "ui/fw/ui.h"

namespace tandrel::ui::fw {
namespace {

using testing::Harness;
using testing::PaintedTree;
using testing::PathOf;

constexpr Size kWindow{320, 200};

struct Shown {
  bool keep = false;
  std::string label = "Alpha";
  uint64_t version = 1;
  float width = 300, scroll = 0;
  std::array<int, 3> builds{}, clicks{};
};

void View(Ui& ui, Shown& st) {
  Style col;
  col.width = st.width;
  col.padding.top = st.scroll;
  ui.Column("rows", col, [&] {
    for (int i = 0; i < 3; ++i) {
      auto body = [&ui, &st, i] {
        ++st.builds[size_t(i)];
        Style r;
        r.axis = Axis::Row;
        r.padding = Edges(6, 8);
        r.border_width = 1;
        r.border_color = Color::Rgb(0x808080);
        Node& row = ui.Row("body", r, [&] {
          TextStyle ts;
          ts.color = ui.Dark() ? Color::Rgb(0xffffff) : Color::Rgb(0x202020);
          ui.Text("title", st.label + " " + std::to_string(i), ts);
          Style gap;
          gap.grow = 1;
          ui.Box("gap", gap);
          ui.Text("end", "…", ts);
        });
        if (ui.Events(row).hovered) row.style.background = Color::Rgb(0xc0d0ff);
        // What a kept handler holds must outlive the frame: the state does.
        row.on_click = [clicks = &st.clicks, i] { ++(*clicks)[size_t(i)]; };
      };
      if (st.keep)
        ui.Kept(Key(i), st.version, {}, body);
      else
        ui.Box(Key(i), {}, body);
    }
  });
}

Point RowCentre(Harness& h, int i) {
  const Node* rows = h.tree().Find("rows");
  return rows->children[size_t(i)]->bounds.Center();
}

// The keys from the root down to n ("" for none).
TEST(Kept, KeptRowsAgreeWithRowsBuiltAfreshAndAreBuiltOnlyWhenTheyMayHaveChanged) {
  Shown kept_state, plain_state;
  kept_state.keep = true;
  Harness kept(kept_state, std::function<void(Ui&, Shown&)>(View), kWindow);
  Harness plain(plain_state, std::function<void(Ui&, Shown&)>(View), kWindow);

  struct Step {
    const char* name;
    std::function<void(Harness&, Shown&)> act;  // followed by one frame
    std::array<int, 3> built;                   // rows of the kept view built by that frame
  };
  auto moveTo = [](Harness& h, Point p) { h.tree().Pointer({PointerEvent::Move, p}); };
  const Step steps[] = {
      {"nothing changed", [](Harness&, Shown&) {}, {0, 0, 0}},
      {"three more frames", [](Harness& h, Shown&) { h.Step(2); }, {0, 0, 0}},
      {"moved down", [](Harness&, Shown& s) { s.scroll = 37.5f; }, {0, 0, 0}},
      {"new version", [](Harness&, Shown& s) { s.label = "Beta", s.version = 2; }, {1, 1, 1}},
      {"kept again", [](Harness&, Shown&) {}, {0, 0, 0}},
      // Laid out anew at once; built again once the size is seen.
      {"narrower", [](Harness&, Shown& s) { s.width = 180; }, {0, 0, 0}},
      {"after the narrowing", [](Harness&, Shown&) {}, {1, 1, 1}},
      {"kept at the new size", [](Harness&, Shown&) {}, {0, 0, 0}},
      {"pointer over row 1", [&](Harness& h, Shown&) { moveTo(h, RowCentre(h, 1)); }, {0, 1, 0}},
      {"pointer stays", [](Harness&, Shown&) {}, {0, 1, 0}},
      {"pointer leaves", [&](Harness& h, Shown&) { moveTo(h, {310, 190}); }, {0, 1, 0}},
      {"row 1 kept again", [](Harness&, Shown&) {}, {0, 0, 0}},
      {"moved up", [](Harness&, Shown& s) { s.scroll = 4; }, {0, 0, 0}},
      {"row 2 clicked",
       [&](Harness& h, Shown&) {
         const Point p = RowCentre(h, 2);
         moveTo(h, p);
         h.tree().Pointer({PointerEvent::Down, p});
         h.tree().Pointer({PointerEvent::Up, p});
       },
       {0, 0, 1}},
      {"pointer leaves row 2", [&](Harness& h, Shown&) { moveTo(h, {310, 190}); }, {0, 0, 1}},
      {"dark", [](Harness& h, Shown&) { h.frame().dark = true; }, {1, 1, 1}},
      {"kept in the dark", [](Harness&, Shown&) {}, {0, 0, 0}},
      // The same identities built as plain boxes with other words for a
      // frame: what was kept before no longer matches their elements.
      {"built plainly for a frame", [](Harness&, Shown& s) { s.keep = false, s.label = "Gamma"; }, {1, 1, 1}},
      {"kept again under the old version",
       [&](Harness&, Shown& s) { s.keep = &s == &kept_state, s.label = "Beta"; }, {1, 1, 1}},
      {"kept after that", [](Harness&, Shown&) {}, {0, 0, 0}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    const std::array<int, 3> before = kept_state.builds;
    for (auto [h, s] : {std::pair{&kept, &kept_state}, std::pair{&plain, &plain_state}}) {
      step.act(*h, *s);
      h->Step();
    }
    std::array<int, 3> built;
    for (size_t i = 0; i < 3; ++i) built[i] = kept_state.builds[i] - before[i] > 0;
    EXPECT_EQ(built, step.built);
    EXPECT_EQ(kept.Json(), plain.Json());
    EXPECT_EQ(kept_state.clicks, plain_state.clicks);
    const auto diff = testing::Compare(PaintedTree(kept.tree(), kWindow), PaintedTree(plain.tree(), kWindow), 0);
    EXPECT_EQ(diff.differing, 0u);
    for (int i = 0; i < 3; ++i) {
      const Point p = RowCentre(kept, i);
      EXPECT_EQ(PathOf(kept.tree().HitTest(p)), PathOf(plain.tree().HitTest(p))) << "row " << i;
    }
  }
  EXPECT_EQ(kept_state.clicks, (std::array<int, 3>{0, 0, 1}));
}

// Cards whose frame (a header and an edge) is kept around a body built
// every frame, against the same cards built afresh.
struct Framed {
  bool keep = false;
  std::string title = "Card";
  uint64_t version = 1;
  int tick = 0;               // what the bodies show: it changes every frame
  bool animate = false;       // the bodies ask for animation
  float width = 300;
  std::array<int, 2> frames{}, bodies{}, clicks{};
};

void FramedView(Ui& ui, Framed& st) {
  Style col;
  col.width = st.width;
  ui.Column("cards", col, [&] {
    for (int i = 0; i < 2; ++i) {
      auto body = [&ui, &st, i] {
        ++st.bodies[size_t(i)];
        TextStyle ts;
        ts.color = Color::Rgb(0x303030);
        ui.Text("tick", "Tick " + std::to_string(st.tick + i), ts);
        Style b;
        b.padding = Edges(4);
        b.background = Color::Rgb(0xe0e0e0);
        ui.Box("press", b, [&] { ui.Text("press-label", "Press", ts); }).on_click = [clicks = &st.clicks, i] {
          ++(*clicks)[size_t(i)];
        };
        if (st.animate) ui.KeepAnimating();
      };
      Style bs;
      bs.grow = 1;
      bs.padding = Edges(6);
      auto frame = [&ui, &st, i, &body, bs] {
        ++st.frames[size_t(i)];
        Style head;
        head.axis = Axis::Row;
        head.padding = Edges(4, 8);
        head.background = Color::Rgb(0x8090a0);
        ui.Row("head", head, [&] { ui.Text("title", st.title + " " + std::to_string(i), {}); });
        if (st.keep) ui.Slot("body", bs);
        else ui.Box("body", bs, body);
        Style edge;
        edge.absolute = true;
        edge.left = edge.top = edge.right = edge.bottom = 0;
        edge.border_width = 1;
        edge.border_color = Color::Rgb(0x404040);
        ui.Box("edge", edge).pass_through = true;
      };
      Style card;
      card.height = 80;
      if (st.keep) ui.KeptAround(Key(i), st.version, card, frame, body);
      else ui.Box(Key(i), card, frame);
    }
  });
}

TEST(Kept, AKeptFrameAroundABodyBuiltEveryFrameAgreesWithOneBuiltAfresh) {
  Framed kept_state, plain_state;
  kept_state.keep = true;
  Harness kept(kept_state, std::function<void(Ui&, Framed&)>(FramedView), kWindow);
  Harness plain(plain_state, std::function<void(Ui&, Framed&)>(FramedView), kWindow);
  auto pressAt = [](Harness& h, int i) {
    return h.tree().Find("cards")->children[size_t(i)]->children[1]->children[1]->bounds.Center();
  };
  struct Step {
    const char* name;
    std::function<void(Harness&, Framed&)> act;  // followed by one frame
    std::array<int, 2> framed;                   // frames of the kept view built by that frame
  };
  const Step steps[] = {
      {"nothing changed", [](Harness&, Framed&) {}, {0, 0}},
      {"the bodies change", [](Harness&, Framed& s) { ++s.tick; }, {0, 0}},
      {"the bodies animate", [](Harness&, Framed& s) { s.animate = true, ++s.tick; }, {0, 0}},
      {"still animating", [](Harness&, Framed& s) { ++s.tick; }, {0, 0}},
      {"the animation ends", [](Harness&, Framed& s) { s.animate = false; }, {0, 0}},
      {"new version", [](Harness&, Framed& s) { s.title = "Other", s.version = 2, ++s.tick; }, {1, 1}},
      {"kept again", [](Harness&, Framed& s) { ++s.tick; }, {0, 0}},
      {"narrower", [](Harness&, Framed& s) { s.width = 200; }, {0, 0}},
      {"after the narrowing", [](Harness&, Framed&) {}, {1, 1}},
      {"body 1 pressed",
       [&](Harness& h, Framed&) {
         const Point p = pressAt(h, 1);
         h.tree().Pointer({PointerEvent::Move, p});
         h.tree().Pointer({PointerEvent::Down, p});
         h.tree().Pointer({PointerEvent::Up, p});
       },
       {0, 1}},
      {"pointer leaves", [](Harness& h, Framed&) { h.tree().Pointer({PointerEvent::Move, {310, 190}}); }, {0, 1}},
      {"frame 1 kept again", [](Harness&, Framed& s) { ++s.tick; }, {0, 0}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    const std::array<int, 2> frames = kept_state.frames, bodies = kept_state.bodies;
    for (auto [h, s] : {std::pair{&kept, &kept_state}, std::pair{&plain, &plain_state}}) {
      step.act(*h, *s);
      h->Step();
    }
    std::array<int, 2> framed;
    for (size_t i = 0; i < 2; ++i) {
      framed[i] = kept_state.frames[i] - frames[i] > 0;
      EXPECT_EQ(kept_state.bodies[i] - bodies[i], 1) << "body " << i;
    }
    EXPECT_EQ(framed, step.framed);
    EXPECT_EQ(kept.Json(), plain.Json());
    EXPECT_EQ(kept_state.clicks, plain_state.clicks);
    const auto diff = testing::Compare(PaintedTree(kept.tree(), kWindow), PaintedTree(plain.tree(), kWindow), 0);
    EXPECT_EQ(diff.differing, 0u);
    for (int i = 0; i < 2; ++i) {
      const Point p = pressAt(kept, i);
      EXPECT_EQ(PathOf(kept.tree().HitTest(p)), PathOf(plain.tree().HitTest(p))) << "card " << i;
      EXPECT_EQ(kept.tree().HitTest(p), kept.tree().FindId(kept.tree().HitTest(p)->id)) << "card " << i;
    }
  }
  EXPECT_EQ(kept_state.clicks, (std::array<int, 2>{0, 1}));
}

// A kept element's build that asks something of the frame.
// A look chosen in the window (a theme pushed around the kept element, as
// the person's appearance is) builds it again; the same theme keeps it.
TEST(Kept, ADifferentThemeAroundItBuildsItAgain) {
  struct Look {
    Color ink;
  };
  const Look light{Color::Rgb(0x17181b)}, dark{Color::Rgb(0xf2f3f5)};
  const Look* chosen = &light;
  int builds = 0;
  Harness h([&](Ui& ui) {
    ui.PushTheme(chosen);
    ui.Kept("kept", 7, {}, [&] {
      ++builds;
      TextStyle ts;
      ts.color = ui.Theme<Look>()->ink;
      ui.Text("inside", "Inside", ts);
    });
    ui.PopTheme();
  });
  h.Step(3);
  const int first = builds;
  h.Step(2);
  EXPECT_EQ(builds, first);  // kept while the look stays
  chosen = &dark;
  h.Step();
  EXPECT_EQ(builds, first + 1);
  EXPECT_EQ(h.tree().Find("inside")->text_style.color, dark.ink);
  h.Step(2);
  EXPECT_EQ(builds, first + 1);
}

// A kept element that decides from its own width, inside another kept one,
// beside a box that changes width: once laid out anew it decides again.
TEST(Kept, WhatIsBuiltForAWidthIsBuiltAgainWhenThatWidthMoves) {
  float side = 100;
  uint64_t version = 1;
  Harness h([&](Ui& ui) {
    Style row;
    row.axis = Axis::Row;
    row.width = 300;
    ui.Kept("outer", version, row, [&] {
      Style grow;
      grow.grow = 1;
      Node& room = ui.Kept("room", 1, grow, [&] {
        auto b = ui.Bounds(ui.Parent());
        if (!b) ui.RebuildAfter(0);  // the first layout is yet to come
        ui.Text("said", b ? std::to_string(int(b->w)) : "?", {});
      });
      if (auto b = ui.Bounds(room)) ui.RebuildUnlessWide(room, b->w);
      Style s;
      s.width = side;
      s.shrink = 0;
      ui.Box("side", s);
    });
  });
  h.Step(3);
  EXPECT_EQ(h.tree().Find("said")->text, "200");
  side = 150;
  version = 2;
  h.Step(3);
  EXPECT_EQ(h.tree().Find("said")->text, "150");
}

TEST(Kept, ABuildThatAsksOfTheFrameIsKeptOnlyAsLongAsThatHolds) {
  struct Case {
    const char* name;
    std::function<void(Ui&, int* keys)> ask;
    std::array<int, 4> built;  // in the four frames 16 ms apart after the first
  };
  const Case cases[] = {
      {"nothing", [](Ui&, int*) {}, {0, 0, 0, 0}},
      {"animation", [](Ui& ui, int*) { ui.KeepAnimating(); }, {1, 1, 1, 1}},
      {"a rebuild after 40 ms", [](Ui& ui, int*) { ui.RebuildAfter(40); }, {0, 0, 1, 0}},
      {"an overlay",
       [](Ui& ui, int*) {
         ui.Overlay([&] { ui.Text("floating", "Floating", {}); });
       },
       {1, 1, 1, 1}},
      {"a key filter",
       [](Ui& ui, int* keys) {
         ui.FilterKeys([keys](const KeyEvent&) {
           ++*keys;
           return true;
         });
       },
       {1, 1, 1, 1}},
      {"every frame", [](Ui& ui, int*) { ui.BuildEveryFrame(); }, {1, 1, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int builds = 0, keys = 0;
    Harness h([&](Ui& ui) {
      ui.Kept("kept", 7, {}, [&] {
        ++builds;
        ui.Text("inside", "Inside", {});
        c.ask(ui, &keys);
      });
    });
    for (int f = 0; f < 4; ++f) {
      const int before = builds, keys_before = keys;
      h.Step();
      EXPECT_EQ(builds - before, c.built[size_t(f)]) << "frame " << f;
      EXPECT_TRUE(h.Find("inside"));
      if (std::string(c.name) == "an overlay") {
        EXPECT_TRUE(h.Find("floating"));
      }
      if (std::string(c.name) == "a key filter") {
        (void)h.tree().Key({true, "a"});
        EXPECT_EQ(keys, keys_before + 1);
      }
    }
    // A kept build still asks the frame loop to come back when it is due.
    if (std::string(c.name) == "a rebuild after 40 ms") {
      EXPECT_TRUE(h.tree().RebuildAfterMs());
    }
  }
}

// What a kept element keeps stands for the tree as if built afresh: its
// elements are found by identity, and their storage lives and goes as the
// same elements' built every frame do, while other elements come and go.
struct Stored {
  bool keep = false;
  bool shown = true, other = false;
  uint64_t version = 1;
  int next = 0;       // storage made so far
  int seen = -1;      // what the inner element's storage held at its last build
};

void StoredView(Ui& ui, Stored& st) {
  ui.Column("all", {}, [&] {
    if (st.shown) {
      auto body = [&ui, &st] {
        ui.Row("row", {}, [&] {
          Node& inner = ui.Text("inner", "Inner", {});
          st.seen = ui.Value<int>(inner, "serial", st.next);
          if (st.seen == st.next) ++st.next;
          ui.Box("leaf", {}).Focusable();
        });
      };
      if (st.keep) ui.Kept("kept", st.version, {}, body);
      else ui.Box("kept", {}, body);
    }
    // Comes and goes, so the frames drop stale state around the kept element.
    if (st.other) ui.Text("other", "Other", {});
  });
}

TEST(Kept, KeptElementsAreFoundByIdentityAndKeepTheirStorageAsBuiltOnes) {
  Stored kept_state, plain_state;
  kept_state.keep = true;
  Harness kept(kept_state, std::function<void(Ui&, Stored&)>(StoredView), kWindow);
  Harness plain(plain_state, std::function<void(Ui&, Stored&)>(StoredView), kWindow);
  struct Step {
    const char* name;
    std::function<void(Stored&)> act;  // then one frame
  };
  const Step steps[] = {
      {"first", [](Stored&) {}},
      {"kept", [](Stored&) {}},
      {"another element shows", [](Stored& s) { s.other = true; }},
      {"it goes", [](Stored& s) { s.other = false; }},
      {"kept while it is dropped", [](Stored&) {}},
      {"kept after that", [](Stored&) {}},
      {"built again", [](Stored& s) { s.version = 2; }},
      {"kept", [](Stored&) {}},
      {"not built for a frame", [](Stored& s) { s.shown = false; }},
      {"back: its storage stands", [](Stored& s) { s.shown = true; }},
      {"kept", [](Stored&) {}},
      {"another element and kept", [](Stored& s) { s.other = true; }},
      {"gone for two frames", [](Stored& s) { s.shown = false; }},
      {"still gone", [](Stored& s) { s.other = false; }},
      {"back: its storage is new", [](Stored& s) { s.shown = true; }},
      {"kept", [](Stored&) {}},
      {"built again once more", [](Stored& s) { s.version = 3; }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    for (auto [h, s] : {std::pair{&kept, &kept_state}, std::pair{&plain, &plain_state}}) {
      step.act(*s);
      h->Step();
    }
    EXPECT_EQ(kept.Json(), plain.Json());
    // The kept element's last build saw the storage a plain build sees now.
    EXPECT_EQ(kept_state.seen, plain_state.seen);
    EXPECT_EQ(kept_state.next, plain_state.next);
    for (const char* key : {"kept", "row", "inner", "leaf"}) {
      const Node* p = plain.tree().Find(key);
      const Node* k = kept.tree().Find(key);
      ASSERT_EQ(p != nullptr, k != nullptr) << key;
      if (!p) continue;
      EXPECT_EQ(k->id, p->id) << key;
      EXPECT_EQ(kept.tree().FindId(p->id), k) << key;
      EXPECT_EQ(PathOf(kept.tree().HitTest(k->bounds.Center())), PathOf(plain.tree().HitTest(p->bounds.Center())))
          << key;
    }
  }
  // Focus given to a kept element stays on it through its frames.
  const Node* leaf = kept.tree().Find("leaf");
  ASSERT_TRUE(leaf);
  const uint64_t id = leaf->id;
  kept.tree().Focus({id});
  kept.Step(3);
  ASSERT_TRUE(kept.tree().FocusedNode());
  EXPECT_EQ(kept.tree().FocusedNode()->id, id);
  EXPECT_EQ(kept.tree().FocusedNode(), kept.tree().Find("leaf"));
}

// A kept list built again as its elements come and go at either end or in
// the middle (as the map's groups do at a pan): each element keeps the
// storage of its last build while it was built or kept within the frame
// before, and starts afresh after two frames away, as the same list built
// plainly, over seeded steps with frames that build every state and frames
// that leave some.
struct Churn {
  bool keep = false, shown = true, plain = false;
  uint64_t version = 1;
  std::vector<int> keys;
  std::vector<int> others;                // plain elements beside the list
  std::map<int, int> seen, seen_others;   // their storage at this frame's build
};

void ChurnView(Ui& ui, Churn& st) {
  st.seen.clear();
  st.seen_others.clear();
  ui.Column("all", {}, [&] {
    if (st.shown) {
      auto body = [&ui, &st] {
        for (int k : st.keys)
          ui.Box(Key(k), {}, [&ui, &st, k] {
            Node& inner = ui.Box("inner", {});
            int& v = ui.Value<int>(inner, "builds", 0);
            st.seen[k] = ++v;
          });
      };
      if (st.keep && !st.plain) ui.Kept("list", st.version, {}, body);
      else ui.Box("list", {}, body);
    }
    for (int k : st.others) {
      Node& n = ui.Box(Key(1000 + k), {});
      int& v = ui.Value<int>(n, "builds", 0);
      st.seen_others[k] = ++v;
    }
  });
}

TEST(Kept, ElementsOfAListBuiltAgainKeepTheirStorageAsTheSameListBuiltPlainly) {
  for (uint32_t seed : {1u, 2u, 3u, 4u}) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    std::vector<int> keys = {0, 1, 2, 3, 4, 5};
    Churn kept_state, plain_state;
    kept_state.keep = true;
    kept_state.keys = plain_state.keys = keys;
    Harness kept(kept_state, std::function<void(Ui&, Churn&)>(ChurnView), kWindow);
    Harness plain(plain_state, std::function<void(Ui&, Churn&)>(ChurnView), kWindow);
    // The plain rule: storage lives while its element is built or kept, and
    // goes once it was neither for two frames.
    std::map<int, int> present_at, kept_builds, plain_builds;
    std::map<int, int> other_at, other_builds;
    // The harnesses built their first frame.
    for (int k : keys) present_at[k] = 0, kept_builds[k] = plain_builds[k] = 1;
    auto expect = [](const std::map<int, int>& at, std::map<int, int>& count, int k, int frame) {
      const auto p = at.find(k);
      const int n = p != at.end() && frame - p->second <= 2 ? count[k] + 1 : 1;
      count[k] = n;
      return n;
    };
    std::vector<int> away;
    int next_key = 6;
    for (int frame = 1; frame <= 160; ++frame) {
      SCOPED_TRACE(frame);
      Churn change;
      change.shown = rng() % 9 != 0;
      change.plain = rng() % 13 == 0;
      const int what = static_cast<int>(rng() % 8);
      auto leave = [&](size_t i) {
        away.push_back(keys[i]);
        keys.erase(keys.begin() + static_cast<long>(i));
      };
      if (what == 0 && !keys.empty()) leave(0);
      if (what == 1 && !keys.empty()) leave(keys.size() - 1);
      if (what == 2) keys.insert(keys.begin(), next_key++);
      if (what == 3) keys.push_back(next_key++);
      if (what == 4 && keys.size() > 2) leave(1 + rng() % (keys.size() - 2));
      if (what == 5 && keys.size() > 1) keys.insert(keys.begin() + 1 + rng() % (keys.size() - 1), next_key++);
      if (what == 6 && !away.empty()) {
        // Back after a frame or more away.
        keys.push_back(away.back());
        away.pop_back();
      }
      const bool changed = what <= 6;
      std::vector<int> others;
      for (int k = 0; k < 4; ++k)
        if (rng() % 3 != 0) others.push_back(k);
      for (auto [h, s] : {std::pair{&kept, &kept_state}, std::pair{&plain, &plain_state}}) {
        s->shown = change.shown;
        s->plain = change.plain;
        s->keys = keys;
        s->others = others;
        if (changed) ++s->version;
        h->Step();
      }
      EXPECT_EQ(kept.Json(), plain.Json());
      for (int k : others) EXPECT_EQ(plain_state.seen_others[k], expect(other_at, other_builds, k, frame)) << k;
      for (int k : others) other_at[k] = frame;
      EXPECT_EQ(kept_state.seen_others, plain_state.seen_others);
      if (!change.shown) continue;
      std::set<int> once(keys.begin(), keys.end());
      for (int k : once) {
        EXPECT_EQ(plain_state.seen[k], expect(present_at, plain_builds, k, frame)) << k;
        // Kept, its elements are not built: their storage stands as it was.
        if (kept_state.seen.contains(k)) EXPECT_EQ(kept_state.seen[k], expect(present_at, kept_builds, k, frame)) << k;
        else EXPECT_EQ(frame - present_at[k], 1) << k;
        present_at[k] = frame;
      }
    }
  }
}

}  // namespace
}  // namespace tandrel::ui::fw
