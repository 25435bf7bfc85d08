// HEAD's stamp changes with every way git moves HEAD, in a repository and in
// a worktree of it, and stays put otherwise; the watched stamp is always the
// one a fresh read gives.
#include "gitx/head_stamp.h"

#include <gtest/gtest.h>

#include "base/testing/temp_dir.h"
#include "gitx/testing/test_repo.h"

namespace tandrel::gitx {
namespace {

using testing::Sh;

TEST(HeadStamp, MovesWithHeadAndOnlyThen) {
  testing::IsolateGit();
  base::testing::TempDir tmp;
  const std::string repo = tmp.Mkdir("repo");
  testing::InitRepo(repo);
  auto places = FindRefPlaces(base::Background(), repo);
  ASSERT_TRUE(places) << places.error().Message();
  auto stamp = [&] { return HeadStamp(*places).value_or("unknown"); };

  const std::string first = stamp();
  EXPECT_NE(first, "unknown");
  EXPECT_EQ(stamp(), first);
  Sh(repo, "printf 'x\\n' > b.txt");  // a change in the work tree moves nothing
  EXPECT_EQ(stamp(), first);

  std::vector<std::string> seen{first};
  auto moved = [&](const std::string& script) {
    Sh(repo, script);
    const std::string now = stamp();
    for (const std::string& s : seen) EXPECT_NE(now, s) << script;
    seen.push_back(now);
  };
  moved("git add b.txt && git commit -qm second");
  moved("git pack-refs --all");
  moved("git commit -q --allow-empty -m third");
  moved("git checkout -q -b other");
  moved("git commit -q --allow-empty -m fourth");
  moved("git checkout -q --detach HEAD~1");

  Sh(repo, "git checkout -q main && git worktree add -q ../wt other");
  auto wt = FindRefPlaces(base::Background(), tmp / "wt");
  ASSERT_TRUE(wt) << wt.error().Message();
  const std::string before = HeadStamp(*wt).value_or("unknown");
  Sh(tmp / "wt", "git commit -q --allow-empty -m in-worktree");
  EXPECT_NE(HeadStamp(*wt).value_or("unknown"), before);
  EXPECT_FALSE(FindRefPlaces(base::Background(), tmp.Mkdir("plain")).has_value());
}

TEST(HeadWatch, GivesWhatAFreshReadGivesAfterEveryMove) {
  testing::IsolateGit();
  base::testing::TempDir tmp;
  const std::string repo = tmp.Mkdir("repo");
  testing::InitRepo(repo);
  Sh(repo, "git worktree add -q ../wt -b other");
  for (const std::string& dir : {repo, tmp / "wt"}) {
    SCOPED_TRACE(dir);
    auto places = FindRefPlaces(base::Background(), dir);
    ASSERT_TRUE(places) << places.error().Message();
    HeadWatch watch(*places);
    ASSERT_TRUE(watch.Stamp().has_value());
    for (const char* script : {
             "true",
             "git commit -q --allow-empty -m a",
             "git commit -q --allow-empty -m b && git commit -q --allow-empty -m c",
             "git pack-refs --all",
             "git commit -q --allow-empty -m d",
             "git checkout -q -B deeper/down/branch",  // first a ref folder that did not exist
             "git commit -q --allow-empty -m e",
             // a ref written in place, as no git command writes one
             "c=$(git rev-parse HEAD~1) && echo $c > \"$(git rev-parse --git-common-dir)/refs/heads/deeper/down/branch\"",
             "git checkout -q --detach HEAD~1",
             "git commit -q --allow-empty -m f",
         }) {
      Sh(dir, script);
      EXPECT_EQ(watch.Stamp(), HeadStamp(*places)) << script;
      EXPECT_EQ(watch.Stamp(), HeadStamp(*places)) << script << ", asked again";
    }
  }
}

}  // namespace
}  // namespace tandrel::gitx
