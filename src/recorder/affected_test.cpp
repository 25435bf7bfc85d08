// The affected report over a real repository and store: captures ingested at
// one commit, later commits that touch what they ran and what they never ran,
// and the commits a stored run may carry that git must never take as options.
#include "recorder/affected.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/json_codec.h"
#include "behavior/index.h"
#include "gitx/testing/test_repo.h"
#include "ingest/run.h"
#include "ingest/testing/fixture.h"
#include "store/capture/routes.h"

namespace tandrel::recorder {
namespace {

namespace it = ingest::ingesttest;
using gitx::testing::Sh;
using gitx::testing::ShOut;
using Strings = std::vector<std::string>;

// One step of a journey on a named screen, and the files it ran.
struct ranStep {
  std::string id, journey, screen;
  Strings files;
};

class AffectedTest : public it::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    repo_ = tmp_ / "repo";
    for (const char* file : {"src/cart.ts", "src/é.ts", "src/admin.ts", "src/pay.ts", "README.md"}) {
      gitx::testing::WriteFile(repo_ + "/" + file, "x\n");
    }
    Sh(repo_, "git init -q . && git add -A && git commit -qm first");
    first_ = head();
  }

  std::string head() { return ShOut(repo_, "git rev-parse HEAD"); }

  void capture(const std::string& run, const std::string& commit, const std::string& status,
               const std::vector<ranStep>& steps) {
    it::Folder f(tmp_ / ("runs/" + run));
    trace::Meta meta = it::Meta(run);
    meta.Commit = commit;
    f.meta(meta);
    int64_t seq = 0;
    for (const ranStep& s : steps) {
      f.journey(s.journey, "Journey " + s.journey);
      trace::Step step = it::Step(s.id, ++seq, s.journey);
      step.Screen.emplace();
      step.Screen->Name = s.screen;
      step.Screen->Surface = "screen";
      step.Screen->Identity.Method = "typed";
      step.Screen->Identity.Key = s.screen + "#1";
      f.step(step);
      for (const std::string& file : s.files) f.attribution(s.id, file, "1F");
    }
    f.end(status).write();
    ingest::Outcome out = ingest::Run(it::kBg, *st_, f.dir());
    ASSERT_TRUE(out.Err) << out.Err.error().Message();
  }

  // The captured screen's id, by its name.
  std::string screenID(const std::string& name) {
    auto index = behavior::LoadIndex(it::kBg, *st_);
    if (!index) return "";
    for (const auto& s : index->Screens) {
      if (s.Screen.Name == name) return s.Screen.ID;
    }
    return "";
  }

  std::string repo_, first_;
};

TEST_F(AffectedTest, WithNoCaptureTheReportIsHeadAndFourEmptyLists) {
  auto report = ComputeAffected(it::kBg, repo_, *st_, "", "");
  ASSERT_TRUE(report) << report.error().Message();
  EXPECT_EQ(*base::ToJson(*report), R"({"fromCommit":"","toCommit":")" + first_ +
                                        R"(","changedFiles":[],"affectedJourneys":[],)"
                                        R"("affectedScreens":[],"newDarkFiles":[]})");
}

TEST_F(AffectedTest, ChangedFilesMapOntoTheJourneysAndScreensThatRanThem) {
  capture("web-1", first_, "passed",
          {{"s1", "checkout", "Cart", {"src/cart.ts"}},
           {"s2", "sign-é", "Café", {"src/é.ts", "src/pay.ts"}},
           {"s3", "admin", "Admin", {"src/admin.ts"}}});
  ASSERT_TRUE(store::SetRoutes(it::kBg, *st_, "fixture", {"/", "/never"}));
  Sh(repo_, "echo y >> src/cart.ts && git commit -qam one");
  const std::string middle = head();
  Sh(repo_,
     "echo z >> src/cart.ts && echo y >> src/é.ts && mkdir -p docs && echo n > docs/notes.md && "
     "echo n > src/new.ts && echo n > src/new.test.ts && git add -A && git commit -qm two");
  // A newer run that failed does not move the base: the newest passed one is it.
  capture("web-2", head(), "failed", {{"s9", "other", "Other", {}}});

  auto report = ComputeAffected(it::kBg, repo_, *st_, "", "");
  ASSERT_TRUE(report) << report.error().Message();
  EXPECT_EQ(report->FromCommit, first_);
  EXPECT_EQ(report->ToCommit, head());
  EXPECT_EQ(report->ChangedFiles,
            (Strings{"docs/notes.md", "src/cart.ts", "src/new.test.ts", "src/new.ts", "src/é.ts"}));
  EXPECT_EQ(report->AffectedJourneys, (Strings{"checkout", "sign-é"}));
  Strings screens = {screenID("Cart"), screenID("Café")};
  std::sort(screens.begin(), screens.end());
  EXPECT_EQ(report->AffectedScreens, screens);
  ASSERT_FALSE(screens.front().empty());
  // Of the changed files only the new source file is dark: not the test, not the notes.
  EXPECT_EQ(report->NewDarkFiles, (Strings{"src/new.ts"}));
  EXPECT_EQ(report->UnreachedRoutes, (Strings{"/", "/never"}));  // no step navigated

  // Both ends given: the older commit is taken as is.
  auto first_step = ComputeAffected(it::kBg, repo_, *st_, first_, middle);
  ASSERT_TRUE(first_step) << first_step.error().Message();
  EXPECT_EQ(first_step->ChangedFiles, (Strings{"src/cart.ts"}));
  EXPECT_EQ(first_step->AffectedJourneys, (Strings{"checkout"}));
  EXPECT_EQ(first_step->NewDarkFiles, Strings{});
}

TEST_F(AffectedTest, OnlyHeadIndexAndDiffEndTheCall) {
  Sh(repo_, "echo y >> src/cart.ts && git commit -qam one");
  const std::string leak = tmp_ / "leak";
  struct Case {
    std::string repo, from, to;
    std::string error;  // the start of the message; empty: no error and no diff
  };
  const Case cases[] = {
      // Equal ends, even ones git does not know, run no diff.
      {repo_, "nothing", "nothing", ""},
      {repo_, "0123abc", "", "git diff 0123abc.." + head() + ": "},
      // A stored commit that looks like an option is only ever a revision.
      {repo_, "--output=" + leak, "HEAD", "git diff --output=" + leak + "..HEAD: "},
      {repo_, "HEAD", "--output=" + leak, "git diff HEAD..--output=" + leak + ": "},
      {tmp_ / "not-a-repo", "", "", "read HEAD: "},
  };
  std::filesystem::create_directories(tmp_ / "not-a-repo");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from + " " + c.to);
    auto report = ComputeAffected(it::kBg, c.repo, *st_, c.from, c.to);
    if (c.error.empty()) {
      ASSERT_TRUE(report) << report.error().Message();
      EXPECT_EQ(report->ChangedFiles, Strings{});
      continue;
    }
    ASSERT_FALSE(report);
    EXPECT_TRUE(report.error().Message().starts_with(c.error)) << report.error().Message();
  }
  // The same from a capture script's own commit text, stored with its run.
  capture("hostile", "--output=" + leak, "passed", {{"h1", "j", "Home", {"src/cart.ts"}}});
  auto stored = ComputeAffected(it::kBg, repo_, *st_, "", "");
  ASSERT_FALSE(stored);
  EXPECT_TRUE(stored.error().Message().starts_with("git diff --output=" + leak + ".." + head() + ": "))
      << stored.error().Message();
  EXPECT_FALSE(std::filesystem::exists(leak));
}

}  // namespace
}  // namespace tandrel::recorder
