/*
 * Calls Yoga, pango and hunspell directly. YogaAlone builds and frees its whole tree within the
 * call, and PangoPixelSizes does the same with its layout, though it borrows the calling thread's
 * TextSystem for the context and the font description. HunspellAlone keeps its dictionaries loaded
 * between calls, so Spell and Suggest don't pay for reading them.
 */
#include "ui/fw/testing/baselines.h"

#include <hunspell.hxx>
#include <yoga/Yoga.h>

#include "ui/fw/backend/pango.h"
#include "ui/fw/text.h"

namespace tandrel::ui::fw::testing {

float YogaAlone(const LayoutShape& shape, float leaf_w, float leaf_h) {
  YGConfigRef config = YGConfigNew();
  // A factor of 0 turns off Yoga's rounding to the pixel grid, so fractional leaf sizes reach the
  // height unrounded.
  YGConfigSetPointScaleFactor(config, 0);
  YGNodeRef root = YGNodeNewWithConfig(config);
  YGNodeStyleSetWidth(root, shape.width);
  YGNodeStyleSetFlexDirection(root, YGFlexDirectionColumn);
  for (int r = 0; r < shape.rows; ++r) {
    YGNodeRef row = YGNodeNewWithConfig(config);
    YGNodeStyleSetFlexDirection(row, YGFlexDirectionRow);
    YGNodeStyleSetFlexWrap(row, YGWrapWrap);
    YGNodeStyleSetGap(row, YGGutterColumn, 4);
    for (int c = 0; c < shape.cells; ++c) {
      YGNodeRef cell = YGNodeNewWithConfig(config);
      YGNodeStyleSetPadding(cell, YGEdgeAll, 2);
      YGNodeRef leaf = YGNodeNewWithConfig(config);
      YGNodeStyleSetWidth(leaf, leaf_w);
      YGNodeStyleSetHeight(leaf, leaf_h);
      YGNodeInsertChild(cell, leaf, 0);
      YGNodeInsertChild(row, cell, c);
    }
    YGNodeInsertChild(root, row, r);
  }
  // With 30 x 16 leaves and the default shape a cell is 34 x 20; 38 cells and their gaps fill 1440
  // exactly, so 100 cells wrap to 3 lines and the root is 100 * 60 = 6000 high.
  YGNodeCalculateLayout(root, shape.width, YGUndefined, YGDirectionLTR);
  const float h = YGNodeLayoutGetHeight(root);
  YGNodeFreeRecursive(root);
  YGConfigFree(config);
  return h;
}

long PangoPixelSizes(const std::vector<std::string>& texts) {
  TextSystem& ts = TextSystem::ForThread();
  PangoLayout* l = pango_layout_new(ts.impl().context);
  PangoFontDescription* d = ts.impl().Describe({});
  pango_layout_set_font_description(l, d);
  // The layout holds its own copy by now.
  pango_font_description_free(d);
  long sum = 0;
  for (const std::string& t : texts) {
    pango_layout_set_text(l, t.data(), static_cast<int>(t.size()));
    int w = 0, h = 0;
    pango_layout_get_pixel_size(l, &w, &h);
    sum += w;
  }
  g_object_unref(l);
  return sum;
}

struct HunspellAlone::Impl {
  Hunspell h{"/usr/share/hunspell/en_US.aff", "/usr/share/hunspell/en_US.dic"};
};

HunspellAlone::HunspellAlone() : impl_(new Impl) {}
HunspellAlone::~HunspellAlone() { delete impl_; }

int HunspellAlone::Spell(const std::vector<std::string>& words) {
  int wrong = 0;
  for (const std::string& w : words) wrong += !impl_->h.spell(w);
  return wrong;
}

std::vector<std::string> HunspellAlone::Suggest(const std::string& word) { return impl_->h.suggest(word); }

}  // namespace tandrel::ui::fw::testing
