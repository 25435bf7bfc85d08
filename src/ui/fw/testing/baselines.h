// The bare libraries' own figures that the framework's benchmarks report
// beside theirs: Yoga laying out a node tree with nothing of ours around it,
// pango measuring strings on one reused layout, and hunspell checking words.
#pragma once

#include <string>
#include <vector>

namespace tandrel::ui::fw::testing {

// The shape of fw_layout's tree: rows of keyed cells, each a box with a text leaf.
struct LayoutShape {
  int rows = 100, cells = 100;
  float width = 1440;
};

// Builds the same node tree in Yoga alone (fixed text sizes for the leaves,
// as measured once) and lays it out; returns the root's height.
float YogaAlone(const LayoutShape& shape, float leaf_w, float leaf_h);

// pango_layout_get_pixel_size of each string on one reused layout; returns
// the sum of widths.
long PangoPixelSizes(const std::vector<std::string>& texts);

// Hunspell alone over the en_US dictionary: Hunspell::spell of each word
// (returns the words refused), and Hunspell::suggest of one word.
class HunspellAlone {
 public:
  HunspellAlone();
  ~HunspellAlone();
  int Spell(const std::vector<std::string>& words);
  std::vector<std::string> Suggest(const std::string& word);

 private:
  struct Impl;
  Impl* impl_;
};

}  // namespace tandrel::ui::fw::testing
