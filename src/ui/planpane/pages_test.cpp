// The "plan" gallery page against its reference picture.
#include <gtest/gtest.h>

#include "ui/fw/painter.h"
#include "ui/fw/testing/harness.h"
#include "ui/fw/testing/picture.h"
#include "ui/planpane/testing/pages.h"

namespace tandrel::ui::planpane {
namespace {

TEST(Pages, PlanMatchesItsPicture) {
  testing::PlanPageState state;
  fw::testing::Harness h([&](fw::Ui& ui) { testing::PlanPage(ui, state); }, {1280, 720});
  h.Step(4);
  fw::LabelCache labels;
  fw::Painter p(&labels);
  fw::PaintTree(h.tree(), p);
  EXPECT_TRUE(fw::testing::ExpectPicture("planpane-plan", p.list(), 1280, 720));
}

}  // namespace
}  // namespace tandrel::ui::planpane
