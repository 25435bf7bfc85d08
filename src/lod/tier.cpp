// Tier widths, the sticky tier choice and the per-tier budgets.
#include "lod/tier.h"

#include <algorithm>
#include <cmath>

namespace tandrel::lod {

namespace {
// The margin by which a width may pass a tier's edge before the tier changes.
constexpr double kSticky = 1.08;

bool isTier(int t) { return t >= 0 && t < kTierCount; }
}  // namespace

int Tier::Width() const {
  static constexpr int kWidths[] = {135, 270, 540};
  return v_ >= 0 && v_ < 3 ? kWidths[v_] : 0;
}

std::string_view Tier::String() const {
  static constexpr std::string_view kNames[] = {"135", "270", "540", "original"};
  return isTier(v_) ? kNames[v_] : "?";
}

Tier ChooseSticky(Tier current, double width) {
  Tier natural = kFullTier;
  for (Tier t : kThumbTiers) {
    if (t.Width() >= width) {  // false for NaN, which falls to the full tier
      natural = t;
      break;
    }
  }
  if (current == natural || !isTier(current)) return natural;
  // At tier 0 a width of 140 calls for tier 1, but 135·1.08 = 145.8 keeps tier 0; 146 moves up.
  if (current < natural) return width <= current.Width() * kSticky ? current : natural;
  // Here current is above natural, so current - 1 is a tier. Tier 1 is kept down to 135 / 1.08 =
  // 125.
  return width >= Tier(current - 1).Width() / kSticky ? current : natural;
}

Budget BudgetFor(int64_t n, double view_w, double view_h, double scale, double frame_w,
                 double frame_h, double gap_x, double gap_y) {
  // NaN fails this test too.
  auto positive = [](double v) { return v > 0; };
  if (n <= 0 || !positive(view_w) || !positive(view_h) || !positive(scale) ||
      !positive(frame_w) || !positive(frame_h))
    return kDefaultBudget;
  Budget b{};
  b[0] = std::min<int64_t>(n, 8000);
  for (int t = 1; t < kTierCount; t++) {
    // The zoom at which a frame is as wide as the tier below, beyond which that tier is too small.
    double z = Tier(t - 1).Width() / (scale * frame_w);
    double columns = std::ceil(view_w / ((frame_w + gap_x) * z));
    double rows = std::ceil(view_h / ((frame_h + gap_y) * z));
    double count = std::ceil((columns + 1) * (rows + 1) * (t == 3 ? 1.0 : 1.5));
    // Clamped before converting: an infinite or NaN count (from odd gaps)
    // has no integer value.
    int64_t c;
    if (!(count > 0))
      c = 4;
    else if (count >= static_cast<double>(n))
      c = n;
    else
      c = static_cast<int64_t>(count);
    // The floor of 4 wins even over a smaller n.
    b[t] = std::max<int64_t>(4, c);
  }
  return b;
}

std::pair<int64_t, int64_t> TierSize(Tier t, int64_t w, int64_t h) {
  int tw = t.Width();
  if (t != kFullTier && tw > 0 && w > 0 && w >= tw) {
    // A very flat picture can round to no rows: 1000 × 3 at tier 0 gives 0.405, which is raised to
    // 1.
    double scaled = std::round(static_cast<double>(h) * tw / static_cast<double>(w));
    return {tw, std::max<int64_t>(1, static_cast<int64_t>(scaled))};
  }
  return {w, h};
}

}  // namespace tandrel::lod
