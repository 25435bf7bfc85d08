// The "setup" gallery page against its reference picture.
#include <gtest/gtest.h>

#include "ui/fw/painter.h"
#include "ui/fw/testing/harness.h"
#include "ui/fw/testing/picture.h"
#include "ui/setup/testing/pages.h"

namespace tandrel::ui::setup {
namespace {

// Draws the gallery's set-up page in a 1500 by 900 harness, paints the resulting tree and compares
// the paint list with the stored "setup" picture.
TEST(Pages, SetupMatchesItsPicture) {
  const fw::Size size{1500, 900};
  testing::SetupPageState s;
  fw::testing::Harness h([&](fw::Ui& ui) { testing::SetupPage(ui, s); }, size);
  h.Step(20);
  // Declared before the painter, which holds a pointer to it.
  fw::LabelCache labels;
  fw::Painter p(&labels);
  fw::PaintTree(h.tree(), p);
  EXPECT_TRUE(fw::testing::ExpectPicture("setup", p.list(), static_cast<int>(size.w), static_cast<int>(size.h)));
}

}  // namespace
}  // namespace tandrel::ui::setup
