// The sheet kit: where a sheet opens, separators, status looks, copy pills,
// path values, choice menus and the text functions.
#include "ui/sheets/kit.h"

#include <gtest/gtest.h>

#include "ui/fw/testing/harness.h"
#include "ui/sheets/tools.h"

namespace tandrel::ui::sheets {
namespace {

using fw::testing::Harness;

// Runs the kit's builders in a Harness, which builds a tree from a lambda, and then reads the
// nodes it made, found by key. Most tests step the harness, act through Click, Key or Type, and
// look up the node afresh before judging it. State such as the open flag, the copy time or the
// chosen index lives in the test and is captured by reference, so a change made by the kit shows
// both there and in the next frame. The placement and text functions are called directly, without
// a tree.
TEST(Kit, SheetPlacement) {
  // The cases pin one rule: the top is the smaller of the centred place and H - 700, but at least
  // 24. For 900 and 400 that is min(250, 200) = 200; for 2000 and 200 it is min(900, 1300) = 900.
  // The greatest height leaves 24 below, 900 - 200 - 24 = 676, yet never drops under 200, which is
  // why the window of 230 gives 200 and not 182.
  struct Case {
    const char* name;
    float H, h, at, max;
  } cases[] = {
      {"tall window", 900, 400, 200, 676},
      {"short window", 600, 400, 24, 552},
      {"tiny window", 230, 100, 24, 200},
      {"tall sheet", 900, 1200, 24, 852},
      {"short sheet stays 700 above the bottom", 1000, 100, 300, 676},
      {"centred when room is ample", 2000, 200, 900, 1076},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const float at = openingAt(c.H, c.h);
    EXPECT_FLOAT_EQ(at, c.at);
    EXPECT_FLOAT_EQ(sheetMaxHeight(c.H, at), c.max);
  }
}

TEST(Kit, PanelIsTransparentOnItsFirstFrameThenStays) {
  bool open = true;
  float extra = 0;
  Harness h(
      [&](fw::Ui& ui) {
        panel(ui, "test-sheet", &open,
              [&] {
                fw::Style s;
                s.height = 400 - 28 - 49 + extra;  // body so the sheet is about 400 high
                ui.Box("filler", s);
              },
              [&] { ui.Text("foot", "Foot", {}); }, 640);
      },
      {1000, 900});
  const fw::Node* sheet = h.tree().Find("fw-modal-panel");
  ASSERT_NE(sheet, nullptr);
  // The harness has already built a frame before any Step. The sheet's height is not known until
  // it has been laid out once, so that frame must not show it at a provisional place.
  EXPECT_EQ(sheet->style.opacity, 0);
  h.Step(1);
  sheet = h.tree().Find("fw-modal-panel");
  EXPECT_EQ(sheet->style.opacity, 1);
  const float at = sheet->style.margin.top;
  EXPECT_GT(at, 24);
  EXPECT_EQ(sheet->bounds.y, at);
  EXPECT_FLOAT_EQ(*sheet->style.max_height, 900 - at - 24);
  EXPECT_EQ(sheet->bounds.w, 640);
  // The top is chosen once per opening. A sheet 700 high placed afresh would get min(100, 200) =
  // 100, so an unchanged margin proves that growing content does not move an open sheet.
  extra = 300;  // grows: keeps its top
  h.Step(2);
  EXPECT_EQ(h.tree().Find("fw-modal-panel")->style.margin.top, at);
  ASSERT_TRUE(h.Find("sheet-scroll"));
  ASSERT_TRUE(h.Find("sheet-footer"));
  // Escape dismisses it; the next opening is placed afresh.
  ASSERT_TRUE(h.Key("Escape"));
  // Dismissal is written through the caller's own flag, and the panel then adds no node at all.
  EXPECT_FALSE(open);
  EXPECT_FALSE(h.Find("test-sheet"));
}

TEST(Kit, SeparatorsAndInsets) {
  Harness h([&](fw::Ui& ui) {
    group(ui, "g", "Heading", [&](card& c) {
      row(ui, c, "first", "info", 1, [&] { ui.Text({}, "one", {}); });
      row(ui, c, "second", "info", 1, [&] { ui.Text({}, "two", {}); });
      row(ui, c, "third", "", 0, [&] { ui.Text({}, "three", {}); });
    });
  });
  h.Step(1);
  const fw::Node* card_node = h.tree().Find("g-card");
  ASSERT_NE(card_node, nullptr);
  std::vector<std::pair<std::string, float>> kids;
  // Separators carry no key, so an empty key tells a rule from a row. Rules record their left
  // margin and rows record -1.
  for (const fw::Node* k : card_node->children)
    kids.push_back({k->key.text(), k->key.empty() ? k->style.margin.left : -1});
  // row, rule, row, rule, row: the first has none, an icon row's rule is indented 30 more.
  ASSERT_EQ(kids.size(), 5u);
  EXPECT_EQ(kids[0].first, "first");
  // A rule takes its inset from the row below it: the one above "second", which has an icon,
  // starts at 30, and the one above "third", which has none, starts at 0.
  EXPECT_FLOAT_EQ(kids[1].second, 30);
  EXPECT_FLOAT_EQ(kids[3].second, 0);
  EXPECT_EQ(h.Find("g-card")->bounds.w > 0, true);
}

TEST(Kit, StatusLineGlyphAndErrorGroup) {
  struct Case {
    const char* name;
    int kind;
    const char* help;
    bool glyph;
  } cases[] = {
      {"information with help: tooltip only", 1, "why", false},
      {"warning with help", 2, "why", true},
      {"error with help", 3, "why", true},
      {"good without help", 0, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h([&](fw::Ui& ui) { statusLine(ui, "s", c.kind, "Words", c.help); });
    h.Step(1);
    auto text = h.Find("s");
    ASSERT_TRUE(text);
    EXPECT_EQ(text->tooltip, c.help);
    const fw::Node* line = h.tree().Find("s-line");
    ASSERT_NE(line, nullptr);
    // The explanation glyph is a third child, present only for a warning or an error with help.
    // Information keeps its help in the tooltip alone.
    EXPECT_EQ(line->children.size(), c.glyph ? 3u : 2u);
  }
  Harness empty([&](fw::Ui& ui) { errorGroup(ui, "err", ""); });
  empty.Step(1);
  // An empty error must leave no trace, not even an empty group that would take up space.
  EXPECT_TRUE(empty.tree().Root()->children.empty());
  Harness full([&](fw::Ui& ui) { errorGroup(ui, "err", "It broke."); });
  full.Step(1);
  EXPECT_TRUE(full.Find("err-group"));
  ASSERT_TRUE(full.Find("err-row"));
  // The message is one line, so a single row appears under the bare key, without a number suffix.
  EXPECT_EQ(full.Find("err-row")->tooltip, "It broke.");
  EXPECT_EQ(full.Find("err")->text, "It broke.");
}

TEST(Kit, CopyPillReadsCopiedForTwoSecondsFromTheLastClick) {
  CopiedAt at;
  Harness h([&](fw::Ui& ui) { copyPill(ui, "copy", "Copy", 0, &at); });
  h.Step(1);
  // Reads the visible text from the pill's first child, because the node's own label stays "Copy"
  // while the text changes.
  auto label = [&] { return h.tree().Find("copy")->children[0]->text; };
  EXPECT_EQ(label(), "Copy");
  ASSERT_TRUE(h.Click("copy"));
  ASSERT_TRUE(at.has_value());
  EXPECT_EQ(label(), "Copied");
  EXPECT_EQ(h.Find("copy")->label, "Copy");
  h.Step(1, 1500);
  EXPECT_EQ(label(), "Copied");
  ASSERT_TRUE(h.Click("copy"));  // 1.5 s after the first
  // 1900 ms after the second click is about 3.4 s after the first, so "Copied" here shows that the
  // second click restarted the 2 s. The next 200 ms pass the limit.
  h.Step(1, 1900);
  EXPECT_EQ(label(), "Copied");
  h.Step(1, 200);
  EXPECT_EQ(label(), "Copy");
}

TEST(Kit, PathValue) {
  std::string copied;
  struct Case {
    const char* name;
    std::string value;
    bool hidden;
  } cases[] = {
      {"plain", "/home/ana/src/app", false},
      {"zero-width space", "/home/ana/\u200Bsrc", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h([&](fw::Ui& ui) { pathValue(ui, "p", c.value, [&](const std::string& v) { copied = v; }); });
    h.Step(2);
    auto v = h.Find("p");
    ASSERT_TRUE(v);
    // A value with an invisible character is shown with that character spelled out as U+200B and
    // gets no tooltip.
    EXPECT_EQ(v->tooltip, c.hidden ? "" : c.value);
    EXPECT_EQ(v->text.find("U+200B") != std::string::npos, c.hidden);
    ASSERT_TRUE(h.Click("p-copy"));
    // The copy is the raw value, not the spelled-out display. The two cases differ, so a value
    // left over from the first cannot satisfy the second.
    EXPECT_EQ(copied, c.value);
    EXPECT_EQ(h.Find("p-copy")->tooltip, "Copy full value");
  }
}

TEST(Kit, ChoiceMenuPicksTheFirstOfEqualLabels) {
  std::vector<theme::Term> terms = {{"Default", "as the core says"}, {"Thorough", ""}, {"Thorough", "again"}};
  int index = 0;
  Harness h([&](fw::Ui& ui) { choiceMenu(ui, "budget", "Budget", terms, &index, 340, 58); });
  h.Step(1);
  EXPECT_EQ(h.Find("budget-name")->text, "Default");
  ASSERT_TRUE(h.Click("budget"));
  h.Step(1);
  ASSERT_TRUE(h.Click("budget-item-2"));
  // "Thorough" stands at positions 1 and 2. The pick must settle on the earlier one.
  EXPECT_EQ(index, 1);
  h.Step(1);
  EXPECT_EQ(h.Find("budget-name")->text, "Thorough");
}

TEST(Kit, TextRowSubmitsAndKeysItsParts) {
  std::string text;
  int submitted = 0;
  Harness h([&](fw::Ui& ui) {
    pageGroup(ui, "names", "Names", [&](card& c) { textRow(ui, c, "name", "Name", &text, [&] { ++submitted; }); });
  });
  h.Step(1);
  EXPECT_TRUE(h.Find("names-card"));
  EXPECT_TRUE(h.Find("name-row"));
  // The row and its field take their keys from "name" by suffix, which lets a caller focus the
  // field without holding its node.
  ASSERT_TRUE(h.FocusKey("name-field"));
  h.Type("Ana");
  ASSERT_TRUE(h.Key("Enter"));
  EXPECT_EQ(text, "Ana");
  EXPECT_EQ(submitted, 1);
}

TEST(Kit, ToolMarks) {
  struct Case {
    const char* status;
    const char* symbol;
  } cases[] = {{"ok", "checkmark.circle.fill"},           {"", "checkmark.circle.fill"},
               {"FAIL", "checkmark.circle.fill"},         {"fail", "xmark.octagon.fill"},
               {"warn", "exclamationmark.triangle.fill"}};
  // Status words are matched exactly and in lower case: "FAIL" and the empty status both fall
  // through to the check mark.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    // The mark is keyed here, through the reference ToolMark returns, so that the tree can be
    // searched for it.
    Harness h([&](fw::Ui& ui) { ToolMark(ui, c.status).key = "mark"; });
    h.Step(1);
    const fw::Node* n = h.tree().Find("mark");
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->label, c.symbol);
    EXPECT_EQ(n->style.margin.top, 2);
  }
}

TEST(Kit, ShortPathAndDotted) {
  struct Case {
    const char* path;
    const char* want;
  } cases[] = {
      {"/home/ana/src/app/web/", "~/…/app/web"},
      {"/home/ana/src", "~/src"},
      {"/home/ana", "~"},
      {"/home/ana/a/b", "~/a/b"},
      {"/home/anabel/x/y/z", "…/y/z"},
      {"/opt/tools/bin/x", "…/bin/x"},
      {"/opt/x", "/opt/x"},
      {"", ""},
      {"///", "///"},
      {"relative/a/b/c", "…/b/c"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // Home is passed in, so the result does not depend on the machine's HOME. It counts only at a
    // slash, which keeps "/home/anabel" from shortening to "~", and a path with more than two
    // parts left keeps its last two after "…".
    EXPECT_EQ(shortPath(c.path, "/home/ana"), c.want);
  }
  // Empty parts leave no doubled separator behind.
  EXPECT_EQ(dotted({"a", "", "b"}), "a · b");
  EXPECT_EQ(dotted({"", ""}), "");
}

}  // namespace
}  // namespace tandrel::ui::sheets
