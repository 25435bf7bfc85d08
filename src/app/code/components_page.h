// The components page of one look: the kept component index read from the
// store's part readings, tied to the frames each component is seen in, its
// element boxes on every captured frame and the operations its steps
// triggered, with the work on each finding and the cut pictures. Built on a
// worker by CodeViews::LoadComponents, then read only on the UI thread.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/code/component_findings.h"
#include "app/code/component_pictures.h"
#include "app/code/components_layout.h"
#include "behavior/bindings.h"
#include "components/index.h"
#include "components/kept/kept.h"
#include "model/collab.h"
#include "model/geometry.h"
#include "store/capture/frame_parts.h"

namespace tandrel::app {

// A frame's seen document size in picture pixels, or the part frame's when
// the document has none.
struct frameSize {
  double w = 0, h = 0;
  bool operator==(const frameSize&) const = default;
};

// The tree and screenshot blobs of a frame: frames that share both share one
// seen document.
struct partsKey {
  std::string tree, image;
  auto operator<=>(const partsKey&) const = default;
};

struct Components {
  components::kept::Look Look;
  std::string Approximate;
  std::shared_ptr<const components::Index> Index;
  ComponentsPage Page;
  std::vector<FindWork> Work;                  // one per finding
  std::vector<std::vector<Picture>> Pictures;  // one per finding, one per example shot
  std::vector<std::vector<behavior::ComponentOp>> operations;            // per component
  std::vector<std::vector<std::string>> frames;                          // per component
  std::vector<std::map<std::string, std::vector<model::Rect>>> boxes;    // per component, by frame
  std::map<std::string, frameSize> sizes;                                // by frame

  // The cards' pictures and, after making Pictures, the findings' shots.
  // The pointers stay good while the page and Pictures are not resized.
  std::vector<cutWant> picturesWanted();
};

// The accessors take an absent record or any number: empty then.
std::vector<std::string> FramesOf(const Components* c, int64_t component);
std::map<std::string, std::vector<model::Rect>> BoxesOf(const Components* c, int64_t component);
std::vector<behavior::ComponentOp> OperationsOf(const Components* c, int64_t component);

// What keepPartRows read: the index record, the part frames and the parts.
struct keptRows {
  components::kept::Loaded loaded;
  std::vector<store::PartFrame> frames;
  std::vector<store::Parts> parts;
};

// Each component's element boxes on every part frame, as fractions of it.
std::vector<std::map<std::string, std::vector<model::Rect>>> collectComponentBoxes(
    const components::Index& index, const std::vector<store::PartFrame>& frames,
    const std::vector<store::Parts>& parts, const components::kept::Loaded& loaded);

// The work on each finding of the index, in its order, from every comment and
// anchor of the store.
std::vector<FindWork> findWork(const components::Index& index, const std::map<std::string, frameSize>& sizes,
                               const std::vector<model::Comment>& comments, const std::vector<model::Anchor>& anchors);

// The box (x, y, w, h) of a frame of W x H pixels as fractions, clamped to
// the frame; false for a box or frame of no size, or one outside the frame.
std::pair<model::Rect, bool> normElementBox(double x, double y, double w, double h, double W, double H);

}  // namespace tandrel::app
