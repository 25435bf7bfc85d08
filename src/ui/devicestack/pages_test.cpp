// The "devicestack" gallery page against its reference picture, once the
// pictures on screen are decoded.
#include "ui/devicestack/testing/pages.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "ui/devicestack/pictures.h"
#include "ui/fw/painter.h"
#include "ui/fw/testing/harness.h"
#include "ui/fw/testing/picture.h"

namespace tandrel::ui::devicestack {
namespace {

TEST(Pages, DeviceStackMatchesItsPicture) {
  testing::StackPage page({});
  const fw::Size size{900, 640};
  fw::testing::Harness h([&](fw::Ui& ui) { testing::PageView(ui, page); }, size);
  h.Step(2);
  page.state.pics->waitIdle();
  h.Step(40);
  EXPECT_LE(page.most, 2);
  fw::LabelCache labels;
  fw::Painter p(&labels);
  fw::PaintTree(h.tree(), p);
  EXPECT_TRUE(fw::testing::ExpectPicture("devicestack", p.list(), static_cast<int>(size.w),
                                         static_cast<int>(size.h)));
}

}  // namespace
}  // namespace tandrel::ui::devicestack
