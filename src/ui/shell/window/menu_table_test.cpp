// The command table as a frame reads it: the same table again while nothing
// it is built from changed, and, after any one thing did, a new one equal to
// the table MenuBar builds then.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/testing/fixtures.h"
#include "ui/shell/testing/harness.h"
#include "ui/shell/window/app.h"
#include "ui/shell/window/menus.h"

namespace tandrel::ui::shell {
namespace {

using testing::ShellHarness;
using testing::ShellTest;

// Every row as one line: its place, title, key, reason, marks and whether it runs.
void flatten(const std::vector<Command>& rows, const std::string& at, std::vector<std::string>& out) {
  for (const Command& c : rows) {
    out.push_back(at + "/" + c.Title + "|" + c.Key + "|" + c.Why + "|" + (c.Disabled ? "off" : "on") + "|" +
                  (c.Check ? "check" : "") + (c.Radio ? "radio" : "") + (c.Checked ? "+" : "") + "|" +
                  (c.Run ? "runs" : "") + (c.Separator ? "sep" : "") + "|" + c.Help);
    flatten(c.Sub, at + "/" + c.Title, out);
  }
}

std::vector<std::string> flat(const std::vector<Menu>& table) {
  std::vector<std::string> out;
  for (const Menu& m : table) flatten(m.Items, m.Title, out);
  return out;
}

class MenuTable : public ShellTest {};

TEST_F(MenuTable, KeptWhileUnchangedAndMadeAgainOnEachChange) {
  Options opts;
  opts.Editors = std::vector<outsideEditor>{{"Zed", "zed"}};
  ShellHarness h(tmp_, std::move(opts));
  std::string repo = tmp_ / "shop";
  app::testing::MakeRepo(repo);
  ASSERT_TRUE(h.Open(repo));
  h.Frame();
  App& a = h.app();
  // The project's first loads land over a few frames; each may change the table.
  for (int i = 0; i < 50; ++i) {
    auto t = a.MenuTable();
    h.Frame();
    if (a.MenuTable() == t) break;
  }
  auto version = [&] { return a.ctl().Project() ? a.ctl().Project()->Version : -1; };

  struct Change {
    std::string_view name;
    std::function<void()> make;
  };
  const Change changes[] = {
      {"the minimap setting", [&] { a.SetMinimap(2); }},
      {"the appearance", [&] { a.SetAppearance(Appearance::Dark); }},
      {"the sidebar hidden", [&] { a.ToggleSidebar(); }},
      {"the panels hidden", [&] { a.TogglePanels(); }},
      {"the preview turned off", [&] { a.TogglePreview(); }},
      {"another editor", [&] { a.editors.push_back({"Kate", "kate"}); }},
      {"a new project version", [&] { ++a.ctl().Project()->Version; }},
      {"the recents cleared", [&] { a.ClearRecents(); }},
      {"the project closed", [&] { a.CloseProject(); }},
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(c.name);
    const int64_t v = version();
    auto before = a.MenuTable();
    h.Frame();
    if (version() == v) {
      ASSERT_EQ(a.MenuTable(), before);  // an unchanged frame reads the kept table
    }
    const auto rows = flat(*before);
    c.make();
    h.Frame();
    auto after = a.MenuTable();
    EXPECT_NE(after, before);
    EXPECT_EQ(flat(*after), flat(a.MenuBar()));
    EXPECT_EQ(flat(*before), rows);  // a table taken earlier stays as it was
  }
  // The editor added above has its row in the table the frame reads.
  bool kate = false;
  for (const std::string& r : flat(*a.MenuTable())) kate = kate || r.starts_with("Map/Open in Kate|");
  EXPECT_TRUE(kate);
}

}  // namespace
}  // namespace tandrel::ui::shell
