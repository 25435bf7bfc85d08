// The "plan" and "epic" gallery pages against their reference pictures.
#include <gtest/gtest.h>

#include "ui/fw/painter.h"
#include "ui/fw/testing/harness.h"
#include "ui/fw/testing/picture.h"
#include "ui/planpane/testing/pages.h"

namespace tandrel::ui::planpane {
namespace {

TEST(Pages, PlanMatchesItsPicture) {
  testing::PlanPageState state;
  // The lambda holds state by reference, so state is declared before the harness and outlives it.
  fw::testing::Harness h([&](fw::Ui& ui) { testing::PlanPage(ui, state); }, {1440, 900});
  h.Step(4);
  fw::LabelCache labels;
  fw::Painter p(&labels);
  fw::PaintTree(h.tree(), p);
  // The size here repeats the one given to the harness, so change both together. EXPECT_TRUE does
  // not end the test, so the lookups below still run when the picture differs.
  EXPECT_TRUE(fw::testing::ExpectPicture("planpane-plan", p.list(), 1440, 900));
  EXPECT_TRUE(h.Find("plan-inbox-what").has_value()) << "the empty inbox";
  EXPECT_TRUE(h.Find("plan-signal-sg_7").has_value());
}

TEST(Pages, EpicMatchesItsPicture) {
  testing::EpicPageState state;
  fw::testing::Harness h([&](fw::Ui& ui) { testing::EpicPage(ui, state); }, {1280, 900});
  h.Step(4);
  fw::LabelCache labels;
  fw::Painter p(&labels);
  fw::PaintTree(h.tree(), p);
  // Both the harness and this call use 1280 by 900 for this page.
  EXPECT_TRUE(fw::testing::ExpectPicture("planpane-epic", p.list(), 1280, 900));
  EXPECT_TRUE(h.Find("plan-with-agent").has_value());
  // These lookups depend on the ids in EpicPageState, so renaming its sample entries breaks them.
  EXPECT_TRUE(h.Find("plan-evidence-sg_1").has_value());
  EXPECT_TRUE(h.Find("plan-step-es_1").has_value());
}

}  // namespace
}  // namespace tandrel::ui::planpane
