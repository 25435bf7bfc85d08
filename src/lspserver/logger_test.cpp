// Log records as the servers write them.
#include "lspserver/logger.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "base/error.h"

namespace tandrel::lspserver {
namespace {

// Runs the logger with sinks that collect the lines in memory, and checks how values are quoted,
// which levels pass and that threads do not mix their records. The time at the start of a line
// varies, so the tests compare only the text around it.
TEST(Logger, RecordsAreOneLineOfPairs) {
  std::string got;
  Logger log([&](std::string_view line) { got += line; }, LogLevel::kInfo);
  log.Warn("dropped a message", "err", base::Error("too big"), "method", "textDocument/hover", "n", 3);
  ASSERT_TRUE(got.starts_with("time=")) << got;
  EXPECT_TRUE(got.ends_with(
      " level=WARN msg=\"dropped a message\" err=\"too big\" method=textDocument/hover n=3\n"))
      << got;

  got.clear();
  // A line feed inside a value is written as \n, which keeps the record on one line; empty values
  // and values with "=" are quoted so that the pairs can be told apart.
  log.Error("request panicked", "stack", "a\nb", "empty", "", "eq", "k=v");
  EXPECT_TRUE(got.ends_with(" level=ERROR msg=\"request panicked\" stack=\"a\\nb\" empty=\"\" "
                            "eq=\"k=v\"\n"))
      << got;
}

TEST(Logger, LevelsBelowTheMinimumAreLeftOut) {
  std::string got;
  Logger log([&](std::string_view line) { got += line; }, LogLevel::kWarn);
  log.Info("started");
  EXPECT_EQ(got, "");
  log.Error("failed");
  EXPECT_NE(got.find("level=ERROR msg=failed"), std::string::npos) << got;
}

TEST(Logger, ConcurrentRecordsStayWhole) {
  std::vector<std::string> lines;
  Logger log([&](std::string_view line) { lines.emplace_back(line); }, LogLevel::kInfo);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // Each thread logs through its own copy of the logger, and the copies share one lock. The
    // lambda is mutable because Info is not a const method.
    threads.emplace_back([log, t]() mutable {
      for (int i = 0; i < 200; ++i) log.Info("tick", "thread", t, "i", i);
    });
  }
  for (auto& th : threads) th.join();
  // The sink appends to a plain vector with no lock of its own, so 4 times 200 whole lines also
  // shows that the logger calls the sink one record at a time.
  ASSERT_EQ(lines.size(), 800u);
  for (const std::string& l : lines) {
    ASSERT_TRUE(l.starts_with("time=") && l.ends_with("\n")) << l;
  }
}

}  // namespace
}  // namespace tandrel::lspserver
