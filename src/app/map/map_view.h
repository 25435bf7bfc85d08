// The view a project's map is asked to show, with its version, and the
// labelled layout that builds a map for it on any thread. The operations that
// change the view and lay the map out again are Project's (project.h), on the
// UI thread; relayout is single flight and installs a map only while the
// snapshot still holds the project view it was made from.
#pragma once

#include <cstdint>
#include <mutex>
#include <utility>

#include "app/map/map.h"
#include "app/root/proof_words.h"

namespace tandrel::app {

// One per project. mu guards view and version, which the loader reads on its
// worker; laying and again belong to the UI thread.
struct mapState {
  mutable std::mutex mu;
  MapView view;
  int64_t version = 0;
  bool laying = false;
  bool again = false;

  // The chosen view and its version; any thread.
  std::pair<MapView, int64_t> chosen() const;
};

// A built and labelled map; kinds computed from the view when absent. Any thread.
Map laidOut(const FrameActions* kinds, const MapInput& in);

// The refitted view for a pane, or false when the pane's shape moved by less
// than a factor of 1.15 (or a side is not a positive finite number).
std::pair<MapView, bool> fitView(const MapView& v, double width, double height);

}  // namespace tandrel::app
