/*
 * Checks how map pins become tip text, through pinTip, and drawable scene pins, through scenePins.
 * Both tests walk a table of cases and build their pins with pinOf, so covering a new status or
 * type means adding a row. In the second test the row index also decides the pin's number and ID,
 * and the results are compared by position, so scenePins has to keep the map's order.
 */
#include <gtest/gtest.h>

#include "ui/shell/map/scene.h"
#include "ui/theme/tokens.h"
#include "ui/theme/words.h"

namespace tandrel::ui::shell {
namespace {

// The ID is "c" plus the number, so number 3 gives "c3". The task lookup in the second test
// rebuilds IDs in this same form.
app::MapPin pinOf(int64_t number, std::string status, std::string type, std::string text, std::string author = "") {
  app::MapPin p;
  p.ID = "c" + std::to_string(number);
  p.Frame = "f1";
  p.Number = number;
  p.Status = std::move(status);
  p.Type = std::move(type);
  p.Text = std::move(text);
  p.Author = std::move(author);
  return p;
}

// Empty parts drop out together with their separator, and a task's state takes the place of the
// pin's own status: an open pin with a done task reads "Completed". The 100-character text is cut
// to 79 plus the ellipsis, 80 in all.
TEST(PinTips, NumberTypeStateAuthorAndText) {
  const std::string long100(100, 'x');
  struct Case {
    const char* name;
    app::MapPin pin;
    std::optional<taskState> task;
    bool shared;
    std::string tip;
  } cases[] = {
      {"a bug with one word", pinOf(3, "open", "bug", "Broken"), std::nullopt, false, "3 bug · Open · Broken"},
      {"an unknown type and no text", pinOf(4, "open", "chore", ""), std::nullopt, false, "4 · Open"},
      {"a written task", pinOf(5, "open", "task", "Do it"), taskState{"open"}, false, "5 task · Task written · Do it"},
      {"a done task", pinOf(6, "open", "feature", ""), taskState{"done"}, false, "6 feature · Completed"},
      {"with an agent", pinOf(7, "working", "", "Fix"), std::nullopt, false, "7 · With Agent · Fix"},
      {"the first plain paragraph", pinOf(8, "blocked", "", "**Bold** words\n\nSecond part"), std::nullopt, false,
       "8 · Needs Input · Bold words"},
      {"a long text is clipped", pinOf(9, "open", "", long100), std::nullopt, false,
       "9 · Open · " + std::string(79, 'x') + "…"},
      {"the author outside a session is left out", pinOf(10, "resolved", "", "Done", "Ada"), std::nullopt, false,
       "10 · Resolved · Done"},
      {"the author in a session", pinOf(11, "failed", "", "Done", "Ada Lovelace\n\nlater"), std::nullopt, true,
       "11 · Stopped · Ada Lovelace · Done"},
      {"hidden characters kept, for the tip to mark", pinOf(12, "open", "", "a\u202Eb"), std::nullopt, false,
       "12 · Open · " + theme::Clipped("a\u202Eb", 80)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(pinTip(c.task, c.shared, c.pin), c.tip);
  }
}

TEST(PinTips, ScenePinsCarryTheirColourTypeNumberAndScroll) {
  const theme::Tokens& tk = theme::BaseFor(false, false);
  app::Map m;
  struct Case {
    std::string status, type;
    bool taskDone;
    int tone;
    std::string shownType;
  } cases[] = {
      {"open", "bug", false, 1, "bug"},     {"open", "task", true, 2, "task"},  {"sent", "", false, 1, ""},
      {"working", "x", false, 1, ""},       {"needs_review", "", false, 2, ""}, {"resolved", "", false, 3, ""},
      {"blocked", "", false, 5, ""},        {"failed", "", false, 5, ""},       {"dismissed", "", false, 0, ""},
      {"something else", "", false, 0, ""},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    app::MapPin p = pinOf(int64_t(i + 1), cases[i].status, cases[i].type, "");
    // Scroll is set on the first pin alone, so the i == 0 check below covers both its presence and
    // its absence.
    if (i == 0) p.Scroll["list"] = model::Point{0, 120};
    m.Pins.push_back(p);
  }
  taskLookup tasks = [&](const std::string& id) -> std::optional<taskState> {
    for (size_t i = 0; i < std::size(cases); ++i)
      if (id == "c" + std::to_string(i + 1) && cases[i].taskDone) return taskState{"done"};
    return std::nullopt;
  };
  auto pins = scenePins(tk, tasks, false, m);
  // Must stop the test on a mismatch, because the loop indexes cases by pin position.
  ASSERT_EQ(pins.size(), std::size(cases));
  for (size_t i = 0; i < pins.size(); ++i) {
    SCOPED_TRACE(cases[i].status);
    EXPECT_EQ(pins[i].Number, int(i + 1));
    EXPECT_EQ(pins[i].Type, cases[i].shownType);
    EXPECT_EQ(pins[i].Color, tk.Tone(cases[i].tone).Mark);
    EXPECT_FALSE(pins[i].Tip.empty());
    EXPECT_EQ(pins[i].Scroll.has_value(), i == 0);
  }
  // Asserted because the next line dereferences the optional.
  ASSERT_TRUE(pins[0].Scroll);
  EXPECT_EQ(pins[0].Scroll->at("list").Y, 120);
}

}  // namespace
}  // namespace tandrel::ui::shell
