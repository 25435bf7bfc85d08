// The structured logger keeps one record per line and drops what its level hides.
#include "base/slog.h"

#include <gtest/gtest.h>

namespace tandrel::base {
namespace {

TEST(Slog, FormatsOneLineWithQuotedValues) {
  struct Case {
    std::string_view name;
    std::vector<LogAttr> attrs;
    std::string want;
  };
  // The message holds a blank, so it is quoted in every row, while 5 stays bare. In the last row
  // the line feed comes out as a backslash and an n.
  const Case cases[] = {
      {"plain", {{"bytes", "5"}}, "level=WARN msg=\"a refusal\" bytes=5"},
      {"empty value quoted", {{"id", ""}}, "level=WARN msg=\"a refusal\" id=\"\""},
      {"line feed kept on the line", {{"err", "a\nb"}}, "level=WARN msg=\"a refusal\" err=\"a\\nb\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FormatLogRecord(LogLevel::kWarn, "a refusal", c.attrs), c.want);
  }
}

TEST(Slog, DropsRecordsBelowItsLevel) {
  std::vector<std::string> lines;
  // The line is a view of a string local to Log, so the sink must copy it to keep it.
  Logger log(LogLevel::kWarn, [&](std::string_view l) { lines.emplace_back(l); });
  log.Info("hidden");
  log.Error("shown", {{"tool", "get_screen"}});
  ASSERT_EQ(lines.size(), 1u);
  // The time differs on every run, so only the text around it is compared.
  EXPECT_TRUE(lines[0].starts_with("time=")) << lines[0];
  EXPECT_TRUE(lines[0].ends_with(" level=ERROR msg=shown tool=get_screen\n")) << lines[0];
  // Without a sink even the highest level is disabled.
  Logger none;
  EXPECT_FALSE(none.Enabled(LogLevel::kError));
}

}  // namespace
}  // namespace tandrel::base
