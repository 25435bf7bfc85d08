// The "thread" and "tasks" gallery pages against their reference pictures.
#include <gtest/gtest.h>

#include "ui/fw/painter.h"
#include "ui/fw/testing/harness.h"
#include "ui/fw/testing/picture.h"
#include "ui/taskpane/testing/pages.h"

namespace tandrel::ui::taskpane {
namespace {

// Each test hands a page's view to expectPicture, which builds it in a harness of the given size,
// steps it, paints the tree into a list and compares that with the named reference picture; the
// page state outlives the call, so the view may capture it by reference.
void expectPicture(const std::string& name, fw::Tree::View view, fw::Size size) {
  fw::testing::Harness h(std::move(view), size);
  h.Step(4);
  fw::LabelCache labels;
  fw::Painter p(&labels);
  fw::PaintTree(h.tree(), p);
  EXPECT_TRUE(fw::testing::ExpectPicture(name, p.list(), static_cast<int>(size.w), static_cast<int>(size.h)));
}

TEST(Pages, ThreadMatchesItsPicture) {
  testing::ThreadPageState state;
  expectPicture("comments-thread", [&](fw::Ui& ui) { testing::ThreadPage(ui, state); }, {520, 900});
}

TEST(Pages, TasksMatchesItsPicture) {
  testing::TasksPageState state;
  expectPicture("taskpane-tasks", [&](fw::Ui& ui) { testing::TasksPage(ui, state); }, {1440, 900});
}

}  // namespace
}  // namespace tandrel::ui::taskpane
