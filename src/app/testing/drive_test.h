// What the tandrel-appdrive tests share: data folders of their own, the shop
// repository with runs landed by the built tandrel, and the driver's answers.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <sstream>
#include <string>
#include <vector>

#include "app/testing/fixtures.h"
#include "base/json.h"
#include "base/testing/programs.h"
#include "base/testing/temp_dir.h"

namespace tandrel::app {

class DriveTest : public ::testing::Test {
 protected:
  // The data folders of this test, for the test and the programs it runs.
  void SetUp() override {
    ::setenv("TANDREL_DATA_DIR", (tmp_ / "data").c_str(), 1);
    ::setenv("TANDREL_CACHE_DIR", (tmp_ / "cache").c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("TANDREL_DATA_DIR");
    ::unsetenv("TANDREL_CACHE_DIR");
  }
  // The shop repository, with the runs tests/app/make_map_runs.py makes in
  // that mode landed by `tandrel ingest`.
  void Land(const std::string& mode, const std::vector<std::string>& runs) {
    auto q = base::testing::ShellQuote;
    repo_ = tmp_ / "shop";
    root_ = testing::MakeRepo(repo_);
    head_ = base::testing::Run("git -C " + q(repo_) + " rev-parse HEAD").Stdout;
    while (!head_.empty() && head_.back() == '\n') head_.pop_back();
    std::string folders;
    for (const auto& r : runs) folders += " " + q(tmp_ / ("runs/" + r));
    auto landed = base::testing::Run("python3 " + q(TANDREL_MAP_RUNS) + " " + q(tmp_ / "runs") + " " + head_ +
                                     " " + mode + " && " + TANDREL_PROGRAM " ingest --project " + q(repo_) + folders +
                                     " >/dev/null 2>&1 && echo landed");
    ASSERT_EQ(landed.Stdout, "landed\n");
  }
  // Each action's answer line, the shop open.
  std::vector<base::JsonValue> Drive(const std::string& actions) {
    auto ran = base::testing::Run(TANDREL_APPDRIVE " -- open " + base::testing::ShellQuote(repo_) + " " + actions);
    std::istringstream lines(ran.Stdout);
    std::vector<base::JsonValue> got;
    for (std::string l; std::getline(lines, l);) got.push_back(base::JsonValue::parse(l));
    return got;
  }

  base::testing::TempDir tmp_;
  std::string repo_, root_, head_;
};

}  // namespace tandrel::app
