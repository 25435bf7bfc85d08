// The "tokens" and "kit" pages against their reference pictures in the four
// base sets.
#include <gtest/gtest.h>

#include "ui/fw/painter.h"
#include "ui/fw/testing/harness.h"
#include "ui/fw/testing/picture.h"
#include "ui/theme/testing/pages.h"

namespace tandrel::ui::theme {
namespace {

// Draws both pages in four sets, eight pictures in all, and compares each paint list with the
// picture of its name.
TEST(Pages, MatchTheirPictures) {
  struct Case {
    const char* page;
    void (*view)(fw::Ui&, SetName);
    fw::Size size;
  };
  const Case pages[] = {{"tokens", testing::TokensPage, {1040, 400}}, {"kit", testing::KitPage, {900, 420}}};
  const std::pair<SetName, const char*> sets[] = {
      {SetName::Light, "light"}, {SetName::Dark, "dark"}, {SetName::LightHC, "light-hc"}, {SetName::DarkHC, "dark-hc"}};
  for (const Case& c : pages)
    for (const auto& [set, word] : sets) {
      // For example "theme-tokens-light-hc"; renaming a page or set word here changes which
      // picture is looked up.
      const std::string name = std::string("theme-") + c.page + "-" + word;
      SCOPED_TRACE(name);
      // The set is copied by name because lambdas could not capture structured bindings before
      // C++20.
      fw::testing::Harness h([&, set = set](fw::Ui& ui) { c.view(ui, set); }, c.size);
      h.Step(2);
      // Declared before the painter, which holds a pointer to it.
      fw::LabelCache labels;
      fw::Painter p(&labels);
      fw::PaintTree(h.tree(), p);
      EXPECT_TRUE(fw::testing::ExpectPicture(name, p.list(), static_cast<int>(c.size.w), static_cast<int>(c.size.h)));
    }
}

}  // namespace
}  // namespace tandrel::ui::theme
