// What the tandrel-appdrive tests share: data folders of their own, the shop
// repository with runs landed by the built tandrel, the driver's answers and
// the store read back with sqlite3.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/testing/comments.h"
#include "app/testing/fixtures.h"
#include "base/json.h"
#include "base/testing/programs.h"
#include "base/testing/temp_dir.h"
#include "paths/paths.h"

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
  // The code repository with run1 of tests/app/make_comment_runs.py landed
  // at its only commit by `tandrel ingest`.
  void LandComments() {
    auto q = base::testing::ShellQuote;
    repo_ = tmp_ / "shop";
    testing::MakeCodeRepo(repo_);
    root_ = gitx::testing::ShOut(repo_, "git rev-list --max-parents=0 HEAD");
    auto landed = base::testing::Run("python3 " + q(TANDREL_COMMENT_RUNS) + " " + q(tmp_ / "runs") + " run1 " + root_ +
                                     " && " TANDREL_PROGRAM " ingest --project " + q(repo_) + " " +
                                     q(tmp_ / "runs/run1") + " >/dev/null 2>&1 && echo landed");
    ASSERT_EQ(landed.Stdout, "landed\n");
  }
  // Each action's answer line, the shop open.
  std::vector<base::JsonValue> Drive(const std::string& actions) { return answers(TANDREL_APPDRIVE, actions); }
  // The same with the person named and env ("NAME=VALUE " words) set for the driver.
  std::vector<base::JsonValue> DriveAs(const std::string& person, const std::string& actions,
                                       const std::string& env = "") {
    return answers(env + TANDREL_APPDRIVE " --person " + base::testing::ShellQuote(person), actions);
  }
  // The rows of the query's answer on the shop's store, one per line.
  std::vector<std::string> Sqlite(const std::string& sql) {
    auto q = base::testing::ShellQuote;
    std::istringstream lines(base::testing::Run("sqlite3 " + q(paths::ProjectDB(root_)) + " " + q(sql)).Stdout);
    std::vector<std::string> out;
    for (std::string l; std::getline(lines, l);) out.push_back(l);
    return out;
  }
  // The frame after the landed step whose id ends in s1.
  std::string FrameOfS1() {
    auto rows = Sqlite("SELECT f.id FROM frames f JOIN steps s ON s.id = f.step_id WHERE s.id LIKE '%s1' LIMIT 1");
    return rows.empty() ? "" : rows[0];
  }

  base::testing::TempDir tmp_;
  std::string repo_, root_, head_;

 private:
  std::vector<base::JsonValue> answers(const std::string& driver, const std::string& actions) {
    auto ran = base::testing::Run(driver + " -- open " + base::testing::ShellQuote(repo_) + " " + actions);
    std::istringstream lines(ran.Stdout);
    std::vector<base::JsonValue> got;
    for (std::string l; std::getline(lines, l);) got.push_back(base::JsonValue::parse(l));
    return got;
  }
};

}  // namespace tandrel::app
