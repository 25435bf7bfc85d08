// Tying a saved comment to the code under it: "renders" anchors for the code
// sites its areas mark (or its pin lies on) and "handles-action" anchors for
// its step's handler code, made at the capture run's commit.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "areas/areas.h"
#include "model/capture.h"
#include "model/collab.h"
#include "model/uitree.h"

namespace tandrel::app {

inline constexpr int64_t kAreaLinks = 24;     // "renders" anchors of one comment's areas
inline constexpr int64_t kHandlerLinks = 6;   // distinct handler attributions tied
inline constexpr std::string_view kRoleHandles = "handles-action";

// How many code sites a comment's areas mark, and how many get no link.
struct AreaLinks {
  int64_t Found = 0;
  int64_t Cut = 0;
};

// "a_" and 16 lower-case hex digits of the system's random source.
std::string newAnchorID();
// The executed lines' span, widened to Line; (Line, Line) without lines;
// none without either.
std::optional<model::LineRange> attributionRange(const model::Attribution& a);
// The code sites of the tree under the areas (fractions of the picture),
// scaled to the tree's size, else the picture's. The sites' Node pointers
// are cleared: the tree is the caller's.
std::vector<areas::Site> areaSitesIn(const model::UITree* tree, const std::vector<model::Rect>& areas,
                                     const model::Frame& frame);

}  // namespace tandrel::app
