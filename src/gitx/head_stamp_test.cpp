// HEAD's stamp changes with every way git moves HEAD, in a repository and in
// a worktree of it, and stays put otherwise.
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

}  // namespace
}  // namespace tandrel::gitx
