// Placement by scale and offset (Node::place_scale, place_offset): a view
// laid out at base size under a scaled and offset box, its groups kept,
// against the same view built afresh every frame with every number scaled
// and offset by hand must agree in elements, places, pixels, hit tests and
// clicks, while the kept groups are built only when what they show or their
// size as laid out changed, not when the scale or the offset did. Elements
// placed by their style agree with the same elements laid out by Yoga.
#include <gtest/gtest.h>

#include <array>

#include "ui/fw/painter.h"
#include "ui/fw/testing/harness.h"
#include "ui/fw/testing/picture.h"
#include "ui/fw/ui.h"

namespace tandrel::ui::fw {
namespace {

using testing::Harness;
using testing::PaintedTree;
using testing::PathOf;

constexpr Size kScaledWindow{400, 300};

struct PlacedScene {
  bool scaled = false;  // place_scale on the boxes, or every number scaled by hand
  float scale = 1, inner = 2;
  uint64_t version = 1;
  float card_width = 48;  // base units
  // Placement by offset: the world's (window points) and the inner box's
  // (world units), or added to their places by hand.
  Point pan, inner_pan;
  int tick = 0;           // what the slot's part shows
  // Builds of the three groups, the card, the frame around the slot and the part.
  std::array<int, 3> groups{};
  int card = 0, frame = 0, part = 0;
  std::array<int, 3> clicks{};
  int part_clicks = 0, leaf_clicks = 0;
};

Style PlacedAt(float x, float y, float w, float h) {
  Style s;
  s.absolute = true;
  s.left = x, s.top = y, s.width = w, s.height = h;
  return s;
}

void SceneView(Ui& ui, PlacedScene& st) {
  // By hand, the numbers a plain build is given; scaled, the boxes do it.
  const float k = st.scaled ? 1 : st.scale;
  const float ki = st.scaled ? 1 : st.scale * st.inner;
  const bool keep = st.scaled;
  const Point pan = st.scaled ? Point{} : st.pan, inner_pan = st.scaled ? Point{} : st.inner_pan;
  Node& world = ui.Box("world", PlacedAt(12 + pan.x, 8 + pan.y, 0, 0), [&] {
    for (int i = 0; i < 3; ++i) {
      auto members = [&ui, &st, i, k] {
        ++st.groups[size_t(i)];
        Style item = PlacedAt((16 + 40 * i) * k, (8 + 12 * i) * k, 32 * k, 24 * k);
        item.background = Color::Rgb(0x3060a0 + 0x20 * uint32_t(i));
        Node& n = ui.Box(Key("item-" + std::to_string(i)), item, [&] {
          // Laid out by flex inside, not only placed absolutely.
          Style col;
          col.padding = Edges(4 * k);
          col.width = 32 * k;
          ui.Column(Key("col-" + std::to_string(i)), col, [&] {
            Style bar;
            bar.height = 4 * k;
            bar.background = Color::Rgb(0xf0c040);
            ui.Box(Key("bar-" + std::to_string(i)), bar);
            Style gap;
            gap.height = 4 * k;
            ui.Box(Key("gap-" + std::to_string(i)), gap).pass_through = true;
            Style dot;
            dot.height = 8 * k;
            dot.width = 8 * k;
            dot.background = Color::Rgb(0x20a040);
            ui.Box(Key("dot-" + std::to_string(i)), dot).pass_through = true;
          }).hit_children_only = true;
        });
        n.on_click = [clicks = &st.clicks, i] { ++(*clicks)[size_t(i)]; };
      };
      Node& g = keep ? ui.Kept(Key(i), st.version, PlacedAt(0, 0, 0, 0), members) : ui.Box(Key(i), PlacedAt(0, 0, 0, 0), members);
      g.hit_children_only = true;
    }
    // A kept box with a size of its own, its body laid out to fill it.
    auto card = [&] {
      ++st.card;
      Style body;
      body.grow = 1;
      body.margin = Edges(2 * k);
      body.background = Color::Rgb(0xa04060);
      ui.Box("card-body", body);
    };
    Style cs = PlacedAt(20 * k, 60 * k, st.card_width * k, 32 * k);
    cs.padding = Edges(2 * k);
    cs.background = Color::Rgb(0x606060);
    if (keep) ui.Kept("card", st.version, cs, card);
    else ui.Box("card", cs, card);
    // A kept frame around a part built every frame.
    auto part = [&] {
      ++st.part;
      Style p;
      p.width = (8 + 4 * (st.tick % 3)) * k;
      p.height = 8 * k;
      p.background = Color::Rgb(0x40c0c0);
      ui.Box("part", p).on_click = [clicks = &st.part_clicks] { ++*clicks; };
    };
    auto frame = [&] {
      ++st.frame;
      Style head;
      head.height = 6 * k;
      head.background = Color::Rgb(0x8090a0);
      ui.Box("head", head);
      Style slot;
      slot.grow = 1;
      slot.padding = Edges(4 * k);
      if (keep) ui.Slot("slot", slot);
      else ui.Box("slot", slot, part);
    };
    Style fs = PlacedAt(80 * k, 70 * k, 40 * k, 28 * k);
    fs.background = Color::Rgb(0xd0d0d0);
    if (keep) ui.KeptAround("frame", st.version, fs, frame, part);
    else ui.Box("frame", fs, frame);
    // A scale within the scale: the two multiply.
    Node& inner = ui.Box("inner", PlacedAt((140 + inner_pan.x) * k, (20 + inner_pan.y) * k, 40 * k, 40 * k), [&] {
      Style leaf = PlacedAt(4 * ki, 6 * ki, 8 * ki, 4 * ki);
      leaf.background = Color::Rgb(0xc03030);
      ui.Box("leaf", leaf).on_click = [clicks = &st.leaf_clicks] { ++*clicks; };
    });
    if (st.scaled) {
      inner.place_scale = st.inner;
      inner.place_offset = st.inner_pan;
    }
  });
  world.hit_children_only = true;
  if (st.scaled) {
    world.place_scale = st.scale;
    world.place_offset = st.pan;
  }
}

TEST(PlaceScale, AScaledViewAgreesWithOneScaledByHandAndItsKeptGroupsStandThroughTheScale) {
  PlacedScene sc, pl;
  sc.scaled = true;
  Harness scaled(sc, std::function<void(Ui&, PlacedScene&)>(SceneView), kScaledWindow);
  Harness plain(pl, std::function<void(Ui&, PlacedScene&)>(SceneView), kScaledWindow);

  struct Step {
    const char* name;
    std::function<void(PlacedScene&)> act;  // on both scenes, followed by one frame
    bool built;                       // the kept groups, card and frame built by that frame
  };
  auto scale = [](float s) { return [s](PlacedScene& st) { st.scale = s; }; };
  const Step steps[] = {
      {"nothing changed", [](PlacedScene&) {}, false},
      {"scale 2", scale(2), false},
      {"scale 0.5", scale(0.5f), false},
      {"scale 1.5", scale(1.5f), false},
      {"scale 0.375", scale(0.375f), false},
      {"scale 2.25", scale(2.25f), false},
      {"scale 2.25 again", [](PlacedScene&) {}, false},
      {"inner scale 0.75", [](PlacedScene& st) { st.inner = 0.75f; }, false},
      {"the part changes", [](PlacedScene& st) { ++st.tick; }, false},
      {"the part changes at another scale", [](PlacedScene& st) { ++st.tick, st.scale = 1.25f; }, false},
      {"new version", [](PlacedScene& st) { st.version = 2; }, true},
      {"kept again", [](PlacedScene&) {}, false},
      {"scale 0.625", scale(0.625f), false},
      {"scale 1", scale(1), false},
      {"scale 3", scale(3), false},
      {"pan", [](PlacedScene& st) { st.pan = {-37.5f, 21.25f}; }, false},
      {"pan and scale", [](PlacedScene& st) { st.pan = {90.125f, -14}, st.scale = 0.75f; }, false},
      {"pan at scale 1", [](PlacedScene& st) { st.pan = {3, 5.5f}, st.scale = 1; }, false},
      {"inner pan", [](PlacedScene& st) { st.inner_pan = {-6.5f, 9}, st.scale = 1.5f; }, false},
      {"pan back", [](PlacedScene& st) { st.pan = {}, st.inner_pan = {}; }, false},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    const PlacedScene before = sc;
    const Node* kept_item = scaled.tree().Find("item-1");
    for (auto [h, s] : {std::pair{&scaled, &sc}, std::pair{&plain, &pl}}) {
      step.act(*s);
      h->Step();
    }
    const int want = step.built ? 1 : 0;
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(sc.groups[i] - before.groups[i], want) << "group " << i;
    EXPECT_EQ(sc.card - before.card, want);
    EXPECT_EQ(sc.frame - before.frame, want);
    EXPECT_EQ(sc.part - before.part, 1);
    if (!step.built && kept_item) {
      EXPECT_EQ(scaled.tree().Find("item-1"), kept_item) << "the same element";
    }
    EXPECT_EQ(scaled.Json(), plain.Json());
    const auto diff = testing::Compare(PaintedTree(scaled.tree(), kScaledWindow), PaintedTree(plain.tree(), kScaledWindow), 0);
    EXPECT_EQ(diff.differing, 0u);
    // At the centre of each, what is hit (a dot lets the press through to its item).
    const std::pair<const char*, const char*> hits[] = {{"item-0", "item-0"}, {"dot-1", "item-1"},
                                                        {"bar-2", "bar-2"},   {"card-body", "card-body"},
                                                        {"head", "head"},     {"part", "part"},
                                                        {"leaf", "leaf"}};
    for (auto [key, want_hit] : hits) {
      const Node* n = plain.tree().Find(key);
      ASSERT_TRUE(n) << key;
      const Point p = n->bounds.Center();
      const Node* hit = scaled.tree().HitTest(p);
      ASSERT_TRUE(hit) << key;
      EXPECT_EQ(hit->key.text(), want_hit);
      EXPECT_EQ(PathOf(hit), PathOf(plain.tree().HitTest(p))) << key;
    }
  }

  // Clicks land on the placed bounds, at a fractional scale.
  for (auto [h, s] : {std::pair{&scaled, &sc}, std::pair{&plain, &pl}}) {
    s->scale = 1.75f;
    h->Step();
    for (const char* key : {"item-2", "dot-0", "part", "leaf"}) h->ClickAt(h->tree().Find(key)->bounds.Center());
  }
  EXPECT_EQ(sc.clicks, (std::array<int, 3>{1, 0, 1}));
  EXPECT_EQ(sc.part_clicks, 1);
  EXPECT_EQ(sc.leaf_clicks, 1);
  EXPECT_EQ(sc.clicks, pl.clicks);
  EXPECT_EQ(sc.part_clicks, pl.part_clicks);
  EXPECT_EQ(sc.leaf_clicks, pl.leaf_clicks);
}

TEST(PlaceScale, AKeptBoxUnderAScaleIsBuiltAgainWhenItsSizeAsLaidOutChanges) {
  PlacedScene sc, pl;
  sc.scaled = true;
  Harness scaled(sc, std::function<void(Ui&, PlacedScene&)>(SceneView), kScaledWindow);
  Harness plain(pl, std::function<void(Ui&, PlacedScene&)>(SceneView), kScaledWindow);
  struct Step {
    const char* name;
    std::function<void(PlacedScene&)> act;
    int card;  // builds of the card by that frame
  };
  const Step steps[] = {
      {"settled", [](PlacedScene&) {}, 0},
      // Laid out anew at once; built again once the size is seen, as a
      // kept box without a scale is.
      {"wider", [](PlacedScene& st) { st.card_width = 64; }, 0},
      {"after the widening", [](PlacedScene&) {}, 1},
      {"kept at the new size", [](PlacedScene&) {}, 0},
      {"scaled at the new size", [](PlacedScene& st) { st.scale = 1.5f; }, 0},
      {"narrower and scaled", [](PlacedScene& st) { st.card_width = 40, st.scale = 0.75f; }, 0},
      {"after the narrowing", [](PlacedScene&) {}, 1},
      {"scaled again", [](PlacedScene& st) { st.scale = 2.5f; }, 0},
      {"and again", [](PlacedScene& st) { st.scale = 1.125f; }, 0},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    const int card = sc.card;
    const std::array<int, 3> groups = sc.groups;
    for (auto [h, s] : {std::pair{&scaled, &sc}, std::pair{&plain, &pl}}) {
      step.act(*s);
      h->Step();
    }
    EXPECT_EQ(sc.card - card, step.card);
    EXPECT_EQ(sc.groups, groups) << "the other kept groups stand";
    EXPECT_EQ(scaled.Json(), plain.Json());
    const auto diff = testing::Compare(PaintedTree(scaled.tree(), kScaledWindow), PaintedTree(plain.tree(), kScaledWindow), 0);
    EXPECT_EQ(diff.differing, 0u);
  }
}

// Elements placed by their style (Node::placed) against the same views laid
// out by Yoga: over seeded frames of elements coming and going in kept and
// plain boxes, beside flex siblings, under scales and offsets, one element
// turning from placed to laid out and back and one placed with children,
// every element's place must agree. Boxes placed around them stay out of
// Yoga's tree only while all they hold is placed.
struct Placing {
  bool placed = false;
  uint32_t in = 0;  // bit i: member i is there
  uint64_t version = 0;
  float scale = 1;
  Point pan;
  bool turn = false;  // the turning element is placed this frame
};

void PlacingView(Ui& ui, Placing& st) {
  auto member = [&ui, &st](int i) {
    Style s = PlacedAt(float(7 * i), float(5 * (i % 3)), float(10 + i), float(6 + i % 4));
    ui.Box(Key("m-" + std::to_string(i)), s).placed = st.placed;
  };
  Node& world = ui.Box("world", PlacedAt(10, 6, 0, 0), [&] {
    // Kept boxes placed with their members (the last one holding a member
    // laid out by Yoga now and then, which takes it back into Yoga's tree).
    for (int g = 0; g < 3; ++g) {
      const bool laid = g == 2 && st.turn;
      ui.Kept(Key(g), (st.version * 3 + uint64_t(g)) * 2 + laid, PlacedAt(float(30 * g), 20, 0, 0), [&, g, laid] {
        for (int i = 8 * g; i < 8 * g + 8; ++i)
          if (st.in >> i & 1) member(i);
        if (laid) ui.Box("laid", PlacedAt(3, 3, 4, 4));
      }).placed = st.placed;
    }
    // A flex row with padding: its laid out children flow, placed ones
    // sit where their insets put them, the turning one either way.
    Style row = PlacedAt(4, 60, 200, 40);
    row.axis = Axis::Row;
    row.padding = Edges(3);
    row.Gap(2);
    Node& flex = ui.Box("row", row, [&] {
      for (int i = 24; i < 30; ++i) {
        if (!(st.in >> i & 1)) continue;
        if (i % 2) {
          Style flow;
          flow.width = float(6 + i % 5);
          flow.height = 8;
          ui.Box(Key("flow-" + std::to_string(i)), flow);
        } else {
          member(i);
        }
      }
      ui.Box("turn", PlacedAt(50, 2, 9, 9)).placed = st.placed && st.turn;
      ui.Box("holder", PlacedAt(70, 4, 20, 20), [&] {
        Style inner;
        inner.width = inner.height = 5;
        ui.Box("held", inner);
      }).placed = st.placed;
    });
    flex.placed = st.placed;
  });
  world.placed = st.placed;
  world.place_scale = st.scale;
  world.place_offset = st.pan;
}

TEST(PlaceScale, ElementsPlacedByTheirStyleStandWhereYogaPutsThem) {
  Placing ps, ys;
  ps.placed = true;
  Harness placed(ps, std::function<void(Ui&, Placing&)>(PlacingView), kScaledWindow);
  Harness laid(ys, std::function<void(Ui&, Placing&)>(PlacingView), kScaledWindow);
  uint64_t seed = 0x9e3779b97f4a7c15ULL;
  auto next = [&seed] {
    seed ^= seed << 13, seed ^= seed >> 7, seed ^= seed << 17;
    return seed;
  };
  for (int f = 0; f < 120; ++f) {
    SCOPED_TRACE(f);
    const uint64_t r = next();
    Placing step = ps;
    // Members come or go, the camera moves, or both: a kept box built
    // again where it stood must place its new members all the same.
    if (r % 4 != 0) {
      step.in ^= uint32_t(next()) & uint32_t(next()) & uint32_t(next());
      step.version++;
    }
    if (r % 5 == 0) step.scale = 0.25f + float(next() % 16) / 8;
    if (r % 3 == 0) step.pan = {float(next() % 41) - 20.5f, float(next() % 31) - 15.25f};
    step.turn = (r >> 8) % 2 == 0;
    for (Placing* s : {&ps, &ys}) {
      const bool was = s->placed;
      *s = step;
      s->placed = was;
    }
    placed.Step();
    laid.Step();
    ASSERT_EQ(placed.Json(), laid.Json());
  }
}

}  // namespace
}  // namespace tandrel::ui::fw
