// The "runpane" gallery page against its reference picture.
#include <gtest/gtest.h>

#include "ui/fw/painter.h"
#include "ui/fw/testing/harness.h"
#include "ui/fw/testing/picture.h"
#include "ui/runpane/testing/pages.h"

namespace tandrel::ui::runpane {
namespace {

TEST(Pages, RunPaneMatchesItsPicture) {
  // The same 960 by 700 that RegisterRunPanePages gives the gallery, so both lay the page out
  // alike.
  const fw::Size size{960, 700};
  testing::RunPageState s;
  fw::testing::Harness h([&](fw::Ui& ui) { testing::RunPage(ui, s); }, size);
  // Several frames, because the pane measures its width after drawing and uses it in a later
  // frame.
  h.Step(20);
  fw::LabelCache labels;
  fw::Painter p(&labels);
  fw::PaintTree(h.tree(), p);
  EXPECT_TRUE(fw::testing::ExpectPicture("runpane", p.list(), static_cast<int>(size.w), static_cast<int>(size.h)));
}

}  // namespace
}  // namespace tandrel::ui::runpane
