// The filter capsule's chip, Escape and caret rules, and the field input.
#include "ui/theme/filter.h"

#include <gtest/gtest.h>

#include "ui/fw/testing/harness.h"

namespace tandrel::ui::theme {
namespace {

using fw::testing::Harness;

// Runs the filter capsule and the field input frame by frame in a harness and checks the chip,
// Escape, the caret and the height. A Capsule holds the query, the options and the results; the
// build closure keeps a reference to it, so it must outlive the harness. Tests set it up, step,
// act, and then read the query or the list of reported changes. parseTag is the recogniser:
// "tag:ui" becomes the word "tag" with the value "ui".
FilterToken parseTag(std::string_view q) {
  if (q.starts_with("tag:")) return {"tag", std::string(q.substr(4)), "Tagged", true};
  return {};
}

struct Capsule {
  std::string query;
  FilterEdit edit;
  Filter filter;
  int escapes = 0;
  std::vector<bool> changes;
};

Harness capsule(Capsule& c) {
  c.filter.Key = "filter";
  c.filter.Label = "Filter journeys";
  c.filter.Escape = [&c] { ++c.escapes; };
  return Harness([&c](fw::Ui& ui) { c.changes.push_back(FilterCapsule(ui, &c.query, c.filter)); });
}

TEST(FilterCapsule, ChipOrInput) {
  struct Case {
    std::string_view name;
    bool with_edit, focus;
    bool chip;
  };
  const Case cases[] = {
      {"token with edit", true, false, true},
      {"token without edit", false, false, false},
      {"focus shows the input", true, true, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Capsule c;
    c.query = "tag:ui";
    c.filter.Token = parseTag;
    c.filter.Edit = k.with_edit ? &c.edit : nullptr;
    c.filter.Focus = k.focus;
    Harness h = capsule(c);
    h.Step();
    EXPECT_EQ(h.Find("filter-token").has_value(), k.chip);
    EXPECT_EQ(h.Find("filter").has_value(), !k.chip);
  }
  // A click on the chip opens the input.
  Capsule c;
  c.query = "tag:ui";
  c.filter.Token = parseTag;
  c.filter.Edit = &c.edit;
  Harness h = capsule(c);
  h.Step();
  ASSERT_TRUE(h.Click("filter-token").has_value());
  // The click only marks the edit as open; it takes another build to replace the chip with the
  // input.
  h.Step();
  EXPECT_TRUE(h.Find("filter").has_value());
}

TEST(FilterCapsule, Escape) {
  Capsule c;
  c.query = "abc";
  c.filter.Focus = true;
  Harness h = capsule(c);
  // Focus asked for in the first build takes hold after it, so a second frame is needed before
  // keys reach the input.
  h.Step(2);
  c.changes.clear();
  ASSERT_TRUE(h.Key("Escape").has_value());
  EXPECT_EQ(c.query, "");
  EXPECT_EQ(c.escapes, 0);
  EXPECT_TRUE(c.changes.back());  // cleared: a change
  c.changes.clear();
  ASSERT_TRUE(h.Key("Escape").has_value());
  EXPECT_EQ(c.escapes, 1);  // empty: the caller's Escape
  for (bool changed : c.changes) EXPECT_FALSE(changed);
}

TEST(FilterCapsule, RefillPutsCaretAfterLastCharacter) {
  Capsule c;
  c.filter.Edit = &c.edit;
  Harness h = capsule(c);
  h.Step();
  c.query = "héllo wörld";
  c.edit.Refill();
  // The first frame uses up enter and end; the second lets the focus settle, so that Backspace
  // lands in the input.
  h.Step(2);
  ASSERT_TRUE(h.Key("Backspace").has_value());
  EXPECT_EQ(c.query, "héllo wörl");  // the caret stood at the end, by characters
}

TEST(FieldInput, LinesByText) {
  struct Case {
    std::string_view name;
    std::string text;
    float lines;
  };
  // Forty line breaks make 41 lines, well past the limit of 12.
  const Case cases[] = {{"one line", "short", 1}, {"long", std::string(40, '\n'), 12}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text = c.text;
    float height = 0;
    Harness h([&](fw::Ui& ui) {
      fw::Style s;
      s.width = 300;
      ui.Column("col", s, [&] {
        fw::Node& n = FieldInput(ui, &text, true, 13);
        if (auto b = ui.Bounds(n)) height = b->h;
      });
    });
    // Bounds is read during the build and can only tell of an earlier layout, hence several
    // frames.
    h.Step(3);
    const float line = 13 * 1.5f;
    // The limits leave room for font metrics and padding: 12 lines are 234, so 187.2 to 320.2
    // passes; one line passes from 15.6 to 41.35.
    EXPECT_GE(height, line * c.lines * 0.8f);
    EXPECT_LE(height, line * c.lines * 1.3f + 16);
  }
}

}  // namespace
}  // namespace tandrel::ui::theme
