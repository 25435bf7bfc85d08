// The "inspector" gallery page against its reference pictures.
#include <gtest/gtest.h>

#include "ui/fw/painter.h"
#include "ui/fw/testing/harness.h"
#include "ui/fw/testing/picture.h"
#include "ui/inspector/testing/pages.h"

namespace tandrel::ui::inspector {
namespace {

// Each case gets its own page state and harness, so no flag or fold carries over to the next
// picture.
TEST(Pages, InspectorMatchesItsPictures) {
  // Matches the size the gallery registers for this page, and the width InspectorPage gives its
  // column.
  const fw::Size size{420, 760};
  struct Case {
    std::string name;
    bool details, calls;
  } cases[] = {{"inspector-facts", false, false}, {"inspector-details", true, false}, {"inspector-calls", true, true}};
  // The case name is also the picture's name, so renaming a case changes which picture it is
  // compared with.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::InspectorPageState s;
    s.state.Details = c.details;
    s.show_calls = c.calls;
    fw::testing::Harness h([&](fw::Ui& ui) { testing::InspectorPage(ui, s); }, size);
    h.Step(20);
    fw::LabelCache labels;
    fw::Painter p(&labels);
    fw::PaintTree(h.tree(), p);
    EXPECT_TRUE(fw::testing::ExpectPicture(c.name, p.list(), static_cast<int>(size.w), static_cast<int>(size.h)));
  }
}

}  // namespace
}  // namespace tandrel::ui::inspector
