#include "ui/fw/ui.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "ui/fw/controls/dnd.h"
#include "ui/fw/controls/look.h"
#include "ui/fw/painter.h"
#include "ui/fw/testing/harness.h"

namespace tandrel::ui::fw {
namespace {

using testing::Harness;

// A bare button: a box with a label, as the controls build theirs.
Node& Button(Ui& ui, Key key, std::string_view label, std::function<void()> on_click,
             std::string disabled_reason = "") {
  Style s;
  s.padding = Edges(4, 10);
  Node& b = ui.Box(std::move(key), s, [&] { ui.Text({}, label, {}); });
  b.As(Role::Button).Label(std::string(label)).OnClick(std::move(on_click));
  if (!disabled_reason.empty()) b.Disable(std::move(disabled_reason));
  return b;
}

struct Counts {
  int a = 0, b = 0, c = 0;
  int seen_frames_after_b = -1;
};

TEST(Ui, RowOfThreeKeyedButtonsClickedByKey) {
  Counts counts;
  int frames = 0;
  Harness h(counts, std::function<void(Ui&, Counts&)>([&](Ui& ui, Counts& st) {
              ++frames;
              Style row;
              row.column_gap = 8;
              ui.Row("buttons", row, [&] {
                Button(ui, "a", "First", [&] { st.a++; });
                Button(ui, "b", "Second", [&] { st.b++; });
                Button(ui, "c", "Third", [&] { st.c++; }, "Nothing to undo");
              });
              if (st.b > 0 && st.seen_frames_after_b < 0) st.seen_frames_after_b = frames;
            }));
  auto first = h.Find("a"), second = h.Find("b");
  ASSERT_TRUE(first && second);
  EXPECT_GT(second->bounds.x, first->bounds.Right());
  EXPECT_EQ(second->text, "Second");

  const int before = frames;
  auto r = h.Click("b");
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  EXPECT_EQ(r->key, "b");
  EXPECT_EQ(counts.b, 1);
  EXPECT_EQ(counts.a + counts.c, 0);
  EXPECT_EQ(counts.seen_frames_after_b, before + 1);  // the next frame sees it

  auto third = h.Find("c");
  ASSERT_TRUE(third);
  EXPECT_FALSE(third->enabled);
  EXPECT_EQ(third->disabled_reason, "Nothing to undo");
  auto rc = h.Click("c");
  ASSERT_TRUE(rc.has_value());
  EXPECT_TRUE(rc->disabled);
  EXPECT_EQ(rc->reason, "Nothing to undo");
  EXPECT_EQ(counts.c, 0);
  EXPECT_EQ(counts.b, 1);

  EXPECT_FALSE(h.Click("missing").has_value());

  // A button inside a disabled group is disabled too.
  Harness g([&](Ui& ui) {
    ui.Row("group", {}, [&] { Button(ui, "inner", "Inner", [&] { counts.a++; }); }).Disable("Read only");
  });
  auto inner = g.Click("inner");
  ASSERT_TRUE(inner.has_value());
  EXPECT_TRUE(inner->disabled);
  EXPECT_EQ(inner->reason, "Read only");
  EXPECT_EQ(counts.a, 0);
  auto by_role = h.FindRole(Role::Button, "Second");
  ASSERT_TRUE(by_role);
  EXPECT_EQ(by_role->key, "b");
}

TEST(Ui, StorageLivesWhileBuiltAndGoesTwoFramesAfter) {
  bool show = true;
  int* seen = nullptr;
  Harness h([&](Ui& ui) {
    if (!show) return;
    Node& n = ui.Box("keeper", {});
    int& v = ui.Value<int>(n, "count", 0);
    ++v;
    seen = &v;
  });
  h.Step(2);
  EXPECT_EQ(*seen, 3);
  show = false;
  h.Step();  // one frame away keeps it
  show = true;
  h.Step();
  EXPECT_EQ(*seen, 4);
  show = false;
  h.Step(2);  // two frames away drops it
  show = true;
  h.Step();
  EXPECT_EQ(*seen, 1);
}

TEST(Ui, IdentityFollowsKeysNotPositions) {
  std::vector<std::string> order = {"x", "y", "z"};
  std::map<std::string, int> values;
  Harness h([&](Ui& ui) {
    for (const auto& k : order) {
      Node& n = ui.Box(k, {});
      int& v = ui.Value<int>(n, "v", static_cast<int>(k[0]));
      values[k] = v;
    }
    // Unkeyed children go by position; hashable values are keys too.
    ui.Box(42, {});
  });
  for (auto& [k, v] : values) h.tree().Find(k);
  order = {"z", "x"};
  h.Step();
  EXPECT_EQ(values["z"], 'z');
  EXPECT_EQ(values["x"], 'x');
  ASSERT_NE(h.tree().Find("42"), nullptr);
}

TEST(Ui, RepeatedKeyFirstWins) {
  Harness h([&](Ui& ui) {
    ui.Text("same", "one", {});
    ui.Text("same", "two", {});
  });
  auto f = h.Find("same");
  ASSERT_TRUE(f);
  EXPECT_EQ(f->text, "one");
  EXPECT_EQ(h.tree().Root()->children.size(), 2u);
  EXPECT_NE(h.tree().Root()->children[0]->id, h.tree().Root()->children[1]->id);
}

// An element's identity comes from its parent's and its own key alone, even
// where a child takes its parent's key: with 5,000 such pairs a weak combine
// once made ids collide, and the later element was given another identity.
TEST(Ui, ChildrenKeyedLikeTheirParentsKeepTheirOwnIdentities) {
  Harness h([&](Ui& ui) {
    for (int i = 0; i < 5000; ++i) ui.Box(i, {}, [&] { ui.Box(i, {}); });
  });
  const Node* root = h.tree().Root();
  ASSERT_EQ(root->children.size(), 5000u);
  int moved = 0;
  for (int i = 0; i < 5000; ++i) {
    const Node* outer = root->children[i];
    ASSERT_EQ(outer->children.size(), 1u);
    moved += outer->id != Key::Mix(root->id, Key(i).hash());
    moved += outer->children[0]->id != Key::Mix(outer->id, Key(i).hash());
  }
  EXPECT_EQ(moved, 0);
}

// Only the primary button clicks; the others are left to watchers such as a
// context menu, and do not end a primary press that is held meanwhile.
TEST(Ui, OnlyThePrimaryButtonClicks) {
  Counts counts;
  Harness h(counts, std::function<void(Ui&, Counts&)>([&](Ui& ui, Counts& st) {
              Button(ui, "a", "First", [&] { st.a++; });
            }));
  auto a = h.Find("a");
  ASSERT_TRUE(a);
  const Point at{a->bounds.x + a->bounds.w / 2, a->bounds.y + a->bounds.h / 2};
  for (int button : {2, 3}) {
    SCOPED_TRACE(button);
    h.Pointer({.kind = PointerEvent::Down, .at = at, .button = button});
    h.Pointer({.kind = PointerEvent::Up, .at = at, .button = button});
    EXPECT_EQ(counts.a, 0);
  }
  h.Pointer({.kind = PointerEvent::Down, .at = at});
  h.Pointer({.kind = PointerEvent::Up, .at = at, .button = 3});
  EXPECT_EQ(counts.a, 0);
  h.Pointer({.kind = PointerEvent::Up, .at = at});
  EXPECT_EQ(counts.a, 1);
}

TEST(Ui, PreviousBoundsAndSprings) {
  float width = 100;
  std::optional<Rect> prev;
  float sprung = 0;
  float target = 0;
  Harness h([&](Ui& ui) {
    Style s;
    s.width = width;
    s.height = 20;
    Node& n = ui.Box("b", s);
    prev = ui.Bounds(n);
    sprung = ui.Spring(n, "x", target, 200);
  });
  EXPECT_FALSE(prev.has_value());  // the first frame has no layout yet
  width = 150;
  h.Step();
  ASSERT_TRUE(prev);
  EXPECT_FLOAT_EQ(prev->w, 100);
  h.Step();
  EXPECT_FLOAT_EQ(prev->w, 150);

  target = 100;
  h.Step();
  EXPECT_TRUE(h.tree().WantsAnimation());
  float last = sprung;
  EXPECT_LT(last, 100);
  for (int i = 0; i < 10; ++i) {
    h.Step();
    EXPECT_GE(sprung, last);  // critically damped: never overshoots
    EXPECT_LE(sprung, 100);
    last = sprung;
  }
  h.Step(10);
  EXPECT_FLOAT_EQ(sprung, 100);
  EXPECT_FALSE(h.tree().WantsAnimation());

  h.frame().reduce_motion = true;
  target = 0;
  h.Step();
  EXPECT_FLOAT_EQ(sprung, 0);
}

TEST(Ui, AFieldShownAskingForTheFocusTakesItOverOneGivenBack) {
  // A closing menu hands the focus back to what had it; a pane that opens
  // takes the keys, for itself or for its body (a canvas): a field that
  // first shows in the same build, in its header, still takes the focus. A
  // request for another element that is new itself (a panel opening) wins.
  enum Asked { before, panel, pane, body };
  struct Case {
    const char* name;
    Asked asked;
    const char* focused;
  } cases[] = {{"given back", before, "field"},
               {"a new panel", panel, "panel"},
               {"the new pane holding it", pane, "field"},
               {"the body of the new pane holding it", body, "field"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int stage = 0;
    Harness h([&](Ui& ui) {
      Style s;
      s.height = 30;
      Node& first = ui.Box("before", s);
      first.Focusable();
      if (stage == 0) ui.Focus(ui.Handle(first));
      if (stage == 0) return;
      Node* inner = nullptr;
      Node& holder = ui.Column("pane", {}, [&] {
        ui.Row("header", {}, [&] {
          Node& field = ui.Box("field", s);
          field.Focusable();
          field.OnText([](std::string_view) {});
          field.auto_focus = true;
        });
        inner = &ui.Box("body", s);
        inner->Focusable();
      });
      holder.Focusable();
      Node& other = ui.Box("panel", s);
      other.Focusable();
      ui.Focus(ui.Handle(c.asked == before  ? first
                         : c.asked == panel ? other
                         : c.asked == pane  ? holder
                                            : *inner));
    });
    h.Step();
    ASSERT_NE(h.tree().FocusedNode(), nullptr);
    EXPECT_EQ(h.tree().FocusedNode()->key.text(), "before");
    stage = 1;
    h.Step();
    ASSERT_NE(h.tree().FocusedNode(), nullptr);
    EXPECT_EQ(h.tree().FocusedNode()->key.text(), c.focused);
  }
}

// The button a click pressed goes with the view it turned (a chip opening
// a page): the focus goes to its nearest ancestor still built that takes it
// (through ancestors that went with it), so the keys stay with the pane.
TEST(Ui, AFocusedElementThatGoesHandsTheFocusToItsNearestFocusableAncestor) {
  struct Case {
    const char* name;
    bool holder_focusable, pane_focusable;
    bool holder_disabled;  // once the button went (busy with what it opened)
    bool in_group;  // the button sits in a group that goes with it
    bool asked;     // the build that drops the button asks for "other"
    const char* focused;  // "": no element holds the focus
  } cases[] = {
      {"its parent", true, true, false, false, false, "holder"},
      {"past what went with it", true, true, false, true, false, "holder"},
      {"past a disabled parent", true, true, true, false, false, "pane"},
      {"past a parent that takes no focus", false, true, false, true, false, "pane"},
      {"no ancestor takes it", false, false, false, false, false, ""},
      {"a request in the same build", true, true, false, false, true, "other"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool shown = true;
    Harness h([&](Ui& ui) {
      Style s;
      s.height = 30;
      Node& pane = ui.Column("pane", {}, [&] {
        Node& holder = ui.Column("holder", {}, [&] {
          auto button = [&] { ui.Box("button", s).Focusable().OnClick([&] { shown = false; }); };
          if (shown && c.in_group) ui.Column("group", {}, button);
          else if (shown) button();
          else ui.Box("page", s);
        });
        holder.Focusable(c.holder_focusable);
        if (c.holder_disabled && !shown) holder.Disable("busy");
        Node& other = ui.Box("other", s);
        other.Focusable();
        if (!shown && c.asked) ui.Focus(ui.Handle(other));
      });
      pane.Focusable(c.pane_focusable);
    });
    h.Step();
    ASSERT_TRUE(h.Click("button").has_value());
    h.Step();
    ASSERT_FALSE(h.Find("button").has_value());
    const Node* focused = h.tree().FocusedNode();
    EXPECT_EQ(focused ? std::string(focused->key.text()) : "", c.focused);
  }
}

// The keyboard always has an owner: a build that ends with the focus on
// nothing gives it to the home it named (the focused pane's key owner),
// while a dialog shown keeps it; a dialog that goes gives it back to what
// held it when it came, that gone, to the home.
TEST(Ui, KeysThatWouldGoNowhereGoToTheHomeOrBackToWhatHadThem) {
  enum Act { none, pressBare, dropField, openDialog, closeDialog, closeDialogAndField, closeDialogOpeningField };
  struct Case {
    const char* name;
    bool home;
    Act act;
    const char* focused;  // "": nothing holds the focus
  } cases[] = {
      {"a field keeps it", true, none, "field"},
      {"a press on what takes no focus", true, pressBare, "home"},
      {"the field went", true, dropField, "home"},
      {"the field went and no home was named", false, dropField, ""},
      {"a dialog opens and takes it", true, openDialog, "ok"},
      {"a dialog closes", true, closeDialog, "field"},
      {"a dialog closes with what had the keys gone", true, closeDialogAndField, "home"},
      {"a dialog's choice opens a field asking for the keys", true, closeDialogOpeningField, "asking"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool field = true, dialog = false, asking = false, bare_pressed = false;
    Harness h([&](Ui& ui) {
      Style s;
      s.height = 30;
      Node& home = ui.Box("home", s);
      home.Focusable();
      if (c.home) ui.SetFocusHome(ui.Handle(home));
      ui.Box("bare", s).OnClick([&] { bare_pressed = true; });
      if (field) ui.Box("field", s).Focusable().OnText([](std::string_view) {});
      if (asking) {
        Node& a = ui.Box("asking", s).Focusable();
        a.auto_focus = true;
      }
      if (dialog) {
        Node& d = ui.Box("dialog", s, [&] {
          Node& ok = Button(ui, "ok", "OK", [] {});
          ok.Focusable();
          ok.auto_focus = true;
        });
        d.Focusable();
        d.focus_scope = true;
      }
    });
    h.Step();
    ASSERT_TRUE(h.FocusKey("field"));
    h.Step();
    switch (c.act) {
      case none: break;
      case pressBare: ASSERT_TRUE(h.Click("bare").has_value()); break;
      case dropField: field = false; break;
      case openDialog: dialog = true; break;
      case closeDialog:
      case closeDialogAndField:
      case closeDialogOpeningField:
        dialog = true;
        h.Step();
        ASSERT_EQ(h.tree().FocusedNode()->key.text(), "ok");
        dialog = false;
        field = c.act != closeDialogAndField;
        asking = c.act == closeDialogOpeningField;
        break;
    }
    h.Step();
    const Node* focused = h.tree().FocusedNode();
    EXPECT_EQ(focused ? std::string(focused->key.text()) : "", c.focused);
  }
}

// Tab and Shift+Tab walk the fields and buttons in the order they are
// drawn, past what is disabled, hidden or only takes the keys (a card),
// wrapping; inside a dialog they stay in it; an element that uses Tab
// itself (a list that indents) keeps it.
TEST(Ui, TabWalksTheFieldsAndButtonsInDrawnOrder) {
  struct Case {
    const char* name;
    const char* from;
    const char* chord;
    const char* to;
  } cases[] = {
      {"to the next field", "name", "Tab", "link"},
      {"past a card, a disabled, a hidden and a clear button", "link", "Tab", "join"},
      {"back", "join", "Shift+Tab", "link"},
      {"wrapping at the window's end", "join", "Tab", "name"},
      {"wrapping at its start", "name", "Shift+Tab", "join"},
      {"from nothing to the first", "", "Tab", "name"},
      {"kept by what uses it", "list", "Tab", "list"},
      {"inside a dialog, wrapping there", "ok", "Tab", "dialog-field"},
      {"inside a dialog, back", "dialog-field", "Shift+Tab", "ok"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool dialog = std::string_view(c.from).starts_with("ok") || std::string_view(c.from).starts_with("dialog");
    const bool list = std::string_view(c.from) == "list";
    int indents = 0;
    Harness h([&](Ui& ui) {
      Style s;
      s.height = 30;
      auto field = [&](Key k) -> Node& {
        Node& n = ui.Box(std::move(k), s).Focusable().OnText([](std::string_view) {});
        n.text_input = true;
        return n;
      };
      field("name");
      field("link");
      ui.Box("card", s).Focusable().As(Role::Group);
      Button(ui, "off", "Off", [] {}, "busy").Focusable();
      Style none;
      none.width = 0;
      none.height = 0;
      ui.Box("hidden", none).Focusable().As(Role::Button).OnClick([] {});
      Style clear = s;
      clear.opacity = 0;
      ui.Box("clear", clear, [&] { Button(ui, "under-clear", "Under", [] {}).Focusable(); });
      Button(ui, "join", "Join", [] {}).Focusable();
      if (list) field("list").OnKey([&](const KeyEvent& e) { return e.down && e.key == "Tab" && ++indents > 0; });
      if (dialog) {
        Node& d = ui.Box("dialog", s, [&] {
          field("dialog-field");
          Button(ui, "ok", "OK", [] {}).Focusable();
        });
        d.Focusable();
        d.focus_scope = true;
        d.OnKey([](const KeyEvent&) { return true; });
      }
    });
    h.Step();
    if (*c.from) ASSERT_TRUE(h.FocusKey(c.from));
    h.Step();
    ASSERT_TRUE(h.Key(c.chord).has_value());
    h.Step();
    const Node* focused = h.tree().FocusedNode();
    EXPECT_EQ(focused ? std::string(focused->key.text()) : "", c.to);
    EXPECT_EQ(indents, list ? 1 : 0);
  }
}

// The focused Tab stop draws its ring, in the look it was built in, while
// the keys came there by Tab: not after a press, not where the program put
// them, not on a field (its own ring is its own); the program moving the
// keys on after a Tab keeps the ring on what holds them.
TEST(Ui, TheFocusRingShowsWhereTabBroughtTheKeys) {
  struct Case {
    const char* name;
    std::vector<const char*> steps;  // a chord, "click:KEY" or "focus:KEY"
    const char* ring;                // the element drawing it ("": none)
  } cases[] = {
      {"Tab to a button", {"focus:name", "Tab"}, "join"},
      {"Shift+Tab back to a button in another look", {"focus:name", "Shift+Tab"}, "inner"},
      {"a click on the button after Tab", {"focus:name", "Tab", "click:join"}, ""},
      {"a click elsewhere after Tab", {"focus:name", "Tab", "click:name"}, ""},
      {"the program's focus", {"focus:join"}, ""},
      {"Tab to a field", {"focus:inner", "Tab"}, ""},
      {"the program moving the keys on after Tab", {"focus:name", "Tab", "focus:inner"}, "inner"},
  };
  const Color outer_ring = Color::Rgb(0x649cff, 0xa6 / 255.0f), inner_ring = Color::Rgb(0x2f6fed, 0x8c / 255.0f);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ControlLook outer, inner;
    outer.focus_ring = outer_ring;
    inner.focus_ring = inner_ring;
    Harness h([&](Ui& ui) {
      ui.PushTheme(&outer);
      Style s;
      s.height = 30;
      Node& name = ui.Box("name", s).Focusable().OnText([](std::string_view) {});
      name.text_input = true;
      Button(ui, "join", "Join", [] {}).Focusable();
      ui.PushTheme(&inner);
      ui.Box("dark", {}, [&] { Button(ui, "inner", "Inner", [] {}).Focusable(); });
      ui.PopTheme();
      ui.PopTheme();
    });
    h.Step();
    for (std::string_view step : c.steps) {
      if (step.starts_with("click:")) ASSERT_TRUE(h.Click(step.substr(6)));
      else if (step.starts_with("focus:")) ASSERT_TRUE(h.FocusKey(step.substr(6)));
      else ASSERT_TRUE(h.Key(step));
      h.Step();
    }
    const std::optional<FocusRing> ring = h.tree().FocusRingShown();
    const Node* on = ring ? h.tree().FindId(ring->id) : nullptr;
    EXPECT_EQ(on ? std::string(on->key.text()) : "", c.ring);
    // What is painted: a stroke of the ring's colour just outside the box.
    Painter p;
    PaintTree(h.tree(), p);
    int strokes = 0;
    for (const auto& op : p.list().ops)
      if (const auto* st = std::get_if<DisplayList::StrokePath>(&op);
          st && (st->fill.color == outer_ring || st->fill.color == inner_ring)) {
        ++strokes;
        ASSERT_NE(on, nullptr);
        EXPECT_EQ(st->fill.color, std::string_view(c.ring) == "inner" ? inner_ring : outer_ring);
        EXPECT_LT(st->bounds.x, on->bounds.x);
        EXPECT_GT(st->bounds.Right(), on->bounds.Right());
      }
    EXPECT_EQ(strokes, *c.ring ? 1 : 0);
  }
}

// A head that stands for its whole row (its badge beside it) at the top of a
// clipped list: Tab's ring goes round the whole row, inside it, so neither
// the list's clip nor the badge cuts it.
TEST(Ui, ARowsRingGoesWholeInsideTheRow) {
  const Color ring = Color::Rgb(0x649cff, 0xa6 / 255.0f);
  ControlLook look;
  look.focus_ring = ring;
  Harness h([&](Ui& ui) {
    ui.PushTheme(&look);
    Style field;
    field.height = 30;
    ui.Box("name", field).Focusable().OnText([](std::string_view) {}).text_input = true;
    Style list;
    list.clip = true;
    list.width = 228;
    ui.Column("list", list, [&] {
      Style rs;
      rs.axis = Axis::Row;
      rs.height = 30;
      ui.Row("row", rs, [&] {
        Node& head = Button(ui, "head", "Shop 2", [] {}).Focusable();
        head.style.width = 196;
        head.ring_row = ui.Parent().id;
        Style badge;
        badge.width = 24;
        ui.Box("badge", badge);
      });
    });
    ui.PopTheme();
  });
  h.Step();
  ASSERT_TRUE(h.FocusKey("name"));
  h.Step();
  ASSERT_TRUE(h.Key("Tab"));
  h.Step();
  const Node* row = h.tree().Find("row");
  ASSERT_NE(row, nullptr);
  const std::optional<FocusRing> shown = h.tree().FocusRingShown();
  ASSERT_TRUE(shown);
  EXPECT_EQ(h.tree().FindId(shown->id), h.tree().Find("head"));
  Painter p;
  PaintTree(h.tree(), p);
  int strokes = 0;
  for (const auto& op : p.list().ops)
    if (const auto* st = std::get_if<DisplayList::StrokePath>(&op); st && st->fill.color == ring) {
      ++strokes;
      // The line's outer edge: its path and half its width.
      const Rect b = st->path.Bounds();
      const float half = st->stroke.width / 2;
      EXPECT_GE(b.x - half, row->bounds.x);
      EXPECT_GE(b.y - half, row->bounds.y);
      EXPECT_LE(b.Right() + half, row->bounds.Right());
      EXPECT_LE(b.Bottom() + half, row->bounds.Bottom());
      EXPECT_GT(b.Right(), row->bounds.Right() - 4) << "the ring runs past the badge to the row's end";
    }
  EXPECT_EQ(strokes, 1);
}

TEST(Ui, ASheetsDefaultButtonLeavesTheFocusToTheFieldItAsksFor) {
  // A sheet opens with its default button asking for the focus as it shows
  // and its own input asked for by name: the input takes the keys.
  bool open = false;
  Harness h([&](Ui& ui) {
    if (!open) return;
    ui.Column("sheet", {}, [&] {
      Style s;
      s.height = 30;
      Node& input = ui.Box("input", s);
      input.Focusable();
      input.OnText([](std::string_view) {});
      ui.Focus(ui.Handle(input));
      Node& button = ui.Box("default", s);
      button.Focusable();
      button.auto_focus = true;
    });
  });
  h.Step();
  open = true;
  h.Step();
  ASSERT_NE(h.tree().FocusedNode(), nullptr);
  EXPECT_EQ(h.tree().FocusedNode()->key.text(), "input");
}

TEST(Ui, FocusKeysTextAndComposition) {
  std::string typed, composing;
  std::vector<std::string> keys;
  bool keep_clicked = false;
  bool within = false;
  Harness h([&](Ui& ui) {
    Node& outer = ui.Column("outer", {}, [&] {
      Style s;
      s.height = 30;
      Node& field = ui.Box("field", s);
      field.Focusable();
      field.auto_focus = true;
      field.text_input = true;
      field.OnText([&](std::string_view t) { typed += t; });
      field.on_compose = [&](std::string_view t, int) { composing = t; };
      field.OnKey([&](const KeyEvent& e) {
        if (e.down) keys.push_back(e.key + ":" + std::to_string(e.mods));
        return true;
      });
      Node& grip = ui.Box("grip", s);
      grip.keep_focus_on_press = true;
      grip.OnClick([&] { keep_clicked = true; });
      ui.Box("plain", s);
    });
    within = ui.FocusWithin(outer);
  });
  h.Step();
  ASSERT_NE(h.tree().FocusedNode(), nullptr);
  EXPECT_EQ(h.tree().FocusedNode()->key.text(), "field");
  EXPECT_TRUE(within);
  h.Type("héllo\xff");
  EXPECT_EQ(typed, "héllo\xEF\xBF\xBD");
  h.Compose("にほ", 2);
  EXPECT_EQ(composing, "にほ");
  ASSERT_TRUE(h.Key("Ctrl+Shift+K").has_value());
  EXPECT_THAT(keys, ::testing::ElementsAre("K:3"));
  EXPECT_FALSE(h.Key("Hyper+K").has_value());

  ASSERT_TRUE(h.Click("grip").has_value());
  EXPECT_TRUE(keep_clicked);
  EXPECT_EQ(h.tree().FocusedNode()->key.text(), "field");  // kept on press
  ASSERT_TRUE(h.Click("plain").has_value());
  EXPECT_EQ(h.tree().FocusedNode(), nullptr);
  h.Step();
  EXPECT_FALSE(within);
}

TEST(Ui, PressCancelledAndDragged) {
  // What the first build after the input saw (a build that reads a cancelled
  // press is followed by another, which sees it cleared).
  std::vector<Interaction> builds;
  Interaction seen;
  int clicks = 0;
  Harness h([&](Ui& ui) {
    Style s;
    s.width = 100;
    s.height = 100;
    Node& n = ui.Box("pad", s);
    n.OnClick([&] { clicks++; });
    builds.push_back(ui.Events(n));
  });
  auto step = [&] {
    const size_t from = builds.size();
    h.Step();
    seen = builds.at(from);
  };
  auto& t = h.tree();
  t.Pointer({PointerEvent::Down, {10, 10}});
  t.Pointer({PointerEvent::Move, {15, 12}});
  step();
  EXPECT_TRUE(seen.pressed);
  EXPECT_TRUE(seen.dragging);
  EXPECT_FLOAT_EQ(seen.drag_delta.x, 5);
  EXPECT_FLOAT_EQ(seen.drag_delta.y, 2);
  t.CancelPress();
  t.Pointer({PointerEvent::Up, {15, 12}});
  step();
  EXPECT_TRUE(seen.press_cancelled);
  EXPECT_FALSE(seen.pressed);
  EXPECT_EQ(clicks, 0);
  h.ClickAt({50, 50});
  EXPECT_EQ(clicks, 1);
}

// A field that goes for a build and comes back (a refused answer asked
// again) asks for the focus again as it shows; one shown in every build
// keeps no claim on it once the focus went elsewhere.
TEST(Ui, AFieldShownAgainAfterABuildWithoutItTakesTheFocusAgain) {
  struct Case {
    const char* name;
    bool gone_for_a_build;
    const char* focused;
  } cases[] = {{"shown again", true, "field"}, {"shown throughout", false, "other"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool shown = true;
    Harness h([&](Ui& ui) {
      Style s;
      s.height = 30;
      ui.Box("other", s).Focusable();
      if (!shown) return;
      Node& field = ui.Box("field", s);
      field.Focusable();
      field.auto_focus = true;
    });
    h.Step();
    ASSERT_NE(h.tree().FocusedNode(), nullptr);
    EXPECT_EQ(h.tree().FocusedNode()->key.text(), "field");
    ASSERT_TRUE(h.FocusKey("other").has_value());
    if (c.gone_for_a_build) {
      shown = false;
      h.Step();
      shown = true;
    }
    h.Step();
    ASSERT_NE(h.tree().FocusedNode(), nullptr);
    EXPECT_EQ(h.tree().FocusedNode()->key.text(), c.focused);
  }
}

// A field that a click opens (the view reads the click and shows the field)
// is built and focused in the frame of the click, so the keys right after
// the click are typed into it.
TEST(Ui, AFieldAClickOpensIsFocusedInTheFrameOfTheClick) {
  bool open = false;
  std::string typed;
  Harness h([&](Ui& ui) {
    ui.Column("col", {}, [&] {
      Style b;
      b.width = 100;
      b.height = 30;
      // The field takes the button's place: the build that reads the click
      // has passed the field's place already (a board's New Column).
      if (open) {
        Node& field = ui.Box("field", b);
        field.focusable = field.auto_focus = true;
        field.on_text = [&typed](std::string_view t) { typed += t; };
        return;
      }
      Node& add = ui.Box("add", b);
      add.on_click = [] {};
      if (ui.Events(add).clicked) open = true;
    });
  });
  ASSERT_TRUE(h.Click("add"));
  ASSERT_NE(h.tree().Find("field"), nullptr);
  ASSERT_NE(h.tree().FocusedNode(), nullptr);
  EXPECT_EQ(h.tree().FocusedNode()->key.text(), "field");
  h.tree().Text("C");
  h.Type("heckout");
  EXPECT_EQ(typed, "Checkout");
}

TEST(Ui, ContextMenuKeyReachesFocusedElement) {
  int menus = 0;
  Harness h([&](Ui& ui) {
    Style s;
    s.height = 10;
    ui.Box("row", s, [&] {
      Node& item = ui.Box("item", s);
      item.Focusable();
      item.on_context_menu = [&] { menus++; };
    });
  });
  ASSERT_TRUE(h.FocusKey("item").has_value());
  ASSERT_TRUE(h.Key("Shift+F10").has_value());
  ASSERT_TRUE(h.Key("ContextMenu").has_value());
  EXPECT_EQ(menus, 2);
}

// A focused button with no key handler of its own (as the theme's are) acts
// on Space and Return as on a click, reported to the next build; other keys,
// chords, a held key's repeats and unfocused or disabled buttons do nothing.
TEST(Ui, AFocusedButtonActsOnSpaceAndReturn) {
  struct Case {
    std::string_view name;
    std::vector<std::string_view> chords;
    bool focus = true, disabled = false, own_enter = false;
    int clicks;
  };
  const Case cases[] = {
      {"Return", {"Enter"}, true, false, false, 1},
      {"Space", {"Space"}, true, false, false, 1},
      {"both, one after the other", {"Space", "Enter"}, true, false, false, 2},
      {"a chord", {"Ctrl+Enter", "Shift+Space"}, true, false, false, 0},
      {"another key", {"a", "Escape"}, true, false, false, 0},
      {"not focused", {"Enter", "Space"}, false, false, false, 0},
      {"disabled", {"Enter"}, true, true, false, 0},
      {"its own Return comes first", {"Enter"}, true, false, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int clicks = 0, own = 0;
    bool reported = false;
    Harness h([&](Ui& ui) {
      Node& b = Button(ui, "go", "Go", [&] { ++clicks; });
      b.Focusable(!c.disabled);
      if (c.disabled) b.Disable("Not now");
      if (c.own_enter) b.OnKey([&own](const KeyEvent& e) { return e.down && e.key == "Enter" && ++own > 0; });
      reported = reported || ui.Events(b).clicked;
    });
    if (c.focus) {
      ASSERT_TRUE(h.FocusKey("go").has_value());
    }
    for (std::string_view chord : c.chords) ASSERT_TRUE(h.Key(chord).has_value());
    EXPECT_EQ(clicks, c.clicks);
    EXPECT_EQ(reported, c.clicks > 0);
    EXPECT_EQ(own, c.own_enter ? 1 : 0);
  }
}

TEST(Ui, AHeldReturnClicksOnce) {
  int clicks = 0;
  Harness h([&](Ui& ui) { Button(ui, "go", "Go", [&] { ++clicks; }).Focusable(); });
  ASSERT_TRUE(h.FocusKey("go").has_value());
  KeyEvent e;
  e.key = "Enter";
  for (int i = 0; i < 4; ++i) {
    EXPECT_NE(h.tree().Key(e), nullptr);
    e.repeat = true;
  }
  h.Step();
  EXPECT_EQ(clicks, 1);
}

TEST(Ui, TextLeavesMeasureAndWrap) {
  float width = 1000;
  Harness h([&](Ui& ui) {
    Style col;
    col.width = width;
    col.align_items = Align::Start;
    ui.Column("col", col, [&] {
      ui.Text("short", "Hello", {});
      TextStyle two;
      two.max_lines = 2;
      Style fill;
      fill.align_self = Align::Stretch;
      ui.Text("long", "The quick brown fox jumps over the lazy dog, again and again and again.", two, fill);
    });
  });
  auto s = h.Find("short");
  ASSERT_TRUE(s);
  EXPECT_GT(s->bounds.w, 20);
  EXPECT_LT(s->bounds.w, 60);
  EXPECT_GT(s->bounds.h, 10);
  auto one_line = h.Find("long")->bounds.h;
  width = 120;
  h.Step();
  auto two_lines = h.Find("long")->bounds.h;
  EXPECT_NEAR(two_lines, 2 * one_line, 1);
  const Node* n = h.tree().Find("long");
  ASSERT_NE(n->layout, nullptr);
  EXPECT_TRUE(n->layout->Metrics().ellipsized);
  EXPECT_EQ(n->layout->Metrics().lines, 2);
}

// A text shown again keeps the size it was measured at, in the style it was
// measured in: each step's tree, kept from step to step, must lay out as the
// same view built afresh in a tree of its own.
TEST(Ui, TextsShownAgainLayOutAsWhenFirstShown) {
  struct Step {
    std::string_view pill, note;
    float size;
    int weight;
  };
  const Step steps[] = {
      {"26%", "Zoomed to fit", 13, 400}, {"27%", "Zoomed to fit", 13, 400}, {"26%", "Zoomed", 13, 400},
      {"27%", "Zoomed to fit", 13, 400}, {"27%", "Zoomed to fit", 16, 400}, {"26%", "Zoomed", 16, 400},
      {"26%", "Zoomed", 13, 700},        {"1,200%", "", 13, 700},           {"26%", "Zoomed to fit", 13, 400},
      {"9%", "Zoomed", 13, 400},         {"27%", "Zoomed", 13, 400},        {"26%", "Zoomed to fit", 13, 400},
  };
  Step now = steps[0];
  auto view = [&now](Ui& ui) {
    Style row;
    row.axis = Axis::Row;
    row.align_items = Align::Baseline;
    row.Gap(4);
    ui.Box("row", row, [&] {
      TextStyle ts{.size = now.size, .weight = now.weight};
      ui.Text("pill", now.pill, ts);
      ui.Text("note", now.note, {});
      Style fill;
      fill.grow = 1;
      ui.Box("after", fill);
    });
  };
  Harness kept(view, {300, 40});
  for (const Step& step : steps) {
    SCOPED_TRACE(std::string(step.pill) + " " + std::string(step.note));
    now = step;
    kept.Step();
    Harness fresh(view, {300, 40});
    EXPECT_EQ(kept.Json(), fresh.Json());
  }
}

TEST(Ui, JsonDumpNamesKeysAndBounds) {
  Harness h([&](Ui& ui) {
    Style s;
    s.width = 50;
    s.height = 20;
    ui.Box("k", s).Tooltip("Tip");
  });
  std::string j = h.Json();
  EXPECT_THAT(j, ::testing::HasSubstr("\"key\":\"k\""));
  EXPECT_THAT(j, ::testing::HasSubstr("\"tooltip\":\"Tip\""));
  EXPECT_THAT(j, ::testing::HasSubstr("[0.0,0.0,50.0,20.0]"));
}

// A text's dump says what it may draw: the lines it is held to and whether
// it stays on one line cut with "…"; a text free to wrap says neither.
TEST(Ui, JsonDumpTellsTheLinesATextMayDraw) {
  Harness h([&](Ui& ui) {
    TextStyle one;
    one.max_lines = 1;
    TextStyle cut;
    cut.wrap = false;
    TextStyle two;
    two.max_lines = 2;
    ui.Text("one", "a\nline break", one);
    ui.Text("two", "a\nb\nc", two);
    ui.Text("cut", "b", cut);
    ui.Text("free", "c", TextStyle{});
  });
  const nlohmann::json j = nlohmann::json::parse(h.Json());
  auto text = [&](std::string_view key) {
    for (const auto& c : j["children"])
      if (c["key"] == key) return c;
    return nlohmann::json();
  };
  EXPECT_EQ(text("one").value("max_lines", 0), 1);
  EXPECT_EQ(text("one").value("lines", 0), 1);
  EXPECT_EQ(text("two").value("lines", 0), 2);
  EXPECT_FALSE(text("one").contains("wrap"));
  EXPECT_EQ(text("cut").value("wrap", true), false);
  EXPECT_FALSE(text("cut").contains("max_lines"));
  EXPECT_FALSE(text("free").contains("max_lines"));
  EXPECT_FALSE(text("free").contains("wrap"));
}

// An announcement is an event: said once, it stays readable in the dump
// across builds (the last few only) and a kept element does not repeat it.
TEST(Ui, AnnouncementsStayInTheDumpOncePerSaying) {
  std::vector<std::string> say;  // what each build of the kept element says
  uint64_t version = 1;
  Harness h([&](Ui& ui) {
    ui.Box("plain", {});
    ui.Kept("kept", version, {}, [&] {
      for (const std::string& t : say) ui.Announce(t);
    });
  });
  EXPECT_TRUE(h.tree().Announcements().empty());
  EXPECT_THAT(h.Json(), ::testing::Not(::testing::HasSubstr("announcements")));
  say = {"3 links checked"};
  version++;
  h.Step(3);
  EXPECT_THAT(h.tree().Announcements(), ::testing::ElementsAre("3 links checked"));
  const auto dumped = [&] { return nlohmann::json::parse(h.Json()).value("announcements", nlohmann::json::array()); };
  EXPECT_EQ(dumped(), nlohmann::json::array({"3 links checked"}));
  say.clear();
  for (int i = 0; i < 9; i++) say.push_back("said " + std::to_string(i));
  version++;
  h.Step(2);
  std::vector<std::string> last;
  for (int i = 9 - static_cast<int>(Tree::kAnnouncementsKept); i < 9; i++) last.push_back("said " + std::to_string(i));
  EXPECT_EQ(h.tree().Announcements(), last);
  EXPECT_EQ(dumped(), nlohmann::json(last));
}

}  // namespace
}  // namespace tandrel::ui::fw

namespace tandrel::ui::fw {
namespace {

// A title strip that drags the window, with a title, a button, a field and
// a drop zone in it, and a drop zone of its own below.
struct Strip {
  std::vector<std::string> zone_got, inner_got, off_got;
  void View(Ui& ui) {
    Style root;
    root.width = 400;
    root.height = 200;
    ui.Column("root", root, [&] {
      Style head;
      head.axis = Axis::Row;
      head.height = 40;
      head.column_gap = 10;
      head.padding = Edges(0, 10);
      Node& strip = ui.Row("strip", head, [&] {
        Style w;
        w.width = 60;
        // A pane's name in its header: dragged, it moves the pane.
        DragSource(ui, ui.Text("name", "Map", {}, w), DragPayload{"pane", std::string("map")});
        ui.Text("title", "Tandrel", {}, w);
        Button(ui, "close", "Close", [] {});
        Style f = w;
        ui.Box("field", f).Focusable();
        Style g = w;
        g.height = 30;
        ui.Box("inner-zone", g).on_files = [this](const std::vector<std::string>& p) { inner_got = p; };
      });
      strip.drag_region = true;
      Style z;
      z.height = 60;
      ui.Box("zone", z, [&] {
        Style c;
        c.width = 40;
        c.height = 20;
        ui.Box("zone-child", c);
      }).on_files = [this](const std::vector<std::string>& p) { zone_got = p; };
      Style off;
      off.height = 40;
      Node& o = ui.Box("off", off);
      o.on_files = [this](const std::vector<std::string>& p) { off_got = p; };
      o.Disable("Not now");
    });
  }
};

TEST(Ui, DragRegionsSpareTheControlsInThem) {
  Strip st;
  Harness h([&](Ui& ui) { st.View(ui); }, {400, 200});
  auto at = [&](std::string_view key) { return h.Find(key)->bounds.Center(); };
  struct Case {
    const char* where;
    Point p;
    bool drags;
  } cases[] = {
      {"the strip's empty end", {395, 20}, true},
      {"the title", at("title"), true},
      {"a button in the strip", at("close"), false},
      {"a button's label", {h.Find("close")->bounds.x + 12, 20}, false},
      {"a focusable field", at("field"), false},
      {"a drop zone in the strip", at("inner-zone"), false},
      {"a drag source in the strip", at("name"), false},
      {"below the strip", at("zone"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    const Node* n = h.tree().DragRegionAt(c.p);
    EXPECT_EQ(n != nullptr, c.drags);
    if (n) {
      EXPECT_EQ(n->key.text(), "strip");
    }
  }
}

TEST(Ui, DroppedFilesReachTheElementUnderTheLastPointerPosition) {
  Strip st;
  Harness h([&](Ui& ui) { st.View(ui); }, {400, 200});
  const std::vector<std::string> files{"/tmp/a.png", "/tmp/b c.txt"};
  auto drop_at = [&](Point p) {
    h.tree().Pointer({PointerEvent::Move, p});
    const Node* n = h.tree().Files(files);
    std::string key = n ? n->key.text() : "";
    h.Step();
    return key;
  };
  EXPECT_EQ(drop_at(h.Find("zone-child")->bounds.Center()), "zone");
  EXPECT_EQ(st.zone_got, files);
  EXPECT_EQ(drop_at(h.Find("inner-zone")->bounds.Center()), "inner-zone");
  EXPECT_EQ(st.inner_got, files);
  EXPECT_EQ(drop_at(h.Find("title")->bounds.Center()), "");  // nobody takes files there
  EXPECT_EQ(drop_at(h.Find("off")->bounds.Center()), "off");  // taken, and nothing done
  EXPECT_TRUE(st.off_got.empty());
}

}  // namespace
}  // namespace tandrel::ui::fw
