// The frame action bar: its buttons by width and zoom, its place near the
// view's edges, and what its buttons do.
#include <gtest/gtest.h>

#include "ui/canvas/canvas.h"
#include "ui/canvas/internal/state.h"
#include "ui/canvas/testing/laid.h"
#include "ui/fw/testing/harness.h"

namespace tandrel::ui::canvas {
namespace {

using testing::F;

// Three actions that each write their place counted from one, so 0 in done means that none has
// run. Without done, their Do stays empty.
std::vector<FrameAction> Three(int* done = nullptr) {
  std::vector<FrameAction> a(3);
  const char* keys[] = {"act-open", "act-copy", "act-hide"};
  const char* labels[] = {"Open", "Copy", "Hide"};
  for (int i = 0; i < 3; i++) {
    a[i].Key = keys[i];
    a[i].Symbol = "doc";
    a[i].Name = labels[i];
    a[i].Label = labels[i];
    a[i].Help = "Does it";
    if (done) a[i].Do = [done, i] { *done = i + 1; };
  }
  return a;
}

// Lays out a scene with the bar on frame "a". The second frame lies far to the right and is there
// to make a selection of two possible.
struct Barred : testing::Laid {
  // One frame of the given width, selected, with the bar set before each build.
  void lay(double width, double zoom, double camY = 200, int selectedFrames = 1,
           std::vector<FrameAction> actions = Three()) {
    CanvasScene scene;
    scene.Frames = {F("a", 0, 100, width, 300), F("b", 2000, 100, 100, 300)};
    scene.Frames[0].Title = "Home";
    c.SetScene(scene);
    // The scene is stepped before the camera is set, so that the view has its size by then.
    h.Step(2);
    // The camera is centred on the frame's width, which keeps the bar's right end clear of the
    // view's side in these cases.
    c.SetCamera(width / 2, camY, zoom);
    c.Select(selectedFrames == 2 ? std::vector<std::string>{"a", "b"}
                                 : selectedFrames == 1 ? std::vector<std::string>{"a"} : std::vector<std::string>{});
    // SetFrameBar stores the actions without asking for a redraw; the steps after it build the
    // bar.
    c.SetFrameBar("a", std::move(actions));
    h.Step(2);
  }
};

// Checks the three forms of the bar and the two selections that hide it. With three actions the
// fold into More comes below 166 points of frame width, so 150 and 170 lie on either side of it.
TEST(FrameBar, ButtonsByWidthAndZoom) {
  struct Case {
    std::string name;
    double width, zoom;
    int selected;
    bool placed, more, words;
  };
  // Dividing 400 by 0.75 keeps the frame 400 wide on screen, so in that case zoom alone takes the
  // words away.
  for (const Case& c : std::vector<Case>{{"150 points: More", 150, 1, 1, true, true, false},
                                         {"170 points: icons", 170, 1, 1, true, false, false},
                                         {"wide: words", 400, 1, 1, true, false, true},
                                         {"wide at 0.75: icons", 400 / 0.75, 0.75, 1, true, false, false},
                                         {"two selected", 400, 1, 2, false, false, false},
                                         {"none selected", 400, 1, 0, false, false, false}}) {
    SCOPED_TRACE(c.name);
    Barred l;
    l.lay(c.width, c.zoom, 200, c.selected);
    const State& s = l.s();
    EXPECT_EQ(s.bar.index >= 0, c.placed);
    if (!c.placed) {
      // With no bar placed there is no row to look up, so the remaining checks are skipped.
      EXPECT_FALSE(l.h.Find("tandrel-frame-actions"));
      continue;
    }
    EXPECT_EQ(s.bar.more, c.more);
    EXPECT_EQ(s.bar.words, c.words);
    EXPECT_EQ(l.h.Find("frame-more").has_value(), c.more);
    EXPECT_EQ(l.h.Find("act-copy").has_value(), !c.more);
    if (c.more) {
      // One button of 28 and the padding of 4.
      EXPECT_EQ(s.bar.w, 32);
    }
    if (!c.more && !c.words) {
      // Three icon buttons of 28 and the padding of 4 make 88.
      EXPECT_EQ(s.bar.w, 88);
      EXPECT_EQ(l.h.Find("act-copy")->tooltip, "Copy\nDoes it");
    }
    if (c.words) {
      // The name already stands on the button, so the tooltip is the help alone.
      EXPECT_EQ(l.h.Find("act-copy")->tooltip, "Does it");
    }
    // The bar is right-aligned with the frame, 8 points above it.
    const auto bar = l.h.Find("tandrel-frame-actions");
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->label, "Screen actions");
    EXPECT_NEAR(s.bar.x + s.bar.w, s.sx(c.width), 0.01);
    EXPECT_NEAR(s.bar.top, s.sy(100) - 36, 0.01);
    EXPECT_TRUE(s.bar.onLine);
  }
}

// Covers the tooltip of a button without its word. At 400 points the bar shows words, and clearing
// one Label leaves that button as a bare icon among them.
TEST(FrameBar, TooltipsNameTheActionOnce) {
  struct Case {
    std::string name, help, tooltip;
  };
  for (const Case& c : std::vector<Case>{{"a help of its own", "Does it", "Copy\nDoes it"},
                                         {"a help that names it", "Copy (3 ways)", "Copy (3 ways)"},
                                         {"no help", "", "Copy"}}) {
    SCOPED_TRACE(c.name);
    std::vector<FrameAction> actions = Three();
    actions[1].Label.clear();
    actions[1].Help = c.help;
    Barred l;
    l.lay(400, 1, 200, 1, std::move(actions));
    ASSERT_TRUE(l.h.Find("act-copy"));
    EXPECT_EQ(l.h.Find("act-copy")->tooltip, c.tooltip);
  }
}

// With the camera at 380 the frame's top is at 20 on screen, so the natural place would be 20 − 36
// = −16. The bar is held at 6 instead and no longer counts as being on the title's line.
TEST(FrameBar, NearTheViewsEdges) {
  struct Case {
    std::string name;
    double camY;
    float top;
    bool onLine;
  };
  // The frame's top at 300 − (camY − 100) on screen.
  for (const Case& c : std::vector<Case>{{"natural", 200, 164, true}, {"near the top", 380, 6, false}}) {
    SCOPED_TRACE(c.name);
    Barred l;
    l.lay(400, 1, c.camY);
    EXPECT_GE(l.s().bar.index, 0);
    EXPECT_NEAR(l.s().bar.top, c.top, 0.01);
    EXPECT_EQ(l.s().bar.onLine, c.onLine);
  }
}

// The long title must be cut before the bar, or at the frame's own width of 300 when two selected
// frames leave no bar.
TEST(FrameBar, TheFramesLineEndsBeforeIt) {
  struct Case {
    std::string name;
    int selected;
    bool bar;
  };
  for (const Case& c : std::vector<Case>{{"one selected: the bar", 1, true}, {"two selected: no bar", 2, false}}) {
    SCOPED_TRACE(c.name);
    Barred l;
    CanvasScene scene;
    scene.Frames = {F("a", 0, 100, 300, 300), F("b", 2000, 100, 100, 300)};
    scene.Frames[0].Title = "A screen title long enough to run past any bar on this frame";
    l.c.SetScene(scene);
    l.h.Step(2);
    l.c.SetCamera(150, 200, 1);
    l.c.Select(c.selected == 2 ? std::vector<std::string>{"a", "b"} : std::vector<std::string>{"a"});
    l.c.SetFrameBar("a", Three());
    l.h.Step(2);
    fw::LabelCache labels;
    fw::Painter p(&labels);
    // The tree is painted before titleCut is read below.
    fw::PaintTree(l.h.tree(), p);
    State& s = l.s();
    EXPECT_EQ(s.bar.index >= 0, c.bar);
    const double sx = s.sx(0);
    const double room = c.bar ? s.bar.x - 6 - sx : 300;
    const float cut = s.textWidth(s.frames[0].titleCut, 11, 600);
    EXPECT_LE(cut, room);
    // The lower bound catches a title cut far too short, which the check above would let through.
    EXPECT_GT(cut, room - 16);  // the cut steps by 8 points of room
  }
}

// At 170 points the actions are icons on the bar. The second one is off, yet a click on it must
// run its Do and leave 2 in done.
TEST(FrameBar, OffActionsStillAct) {
  int done = 0;
  Barred l;
  auto actions = Three(&done);
  actions[1].Off = true;
  l.lay(170, 1, 200, 1, actions);
  ASSERT_TRUE(l.h.Click("act-copy").has_value());
  EXPECT_EQ(done, 2);
  // The click did not reach the map: the frame stays selected.
  EXPECT_EQ(l.c.Selected(), std::vector<std::string>{"a"});
}

// Folded into More, an action that is off is a disabled row that shows its
// reason and does nothing; the others act from the menu.
TEST(FrameBar, MoreMenuRowsOfOffActionsAreDisabled) {
  // The last field is the value expected in done after the click: 0 when nothing ran, 2 when the
  // second action did.
  struct Case {
    std::string_view name;
    bool off;
    bool enabled;
    std::string description;
    int done;
  };
  for (const Case& c : std::vector<Case>{{"off with its reason", true, false, "Wait for the capture to finish", 0},
                                         {"on with its key", false, true, "Ctrl+L", 2}}) {
    SCOPED_TRACE(c.name);
    int done = 0;
    auto actions = Three(&done);
    actions[1].Off = c.off;
    // The help of the enabled case names the action and its key; its row is expected to show just
    // the key as its description.
    actions[1].Help = c.off ? "Wait for the capture to finish" : "Copy (Ctrl+L)";
    actions[1].Shortcut = "Ctrl+L";
    Barred l;
    // 150 points is narrow enough to fold the actions into More.
    l.lay(150, 1, 200, 1, actions);
    ASSERT_TRUE(l.h.Click("frame-more").has_value());
    // The menu's rows are looked up after another step, once the click has opened it.
    l.h.Step();
    const auto row = l.h.Find("Copy");
    ASSERT_TRUE(row);
    EXPECT_EQ(row->enabled, c.enabled);
    EXPECT_EQ(row->description, c.description);
    // The click must find the row in both cases; whether it acted is read from done.
    ASSERT_TRUE(l.h.Click("Copy").has_value());
    l.h.Step(2);
    EXPECT_EQ(done, c.done);
  }
}

}  // namespace
}  // namespace tandrel::ui::canvas
