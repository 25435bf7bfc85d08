// Component pictures: a card's or a finding's picture cut from its frame's
// screenshot with a margin of 4 points, kept as a PNG in the cache folder's
// components folder under a key made of the screenshot's blob id and the
// box, so every later build of any project reuses the file.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "app/code/components_layout.h"
#include "base/context.h"
#include "base/result.h"
#include "components/index.h"
#include "store/capture/frame_parts.h"
#include "store/store.h"
#include "uiscene/image.h"

namespace tandrel::app {

// A rectangle in whole pixels.
struct CutRect {
  int64_t Left = 0, Top = 0, Right = 0, Bottom = 0;
  bool operator==(const CutRect&) const = default;
};

// One wanted picture: the shot to cut and the picture to fill.
struct cutWant {
  components::Shot shot;
  Picture* pic = nullptr;
};

// The element's box (picture pixels) with 4 points of margin, clipped to a
// frame of known size; the empty rectangle when it misses the picture.
CutRect cutBox(double x, double y, double w, double h, const store::PartFrame& f);
// "<blob>-<left>-<top>-<width>-<height>".
std::string cutKey(std::string_view blob, const CutRect& r);
// Where the cut of that key lies: components/<first two of the blob>/<key>.png
// in the cache folder. Refused for a blob id that is not 64 lower-case hex
// digits: on a shared session the id comes from the host.
base::Result<std::string> cutPath(std::string_view blob, std::string_view key);
// The rectangle of the picture as a PNG file (mode 0600); "the element is
// outside its picture" when none of it lies inside.
base::Status writeCut(const std::string& path, const uiscene::Image& img, const CutRect& r);

// Fills each wanted picture's key, size in points and, once its cut is on
// disk, its path; each screenshot with cuts to make is decoded once, each
// cut written once. Failures only leave paths empty and are logged.
void cutPictures(const base::Context& ctx, store::Store& st, const std::vector<cutWant>& wants,
                 const std::map<std::string, store::PartFrame>& frames);

}  // namespace tandrel::app
