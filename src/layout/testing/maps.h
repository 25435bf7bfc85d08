// Generated maps with shared prefixes, as big as real projects get: the
// benchmark times them and a test keeps their placements byte for byte.
#pragma once

#include <random>
#include <string>
#include <vector>

#include "layout/layout.h"

namespace tandrel::layout::testing {

// Journeys that follow an earlier one for a random prefix, then part; 20
// sections; phone and desktop pictures. Their texts: lay out Viewing(them).Journeys.
inline std::vector<JourneyText> SharedPrefixMap(int journeys, int steps) {
  std::mt19937 rng(28);
  std::vector<JourneyText> out;
  out.reserve(journeys);
  for (int j = 0; j < journeys; j++) {
    JourneyText jn;
    jn.ID = "j" + std::to_string(j);
    jn.Section = "section " + std::to_string(j % 20);
    int base = j >= 20 ? j - 20 * (1 + static_cast<int>(rng() % 8)) : -1;
    int shared = base >= 0 ? static_cast<int>(rng() % steps) : 0;
    for (int k = 0; k < steps; k++) {
      StepText s;
      if (k < shared) {
        s = out[base].Steps[k];
        s.Frame = "f" + std::to_string(j) + "-" + std::to_string(k);
      } else {
        s.Frame = "f" + std::to_string(j) + "-" + std::to_string(k);
        s.Screen = "s" + std::to_string(j) + "-" + std::to_string(k);
        s.Action = "tap button " + std::to_string(k);
        bool wide = rng() % 10 == 0;
        s.Width = wide ? 1920 : 1170;
        s.Height = wide ? 1080 : 2532;
      }
      jn.Steps.push_back(std::move(s));
    }
    out.push_back(std::move(jn));
  }
  return out;
}

}  // namespace tandrel::layout::testing
