// The element and code under a point of a captured frame: the frame's stored
// UI tree, hit-tested at the point scaled from picture pixels to the tree.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/result.h"
#include "model/capture.h"
#include "model/uitree.h"

namespace tandrel::store {
class Store;
}

namespace tandrel::app {

struct SourceHit {
  std::string FrameID;
  double PX = 0, PY = 0;  // in pixels of the frame's picture, as asked
  std::string File;       // empty when no element names its code
  int64_t Line = 0;
  std::string Name, Role, Label;
  std::vector<std::string> Path;  // named elements under the point, outermost first

  bool Found() const { return !File.empty() && Line > 0; }
  // "file.rb:12" with the file's base name; empty when not Found.
  std::string CallSite() const;
};

inline constexpr std::string_view kNoElementTree =
    "this frame has no element tree, so its pixels can't be traced to code";

// The frame's stored tree, read and parsed.
base::Result<model::UITree> frameTree(const base::Context& ctx, store::Store& st, const model::Frame& frame);
// The hit completed from the tree: the innermost element that names its
// code, else the innermost element, and the path of named elements.
SourceHit sourceIn(const model::UITree& tree, const model::Frame& frame, SourceHit hit);
// The hit at a point of a stored frame; the hit as started with any error.
std::pair<SourceHit, base::Status> sourceAt(const base::Context& ctx, store::Store& st, std::string_view frame_id,
                                            double px, double py);

}  // namespace tandrel::app
