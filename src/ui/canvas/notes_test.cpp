// The note editor in the headless harness: Done exactly once, kept by a
// press outside or Ctrl+Enter, not by Escape or a second editor; its width.
#include <gtest/gtest.h>

#include "ui/canvas/canvas.h"
#include "ui/canvas/internal/state.h"
#include "ui/fw/testing/harness.h"

namespace tandrel::ui::canvas {
namespace {

// A canvas in a 1000 × 700 harness with one frame on it. Done calls append to `done`, so its
// length counts them. The harness is declared after the canvas its view calls, and so is destroyed
// first. The callbacks capture `this`, so a board must stay where it was built.
struct NoteBoard {
  std::vector<std::string> done;
  std::unique_ptr<Canvas> c;
  std::unique_ptr<fw::testing::Harness> h;
  NoteBoard() {
    Options o;
    o.Tuning.DecodeWorkers = 1;
    o.Tuning.NoHeartbeat = true;
    c = std::make_unique<Canvas>(std::move(o));
    h = std::make_unique<fw::testing::Harness>([this](fw::Ui& ui) { c->View(ui); }, fw::Size{1000, 700});
    h->frame().reduce_motion = true;
    h->Step(2);
    CanvasScene scene;
    Frame a;
    a.ID = "a";
    a.Rect = {0, 0, 200, 400};
    scene.Frames = {a};
    c->SetScene(scene);
    h->Step(2);
    // At zoom 1 this puts the world origin at screen (100, 100), from 500 - 400 and 350 - 250. A
    // note at (300, 50) therefore appears at (400, 150).
    c->SetCamera(400, 250, 1);
    h->Step(1);
  }
  NoteEdit note(std::string tag, double w = 270) {
    return NoteEdit{{300, 50, w, 80}, "Start " + tag, [this, tag](const std::string& text, bool keep) {
                      done.push_back(tag + ": " + text + (keep ? " kept" : " dropped"));
                    }};
  }
};

// The whole list is compared, so a missing call fails as surely as a repeated one. In the second
// editor's case "two" is still open at the check and must have reported nothing.
TEST(Notes, EndsExactlyOnce) {
  struct Case {
    std::string_view name;
    std::function<void(NoteBoard&)> end;
    std::string want;
  };
  for (const Case& k : std::vector<Case>{
           {"press outside", [](NoteBoard& b) { b.h->ClickAt({950, 650}); }, "one: Start one kept"},
           {"Escape", [](NoteBoard& b) { (void)b.h->Key("Escape"); }, "one: Start one dropped"},
           {"Ctrl+Enter", [](NoteBoard& b) { (void)b.h->Key("Ctrl+Enter"); }, "one: Start one kept"},
           {"the save button", [](NoteBoard& b) { (void)b.h->Click("board-note-keep"); }, "one: Start one kept"},
           {"a second editor", [](NoteBoard& b) { b.c->EditNote(b.note("two")); }, "one: Start one dropped"},
           {"the canvas closing", [](NoteBoard& b) { b.c->Close(); }, "one: Start one dropped"},
       }) {
    SCOPED_TRACE(k.name);
    NoteBoard b;
    b.c->EditNote(b.note("one"));
    b.h->Step(3);
    ASSERT_TRUE(b.h->Find("board-note-field").has_value());
    k.end(b);
    // Keys and clicks only leave a request, which a later build carries out, so frames must run
    // before the check.
    b.h->Step(3);
    EXPECT_EQ(b.done, std::vector<std::string>{k.want});
  }
}

TEST(Notes, WidthAndEmptyText) {
  struct Case {
    double w;
    float want;
  };
  for (const Case& k : std::vector<Case>{{100, 220}, {400, 400}}) {
    SCOPED_TRACE(k.w);
    NoteBoard b;
    b.c->EditNote(b.note("n", k.w));
    b.h->Step(3);
    auto pop = b.h->Find("tandrel-note-popover");
    ASSERT_TRUE(pop.has_value());
    EXPECT_NEAR(pop->bounds.w, k.want, 0.5);
    EXPECT_NEAR(pop->bounds.x, 300 + 100, 0.5);  // on the note's top-left corner
  }
  // Empty text: the button is off, Ctrl+Enter still keeps.
  NoteBoard b;
  NoteEdit n = b.note("e");
  // Two spaces are text to Done but not to the button. The expected line has four spaces after the
  // colon: one from the tag, these two, and one before "kept".
  n.Text = "  ";
  b.c->EditNote(n);
  b.h->Step(3);
  auto keep = b.h->Find("board-note-keep");
  ASSERT_TRUE(keep.has_value());
  EXPECT_FALSE(keep->enabled);
  ASSERT_TRUE(b.h->Key("Ctrl+Enter").has_value());
  b.h->Step(1);
  EXPECT_EQ(b.done, std::vector<std::string>{"e:    kept"});
}

}  // namespace
}  // namespace tandrel::ui::canvas
