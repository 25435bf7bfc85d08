// The shop repository with captured runs, opened in a shell harness, and
// comments written into its store, for the shell's tests over landed maps.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/map/map_ops.h"
#include "app/testing/fixtures.h"
#include "base/context.h"
#include "base/testing/programs.h"
#include "lod/generator.h"
#include "project/write_interface.h"
#include "ui/shell/testing/harness.h"

namespace tandrel::ui::shell::testing {

// A repository (the shop unless named) with map runs landed by the built
// tandrel; mode picks the map runs script's fixture, none its default one.
inline std::string LandShop(const base::testing::TempDir& tmp, const std::vector<std::string>& runs,
                            const std::string& mode = "", const std::string& name = "shop") {
  auto q = base::testing::ShellQuote;
  std::string repo = tmp / name;
  app::testing::MakeRepo(repo);
  auto head = base::testing::Run("git -C " + q(repo) + " rev-parse HEAD").Stdout;
  while (!head.empty() && head.back() == '\n') head.pop_back();
  std::string folders;
  for (const auto& r : runs) folders += " " + q(tmp / ("runs/" + r));
  auto landed = base::testing::Run("python3 " + q(TANDREL_MAP_RUNS) + " " + q(tmp / "runs") + " " + head + " " +
                                   mode + " && " TANDREL_PROGRAM " ingest --project " + q(repo) + folders +
                                   " >/dev/null 2>&1 && echo landed");
  EXPECT_EQ(landed.Stdout, "landed\n");
  return repo;
}

// Runs the loop and draws until the pred holds.
inline bool DrawUntil(ShellHarness& h, const std::function<bool()>& pred, std::string_view what) {
  for (int i = 0; i < 2000; ++i) {
    h.Frame();
    if (pred()) return true;
    (void)h.loop().RunUntil([&] { return pred(); }, what, std::chrono::milliseconds(20));
    if (pred()) return true;
  }
  ADD_FAILURE() << "waited for " << what;
  return false;
}

// Opens a repository and waits until its map is laid out.
inline std::shared_ptr<app::Project> OpenMap(ShellHarness& h, const std::string& repo) {
  EXPECT_TRUE(h.Open(repo));
  auto p = h.app().ctl().Project();
  EXPECT_TRUE(h.loop().RunUntil(
      [&] {
        auto s = p->Snapshot();
        return s.Map && !s.Map->Frames.empty() && !p->map().MapLaying();
      },
      "the map to be laid out"));
  h.Frame();
  return p;
}

// Waits until the open project's map shows frames and the lead canvas has them.
inline std::shared_ptr<app::Project> WaitForMap(ShellHarness& h) {
  auto p = h.app().ctl().Project();
  EXPECT_TRUE(p);
  if (!p) return p;
  DrawUntil(h, [&] {
    auto s = p->Snapshot();
    return s.Map && !s.Map->Frames.empty() && s.View;
  }, "the map");
  h.Frame();
  return p;
}

// Writes comments on a stored frame as the person; their ids in order.
inline std::vector<std::string> WriteComments(app::Project& p, const std::string& frame, int n) {
  std::vector<std::string> ids;
  auto w = p.writes();
  for (int i = 0; i < n; ++i) {
    model::Comment c;
    c.FrameID = frame;
    c.Text = "Comment " + std::to_string(i + 1);
    c.Author = "Ann";
    c.Pin = {0.5, 0.25};
    auto added = w->AddComment(base::Background(), c);
    EXPECT_TRUE(added) << added.error().Message();
    if (added) ids.push_back(added->ID);
  }
  return ids;
}

// Reloads and draws until the snapshot holds this many comments.
inline void WaitForComments(ShellHarness& h, app::Project& p, size_t n) {
  p.reload();
  DrawUntil(h, [&] {
    auto s = p.Snapshot();
    return s.View && s.View->Comments.size() == n;
  }, "the comments");
}

inline store::Actor Person() { return {std::string(store::kActorPerson), "Ann"}; }

}  // namespace tandrel::ui::shell::testing
