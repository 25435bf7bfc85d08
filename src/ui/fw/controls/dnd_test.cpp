/*
 * Plays pointer events into a small window and checks what its drag sources and drop targets
 * report. BoardView registers the sources and targets again in each build and writes their answers
 * into a Board; the drop, click and file callbacks write there too, and the tests read it. Many
 * checks follow h.Pointer with no h.Step between, so they rely on that call having built the view
 * again. The last test builds a view of its own, because it feeds one build's hover answer into
 * the next.
 */
#include "ui/fw/controls/dnd.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "ui/fw/testing/harness.h"

namespace tandrel::ui::fw {
namespace {

using testing::Harness;

// A card and a note to drag, and targets that take one type or the other;
// "lane" holds the nested targets "cell" (cards) and "cell-note" (notes).
struct Board {
  std::set<std::string> ringed;                    // as the last build drew them
  std::map<std::string, std::vector<int>> drops;   // the dropped values, by target
  std::vector<std::string> files;
  bool card_dragged = false;
  int card_clicks = 0;
  // A payload made once and registered every frame.
  std::shared_ptr<const DragPayload> shared = std::make_shared<DragPayload>(DragPayload{"note", 11});
};

void BoardView(Ui& ui, Board& b) {
  // Without this, a ring from an earlier hover would stay in the set and the checks for an empty
  // one would fail.
  b.ringed.clear();
  auto target = [&](std::string key, std::string type, const Style& s, const Ui::Children& kids = {}) {
    Node& n = ui.Box(key, s, kids);
    // The callbacks outlive this call, so they hold type and key by value; b is held by reference
    // and must outlive the tree. Each payload here holds an int, which the any_cast needs: another
    // type would throw.
    const bool ring = DropTarget(
        ui, n, [type](const DragPayload& p) { return p.type == type; },
        [&b, key](const DragPayload& p) { b.drops[key].push_back(std::any_cast<int>(p.value)); });
    if (ring) {
      // The target draws its own highlight.
      b.ringed.insert(key);
      n.style.border_width = 2;
    }
  };
  Style page;
  page.axis = Axis::Row;
  page.Gap(20);
  page.padding = Edges(20);
  ui.Row("page", page, [&] {
    Style box;
    box.width = 80;
    box.height = 60;
    Node& card = ui.Box("card", box);
    card.OnClick([&b] { b.card_clicks++; });
    // Written in each build, so it tells whether the card was being dragged as of the last one.
    // The click handler sits on the same node, which lets a test tell a drag's release from a
    // click.
    b.card_dragged = DragSource(ui, card, {"card", 7});
    Node& note = ui.Box("note", box);
    DragSource(ui, note, {"note", 9});
    Node& kept = ui.Box("shared-note", box);
    DragSource(ui, kept, b.shared);
    target("cards", "card", box);
    target("notes", "note", box);
    Style lane;
    lane.width = 200;
    lane.height = 200;
    lane.padding = Edges(20);
    lane.Gap(20);
    // The children are built inside ui.Box, so both cells register as targets before the lane
    // does. The lane must still lose to "cell" for a card, and win over "cell-note", which takes
    // notes only.
    target("lane", "card", lane, [&] {
      target("cell", "card", box);
      target("cell-note", "note", box);
    });
    Node& files = ui.Box("files", box);
    FileDropTarget(files, [&b](const std::vector<std::string>& paths) { b.files = paths; });
  });
}

Point At(Harness& h, std::string_view key) { return h.Find(key)->bounds.Center(); }

TEST(DragAndDrop, TheTargetThatTakesTheTypeRingsAndTakesTheDropOnce) {
  struct Case {
    std::string_view name;
    std::string source, over;
    std::set<std::string> ringed;
    std::map<std::string, std::vector<int>> drops;
  };
  // The values tell the sources apart: 7 is the card, 9 the note and 11 the shared note, so a drop
  // also shows whose payload arrived.
  const Case cases[] = {
      {"a card over the card target", "card", "cards", {"cards"}, {{"cards", {7}}}},
      {"a card over the note target: nothing", "card", "notes", {}, {}},
      {"a note over the note target", "note", "notes", {"notes"}, {{"notes", {9}}}},
      {"a shared note over the note target", "shared-note", "notes", {"notes"}, {{"notes", {11}}}},
      {"a shared note over the card target: nothing", "shared-note", "cards", {}, {}},
      {"the inner target of two that take it", "card", "cell", {"cell"}, {{"cell", {7}}}},
      {"an inner target that does not: the outer one", "card", "cell-note", {"lane"}, {{"lane", {7}}}},
      {"over no target at all", "card", "page", {}, {}},
      {"released where it started", "card", "card", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Board b;
    Harness h(b, std::function<void(Ui&, Board&)>(BoardView), {600, 400});
    const Point from = At(h, c.source);
    // "page" stands for a spot free of targets: y 390 is well below the lane, which ends at 20 +
    // 200 = 220.
    Point to = c.over == "page" ? Point{590, 390} : At(h, c.over);
    h.Pointer({PointerEvent::Move, from});
    h.Pointer({PointerEvent::Down, from});
    h.Pointer({PointerEvent::Move, {from.x + 2, from.y}});
    EXPECT_TRUE(b.ringed.empty()) << "a press that has not moved far is no drag";
    // In the case released where it started, these moves stay within a point of the press, so no
    // drag begins and nothing rings.
    h.Pointer({PointerEvent::Move, {to.x + 1, to.y}});
    h.Pointer({PointerEvent::Move, to});
    EXPECT_EQ(b.ringed, c.ringed);
    h.Pointer({PointerEvent::Up, to});
    EXPECT_EQ(b.drops, c.drops);
    EXPECT_TRUE(b.ringed.empty());
    // Two frames without input: a drop delivered again would append to the vector, giving {7, 7}
    // in place of {7}.
    h.Step(2);
    EXPECT_EQ(b.drops, c.drops) << "the drop reaches its target once";
  }
}

TEST(DragAndDrop, TheSourceKnowsItIsDraggedUntilRelease) {
  Board b;
  Harness h(b, std::function<void(Ui&, Board&)>(BoardView), {600, 400});
  const Point from = At(h, "card");
  h.Pointer({PointerEvent::Move, from});
  h.Pointer({PointerEvent::Down, from});
  EXPECT_FALSE(b.card_dragged);
  h.Pointer({PointerEvent::Move, {from.x + 30, from.y + 30}});
  EXPECT_TRUE(b.card_dragged);
  // A release the window's elements never see (outside it) ends the drag all the same.
  h.Pointer({PointerEvent::Up, {-50, -50}});
  EXPECT_FALSE(b.card_dragged);
  EXPECT_TRUE(b.drops.empty());
  // "cards" takes the card's type, so it would ring here if the drag had outlived the release.
  h.Pointer({PointerEvent::Move, At(h, "cards")});
  EXPECT_TRUE(b.ringed.empty());
}

TEST(DragAndDrop, ASharedPayloadIsTheOneThePressFound) {
  Board b;
  Harness h(b, std::function<void(Ui&, Board&)>(BoardView), {600, 400});
  const Point from = At(h, "shared-note");
  h.Pointer({PointerEvent::Move, from});
  h.Pointer({PointerEvent::Down, from});
  // Its owner lets it go and registers another while the drag is under way.
  b.shared = std::make_shared<DragPayload>(DragPayload{"note", 12});
  const Point to = At(h, "notes");
  h.Pointer({PointerEvent::Move, {to.x + 1, to.y}});
  h.Pointer({PointerEvent::Move, to});
  h.Pointer({PointerEvent::Up, to});
  // 12 here would mean the payload was read from a later build's registration and not at the
  // press. The outer parentheses keep the commas in the braces from splitting the macro's
  // arguments.
  EXPECT_EQ(b.drops, (std::map<std::string, std::vector<int>>{{"notes", {11}}}));
}

TEST(DragAndDrop, AReleaseThatEndsADragIsNoClick) {
  struct Case {
    std::string_view name;
    // Offsets from the press point, not window positions.
    std::vector<Point> moves;  // from the press, before the release there
    int clicks;
  };
  const Case cases[] = {
      {"a click", {}, 1},
      {"a click that trembles", {{2, 1}, {0, 0}}, 1},
      {"a drag that comes back", {{40, 0}, {0, 0}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Board b;
    Harness h(b, std::function<void(Ui&, Board&)>(BoardView), {600, 400});
    const Point from = At(h, "card");
    h.Pointer({PointerEvent::Move, from});
    h.Pointer({PointerEvent::Down, from});
    for (Point d : c.moves) h.Pointer({PointerEvent::Move, {from.x + d.x, from.y + d.y}});
    // The release is at the press point in all cases, over the card, so only the path before it
    // can decide whether it clicks.
    h.Pointer({PointerEvent::Up, from});
    EXPECT_EQ(b.card_clicks, c.clicks);
  }
}

TEST(DragAndDrop, DroppedFilesReachTheElementUnderThePointer) {
  Board b;
  Harness h(b, std::function<void(Ui&, Board&)>(BoardView), {600, 400});
  // Files is given no position, so the pointer must be moved over the element first.
  h.Pointer({PointerEvent::Move, At(h, "files")});
  const Node* reached = h.tree().Files({"/tmp/a.png", "/tmp/b c.png"});
  ASSERT_TRUE(reached);
  EXPECT_EQ(reached->key.text(), "files");
  EXPECT_EQ(b.files, (std::vector<std::string>{"/tmp/a.png", "/tmp/b c.png"}));
  // Cleared so that the paths of the first drop cannot be taken for a second delivery.
  b.files.clear();
  h.Pointer({PointerEvent::Move, At(h, "cards")});
  EXPECT_FALSE(h.tree().Files({"/tmp/a.png"}));
  EXPECT_TRUE(b.files.empty());
}

// A view that marks the landing of a hovering drag before it builds the
// target that reports it (the mark reads what the last build found) loses
// the mark in the frame of the drop, with the pointer at rest after it.
TEST(DragAndDrop, TheFrameOfTheDropHoldsNoMarkOfTheHover) {
  for (bool dropped_on_target : {true, false}) {
    SCOPED_TRACE(dropped_on_target ? "dropped on the target" : "let go outside it");
    bool landing = false;
    int drops = 0;
    Harness h([&](Ui& ui) {
      Style box;
      box.width = 80;
      box.height = 60;
      // landing still holds the answer of the build before, since DropTarget sets it further down;
      // the mark therefore trails the hover by one build.
      if (landing) {
        Style mark = box;
        mark.absolute = true;
        mark.left = mark.top = 300;
        ui.Box("landing", mark).PassThrough();
      }
      Node& card = ui.Box("card", box);
      DragSource(ui, card, {"card", 7});
      // Takes no drops, so a release here is outside the target.
      ui.Box("gap", box);
      Node& area = ui.Box("area", box);
      landing = DropTarget(ui, area, [](const DragPayload&) { return true; }, [&](const DragPayload&) { ++drops; });
    });
    const Point from = h.Find("card")->bounds.Center(), to = h.Find("area")->bounds.Center();
    const Point gap = h.Find("gap")->bounds.Center();
    h.Pointer({PointerEvent::Down, from});
    // Four equal steps, the last (i = 4) exactly on the centre of "area".
    for (int i = 1; i <= 4; ++i)
      h.Pointer({PointerEvent::Move, {from.x + (to.x - from.x) * i / 4, from.y + (to.y - from.y) * i / 4}});
    // One more build, so that the mark is drawn from the hover the last move found.
    h.Step();
    // Without a mark before the release, the check for its absence below would prove nothing.
    ASSERT_TRUE(h.Find("landing"));
    h.Pointer({PointerEvent::Up, dropped_on_target ? to : gap});
    // Checked with no further step: the mark must be gone in the release's own frame, not one
    // later.
    EXPECT_FALSE(h.Find("landing"));
    EXPECT_EQ(drops, dropped_on_target ? 1 : 0);
  }
}

}  // namespace
}  // namespace tandrel::ui::fw
