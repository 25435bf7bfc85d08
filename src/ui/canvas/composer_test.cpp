// The comment composer in the headless harness: opening by comment mode and
// CommentAt, the send button and Ctrl+Enter, type chips, photos, the
// dismiss rules and where the popover goes.
#include <gtest/gtest.h>

#include "ui/canvas/canvas.h"
#include "ui/canvas/internal/state.h"
#include "base/format.h"
#include "ui/canvas/testing/laid.h"
#include "ui/fw/clipboard_reads.h"
#include "ui/fw/testing/harness.h"

namespace tandrel::ui::canvas {
namespace {

using testing::Quiet;

// A canvas with a picture frame "a" (200 × 400) at screen (100, 100) and a
// text card "card" beside it, in a 1000 × 700 window.
struct Desk {
  // Everything sent through OnPinDrop, in order, so tests can check both what was sent and that
  // nothing was.
  std::vector<PinDrop> drops;
  std::unique_ptr<Canvas> c;
  std::unique_ptr<fw::testing::Harness> h;
  explicit Desk(Options o = Quiet()) {
    // Captures this, so a Desk must stay where it was built; copying or moving it would leave the
    // hook pointing at the old one.
    o.OnPinDrop = [this](const PinDrop& d) { drops.push_back(d); };
    c = std::make_unique<Canvas>(std::move(o));
    h = std::make_unique<fw::testing::Harness>([this](fw::Ui& ui) { c->View(ui); }, fw::Size{1000, 700});
    h->Step(2);
    CanvasScene scene;
    Frame a, card;
    a.ID = "a";
    a.Rect = {0, 0, 200, 400};
    card.ID = "card";
    card.Rect = {300, 0, 200, 400};
    card.Card = Card{};
    card.Card->Title = "Notes";
    scene.Frames = {a, card};
    c->SetScene(scene);
    h->Step(2);
    // The camera centre (400, 250) lies at the window's centre (500, 350), so at zoom 1 a world
    // point appears 100 further right and 100 further down.
    c->SetCamera(400, 250, 1);  // a at (100, 100) to (300, 500)
    h->Step(2);
  }
  State& s() { return c->state(); }
  // A full click, down and up at one point, and then a step, because the composer acts on input
  // only when it is next built.
  void press(double x, double y) {
    for (auto kind : {fw::PointerEvent::Down, fw::PointerEvent::Up}) {
      fw::PointerEvent e;
      e.kind = kind;
      e.at = {static_cast<float>(x), static_cast<float>(y)};
      h->Pointer(e);
    }
    h->Step(1);
  }
  // A missing button counts as not enabled, so this is also false while the composer is closed.
  bool addEnabled() {
    auto f = h->Find("tandrel-composer-add");
    return f && f->enabled;
  }
};

TEST(Composer, CommentModeClickTypeAndSend) {
  Desk d;
  ASSERT_TRUE(d.h->FocusKey("tandrel-canvas").has_value());
  ASSERT_TRUE(d.h->Key("C").has_value());
  ASSERT_TRUE(d.c->CommentMode());
  // The spot is (150 − 100) / 200 = 0.25 and (400 − 100) / 400 = 0.75, which the drop must report.
  d.press(150, 400);  // a quarter across, three quarters down
  d.h->Step(2);
  EXPECT_TRUE(d.c->Composing());
  // Comment mode ends as soon as the click opens the composer.
  EXPECT_FALSE(d.c->CommentMode());
  ASSERT_TRUE(d.h->Find("tandrel-composer-text").has_value());
  // Spaces only: the send stays off and Ctrl+Enter does nothing.
  d.h->Type("   ");
  EXPECT_FALSE(d.addEnabled());
  // The request is used up without sending, so it must not fire later when real text arrives.
  ASSERT_TRUE(d.h->Key("Ctrl+Enter").has_value());
  d.h->Step(1);
  EXPECT_TRUE(d.c->Composing());
  EXPECT_TRUE(d.drops.empty());
  // C types into the field while it is open; it does not leave for comment mode.
  d.h->Type("Broken button");
  d.h->Step(1);
  EXPECT_TRUE(d.addEnabled());
  ASSERT_TRUE(d.h->Click("tandrel-composer-type-bug").has_value());
  ASSERT_TRUE(d.h->Key("Ctrl+Enter").has_value());
  d.h->Step(1);
  ASSERT_EQ(d.drops.size(), 1u);
  EXPECT_EQ(d.drops[0].Frame, "a");
  // The three spaces typed earlier are still in the field; the drop carries the trimmed text.
  EXPECT_EQ(d.drops[0].Text, "Broken button");
  EXPECT_EQ(d.drops[0].Type, "bug");
  EXPECT_NEAR(d.drops[0].X, 0.25, 1e-6);
  EXPECT_NEAR(d.drops[0].Y, 0.75, 1e-6);
  EXPECT_FALSE(d.c->Composing());
  // More builds after the send check that the request is not served twice.
  d.h->Step(2);
  EXPECT_EQ(d.drops.size(), 1u);
}

TEST(Composer, SendButtonAndTypeChips) {
  Desk d;
  // The middle of the picture: (200 − 100) / 200 and (300 − 100) / 400 are both 0.5.
  ASSERT_TRUE(d.c->CommentAt(200, 300));
  d.h->Step(2);
  d.h->Type("Needs a label");
  d.h->Step(1);
  // Choosing the chosen type again clears it.
  for (int i = 0; i < 2; i++) ASSERT_TRUE(d.h->Click("tandrel-composer-type-task").has_value());
  // The two clicks before this left no type chosen, so the drop's type comes from this chip alone.
  ASSERT_TRUE(d.h->Click("tandrel-composer-type-feature").has_value());
  auto chip = d.h->Find("tandrel-composer-type-feature");
  ASSERT_TRUE(chip.has_value());
  EXPECT_EQ(chip->label, "Feature");
  ASSERT_TRUE(d.h->Click("tandrel-composer-add").has_value());
  d.h->Step(1);
  ASSERT_EQ(d.drops.size(), 1u);
  EXPECT_EQ(d.drops[0].Type, "feature");
  EXPECT_NEAR(d.drops[0].X, 0.5, 1e-6);
  EXPECT_NEAR(d.drops[0].Y, 0.5, 1e-6);
}

// Spaces do not count as something, while a photo does, even though a photo alone could not be
// sent. No case may send anything.
TEST(Composer, OutsidePressKeepsOnlyADraftWithSomething) {
  struct Case {
    std::string_view name;
    std::string text;
    int photos;
    bool kept;
  };
  for (const Case& k : std::vector<Case>{{"empty", "", 0, false},
                                         {"spaces", "  ", 0, false},
                                         {"text", "Typo", 0, true},
                                         {"a photo and no text", "", 1, true}}) {
    SCOPED_TRACE(k.name);
    Desk d;
    ASSERT_TRUE(d.c->CommentAt(200, 300));
    d.h->Step(2);
    if (!k.text.empty()) d.h->Type(k.text);
    if (k.photos) {
      // The return value counts photos left out, so 0 means the photo was taken.
      EXPECT_EQ(d.c->AttachPhotos({Photo{"blob", "image/png", 4, 4, "shot.png"}}), 0);
    }
    d.h->Step(1);
    // World point (600, 550), beyond both frames: the card ends at 500 across and both end at 400
    // down.
    d.press(700, 650);  // empty map, outside the popover
    d.h->Step(1);
    EXPECT_EQ(d.c->Composing(), k.kept);
    EXPECT_TRUE(d.drops.empty());
  }
}

// Unlike an outside press, Escape throws the draft away even when it has words.
TEST(Composer, EscapeDiscards) {
  Desk d;
  ASSERT_TRUE(d.c->CommentAt(200, 300));
  d.h->Step(2);
  d.h->Type("Half a thought");
  ASSERT_TRUE(d.h->Key("Escape").has_value());
  d.h->Step(1);
  EXPECT_FALSE(d.c->Composing());
  // It opens fresh: nothing of the old draft.
  ASSERT_TRUE(d.c->CommentAt(200, 300));
  EXPECT_TRUE(d.s().composer.text.empty());
}

// Each case gets a fresh Desk, so no draft or setting carries over from the one before.
TEST(Composer, CommentAtRefusals) {
  struct Case {
    std::string_view name;
    double x, y;
    bool noComments, typed, opens;
  };
  for (const Case& k : std::vector<Case>{{"picture", 200, 300, false, false, true},
                                         {"text card", 500, 300, false, false, false},
                                         {"empty map", 700, 650, false, false, false},
                                         {"comments off", 200, 300, true, false, false},
                                         {"a draft with words stays", 150, 150, false, true, false}}) {
    SCOPED_TRACE(k.name);
    Desk d;
    d.c->SetNoComments(k.noComments);
    if (k.typed) {
      ASSERT_TRUE(d.c->CommentAt(200, 300));
      // Written straight into the draft instead of typed, which is enough because CommentAt reads
      // the text from the state.
      d.s().composer.text = "words";
    }
    EXPECT_EQ(d.c->CommentAt(k.x, k.y), k.opens);
    if (k.typed) {
      EXPECT_EQ(d.s().composer.text, "words");
      // The refused point (150, 150) would have given 0.125; finding 0.5 shows that the first spot
      // was kept.
      EXPECT_NEAR(d.s().composer.y, 0.5, 1e-9);
    }
  }
  // The spot is clamped to the picture.
  Desk d;
  // Just inside the right edge and exactly on the top one: 199.9 / 200 = 0.9995 across and 0 down.
  ASSERT_TRUE(d.c->CommentAt(299.9, 100));
  EXPECT_NEAR(d.s().composer.x, 1, 1e-3);
  EXPECT_EQ(d.s().composer.y, 0);
}

// What is left over is what exceeds the free places: 8 held of 10 leaves 2, so 3 of 5 come back.
// Most 0 sets no limit, so all 13 stay.
TEST(Composer, PhotosBeyondMost) {
  struct Case {
    std::string_view name;
    int most, held, more, left, after;
  };
  for (const Case& k : std::vector<Case>{{"8 of 10 and 5 more", 10, 8, 5, 3, 10},
                                         {"full", 10, 10, 2, 2, 10},
                                         {"no limit", 0, 8, 5, 0, 13},
                                         {"all fit", 10, 2, 3, 0, 5}}) {
    SCOPED_TRACE(k.name);
    Desk d;
    ComposerPhotos hooks;
    hooks.Most = k.most;
    // Set before any photo is attached, because the limit is read on each AttachPhotos call.
    d.c->SetComposerPhotos(hooks);
    auto some = [](int n, std::string tag) {
      std::vector<Photo> out;
      for (int i = 0; i < n; i++) out.push_back(Photo{tag + std::to_string(i), "image/png", 4, 4, "p.png"});
      return out;
    };
    EXPECT_EQ(d.c->AttachPhotos(some(3, "closed")), 0);  // a closed composer takes none
    ASSERT_TRUE(d.c->CommentAt(200, 300));
    EXPECT_EQ(d.c->AttachPhotos(some(k.held, "held")), 0);
    EXPECT_EQ(d.c->AttachPhotos(some(k.more, "more")), k.left);
    ASSERT_EQ(static_cast<int>(d.s().composer.photos.size()), k.after);
    if (k.after > k.held) {
      // New photos go after the held ones in their given order, so the first new one sits at index
      // held.
      EXPECT_EQ(d.s().composer.photos[k.held].Blob, "more0");
    }
  }
}

// Follows the photo row from attaching to removing, then checks the attach button and the file
// drop, both of which depend on the owner's hooks.
TEST(Composer, PhotoRowRemoveAndHooks) {
  Options o = Quiet();
  int chosen = 0;
  std::vector<std::string> dropped;
  Desk d(o);
  ComposerPhotos hooks;
  hooks.Choose = [&] { chosen++; };
  hooks.Files = [&](const std::vector<std::string>& paths) { dropped = paths; };
  d.c->SetComposerPhotos(hooks);
  ASSERT_TRUE(d.c->CommentAt(200, 300));
  d.c->AttachPhotos({Photo{"b1", "image/png", 4, 4, "one.png"}, Photo{"b2", "image/png", 4, 4, "two.png"}});
  d.h->Step(3);
  // The key holds the photo's index and its blob, so "b1" is found at 0; once it is removed, "b2"
  // moves to index 0.
  auto remove = d.h->Find("tandrel-composer-photo-0-b1-remove");
  ASSERT_TRUE(remove.has_value());
  EXPECT_EQ(remove->label, "Remove one.png");
  EXPECT_EQ(remove->tooltip, "Remove Photo");
  ASSERT_TRUE(d.h->Click("tandrel-composer-photo-0-b1-remove").has_value());
  d.h->Step(1);
  ASSERT_EQ(d.s().composer.photos.size(), 1u);
  EXPECT_EQ(d.s().composer.photos[0].Blob, "b2");
  ASSERT_TRUE(d.h->Click("tandrel-composer-attach").has_value());
  EXPECT_EQ(chosen, 1);
  // Files dropped on the popover reach the owner as paths.
  auto body = d.h->Find("tandrel-composer-body");
  ASSERT_TRUE(body.has_value());
  // Files is given no position, so the pointer is moved onto the popover's body first.
  d.h->Pointer(fw::PointerEvent{fw::PointerEvent::Move, {body->bounds.x + 4, body->bounds.y + 4}});
  d.h->tree().Files({"/tmp/a.png"});
  EXPECT_EQ(dropped, (std::vector<std::string>{"/tmp/a.png"}));
  // Without hooks there is no attach button.
  d.c->SetComposerPhotos({});
  d.h->Step(1);
  EXPECT_FALSE(d.h->Find("tandrel-composer-attach").has_value());
}

TEST(Composer, SideOfTheFrame) {
  // A bare State with no window is enough, because composerSide uses nothing but its arguments.
  State s(Quiet());
  struct Case {
    std::string_view name;
    double L, R, CL, CR, W;
    int side;
  };
  for (const Case& k : std::vector<Case>{
           {"room on the right", 100, 300, 0, 1000, 1000, 0},
           {"near the right edge: left", 700, 900, 0, 1000, 1000, 1},
           {"neither side: below", 100, 800, 0, 1000, 1000, 2},
           {"exactly 284 on the right", 100, 716, 0, 1000, 1000, 0},
           {"narrow canvas, window room right", 10, 100, 0, 200, 1000, 0},
           {"narrow canvas, window room left", 700, 950, 600, 800, 1000, 1},
           {"narrow canvas, no room", 100, 900, 0, 200, 1000, 2},
       }) {
    SCOPED_TRACE(k.name);
    // The limit is inclusive: a right edge of 716 in a 1000-wide canvas leaves exactly 284 and
    // still gives the right side. In the narrow cases the canvas is only 200 wide, so the window's
    // room decides.
    EXPECT_EQ(s.composerSide(k.L, k.R, k.CL, k.CR, k.W), k.side);
  }
}

// The frame runs from 50 to 950 on screen. That leaves 50 points on either side, while the canvas
// is wide enough for the popover, so side 2 is chosen.
TEST(Composer, BelowSits34UnderTheSpot) {
  Desk d;
  // A frame as wide as the window leaves no side room.
  CanvasScene scene;
  Frame a;
  a.ID = "a";
  a.Rect = {0, 0, 900, 400};
  scene.Frames = {a};
  d.c->SetScene(scene);
  d.h->frame().reduce_motion = true;
  d.c->SetCamera(450, 250, 1);  // a at (50, 100)
  d.h->Step(2);
  ASSERT_TRUE(d.c->CommentAt(500, 200));
  d.h->Step(3);
  auto pop = d.h->Find("tandrel-composer-popover");
  ASSERT_TRUE(pop.has_value());
  // The spot is at y = 200; the anchor reaches 26 below it and the popover's offset adds 8.
  EXPECT_NEAR(pop->bounds.y, 200 + 34, 0.5);
  // The frame leaving the scene closes the composer.
  d.c->SetScene(CanvasScene{});
  d.h->Step(1);
  EXPECT_FALSE(d.c->Composing());
}

// A clipboard that also gives a picture and a file list, or fails to.
struct PhotoClipboard : fw::testing::FakeClipboard, fw::ClipboardReads {
  // Unset means the read fails, while a set but empty value means it succeeds with nothing in it.
  // takePastedPhotos must turn down both, and the paste cases try each.
  std::optional<std::vector<uint8_t>> png;
  std::optional<std::vector<std::string>> files;
  base::Result<std::vector<uint8_t>> Png() override {
    if (!png) return base::Fail(base::Errorf("no picture"));
    return *png;
  }
  base::Result<std::vector<std::string>> Files() override {
    if (!files) return base::Fail(base::Errorf("no files"));
    return *files;
  }
};

// Each case lists what the hooks should hear and what the field should hold afterwards, so a paste
// that reaches the wrong side shows up in one or the other.
TEST(Composer, PastedPicturesAndFilesGoToTheHooks) {
  struct Case {
    std::string name;
    std::string text;
    std::vector<std::string> types;
    std::optional<std::vector<uint8_t>> png;
    std::optional<std::vector<std::string>> files;
    bool hooks;
    std::vector<std::string> heard;
    std::string field;
  };
  // Parentheses make this eight bytes, each 7, which the hook reports as "Pasted 8"; braces would
  // make a list of two bytes.
  const std::vector<uint8_t> pic(8, 7);
  for (const Case& k : std::vector<Case>{
           {"a picture and no text", "", {"image/png"}, pic, std::nullopt, true, {"Pasted 8"}, ""},
           {"text beside a picture", "hello", {"text/plain", "image/png"}, pic, std::nullopt, true, {}, "hello"},
           {"a file list", "", {"text/uri-list"}, std::nullopt, std::vector<std::string>{"/tmp/a.png"}, true,
            {"Files /tmp/a.png"}, ""},
           {"a file list of no files", "", {"text/uri-list"}, pic, std::vector<std::string>{}, true, {}, ""},
           {"a picture that cannot be read", "", {"image/png"}, std::nullopt, std::nullopt, true, {}, ""},
           {"an empty picture", "", {"image/png"}, std::vector<uint8_t>{}, std::nullopt, true, {}, ""},
           {"no photo hooks", "", {"image/png"}, pic, std::nullopt, false, {}, ""},
       }) {
    SCOPED_TRACE(k.name);
    Desk d;
    std::vector<std::string> heard;
    ComposerPhotos hooks;
    if (k.hooks) {
      // Reading paths[0] relies on takePastedPhotos not calling the hook with an empty list.
      hooks.Files = [&](const std::vector<std::string>& paths) { heard.push_back("Files " + paths[0]); };
      hooks.Pasted = [&](const std::vector<uint8_t>& png) { heard.push_back("Pasted " + std::to_string(png.size())); };
    }
    d.c->SetComposerPhotos(hooks);
    PhotoClipboard clip;
    clip.text = k.text;
    clip.types = k.types;
    clip.png = k.png;
    clip.files = k.files;
    // In place before the composer is built, because its paste handler captures the clipboard
    // pointer during the build.
    d.h->tree().SetClipboard(&clip);
    ASSERT_TRUE(d.c->CommentAt(200, 300));
    d.h->Step(3);
    ASSERT_TRUE(d.h->Key("Ctrl+V").has_value());
    d.h->Step(1);
    EXPECT_EQ(heard, k.heard);
    EXPECT_EQ(d.s().composer.text, k.field);
    // clip is declared after d and so is destroyed first; putting the harness's own clipboard back
    // keeps the tree from holding a dead pointer while the Desk is torn down.
    d.h->tree().SetClipboard(&d.h->clipboard());
  }
}

}  // namespace
}  // namespace tandrel::ui::canvas
