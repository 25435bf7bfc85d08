/*
 * Drives the overlay widgets (popovers, menus, modals, tooltips, toasts and a select) by building
 * small pages in a Harness and sending them pointer, wheel and key input. A page's state sits in
 * plain variables that the build closure captures by reference: a test changes them, steps some
 * frames, then checks the built tree, the flags and the logged callbacks. The open flag is shared
 * both ways, set by the test or a click and cleared by the overlay when it is dismissed. Steps
 * stand between an act and its check because a change shows in the next build and panels take
 * several frames to enter or leave.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <pango/pango.h>

#include "ui/fw/backend/pango.h"
#include "ui/fw/controls/scroll.h"
#include "ui/fw/dump.h"
#include "ui/fw/overlay/menu.h"
#include "ui/fw/overlay/popover.h"
#include "ui/fw/overlay/select.h"
#include "ui/fw/overlay/theme.h"
#include "ui/fw/overlay/tooltip.h"
#include "ui/fw/painter.h"
#include "ui/fw/testing/harness.h"
#include "ui/fw/testing/picture.h"

namespace tandrel::ui::fw {
namespace {

using testing::Harness;

// Builds a button by hand from a box, a text, a role and a label, and returns the node so that the
// caller can add a tooltip or auto_focus to it in the same build.
Node& PlainButton(Ui& ui, Key key, std::string_view label, std::function<void()> on_click = {}) {
  Style s;
  s.padding = Edges(4, 10);
  Node& b = ui.Box(std::move(key), s, [&] { ui.Text({}, label, {}); });
  b.As(Role::Button).Label(std::string(label));
  // An empty on_click becomes a handler that does nothing, so the node is a clickable element
  // either way, and calling the stored function cannot throw std::bad_function_call.
  b.on_click = on_click ? std::move(on_click) : [] {};
  return b;
}

// A box of a fixed size at a place in the window.
Style At(float x, float y, float w, float h) {
  Style s;
  s.absolute = true;
  s.left = x;
  s.top = y;
  s.width = w;
  s.height = h;
  return s;
}

TEST(OverlayLayer, AboveTheTreeWithoutDisturbingIt) {
  bool overlay = false;
  int* kept = nullptr;
  Harness h([&](Ui& ui) {
    Node& first = ui.Box({}, At(0, 0, 400, 300));  // by position
    // The pointer is fetched again in every build. The 7 written through it below is read back
    // after the next build, which works only if the box still resolves to the same stored value.
    kept = &ui.Value<int>(first, "count");
    if (overlay) ui.Overlay([&] { ui.Box("over", At(100, 100, 50, 50)).OnClick([] {}); });
    ui.Box({}, At(400, 0, 400, 300)).OnClick([] {});
  });
  *kept = 7;
  overlay = true;
  h.Step();
  EXPECT_EQ(*kept, 7);  // the positional identity did not move
  const Node* root = h.tree().Root();
  // Two boxes and the overlay layer. Overlay is called between the two boxes, yet its layer must
  // come last among the root's children, so that it is drawn and hit above them and takes no place
  // in their order.
  ASSERT_EQ(root->children.size(), 3u);
  EXPECT_EQ(root->children.back()->key.text(), "fw-overlays");
  const Node* hit = h.tree().HitTest({120, 120});
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->key.text(), "over");
  // This point lies in the second box (x from 400 to 800) and outside "over" (100 to 150). The hit
  // must therefore be a direct child of the root that is not the layer.
  hit = h.tree().HitTest({500, 100});  // the layer itself takes nothing
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->parent, root);
  EXPECT_NE(hit->key.text(), "fw-overlays");
}

TEST(Placement, AttachesFlipsAndClamps) {
  struct Case {
    std::string_view name;
    Rect anchor;
    Size size;
    Attach ap, pp;
    Point offset;
    Rect want;
    bool flipped_x, flipped_y;
  };
  const Size win{800, 600};
  // Traces for the 800x600 window and margin 12. Flip left: 760 + 8 + 200 = 968 passes 788, so x =
  // 700 - 8 - 200 = 492. Flip above: 580 + 4 + 100 = 684 passes 588, so y = 560 - 4 - 100 = 456.
  // Clamped: x = 800 - 12 - 200 = 588, with the flip still reported. Too large: 800 - 24 = 776 by
  // 600 - 24 = 576, with no flip. Centred: x = 300 + 50 - 30 = 320.
  const Case cases[] = {
      {"below, start-aligned", {100, 100, 80, 20}, {200, 100}, Attach::BottomLeft, Attach::TopLeft, {0, 4},
       {100, 124, 200, 100}, false, false},
      {"to the right, near the right edge: flips left", {700, 100, 60, 20}, {200, 100}, Attach::Right,
       Attach::Left, {8, 0}, {492, 60, 200, 100}, true, false},
      {"below, near the bottom: flips above", {100, 560, 80, 20}, {200, 100}, Attach::BottomLeft,
       Attach::TopLeft, {0, 4}, {100, 456, 200, 100}, false, true},
      {"no room either side: clamped 12 inside", {780, 100, 10, 20}, {200, 100}, Attach::BottomLeft,
       Attach::TopLeft, {0, 4}, {588, 124, 200, 100}, true, false},
      {"larger than the window: the window less the margins", {10, 10, 10, 10}, {2000, 2000},
       Attach::BottomLeft, Attach::TopLeft, {0, 4}, {12, 12, 776, 576}, false, false},
      {"centred below", {300, 100, 100, 20}, {60, 30}, Attach::Bottom, Attach::Top, {0, 6},
       {320, 126, 60, 30}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Placement p = PlacePopover(c.anchor, c.size, win, 12, c.ap, c.pp, c.offset, true);
    EXPECT_EQ(p.rect, c.want) << p.rect.x << "," << p.rect.y << " " << p.rect.w << "x" << p.rect.h;
    EXPECT_EQ(p.flipped_x, c.flipped_x);
    EXPECT_EQ(p.flipped_y, c.flipped_y);
  }
}

// A window with a button at a place and a popover on it.
struct PopoverPage {
  // The popover holds a pointer to this flag and clears it on dismissal, while the anchor's click
  // toggles it. The page must therefore stay at one address for as long as its harness builds it.
  bool open = false;
  Rect anchor{100, 100, 80, 24};
  std::vector<std::string> dismissed;
  int shortcuts = 0, under_clicks = 0;
  float content_h = 40;
  bool anchor_built = true;
  PopoverOptions extra;
  void View(Ui& ui) {
    ui.Box("under", At(0, 0, 800, 600)).OnClick([this] { under_clicks++; });
    FocusHandle handle;
    if (anchor_built) {
      Node& a = ui.Box("anchor", At(anchor.x, anchor.y, anchor.w, anchor.h));
      a.OnClick([this] { open = !open; });
      handle = ui.Handle(a);
    } else {
      // A handle whose key belongs to no box on this page, which stands for an anchor that was not
      // built in this frame.
      handle = {Key::Mix(1, 2)};
    }
    // The test's extra options are copied first and the page's own are written over them. A test
    // can choose the placement through extra, but whatever it puts there for open, anchor,
    // on_dismiss or on_shortcut is replaced.
    PopoverOptions o = extra;
    o.open = &open;
    o.anchor = handle;
    o.on_dismiss = [this](DismissReason r) { dismissed.push_back(DismissReasonName(r)); };
    o.on_shortcut = [this] { shortcuts++; };
    Popover(ui, "pop", o, [&] {
      Node& f = ui.Box("field", [&] {
        Style s;
        s.width = 160;
        s.height = content_h;
        return s;
      }());
      f.Focusable();
      // The test looks at the key alone and not at the modifiers, so the field would also take
      // Ctrl+Enter if that press reached it first.
      f.OnKey([](const KeyEvent& e) { return e.key == "Enter"; });  // a field that takes Enter for itself
    });
  }
};

// The closure keeps a reference to the page, so the page is declared before the harness in each
// test and outlives it. Tests may change the page between steps, and the next build reads the new
// values.
Harness PageHarness(PopoverPage& page) {
  return Harness([&page](Ui& ui) { page.View(ui); });
}

TEST(Popover, NearTheRightEdgeFlipsLeft) {
  PopoverPage page;
  page.anchor = {740, 100, 48, 24};
  page.extra.anchor_point = Attach::Right;
  page.extra.popover_point = Attach::Left;
  page.extra.offset = {8, 0};
  Harness h = PageHarness(page);
  page.open = true;
  h.Step(20);
  auto pop = h.Find("pop");
  ASSERT_TRUE(pop);
  // The anchor ends at 740 + 48 = 788, exactly the window less its margin, so nothing fits to its
  // right. Flipped, the panel's right edge may reach 740 - 8 = 732 at most.
  EXPECT_LE(pop->bounds.Right(), 740 - 8 + 0.01f);
  EXPECT_GE(pop->bounds.x, 12);

  // With room it opens to the right.
  page.anchor = {100, 100, 48, 24};
  h.Step(20);
  pop = h.Find("pop");
  ASSERT_TRUE(pop);
  // 100 + 48 + 8 = 156: the anchor's right edge plus the offset, with no flip.
  EXPECT_FLOAT_EQ(pop->bounds.x, 156);
}

// The panel's style lays out what the popover holds: a row panel puts its
// items side by side with its gap and alignment, a column one stacks them,
// and the panel is as large as they make it.
TEST(Popover, LaysOutItsContentAsThePanelGivesIt) {
  struct Case {
    std::string_view name;
    Axis axis;
    bool beside;
  };
  for (const Case& c : {Case{"a row", Axis::Row, true}, Case{"a column", Axis::Column, false}}) {
    SCOPED_TRACE(c.name);
    bool open = true;
    Harness h([&](Ui& ui) {
      Node& anchor = ui.Box("anchor", At(100, 300, 80, 20));
      PopoverOptions po;
      po.open = &open;
      po.anchor = ui.Handle(anchor);
      Style panel;
      panel.axis = c.axis;
      panel.padding = Edges(3, 4);
      panel.Gap(2);
      panel.align_items = Align::Center;
      po.panel = panel;
      Popover(ui, "bar", po, [&] {
        for (const char* k : {"b", "i", "s"}) {
          Style b;
          b.width = 24;
          b.height = 22;
          ui.Box(k, b);
        }
      });
    });
    h.Step(20);
    auto b = h.Find("b"), i = h.Find("i"), s = h.Find("s"), bar = h.Find("bar");
    ASSERT_TRUE(b && i && s && bar);
    if (c.beside) {
      EXPECT_FLOAT_EQ(i->bounds.y, b->bounds.y);
      EXPECT_FLOAT_EQ(s->bounds.y, b->bounds.y);
      EXPECT_FLOAT_EQ(i->bounds.x, b->bounds.Right() + 2);
      EXPECT_FLOAT_EQ(s->bounds.x, i->bounds.Right() + 2);
      // Row: three widths of 24, two gaps of 2 and a padding of 4 at both ends give 84, and the
      // height is 22 + 6 = 28. Column: three heights of 22, two gaps and a padding of 3 at both
      // ends give 76. The panel adds nothing else to its content.
      EXPECT_FLOAT_EQ(bar->bounds.w, 3 * 24 + 2 * 2 + 2 * 4);
      EXPECT_FLOAT_EQ(bar->bounds.h, 22 + 2 * 3);
    } else {
      EXPECT_FLOAT_EQ(i->bounds.x, b->bounds.x);
      EXPECT_FLOAT_EQ(i->bounds.y, b->bounds.Bottom() + 2);
      EXPECT_FLOAT_EQ(bar->bounds.h, 3 * 22 + 2 * 2 + 2 * 3);
    }
  }
}

TEST(Popover, OutsidePressAndDismissKeyAreReportedApart) {
  struct Case {
    std::string_view name;
    // An ASSERT that fails inside one of these lambdas returns from the lambda only; the checks
    // after the call still run.
    std::function<void(Harness&)> act;
    std::vector<std::string> want;
  };
  // The press on the anchor must not count as one outside. If it did, the popover would clear the
  // flag and the anchor's click would toggle it back on, so the button could open its popover but
  // not close it.
  const Case cases[] = {
      {"a press outside", [](Harness& h) { h.ClickAt({600, 500}); }, {"outside press"}},
      {"Escape", [](Harness& h) { ASSERT_TRUE(h.Key("Escape")); }, {"dismiss key"}},
      {"a press inside", [](Harness& h) { ASSERT_TRUE(h.Click("field")); }, {}},
      {"a press on the anchor: the anchor's own click closes it", [](Harness& h) { ASSERT_TRUE(h.Click("anchor")); },
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PopoverPage page;
    Harness h = PageHarness(page);
    page.open = true;
    h.Step(20);
    ASSERT_TRUE(h.Find("field"));
    c.act(h);
    EXPECT_EQ(page.dismissed, c.want);
    if (!c.want.empty()) {
      EXPECT_FALSE(page.open);
    }
    h.Step(20);  // the leave transition is over
    // Whatever the act did, the panel is in the tree exactly when the flag says so once the leave
    // transition has run: it stays after the press inside and is gone after a dismissal.
    EXPECT_EQ(h.Find("pop").has_value(), page.open);
  }
}

TEST(Popover, CtrlEnterInsideReachesItsHandler) {
  PopoverPage page;
  Harness h = PageHarness(page);
  page.open = true;
  h.Step(20);
  // The focus goes to the field on purpose. Its own handler takes any Enter, so a count of one
  // shows that the popover is offered Ctrl+Enter before the focused element inside it.
  ASSERT_TRUE(h.FocusKey("field"));
  auto r = h.Key("Ctrl+Enter");
  ASSERT_TRUE(r);
  EXPECT_EQ(page.shortcuts, 1);
  EXPECT_TRUE(page.open);
  r = h.Key("Enter");  // plain Enter is not the shortcut: the field has it
  ASSERT_TRUE(r);
  EXPECT_EQ(r->key, "field");
  EXPECT_EQ(page.shortcuts, 1);
}

TEST(Popover, OpeningFocusesItAndClosingReturnsFocus) {
  PopoverPage page;
  Harness h = PageHarness(page);
  ASSERT_TRUE(h.Click("anchor"));
  h.Step(2);
  ASSERT_TRUE(h.tree().FocusedNode());
  // The focus lands on the popover itself and not on the focusable field in it. Its dismiss key
  // therefore works at once, without a click inside.
  EXPECT_EQ(h.tree().FocusedNode()->key.text(), "pop");
  ASSERT_TRUE(h.Key("Escape"));
  h.Step(20);
  ASSERT_TRUE(h.tree().FocusedNode());
  EXPECT_EQ(h.tree().FocusedNode()->key.text(), "anchor");
}

// A popover that cannot be placed must not leave its flag set: the caller would believe it open,
// and the next click on a toggling anchor would close something that was not shown.
TEST(Popover, AnchorNotBuiltThisFrameClearsTheFlag) {
  PopoverPage page;
  page.anchor_built = false;
  Harness h = PageHarness(page);
  page.open = true;
  h.Step();
  EXPECT_FALSE(page.open);
  EXPECT_FALSE(h.Find("pop"));
}

TEST(Popover, LargerThanTheWindowIsClampedAndScrolls) {
  PopoverPage page;
  page.content_h = 3000;
  Harness h = PageHarness(page);
  page.open = true;
  h.Step(20);
  auto pop = h.Find("pop");
  ASSERT_TRUE(pop);
  EXPECT_GE(pop->bounds.y, 12);
  EXPECT_LE(pop->bounds.Bottom(), 600 - 12 + 0.01f);
  // The field's place before the scroll is the reference: a wheel of 500 must move it up by
  // exactly 500. The later wheel of 1e6 is far more than the 3000 of content, so it shows the
  // clamp at the end.
  const float top = h.Find("field")->bounds.y;
  ASSERT_TRUE(h.Wheel("pop", 0, 500));
  h.Step();
  EXPECT_FLOAT_EQ(h.Find("field")->bounds.y, top - 500);
  ASSERT_TRUE(h.Wheel("pop", 0, 1e6));
  h.Step();
  // Scrolled to its end and no further.
  EXPECT_NEAR(h.Find("field")->bounds.Bottom(), h.Find("pop")->bounds.Bottom() - 4 - 0.5f, 0.01f);
}

TEST(Popover, EntersFromBelowAndLeavesFading) {
  PopoverPage page;
  Harness h = PageHarness(page);
  page.open = true;
  h.Step(2);
  const float early = h.Find("pop")->bounds.y;
  h.Step(30);
  const float settled = h.Find("pop")->bounds.y;
  // y grows downwards, so a larger y in the second frame means that the panel starts lower and
  // rises into place. It settles at 128, which is the anchor's bottom edge at 100 + 24 plus 4.
  EXPECT_GT(early, settled);
  EXPECT_FLOAT_EQ(settled, 128);
  page.open = false;
  // Clearing the flag starts the leave transition and does not remove the panel at once. It is
  // still in the tree after two frames and gone after ten more.
  h.Step(2);
  EXPECT_TRUE(h.Find("pop"));  // still leaving
  h.Step(10);
  EXPECT_FALSE(h.Find("pop"));
}

// Menus ---------------------------------------------------------------------

struct MenuPage {
  bool open = false;
  std::vector<std::string> chosen;
  bool checked = false;
  int items = 0;  // extra items
  int depth = 0;  // nested submenus
  // Builds the rows the tests count on, in this order: Copy, Delete, Split Across (disabled), Zoom
  // Pane, More, then the extra items, then the nested levels. The keyboard tests step through the
  // rows by position, so a row added or moved here changes what their key presses reach.
  void Build(Menu& m) {
    m.Item("Copy").Key(KeyLabel("CmdOrCtrl+C")).OnChoose([this] { chosen.push_back("Copy"); });
    MenuItem& del = m.Item("Delete").Danger();
    // Delete is read by asking during the build, where the other rows use a callback. The answer
    // must be true in one build only, or the choice would be logged again in every later frame.
    if (del.Chosen()) chosen.push_back("Delete");
    m.Separator();
    m.Item("Split Across").Disable("Too narrow to split across").OnChoose([this] { chosen.push_back("Split"); });
    m.Item("Zoom Pane").Check(checked).OnChoose([this] { checked = !checked; });
    m.Submenu("More", [this](Menu& sm) {
      sm.Item("Inner").OnChoose([this] { chosen.push_back("Inner"); });
    });
    for (int i = 0; i < items; ++i) m.Item("Item " + std::to_string(i));
    if (depth > 0) Nest(m, 1);
  }
  // Level n holds level n + 1 until depth is reached, and the last one holds Bottom. With depth 2
  // the path is Level 1, Level 2, Bottom. The level is captured by value because it is a parameter
  // of a call that may have returned when the builder runs.
  void Nest(Menu& m, int level) {
    m.Submenu("Level " + std::to_string(level), [this, level](Menu& sm) {
      if (level < depth) Nest(sm, level + 1);
      else sm.Item("Bottom").OnChoose([this] { chosen.push_back("Bottom"); });
    });
  }
  void View(Ui& ui) {
    Node& b = PlainButton(ui, "opener", "Edit");
    MenuButton(ui, b, &open, [this](Menu& m) { Build(m); });
  }
};

Harness MenuHarness(MenuPage& page) {
  return Harness([&page](Ui& ui) { page.View(ui); });
}

TEST(Menu, ItemsReportTheChoiceAfterTheClickAndTheMenuCloses) {
  struct Case {
    std::string_view item;
    std::vector<std::string> want;
    bool closes;
  };
  const Case cases[] = {
      {"Copy", {"Copy"}, true},
      {"Delete", {"Delete"}, true},
      {"Split Across", {}, false},  // disabled: takes the click and does nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    MenuPage page;
    Harness h = MenuHarness(page);
    ASSERT_TRUE(h.Click("opener"));
    h.Step(20);
    ASSERT_TRUE(h.Click(c.item));
    EXPECT_EQ(page.chosen, c.want);
    // Choosing a row closes the menu, while a click on the disabled row leaves it open, so that
    // its reason can still be read.
    EXPECT_EQ(page.open, !c.closes);
    // Twenty more frames build the page again, which would expose a choice that is reported more
    // than once.
    h.Step(20);
    EXPECT_EQ(page.chosen, c.want);  // once
  }
}

TEST(Menu, RowsCarryTheirNativeCounterpart) {
  MenuPage page;
  page.checked = true;
  Harness h = MenuHarness(page);
  ASSERT_TRUE(h.Click("opener"));
  h.Step(20);
  auto copy = h.Find("Copy");
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->role, Role::Button);
  EXPECT_EQ(copy->label, "Copy");
  EXPECT_NE(copy->text.find("Ctrl+C"), std::string::npos);
  auto split = h.Find("Split Across");
  ASSERT_TRUE(split);
  EXPECT_FALSE(split->enabled);
  EXPECT_EQ(split->disabled_reason, "Too narrow to split across");
  EXPECT_EQ(split->description, "Too narrow to split across");
  EXPECT_NE(split->text.find("Too narrow to split across"), std::string::npos);
  auto zoom = h.Find("Zoom Pane");
  ASSERT_TRUE(zoom);
  EXPECT_EQ(zoom->role, Role::Toggle);
  EXPECT_NE(zoom->text.find("✓"), std::string::npos);
  // The row's handler inverts the flag, which starts as true here, so one choice leaves it false;
  // a handler run twice would leave it true.
  ASSERT_TRUE(h.Click("Zoom Pane"));
  EXPECT_FALSE(page.checked);
}

TEST(Menu, SubmenuOpensBesideItsRowAndItsItemsAreChosen) {
  MenuPage page;
  Harness h = MenuHarness(page);
  ASSERT_TRUE(h.Click("opener"));
  h.Step(20);
  EXPECT_FALSE(h.Find("Inner"));
  ASSERT_TRUE(h.Click("More"));
  h.Step(20);
  auto more = h.Find("More"), inner = h.Find("Inner");
  ASSERT_TRUE(more && inner);
  EXPECT_GE(inner->bounds.x, more->bounds.Right());
  ASSERT_TRUE(h.Click("Inner"));  // a press inside the submenu is not outside its menu
  EXPECT_EQ(page.chosen, std::vector<std::string>{"Inner"});
  EXPECT_FALSE(page.open);
}

TEST(Menu, OwnRowContentGetsEachRowsState) {
  bool open = true;
  std::vector<std::string> seen;
  const OverlayTheme th;
  Harness h([&](Ui& ui) {
    Node& b = PlainButton(ui, "opener", "Open");
    // Cleared at the start of every build, so the list holds the rows of the latest frame only and
    // not those of all frames so far.
    seen.clear();
    auto row = [&](std::string name) {
      // The name is captured by value because the content runs after row has returned. The log and
      // the theme are captured by reference and outlive the harness.
      return [&seen, name, &th](const MenuRowState& st) {
        std::string s = name + (st.highlighted ? " highlighted" : "") + (st.disabled ? " disabled" : "");
        // The row's colours are compared with those of a default theme. A highlighted row must get
        // the text colour meant for the highlight fill, and a disabled one must get the disabled
        // colour for both its main and its muted text.
        if (st.text == th.highlight_text) s += " on-fill";
        if (st.text == th.disabled_text && st.muted == th.disabled_text) s += " muted";
        seen.push_back(s);
        st.ui->Text({}, name, {});
      };
    };
    MenuButton(ui, b, &open, [&](Menu& m) {
      m.Item("A").Content(row("a"));
      m.Item("B").Content(row("b")).Disable("Not now");
    });
  });
  h.Step(2, 200);
  ASSERT_TRUE(h.Key("Down"));
  EXPECT_EQ(seen, (std::vector<std::string>{"a highlighted on-fill", "b disabled muted"}));
  EXPECT_EQ(h.Find("B")->disabled_reason, "Not now");
}

TEST(Menu, KeyboardWalksChoosesAndEscapes) {
  MenuPage page;
  Harness h = MenuHarness(page);
  ASSERT_TRUE(h.Click("opener"));
  h.Step(20);
  // Three presses pass four rows, since the disabled Split Across takes no highlight. Were it not
  // skipped, Enter would land on it and the checked flag would stay false.
  for (const char* k : {"Down", "Down", "Down"}) ASSERT_TRUE(h.Key(k));  // Copy, Delete, (skips) Zoom Pane
  ASSERT_TRUE(h.Key("Enter"));
  EXPECT_TRUE(page.checked);
  EXPECT_FALSE(page.open);

  ASSERT_TRUE(h.Click("opener"));
  h.Step(20);
  // With nothing highlighted, Up starts from the last row, which is More here because the page has
  // no extra items or levels. Right opens its submenu, Down highlights Inner and Enter chooses it.
  for (const char* k : {"Up", "Right", "Down", "Enter"}) ASSERT_TRUE(h.Key(k));  // More ▸ Inner
  EXPECT_EQ(page.chosen, std::vector<std::string>{"Inner"});

  ASSERT_TRUE(h.Click("opener"));
  h.Step(20);
  ASSERT_TRUE(h.Key("Escape"));
  EXPECT_FALSE(page.open);
}

TEST(Menu, ThousandItemsShowWithScrolling) {
  MenuPage page;
  page.items = 1000;
  Harness h = MenuHarness(page);
  ASSERT_TRUE(h.Click("opener"));
  h.Step(2, 200);
  // The last row is found although it lies far below the window, so rows off the screen are built
  // and laid out too and only their position tells whether they can be seen.
  auto last = h.Find("Item 999");
  ASSERT_TRUE(last);
  EXPECT_GT(last->bounds.y, 600);  // below the clamped panel, reached by scrolling
  ASSERT_TRUE(h.Wheel("Item 0", 0, 1e6));
  last = h.Find("Item 999");
  EXPECT_LT(last->bounds.Bottom(), 600 - 12 + 0.01f);
  EXPECT_GT(last->bounds.y, 12);
  // The keyboard's highlight is scrolled into view: back to the top, then up to the last.
  ASSERT_TRUE(h.Wheel("Item 0", 0, -1e6));
  ASSERT_TRUE(h.Key("Down"));
  h.Step(2);
  EXPECT_GT(h.Find("Copy")->bounds.y, 12);
  ASSERT_TRUE(h.Key("Up"));
  ASSERT_TRUE(h.Key("Up"));  // from Copy, no row above it: stays
  EXPECT_GT(h.Find("Copy")->bounds.y, 12);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(h.Key("Down"));  // Delete, Zoom Pane, More
  ASSERT_TRUE(h.Key("Down"));                            // Item 0
  h.Step(2);
  // Item 0's place before the long walk. After 40 more presses Item 40 must lie inside the panel
  // and Item 0 higher than this, which shows that the list scrolled to follow the highlight.
  const float top = h.Find("Item 0")->bounds.y;
  for (int i = 0; i < 40; ++i) ASSERT_TRUE(h.Key("Down"));  // Item 40, well below the first screen
  h.Step(2);
  auto row = h.Find("Item 40");
  EXPECT_LT(row->bounds.Bottom(), 600 - 12 + 0.01f);
  EXPECT_GT(row->bounds.y, 12);
  EXPECT_LT(h.Find("Item 0")->bounds.y, top);
}

TEST(Menu, TwentyLevelsDeepStayInsideTheWindow) {
  MenuPage page;
  page.depth = 20;
  Harness h = MenuHarness(page);
  ASSERT_TRUE(h.Click("opener"));
  h.Step(2, 200);
  // From no highlight, Up goes to the last row, which is Level 1 when depth is set.
  ASSERT_TRUE(h.Key("Up"));
  // In each round Right opens the highlighted level, the step builds its submenu, and Down
  // highlights the single row in it. That row is the next level, or Bottom after the twentieth.
  // Without the step there might be no row yet for Down to reach.
  for (int level = 1; level <= 20; ++level) {
    ASSERT_TRUE(h.Key("Right"));
    h.Step(2, 200);
    ASSERT_TRUE(h.Key("Down"));
  }
  h.Step(2, 200);
  auto bottom = h.Find("Bottom");
  ASSERT_TRUE(bottom);
  // Twenty panels side by side would run far past the 800 wide window, so the deepest one must
  // have been flipped or clamped to keep within the margin of 12 on both sides.
  EXPECT_GE(bottom->bounds.x, 12);
  EXPECT_LE(bottom->bounds.Right(), 800 - 12 + 0.01f);
  ASSERT_TRUE(h.Key("Enter"));
  EXPECT_EQ(page.chosen, std::vector<std::string>{"Bottom"});
}

TEST(Menu, ContextMenuOpensAtTheSecondaryPress) {
  int copied = 0;
  Harness h([&](Ui& ui) {
    Node& n = ui.Box("card", At(200, 200, 100, 60));
    n.Focusable();
    ContextMenu(ui, n, [&](Menu& m) { m.Item("Copy Link").OnChoose([&] { copied++; }); });
  });
  h.tree().Pointer({PointerEvent::Down, {220, 210}, 3});
  h.tree().Pointer({PointerEvent::Up, {220, 210}, 3});
  h.Step(20);
  auto item = h.Find("Copy Link");
  ASSERT_TRUE(item);
  // The menu starts at the pointer (220, 210) and not at the card's corner (200, 200).
  EXPECT_GE(item->bounds.x, 220);
  EXPECT_GE(item->bounds.y, 210);
  ASSERT_TRUE(h.Click("Copy Link"));
  EXPECT_EQ(copied, 1);
  h.Step(20);
  EXPECT_FALSE(h.Find("Copy Link"));
  // The keyboard way in goes through the focused element, which is why the card is made focusable
  // and given the focus before Shift+F10.
  ASSERT_TRUE(h.FocusKey("card"));
  ASSERT_TRUE(h.Key("Shift+F10"));
  h.Step(20);
  EXPECT_TRUE(h.Find("Copy Link"));
}

TEST(Menu, KeyLabelsAreWrittenTheLinuxWay) {
  struct Case {
    std::string_view in, want;
  };
  // Ctrl is written first whatever the order given, before Alt, Shift or Super. The names are
  // matched by case, so "cmdorctrl+k" comes back unchanged, as does an unknown modifier. In
  // "CmdOrCtrl++" the last plus is the key and not a separator.
  const Case cases[] = {
      {"Shift+CmdOrCtrl+P", "Ctrl+Shift+P"}, {"CmdOrCtrl+K", "Ctrl+K"},  {"Shift+Ctrl+K", "Ctrl+Shift+K"},
      {"Alt+↩", "Alt+Enter"},                {"Super+CmdOrCtrl+F", "Ctrl+Super+F"},    {"Alt+CmdOrCtrl+Left", "Ctrl+Alt+Left"},
      {"F11", "F11"},                         {"cmdorctrl+k", "cmdorctrl+k"},  // not understood: as written
      {"Hyper+K", "Hyper+K"},                 {"CmdOrCtrl++", "Ctrl++"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(KeyLabel(c.in), c.want);
  }
  auto e = ParseAccelerator("Shift+CmdOrCtrl+P");
  ASSERT_TRUE(e);
  EXPECT_EQ(e->mods, kShift | kCtrl);
  EXPECT_EQ(e->key, "P");
  // A text that is not understood gives no event at all. KeyLabel can still show such a text, but
  // there is no key press to match it with.
  EXPECT_FALSE(ParseAccelerator("Hyper+K"));
  EXPECT_FALSE(ParseAccelerator(""));
}

TEST(Menu, LooksMatchTheirPicture) {
  MenuPage page;
  page.checked = true;
  Harness h([&](Ui& ui) {
    Style bg;
    bg.grow = 1;
    bg.background = Color::Rgb(0xf6f7f9);
    bg.padding = Edges(8);
    bg.align_items = Align::Start;
    ui.Column("bg", bg, [&] { page.View(ui); });
  }, {420, 260});
  ASSERT_TRUE(h.Click("opener"));
  h.Step(2, 200);
  // Highlighted by the keyboard: Copy, Delete, then Zoom Pane (the disabled row is skipped); then More's submenu.
  for (const char* k : {"Down", "Down", "Down", "Down", "Right", "Down"}) ASSERT_TRUE(h.Key(k));
  // The steps let the panels finish entering before the painting, since a picture taken in the
  // middle of a transition would depend on the frame it was taken in.
  h.Step(2, 200);
  LabelCache labels;
  Painter p(&labels);
  PaintTree(h.tree(), p);
  EXPECT_TRUE(testing::ExpectPicture("overlay-menu", p.list(), 420, 260));
}

// Modal, tooltips, toasts, select ------------------------------------------------

TEST(Modal, TakesAllInputCancelsHeldPressesAndEscapeDismisses) {
  bool open = false;
  int under = 0, inside = 0;
  std::vector<std::string> dismissed;
  Harness h([&](Ui& ui) {
    PlainButton(ui, "under", "Under", [&] { under++; });
    ModalOptions o;
    o.open = &open;
    o.on_dismiss = [&](DismissReason r) { dismissed.push_back(DismissReasonName(r)); };
    Modal(ui, "dialog", o, [&] {
      PlainButton(ui, "ok", "OK", [&] { inside++; });
    });
  });
  const Point under_at = h.Find("under")->bounds.Center();
  // The button goes down before the modal opens and up after it. Without the cancel, the release
  // would complete a click on an element that is by then covered.
  h.tree().Pointer({PointerEvent::Down, under_at});
  open = true;
  h.Step();
  h.tree().Pointer({PointerEvent::Up, under_at});
  EXPECT_EQ(under, 0);  // the held press was cancelled
  h.Step();
  ASSERT_TRUE(h.Click("ok"));
  EXPECT_EQ(inside, 1);
  EXPECT_TRUE(open);
  h.ClickAt(under_at);  // on the scrim, over the button
  EXPECT_EQ(under, 0);
  EXPECT_FALSE(open);
  EXPECT_EQ(dismissed, std::vector<std::string>{"outside press"});

  open = true;
  h.Step(2);
  ASSERT_TRUE(h.FocusKey("under"));  // focus pulled out is taken back
  // One build is enough for the modal to take the focus back, so the next key goes to the dialog
  // and not to the button behind it.
  h.Step();
  auto r = h.Key("Ctrl+A");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->key, "dialog");
  ASSERT_TRUE(h.Key("Escape"));
  EXPECT_FALSE(open);
  EXPECT_EQ(dismissed.back(), "dismiss key");
}

// The button of a dialog that takes the focus when it opens is its default:
// Return acts on it when it opens, and still when a press on the panel's
// ground left the focus with the dialog; a dialog with no such button
// leaves Return to nothing.
TEST(Modal, ReturnActsOnTheDefaultButton) {
  for (bool has_default : {true, false}) {
    SCOPED_TRACE(has_default ? "with a default" : "without one");
    bool open = true;
    int done = 0, cancel = 0;
    Harness h([&](Ui& ui) {
      ModalOptions o;
      o.open = &open;
      Style panel;
      panel.width = 300;
      panel.height = 200;
      // Packs both buttons at the bottom of the 300x200 panel, so that the point 20 in and 20 down
      // from its corner, pressed below, is bare ground.
      panel.justify = Justify::End;
      o.panel = panel;
      Modal(ui, "dialog", o, [&] {
        // Cancel is built before Done, so a Return that reaches Done cannot have picked it merely
        // for being the first button.
        PlainButton(ui, "cancel", "Cancel", [&] { cancel++; });
        PlainButton(ui, "done", "Done", [&] { done++; }).auto_focus = has_default;
      });
    });
    h.Step(2);
    ASSERT_TRUE(h.Key("Enter"));
    EXPECT_EQ(done, has_default ? 1 : 0);
    // A press on the panel's ground, away from both buttons.
    const Rect p = h.Find("fw-modal-panel")->bounds;
    h.ClickAt({p.x + 20, p.y + 20});
    h.Step();
    ASSERT_TRUE(h.Key("Enter"));
    EXPECT_EQ(done, has_default ? 2 : 0);
    EXPECT_EQ(cancel, 0);
    // A button the person chose keeps Return for itself.
    ASSERT_TRUE(h.FocusKey("cancel"));
    ASSERT_TRUE(h.Key("Enter"));
    EXPECT_EQ(cancel, 1);
    EXPECT_EQ(done, has_default ? 2 : 0);
    EXPECT_TRUE(open);
  }
}

// A popover opened inside a modal sheet (a fix pop-over) keeps the focus it
// took: its keys are its own, and Escape closes it, not the sheet.
TEST(Modal, APopoverOpenedInsideKeepsTheFocusAndItsKeys) {
  bool open = true, pop = false;
  std::vector<std::string> keys;
  Harness h([&](Ui& ui) {
    ModalOptions o;
    o.open = &open;
    Modal(ui, "sheet", o, [&] {
      Node& fix = PlainButton(ui, "fix", "Fix…", [] {});
      // The click is read during the build, ahead of the Popover call, so the flag is already set
      // when that same build reaches the popover.
      if (ui.Events(fix).clicked) pop = true;
      PopoverOptions po;
      po.open = &pop;
      po.anchor = ui.Handle(fix);
      po.on_key = [&](const KeyEvent& e) {
        // Returning false passes a key on, so Escape still gets to the popover's own dismissal.
        // Both letter cases are accepted, but the modifiers must be Ctrl and nothing more.
        if (!e.down || (e.key != "a" && e.key != "A") || e.mods != kCtrl) return false;
        keys.push_back("Ctrl+A");
        return true;
      };
      Popover(ui, "fix-pop", po, [&] { ui.Text("fix-words", "npm install", {}); });
    });
  });
  h.Step(2);
  ASSERT_TRUE(h.Click("fix"));
  h.Step(20);
  ASSERT_TRUE(h.Find("fix-words"));
  ASSERT_TRUE(h.tree().FocusedNode());
  EXPECT_EQ(h.tree().FocusedNode()->key.text(), "fix-pop");
  auto r = h.Key("Ctrl+A");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->key, "fix-pop");
  EXPECT_EQ(keys, std::vector<std::string>{"Ctrl+A"});
  ASSERT_TRUE(h.Key("Escape"));
  h.Step(20);
  EXPECT_FALSE(pop);
  EXPECT_TRUE(open);
  ASSERT_TRUE(h.tree().FocusedNode());
  EXPECT_EQ(h.tree().FocusedNode()->key.text(), "sheet");  // back where it was
}

// A dialog a shortcut opens over an open menu closes the menu, which would
// stand behind it holding keys; closing, by Escape or by a choice, it gives
// the keys back to what had them when it opened.
TEST(Modal, OpeningClosesThePopoversOutsideItAndClosingGivesTheKeysBack) {
  for (bool by_choice : {false, true}) {
    SCOPED_TRACE(by_choice ? "by a choice" : "by Escape");
    bool menu = false, sheet = false;
    std::vector<std::string> dismissed;
    Harness h([&](Ui& ui) {
      Node& file = PlainButton(ui, "file", "File");
      file.Focusable();
      Node& map = ui.Box("map", At(0, 100, 200, 200));
      map.Focusable();
      // The home is where the focus goes when the element that should get it back no longer
      // exists. The menu's anchor is focusable as well, so ending on the map shows that the home
      // was used and not the anchor.
      ui.SetFocusHome(ui.Handle(map));
      PopoverOptions po;
      po.open = &menu;
      po.anchor = ui.Handle(file);
      po.on_dismiss = [&](DismissReason r) { dismissed.push_back(DismissReasonName(r)); };
      Popover(ui, "menu", po, [&] { ui.Text("menu-words", "Open Project…", {}); });
      ModalOptions mo;
      mo.open = &sheet;
      Modal(ui, "sheet", mo, [&] {
        PlainButton(ui, "choose", "Open", [&] { sheet = false; }).auto_focus = true;
      });
    });
    h.Step();
    ASSERT_TRUE(h.FocusKey("map"));
    menu = true;
    h.Step(20);
    ASSERT_EQ(h.tree().FocusedNode()->key.text(), "menu");
    sheet = true;
    h.Step(20);
    EXPECT_FALSE(menu);
    // The sheet's opening is reported to the menu's owner as an outside press, once, although no
    // pointer was involved. Code that reacts to this reason must not assume a click.
    EXPECT_EQ(dismissed, std::vector<std::string>{"outside press"});
    ASSERT_EQ(h.tree().FocusedNode()->key.text(), "choose");
    ASSERT_TRUE(h.Key(by_choice ? "Enter" : "Escape"));
    h.Step(2);
    EXPECT_FALSE(sheet);
    ASSERT_TRUE(h.tree().FocusedNode());
    // What had the keys as the sheet opened (the menu) went: the home has them.
    EXPECT_EQ(h.tree().FocusedNode()->key.text(), "map");
  }
}

// What pango was given for each text element laid out: the words as drawn.
std::vector<std::string> DrawnTexts(Harness& h) {
  std::vector<std::string> out;
  h.tree().ForEach([&](const Node& n, int) {
    // Reads the text back from the pango layout, so it shows what is drawn and not what the view
    // passed in. The returned pointer belongs to the layout, and emplace_back copies the
    // characters. Text nodes that have no layout are left out.
    if (n.kind == ElementKind::Text && n.layout) out.emplace_back(pango_layout_get_text(n.layout->impl().layout));
  });
  return out;
}
// Compares whole texts and not parts of them, so a mark drawn twice or a character left over makes
// it false.
bool Drawn(Harness& h, std::string_view text) {
  const std::vector<std::string> all = DrawnTexts(h);
  return std::find(all.begin(), all.end(), text) != all.end();
}

// Views hand elements outside words as stored; every element draws each
// hidden character as its mark, once: a text, a one-line text, a tooltip
// and a menu row alike, and the dump reads as drawn (a description too, the
// text of a tip shown as a card).
TEST(Marks, EveryTextElementDrawsHiddenCharactersAsMarksOnce) {
  struct Case {
    std::string_view name;
    std::string text;
    int max_lines;
    std::string_view drawn;
  };
  // The second text gives its length, 6 + 1 + 5 + 1 = 13 bytes, because a plain C string would end
  // at the nul. A typed opening bracket is itself replaced by its mark, so stored text cannot pass
  // for a real mark. A text of one line is cut at its newline and ends in an ellipsis.
  const Case cases[] = {
      {"text", "Alpha \u202Escr\u202C", 0, "Alpha ⟦U+202E⟧scr⟦U+202C⟧"},
      {"nul and bell", std::string("Before\0after\a", 13), 0, "Before⟦U+0000⟧after⟦U+0007⟧"},
      {"a literal open mark", "typed ⟦U+202E⟧", 0, "typed ⟦U+27E6⟧U+202E⟧"},
      {"one line", "Board \u202Eevil\u202C\nline2", 1, "Board ⟦U+202E⟧evil⟦U+202C⟧…"},
      // DejaVu alone (the tests' faces) holds no emoji: each is laid out as
      // its box (its digits between thin spaces), the joiners unmarked.
      {"emoji joiners stay", "👨\u200D👩\u200D👧", 0,
       "\u20091F468\u2009\u200D\u20091F469\u2009\u200D\u20091F467\u2009"},
  };
  Harness h([&](Ui& ui) {
    for (size_t i = 0; i < std::size(cases); ++i) {
      TextStyle ts;
      ts.max_lines = cases[i].max_lines;
      ui.Text(Key("case-" + std::to_string(i)), cases[i].text, ts);
    }
    Node& row = ui.Box("row", At(100, 300, 200, 30));
    row.Tooltip("Tip \u200Bhere");
    row.description = "Card \u202Etip\u202C";
    ContextMenu(ui, row, [&](Menu& m) { m.Item("Rename \u202Eeno\u202C…"); });
  });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(Drawn(h, c.drawn));
  }
  const std::string dump = TreeJson(h.tree());
  EXPECT_NE(dump.find("Alpha ⟦U+202E⟧scr⟦U+202C⟧"), std::string::npos);
  EXPECT_NE(dump.find("Card ⟦U+202E⟧tip⟦U+202C⟧"), std::string::npos);
  // No raw U+202E may remain anywhere in the dump, since it would reverse the order of the text
  // around it for whoever reads the dump.
  EXPECT_EQ(dump.find("\u202E"), std::string::npos);

  const Point on_row = {120, 310};
  h.tree().Pointer({PointerEvent::Move, on_row});
  h.Step(1, 16);
  // The tip is checked before the menu opens, because an open menu keeps tips away. The three
  // steps of 300 ms are longer than the tip's delay.
  for (int i = 0; i < 3; ++i) h.Step(1, 300);
  EXPECT_TRUE(Drawn(h, "Tip ⟦U+200B⟧here"));
  h.tree().Pointer({PointerEvent::Down, on_row, 3});
  h.tree().Pointer({PointerEvent::Up, on_row, 3});
  h.Step(1, 16);
  EXPECT_TRUE(Drawn(h, "Rename ⟦U+202E⟧eno⟦U+202C⟧…"));
}

// No tip covers an open menu, and none shows while it is open; once it
// closes the tip shows after the delay again.
TEST(Tooltip, NoneWhileAMenuIsOpen) {
  Harness h([&](Ui& ui) {
    Node& row = ui.Box("row", At(100, 100, 200, 30));
    row.Tooltip("The journey's first screen");
    ContextMenu(ui, row, [&](Menu& m) { m.Item("Rename…"); });
  });
  const Point on_row = {120, 110};
  h.tree().Pointer({PointerEvent::Move, on_row});
  h.tree().Pointer({PointerEvent::Down, on_row, 3});
  h.tree().Pointer({PointerEvent::Up, on_row, 3});
  h.Step(1, 16);
  // 1500 ms in all, several times the delay, so the missing tip is due to the open menu and not to
  // a wait that was too short.
  for (int i = 0; i < 5; ++i) h.Step(1, 300);
  ASSERT_TRUE(h.Find("Rename…"));
  EXPECT_FALSE(h.FindText("The journey's first screen"));
  ASSERT_TRUE(h.Key("Escape"));
  h.Step(20);
  EXPECT_FALSE(h.Find("Rename…"));
  // The pointer has not moved since before the menu opened. The tip comes back by the delay alone,
  // without a new move.
  h.Step(1, 500);
  h.Step(1, 16);
  EXPECT_TRUE(h.FindText("The journey's first screen"));
}

// A modal opened while the pointer rests on a tipped element (a key opens
// it) takes the tip away in the frame it opens; the tips of its own content
// still show.
TEST(Tooltip, NoneOverAModalOpenedUnderTheRestingPointer) {
  bool open = false;
  Harness h([&](Ui& ui) {
    ui.Box("row", At(100, 100, 200, 30)).Tooltip("The journey's first screen");
    ModalOptions o;
    o.open = &open;
    Modal(ui, "palette", o, [&] { ui.Box("inside", At(0, 0, 120, 30)).Tooltip("Runs the command"); });
  });
  h.tree().Pointer({PointerEvent::Move, {120, 110}});
  h.Step(1, 16);
  for (int i = 0; i < 3; ++i) h.Step(1, 300);
  ASSERT_TRUE(h.FindText("The journey's first screen"));
  open = true;
  h.Step(1, 16);
  EXPECT_FALSE(h.FindText("The journey's first screen"));
  // The pointer still rests over the row, now covered. Waiting past the delay again shows that the
  // tip was not just restarted when the modal opened.
  for (int i = 0; i < 3; ++i) h.Step(1, 300);
  EXPECT_FALSE(h.FindText("The journey's first screen"));
  const auto inside = h.Find("inside");
  ASSERT_TRUE(inside);
  h.tree().Pointer({PointerEvent::Move, inside->bounds.Center()});
  for (int i = 0; i < 3; ++i) h.Step(1, 300);
  EXPECT_TRUE(h.FindText("Runs the command"));
}

TEST(Tooltip, PlainAfterTheDelayAndCardsBuiltWhenShown) {
  int card_builds = 0;
  Harness h([&](Ui& ui) {
    PlainButton(ui, "plain", "Plain").Tooltip("Saves the file");
    Node& c = PlainButton(ui, "carded", "Carded");
    Node& far = ui.Box("far", At(500, 300, 40, 20));
    TooltipCard(ui, c, [&] {
      card_builds++;
      ui.Text("card-text", "A card", {});
    }, ui.Handle(far));
  });
  h.tree().Pointer({PointerEvent::Move, h.Find("plain")->bounds.Center()});
  h.Step(1, 16);
  // These two steps bracket the delay: there is no tip after the 400 ms step, and there is one
  // after 60 ms more. A changed delay must still fall between them, or the numbers here have to
  // move with it.
  h.Step(1, 400);
  EXPECT_FALSE(h.FindText("Saves the file"));
  h.Step(1, 60);
  auto tip = h.FindText("Saves the file");
  ASSERT_TRUE(tip);
  EXPECT_GT(tip->bounds.y, h.Find("plain")->bounds.Bottom());

  h.tree().Pointer({PointerEvent::Move, h.Find("carded")->bounds.Center()});
  h.Step(1, 16);
  h.Step(1, 400);
  // The card's content is not built while the delay runs, so a costly card costs nothing for a
  // pointer that only passes by.
  EXPECT_EQ(card_builds, 0);
  EXPECT_FALSE(h.FindText("Saves the file"));
  h.Step(1, 60);
  EXPECT_GT(card_builds, 0);
  h.Step();
  auto card = h.Find("card-text");
  ASSERT_TRUE(card);
  // The card is attached to "far" at (500, 300), whose bottom edge is 300 + 20 = 320, and not to
  // the button under the pointer.
  EXPECT_GT(card->bounds.y, 320);  // below the element it is attached to
  EXPECT_GT(card->bounds.x, 480);
}

// A card reached straight from another's is placed by its own size, not by
// the size of the card shown before it under the same tooltip key: in no
// frame is it drawn where the larger card would have stood.
TEST(Tooltip, ACardReachedFromALargerOneIsPlacedByItsOwnSize) {
  // Above the element, lined up on its end edge, 6 away.
  TipPlacement above;
  above.anchor_point = Attach::TopRight;
  above.card_point = Attach::BottomRight;
  above.offset = {0, -6};
  auto sized = [](float w, float h) {
    Style s;
    s.width = w;
    s.height = h;
    return s;
  };
  Harness h([&](Ui& ui) {
    Node& big = ui.Box("big", At(100, 300, 200, 30));
    TooltipCard(ui, big, [&] { ui.Box("big-card", sized(300, 60)); }, {}, above);
    Node& small = ui.Box("small", At(400, 300, 100, 30));
    TooltipCard(ui, small, [&] { ui.Box("small-card", sized(100, 20)); }, {}, above);
  });
  // The tooltip can be in the tree at zero opacity, where nobody sees it. Only the frames that
  // draw it count for the position checks below.
  auto shown = [&] {
    bool drawn = false;
    h.tree().ForEach([&](const Node& n, int) {
      if (n.key.text() == "fw-tooltip") drawn = n.style.opacity > 0;
    });
    return drawn;
  };
  h.tree().Pointer({PointerEvent::Move, {150, 310}});
  h.Step(1, 16);
  for (int i = 0; i < 3; ++i) h.Step(1, 300);
  ASSERT_TRUE(h.Find("big-card"));
  ASSERT_TRUE(shown());

  // As a window builds: a frame for the move, the next once the delay is over.
  h.tree().Pointer({PointerEvent::Move, {450, 310}});
  h.Step(1, 16);
  h.Step(1, 600);
  int drawn_frames = 0;
  for (int i = 0; i < 5; ++i) {
    // The first round checks the frame already built by the 600 ms step; stepping before it would
    // skip the very frame in which a wrong place could show.
    if (i > 0) h.Step(1, 16);
    auto card = h.Find("small-card");
    if (!card || !shown()) continue;
    ++drawn_frames;
    SCOPED_TRACE(i);
    // The element's right edge is 400 + 100 = 500, and 6 above its top is 294. Placed by the
    // larger card's 300 by 60, the small one would start at 500 - 300 = 200 and end at 300.
    EXPECT_FLOAT_EQ(card->bounds.x + card->bounds.w, 500);
    EXPECT_FLOAT_EQ(card->bounds.y + card->bounds.h, 294);
  }
  // Guards the loop above, which passes over frames without a visible card and would otherwise
  // succeed without having checked anything.
  EXPECT_GT(drawn_frames, 0);
}

// A scroll moves the element away from under the resting pointer: its tip
// goes and waits for the pointer to move again.
TEST(Tooltip, AScrollHidesItUntilThePointerMoves) {
  Harness h([&](Ui& ui) {
    Style list;
    list.width = 200;
    list.height = 100;
    ScrollView(ui, "list", nullptr, list, [&] {
      for (int i = 0; i < 20; ++i) {
        Style row;
        row.height = 30;
        // Keeps the rows at 30 in a list only 100 high. If they shrank to fit, there would be
        // nothing to scroll and the row numbers below would not hold.
        row.shrink = 0;
        ui.Box(Key(i), row).Tooltip("Row " + std::to_string(i));
      }
    });
  });
  const Point at = h.Find("list")->bounds.Center();
  h.tree().Pointer({PointerEvent::Move, at});
  h.Step(1, 16);
  h.Step(1, 600);
  // The pointer is 50 down the list, in Row 1 (30 to 60). After scrolling by 60 it is at 110 in
  // the content, in Row 3 (90 to 120), which must wait for a move before its tip shows.
  ASSERT_TRUE(h.FindText("Row 1"));
  ASSERT_TRUE(h.Wheel("list", 0, 60));
  h.Step(1, 600);
  h.Step(1, 600);
  EXPECT_FALSE(h.FindText("Row 1"));
  EXPECT_FALSE(h.FindText("Row 3"));
  h.tree().Pointer({PointerEvent::Move, {at.x + 1, at.y}});
  h.Step(1, 16);
  h.Step(1, 600);
  EXPECT_TRUE(h.FindText("Row 3"));
}

TEST(Toasts, ShowAndLeaveAfterTheirTime) {
  Toasts toasts;
  Harness h([&](Ui& ui) { toasts.View(ui); });
  toasts.Show("Copied", 1000);
  h.Step();
  EXPECT_TRUE(h.FindText("Copied"));
  h.Step(1, 900);
  EXPECT_TRUE(h.FindText("Copied"));
  h.Step(1, 200);
  EXPECT_FALSE(h.FindText("Copied"));
  // The toast is gone from the store and not merely hidden. After 900 ms of its 1000 it still
  // showed, and 200 more took it past its time.
  EXPECT_EQ(toasts.size(), 0u);
}

TEST(Select, PopUpListChoosesAnOption) {
  int chosen = 1, changes = 0;
  const std::vector<SelectOption> options = {{"Small", false, ""}, {"Medium", false, ""}, {"Large", true, "Not on this screen"}};
  Harness h([&](Ui& ui) { Select(ui, "size", options, &chosen, [&](int) { changes++; }); });
  // The closed control shows the label of the option at the chosen index: 1 is Medium, and after
  // the choice below 0 is Small.
  EXPECT_EQ(h.Find("size")->value, "Medium");
  ASSERT_TRUE(h.Click("size"));
  h.Step(20);
  EXPECT_EQ(h.Find("Medium")->role, Role::Toggle);
  EXPECT_FALSE(h.Find("Large")->enabled);
  ASSERT_TRUE(h.Click("Large"));
  EXPECT_EQ(chosen, 1);
  // The list is not opened again first: the click on the disabled Large changed nothing and left
  // it open. The change callback has then run once, for Small alone.
  ASSERT_TRUE(h.Click("Small"));
  EXPECT_EQ(chosen, 0);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(h.Find("size")->value, "Small");
}

}  // namespace
}  // namespace tandrel::ui::fw
