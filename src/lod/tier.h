// Levels of detail for drawn pictures: three thumbnail widths and the full
// picture, the sticky choice among them by drawn width, and how many pictures
// of each a viewport keeps. Pure functions.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <utility>

namespace tandrel::lod {

// 0, 1, 2: thumbnails 135, 270 and 540 pixels wide; 3: the full picture.
// Callers use -1 for "none chosen yet"; no other value is a tier.
class Tier {
 public:
  constexpr Tier(int v = -1) : v_(v) {}
  constexpr operator int() const { return v_; }

  // 0 for the full tier and for values that are no tier.
  int Width() const;
  // "135", "270", "540", "original", or "?" for values that are no tier.
  std::string_view String() const;

 private:
  int v_;
};

inline constexpr std::array<Tier, 3> kThumbTiers = {Tier(0), Tier(1), Tier(2)};
inline constexpr Tier kFullTier = Tier(3);
inline constexpr int kTierCount = 4;

// The most pictures of each tier a pool keeps, indexed by tier.
using Budget = std::array<int64_t, kTierCount>;
inline constexpr Budget kDefaultBudget = {500, 160, 48, 12};

// The tier for a picture drawn width device pixels wide, keeping current
// while the width stays within 8 % of its bounds.
Tier ChooseSticky(Tier current, double width);

// The budget for n picture frames in a view_w × view_h viewport of frames
// frame_w × frame_h apart by the gaps; the default when the arguments are
// unusable.
Budget BudgetFor(int64_t n, double view_w, double view_h, double scale, double frame_w,
                 double frame_h, double gap_x, double gap_y);

// A w × h picture's size at tier t; never enlarged.
std::pair<int64_t, int64_t> TierSize(Tier t, int64_t w, int64_t h);

}  // namespace tandrel::lod
