// The "mirror" gallery page against its reference picture, with the fixture
// frame's picture decoded in the background and handed over as in a window.
#include "ui/mirror/testing/pages.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <mutex>

#include "ui/fw/painter.h"
#include "ui/fw/testing/harness.h"
#include "ui/fw/testing/picture.h"

namespace tandrel::ui::mirror {
namespace {

TEST(Pages, MirrorMatchesItsPicture) {
  std::mutex mu;
  std::condition_variable cv;
  std::deque<std::function<void()>> posted;
  testing::MirrorPage page([&](std::function<void()> f) {
    std::lock_guard l(mu);
    posted.push_back(std::move(f));
    cv.notify_all();
  });
  const fw::Size size{900, 820};
  fw::testing::Harness h([&](fw::Ui& ui) { testing::PageView(ui, page); }, size);
  h.Step();
  {
    std::unique_lock l(mu);
    ASSERT_TRUE(cv.wait_for(l, std::chrono::seconds(20), [&] { return !posted.empty(); }));
  }
  posted.front()();
  h.Step(20);
  ASSERT_EQ(page.panel.shown, page.state.Frame->Image);
  fw::LabelCache labels;
  fw::Painter p(&labels);
  fw::PaintTree(h.tree(), p);
  EXPECT_TRUE(fw::testing::ExpectPicture("mirror", p.list(), static_cast<int>(size.w),
                                         static_cast<int>(size.h)));
}

}  // namespace
}  // namespace tandrel::ui::mirror
