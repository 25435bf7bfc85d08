// Agent settings clamped to their limits and read from agents.json.
#include <gtest/gtest.h>

#include <fstream>

#include "app/root/pending.h"
#include "app/testing/fixtures.h"

namespace tandrel::app {
namespace {

TEST(AgentSettings, ClampKeepsTheLimits) {
  AgentSettings s;
  for (int i = 0; i < 9; ++i) s.Passes.push_back({"pass " + std::to_string(i), "do it", true});
  // Without the tab and the line break this is "abc" and 50 x; the cut to 40 leaves 37 x.
  s.Passes[0].Name = "a\tb\nc" + std::string(50, 'x');
  std::string prompt;
  // One-byte and two-byte characters alternate, 16001 in all. The last, at index 16000, is the
  // one-byte "e", so keeping 16000 characters drops just one byte; a limit in bytes would drop far
  // more.
  for (int i = 0; i < 16001; ++i) prompt += i % 2 ? "\xC3\xA9" : "e";
  s.Passes[1].Prompt = prompt;
  s.LastAgent = "Bad";
  s.WorkIn = "Folder";
  AgentSettings c = Clamp(s);
  ASSERT_EQ(c.Passes.size(), 8u);
  EXPECT_EQ(c.Passes[0].Name, "abc" + std::string(37, 'x'));
  EXPECT_EQ(c.Passes[1].Prompt.size(), prompt.size() - 1);
  EXPECT_EQ(c.LastAgent, "");
  EXPECT_EQ(c.WorkIn, "");
  s.LastAgent = "claude-code.2";
  s.WorkIn = "folder";
  EXPECT_EQ(Clamp(s).LastAgent, "claude-code.2");
  EXPECT_EQ(Clamp(s).WorkIn, "folder");
  EXPECT_EQ(clampName(std::string(65, 'a')).size(), 40u);
}

class AgentSettingsFile : public testing::ModelTest {};

TEST_F(AgentSettingsFile, ReadsPassesOrTheDefault) {
  App& a = NewApp();
  struct Case {
    std::string_view name;
    std::string_view file;  // empty: no file
    size_t passes;
    bool is_default;
    std::string last;
  };
  const Case cases[] = {
      {"no file", "", 1, true, ""},
      {"no passes key", R"({"lastAgent":"claude"})", 1, true, "claude"},
      {"null passes", R"({"passes":null})", 1, true, ""},
      {"an empty list", R"({"passes":[]})", 0, false, ""},
      {"not JSON", "{passes", 1, true, ""},
      {"one pass of its own", R"({"passes":[{"name":"Docs","prompt":"Write docs","on":true}],"x":1})", 1, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases share one app and one path, so each starts by removing the file the case before
    // left.
    std::filesystem::remove(a.dataFile("agents.json"));
    if (!c.file.empty()) {
      std::filesystem::create_directories(std::filesystem::path(a.dataFile("agents.json")).parent_path());
      std::ofstream(a.dataFile("agents.json")) << c.file;
    }
    AgentSettings s = LoadAgentSettings(a);
    EXPECT_EQ(s.Passes.size(), c.passes);
    // The count can't tell the default pass from a single pass of the person's own, as in the last
    // case, so PassesAreDefault is checked too.
    EXPECT_EQ(PassesAreDefault(s), c.is_default);
    EXPECT_EQ(s.LastAgent, c.last);
  }
}

}  // namespace
}  // namespace tandrel::app
