// A frame link into a large project, opened with a first snapshot of the
// runs its map draws: the link selects its frame, and the selection holds
// when the whole view replaces the first one.
#include <gtest/gtest.h>

#include "app/testing/fixtures.h"
#include "store/capture/testing/capture_fixture.h"
#include "store/store.h"
#include "ui/shell/testing/harness.h"
#include "ui/shell/testing/shop.h"
#include "ui/shell/window/app.h"
#include "ui/shell/window/welcome.h"
#include "ui/shell/window/workspace.h"

namespace tandrel::ui::shell {
namespace {

using testing::ShellHarness;
using testing::ShellTest;

TEST_F(ShellTest, AFrameLinkSelectsItsFrameOnTheFirstMapAndKeepsItOnTheWholeOne) {
  const base::Context ctx = base::Background();
  const std::string repo = tmp_ / "big";
  const std::string root = app::testing::MakeRepo(repo);
  ASSERT_EQ(root.size(), 40u);
  {
    auto s = store::Store::Open(ctx, root);
    ASSERT_TRUE(s) << s.error().Message();
    for (int r = 1; r <= 12; ++r) {
      const std::string id = "run" + std::to_string(r);
      ASSERT_TRUE(store::storetest::landRun(ctx, **s, store::storetest::makeRun(id, "android", "native-tap"),
                                            store::storetest::syntheticRun(id, 2000)));
    }
    (void)(*s)->Close();
  }

  ShellHarness h(tmp_);
  ASSERT_TRUE(h.Open(repo));
  auto p = testing::WaitForMap(h);
  ASSERT_TRUE(testing::DrawUntil(h, [&] { return !p->Snapshot().First; }, "the whole view"));
  const auto whole = p->Snapshot();
  ASSERT_FALSE(whole.Map->Frames.empty());
  const app::MapFrame& linked = whole.Map->Frames.back();
  h.app().CloseProject();
  p.reset();
  ASSERT_TRUE(testing::DrawUntil(h, [&] { return !h.app().ctl().Project(); }, "the close"));

  h.app().OpenURL("tandrel://frame/" + linked.FrameID + "?project=" + root);
  // Followed on the first map the install shows (whichever view a slow
  // machine has by then), and kept when the whole view replaces it.
  ASSERT_TRUE(testing::DrawUntil(h, [&] { return h.app().start().link.raw.empty(); }, "the link followed"));
  EXPECT_EQ(h.ws().selected, linked.ID);

  p = h.app().ctl().Project();
  ASSERT_TRUE(p);
  ASSERT_TRUE(testing::DrawUntil(h, [&] { return !p->Snapshot().First; }, "the whole view"));
  EXPECT_EQ(p->Snapshot().View->Frames.size(), 12u * 2000u);
  EXPECT_EQ(h.ws().selected, linked.ID);
  auto* cv = h.ws().canvasNamed("map");
  ASSERT_NE(cv, nullptr);
  EXPECT_EQ(cv->Selected(), std::vector<std::string>{linked.ID});
}

}  // namespace
}  // namespace tandrel::ui::shell
