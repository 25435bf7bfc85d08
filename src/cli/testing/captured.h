// A project captured for the component commands' tests: a git repository,
// run folders of screens with screenshots and UI trees ingested by the
// program, and their screenshots read into seen documents.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cli/testing/program.h"
#include "components/kept/read.h"
#include "components/kept/testing/shots.h"
#include "gitx/testing/test_repo.h"
#include "ingest/testing/fixture.h"
#include "project/testing/data_folder.h"
#include "store/store.h"

namespace tandrel::cli::testing {

inline Ran tandrel(const std::vector<std::string>& args) { return Run(TANDREL_PROGRAM, args); }

using tandrel::components::kept::testing::kBlue;
using tandrel::components::kept::testing::kRed;
using tandrel::components::kept::testing::Screenshot;
using tandrel::components::kept::testing::Tree;

class CapturedTest : public project::testing::DataFolderTest {
 protected:
  void SetUp() override {
    DataFolderTest::SetUp();
    repo_ = tmp_ / "app";
    gitx::testing::WriteFile(repo_ + "/src/save.kt", "x\n");
    gitx::testing::Sh(repo_, "git init -q . && git add -A && git commit -qm app");
  }

  // Ingests one android run of three steps at HEAD whose lower buttons have
  // these colours, each step with the lines of src/ui.kt it ran when given,
  // and reads the screenshots unless told not to; answers the pairs read.
  // With a tap target, every step taps it on the screen it shows before.
  int64_t capture(const std::string& run = "android-1", const std::vector<std::string>& lowers = {kBlue, kBlue, kRed},
                  const std::string& tree = Tree(), bool read_them = true,
                  const std::vector<std::string>& ran_lines = {},
                  const std::optional<model::ActionTarget>& tap = std::nullopt) {
    namespace it = ingest::ingesttest;
    it::Folder f(tmp_ / ("runs/" + run));
    trace::Meta meta = it::Meta(run);
    meta.Commit = gitx::testing::ShOut(repo_, "git rev-parse HEAD");
    meta.Facets.Platform = "android";
    f.meta(meta);
    f.journey("j1");
    for (size_t i = 0; i < lowers.size(); ++i) {
      trace::Step s = it::Step("s" + std::to_string(i), static_cast<int>(i) + 1, "j1");
      s.Screen.emplace();
      s.Screen->Name = "Screen " + std::to_string(i);
      s.Screen->Surface = "screen";
      s.Screen->Identity.Method = "typed";
      s.Screen->Identity.Key = "screen-" + std::to_string(i);
      const std::string shot = "shots/" + s.ID + ".png", tree_file = "trees/" + s.ID + ".json";
      const std::string shot_sha = f.file(shot, Screenshot(lowers[i])), tree_sha = f.file(tree_file, tree);
      s.Artifacts = {it::Art("screenshot", "after", shot, shot_sha), it::Art("tree", "after", tree_file, tree_sha)};
      if (tap) {
        s.Action.Target = *tap;
        s.Artifacts.push_back(it::Art("screenshot", "before", shot, shot_sha));
        s.Artifacts.push_back(it::Art("tree", "before", tree_file, tree_sha));
      }
      f.step(s);
      if (i < ran_lines.size() && !ran_lines[i].empty()) f.attribution(s.ID, "src/ui.kt", ran_lines[i]);
    }
    f.end("passed").write();
    Ran ran = tandrel({"ingest", "--project", repo_, f.dir()});
    EXPECT_EQ(ran.status, 0) << ran.err;
    return read_them ? read() : 0;
  }

  std::string db() const {
    const std::string root = gitx::testing::ShOut(repo_, "git rev-list --max-parents=0 HEAD");
    return tmp_ / ("data/projects/" + root + "/project.db");
  }

  int64_t read() {
    const std::string file = db();
    auto st = store::Store::OpenAt(ingest::ingesttest::kBg, file,
                                   (std::filesystem::path(file).parent_path() / "blobs/sha256").string());
    EXPECT_TRUE(st) << st.error().Message();
    if (!st) return -1;
    auto n = components::kept::ReadLeft(ingest::ingesttest::kBg, **st, nullptr);
    EXPECT_TRUE(n) << n.error().Message();
    EXPECT_TRUE((*st)->Close());
    return n ? *n : -1;
  }

  std::string repo_;
};

}  // namespace tandrel::cli::testing
