// Comments drawn on a captured frame, saved through the project's write
// interface with what lies under their pin, and their replies, edits,
// status and type changes.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "model/collab.h"
#include "model/geometry.h"

namespace tandrel::app {

// What the comment composer hands over; fractions of the frame's picture.
struct CommentDraft {
  std::string FrameID;
  double X = 0, Y = 0;
  std::vector<model::Rect> Areas;
  std::map<std::string, model::Point> Scroll;  // by layer id; empty as captured
  std::string Text;
  std::vector<model::Photo> Photos;
  model::CommentType Type;
};

inline constexpr std::string_view kNeedsWords = "a comment needs some words";
inline constexpr std::string_view kNoScene =
    "This screen has no saved scene, so a comment can't be made on scrolled content. Put the screen back as "
    "captured and comment again.";

}  // namespace tandrel::app
