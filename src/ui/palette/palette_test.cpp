// The palette dialog under the headless harness: opening and toggling,
// stepping in and out, the highlight, and the action taken next frame.
#include "ui/palette/palette.h"

#include <gtest/gtest.h>

#include "ui/fw/testing/harness.h"
#include "ui/fw/text.h"

namespace tandrel::ui::palette {
namespace {

namespace ft = fw::testing;

struct Fixture {
  Palette p;
  std::shared_ptr<std::vector<Item>> commands = std::make_shared<std::vector<Item>>();
  std::shared_ptr<std::vector<Item>> places;  // none: the go-to kind is not available
  std::vector<std::string> ran;

  Item entry(std::string title) {
    Item it;
    it.Title = title;
    it.Run = [this, title] { ran.push_back(title); };
    return it;
  }
  Entries entries() {
    return [this](Kind k) -> std::shared_ptr<const std::vector<Item>> {
      return k == kCommands ? commands : places;
    };
  }
};

TEST(Palette, OpenTogglesAndKeepsPending) {
  Fixture f;
  f.p.Open(kGoTo);
  f.p.query = "abc";
  f.p.pending = [] {};
  f.p.Open(kCommands);  // switches kinds with a fresh query
  EXPECT_TRUE(f.p.Showing());
  EXPECT_EQ(f.p.kind, kCommands);
  EXPECT_EQ(f.p.query, "");
  EXPECT_TRUE(f.p.pending);  // survives Open
  f.p.Open(kCommands);
  EXPECT_FALSE(f.p.Showing());
}

TEST(Palette, ChosenActionWaitsForTake) {
  Fixture f;
  *f.commands = {f.entry("Open Project"), f.entry("Close Project")};
  ft::Harness h([&](fw::Ui& ui) { f.p.View(ui, f.entries()); });
  f.p.Open(kCommands);
  h.Step();
  h.Type("close");
  ASSERT_TRUE(h.Find("palette-row-Close Project"));
  ASSERT_TRUE(h.Key("Enter"));
  EXPECT_FALSE(f.p.Showing());
  EXPECT_TRUE(f.ran.empty());  // nothing runs inside View
  auto first = f.p.Take();
  auto second = f.p.Take();
  ASSERT_TRUE(first);
  EXPECT_FALSE(second);
  first();
  EXPECT_EQ(f.ran, (std::vector<std::string>{"Close Project"}));
}

TEST(Palette, StepsAndBackspace) {
  Fixture f;
  Item theme = f.entry("Theme");
  theme.Steps = {f.entry("Dark"), f.entry("Light")};
  *f.commands = {f.entry("About"), theme};
  ft::Harness h([&](fw::Ui& ui) { f.p.View(ui, f.entries()); });
  f.p.Open(kCommands);
  h.Step();
  h.Type("theme");
  ASSERT_TRUE(h.Key("Enter"));  // steps in, stays open
  EXPECT_TRUE(f.p.Showing());
  EXPECT_EQ(f.p.steps, (std::vector<std::string>{"Theme"}));
  EXPECT_EQ(f.p.query, "");
  EXPECT_TRUE(h.Find("palette-step"));
  EXPECT_TRUE(h.Find("palette-row-Dark"));
  EXPECT_FALSE(h.Find("palette-row-About"));

  // A held Backspace (auto-repeat) goes no further than one level.
  fw::KeyEvent held{true, "Backspace", 0, 0, true};
  h.tree().Key(held);
  h.Step();
  EXPECT_EQ(f.p.steps.size(), 1u);
  ASSERT_TRUE(h.Key("Backspace"));
  EXPECT_TRUE(f.p.steps.empty());
  h.tree().Key(held);
  h.Step();
  EXPECT_TRUE(f.p.Showing());
  EXPECT_TRUE(h.Find("palette-row-About"));
}

TEST(Palette, HighlightSkipsDisabledRows) {
  Fixture f;
  Item off = f.entry("Open");
  off.Disabled = true;
  off.Why = "No project";
  *f.commands = {off, f.entry("Open Project"), f.entry("Open Recent")};
  ft::Harness h([&](fw::Ui& ui) { f.p.View(ui, f.entries()); });
  f.p.Open(kCommands);
  h.Step();
  h.Type("open");
  // The disabled whole-title hit is listed after every enabled row.
  ASSERT_EQ(f.p.memo.rows.size(), 3u);
  EXPECT_EQ(f.p.memo.rows.back().item->Title, "Open");
  EXPECT_EQ(f.p.chosen, 0);
  ASSERT_TRUE(h.Key("Down"));
  EXPECT_EQ(f.p.chosen, 1);
  ASSERT_TRUE(h.Key("Down"));  // the disabled last row is never highlighted
  EXPECT_EQ(f.p.chosen, 1);
  ASSERT_TRUE(h.Key("Up"));
  ASSERT_TRUE(h.Key("Up"));
  EXPECT_EQ(f.p.chosen, 0);
  EXPECT_TRUE(h.FindText("No project"));
}

TEST(Palette, EntriesChangingUnderTheDialog) {
  Fixture f;
  Item theme = f.entry("Theme");
  theme.Steps = {f.entry("Dark"), f.entry("Light")};
  *f.commands = {f.entry("About"), f.entry("Help"), f.entry("Quit"), theme};
  ft::Harness h([&](fw::Ui& ui) { f.p.View(ui, f.entries()); });
  f.p.Open(kCommands);
  f.p.steps = {"Theme", "Gone"};
  h.Step();
  EXPECT_EQ(f.p.steps, (std::vector<std::string>{"Theme"}));  // the missing step is dropped
  // The stepped-into title loses its nested entries: the level above shows.
  auto plain = std::make_shared<std::vector<Item>>(
      std::vector<Item>{f.entry("About"), f.entry("Help"), f.entry("Quit"), f.entry("Theme")});
  f.commands = plain;
  h.Step();
  EXPECT_TRUE(f.p.steps.empty());
  EXPECT_TRUE(h.Find("palette-row-About"));
  // The highlight past the end settles on the last enabled row.
  f.p.chosen = 3;
  auto fewer =
      std::make_shared<std::vector<Item>>(std::vector<Item>{f.entry("About"), f.entry("Help")});
  (*fewer)[1].Disabled = true;
  f.commands = fewer;
  h.Step();
  EXPECT_EQ(f.p.chosen, 0);
  // Every row disabled: nothing is highlighted and Enter does nothing.
  auto off = std::make_shared<std::vector<Item>>(std::vector<Item>{f.entry("About")});
  (*off)[0].Disabled = true;
  f.commands = off;
  h.Step();
  EXPECT_EQ(f.p.chosen, -1);
  ASSERT_TRUE(h.Key("Enter"));
  EXPECT_TRUE(f.p.Showing());
  EXPECT_FALSE(f.p.Take());
}

TEST(Palette, ShortcutsSwitchKinds) {
  Fixture f;
  *f.commands = {f.entry("About")};
  ft::Harness h([&](fw::Ui& ui) { f.p.View(ui, f.entries()); });
  f.p.Open(kCommands);
  h.Step();
  ASSERT_TRUE(h.Key("Ctrl+K"));  // no go-to list: nothing happens
  EXPECT_EQ(f.p.kind, kCommands);
  f.places = std::make_shared<std::vector<Item>>();
  ASSERT_TRUE(h.Key("Ctrl+K"));
  EXPECT_EQ(f.p.kind, kGoTo);
  EXPECT_TRUE(h.Find("palette-none"));
  ASSERT_TRUE(h.Key("Ctrl+Shift+P"));
  EXPECT_EQ(f.p.kind, kCommands);
  ASSERT_TRUE(h.Key("Ctrl+Shift+P"));
  EXPECT_FALSE(f.p.Showing());
}

// The number of matches gets the room its digits need, beside a query as
// short as one letter or as long as the field.
TEST(Palette, TheCountKeepsItsDigits) {
  for (const std::string& query : std::vector<std::string>{"o", std::string(60, 'o')}) {
    SCOPED_TRACE(query.size());
    Fixture f;
    for (int i = 0; i < 78; ++i) f.commands->push_back(f.entry(query + " command " + std::to_string(i)));
    ft::Harness h([&](fw::Ui& ui) { f.p.View(ui, f.entries()); });
    f.p.Open(kCommands);
    h.Step();
    h.Type(query);
    h.Step(30);
    const auto count = h.Find("palette-count");
    const auto digits = h.FindText("78");
    ASSERT_TRUE(count);
    ASSERT_TRUE(digits);
    fw::TextStyle ts;
    ts.size = 11;
    ts.tabular = true;
    const float need = fw::TextSystem::ForThread().Layout("78", ts, -1)->Metrics().size.w;
    EXPECT_GE(count->bounds.w + 0.5f, need);
    EXPECT_GE(digits->bounds.w + 0.5f, need);
  }
}

TEST(Palette, OpenBesideRunsNewPane) {
  Fixture f;
  Item it = f.entry("Checkout");
  it.NewPane = [&f] { f.ran.push_back("beside"); };
  *f.commands = {it, f.entry("Plain")};
  ft::Harness h([&](fw::Ui& ui) { f.p.View(ui, f.entries()); });
  f.p.Open(kCommands);
  h.Step();
  EXPECT_TRUE(h.Find("palette-footer"));
  EXPECT_TRUE(h.Find("hint-Open in New Pane"));
  ASSERT_TRUE(h.Key("Alt+Enter"));
  f.p.Take()();
  EXPECT_EQ(f.ran, (std::vector<std::string>{"beside"}));

  // A click with Alt on a row without a NewPane action runs its own action.
  f.p.Open(kCommands);
  h.Step();
  auto row = h.Find("palette-row-Plain");
  ASSERT_TRUE(row);
  fw::Point at = row->bounds.Center();
  h.tree().Pointer({fw::PointerEvent::Move, at});
  h.tree().Pointer({fw::PointerEvent::Down, at, 1, 1, fw::kAlt});
  h.Pointer({fw::PointerEvent::Up, at, 1, 1, fw::kAlt});
  EXPECT_FALSE(f.p.Showing());
  auto run = f.p.Take();
  ASSERT_TRUE(run);
  run();
  EXPECT_EQ(f.ran.back(), "Plain");
}

}  // namespace
}  // namespace tandrel::ui::palette
