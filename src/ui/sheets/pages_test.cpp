// The "capture" gallery page's fixtures against their reference pictures.
#include <gtest/gtest.h>

#include "ui/fw/painter.h"
#include "ui/fw/testing/gallery.h"
#include "ui/fw/testing/harness.h"
#include "ui/fw/testing/picture.h"
#include "ui/sheets/testing/pages.h"

namespace tandrel::ui::sheets {
namespace {

// Builds each page in a Harness of a fixed size, runs three frames, paints the tree into a display
// list and compares that list with a stored picture found by name. The tests differ only in where
// the page comes from: a fixture, a view function with its state, or the gallery's registry.
TEST(Pages, CaptureFixturesMatchTheirPictures) {
  const fw::Size size{900, 760};
  for (testing::CaptureFixture& f : testing::CaptureFixtures()) {
    const std::string name = "sheets-capture-" + f.name;
    SCOPED_TRACE(name);
    fw::testing::Harness h([&](fw::Ui& ui) { testing::CaptureFixturePage(ui, f.sheet); }, size);
    // A kit panel is transparent on its first frame, so a page has to run on before it is painted.
    h.Step(3);
    // The painter holds a pointer to the label cache, so the cache is declared first and outlives
    // it.
    fw::LabelCache labels;
    fw::Painter p(&labels);
    fw::PaintTree(h.tree(), p);
    EXPECT_TRUE(fw::testing::ExpectPicture(name, p.list(), static_cast<int>(size.w), static_cast<int>(size.h)));
  }
}

TEST(Pages, SmallSheetsMatchTheirPictures) {
  const fw::Size size{900, 760};
  using View = void (*)(fw::Ui&, testing::SmallSheetsState&);
  // Only the first pair spells out its type; the list's element type is deduced from it, and the
  // others convert to that.
  for (auto [name, view] : {std::pair<const char*, View>{"about", testing::AboutPage}, {"help", testing::HelpPage},
                            {"ask", testing::AskPage}}) {
    SCOPED_TRACE(name);
    // Fresh for each view, so nothing one page changes shows in the next picture, and declared
    // before the harness whose lambda refers to it.
    testing::SmallSheetsState state;
    fw::testing::Harness h([&](fw::Ui& ui) { view(ui, state); }, size);
    h.Step(3);
    fw::LabelCache labels;
    fw::Painter p(&labels);
    fw::PaintTree(h.tree(), p);
    EXPECT_TRUE(fw::testing::ExpectPicture(std::string("sheets-") + name, p.list(), static_cast<int>(size.w),
                                           static_cast<int>(size.h)));
  }
}

TEST(Pages, AddAgentMatchesItsPicture) {
  const fw::Size size{900, 760};
  testing::AddAgentPageState state;
  fw::testing::Harness h([&](fw::Ui& ui) { testing::AddAgentPage(ui, state); }, size);
  h.Step(3);
  fw::LabelCache labels;
  fw::Painter p(&labels);
  fw::PaintTree(h.tree(), p);
  EXPECT_TRUE(fw::testing::ExpectPicture("sheets-add-agent", p.list(), static_cast<int>(size.w),
                                         static_cast<int>(size.h)));
}

TEST(Pages, MoreSheetsMatchTheirPictures) {
  // A function-local static runs its initialiser once per process, so repeating the test in one
  // run does not register the pages again.
  static const bool registered = [] {
    testing::RegisterMoreSheetPages();
    return true;
  }();
  ASSERT_TRUE(registered);
  for (const char* name : {"flows", "session", "update-3", "update-4", "blueprint", "capture-agent", "settings"}) {
    SCOPED_TRACE(name);
    const fw::testing::GalleryPage* page = fw::testing::FindGalleryPage(name);
    // Has to stop the test, since page is dereferenced just below; an unknown name therefore also
    // skips the names after it.
    ASSERT_TRUE(page);
    fw::testing::GalleryContext ctx;
    // These pages bring their own size, which must also be the size handed to the comparison.
    fw::testing::Harness h(page->make(ctx), page->size);
    h.Step(3);
    fw::LabelCache labels;
    fw::Painter p(&labels);
    fw::PaintTree(h.tree(), p);
    EXPECT_TRUE(fw::testing::ExpectPicture(std::string("sheets-") + name, p.list(), static_cast<int>(page->size.w),
                                           static_cast<int>(page->size.h)));
  }
}

}  // namespace
}  // namespace tandrel::ui::sheets
