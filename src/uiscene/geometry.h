// The answers of scroll geometry: how far a layer can scroll, what to paint
// where, and what lies under a point, for a scene at chosen scroll offsets.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/result.h"
#include "model/geometry.h"
#include "uiscene/image.h"

namespace tandrel::uiscene {

// The scroll offsets a viewer asks for, by layer id. A layer without an entry
// stays at its recorded scroll; entries naming no layer are ignored; an empty
// State shows the screen as captured.
using State = std::unordered_map<std::string, model::Point>;

// How far one layer can scroll, and which sides of its content have no pictures.
struct Reach {
  model::Point Min;
  model::Point Max;
  bool CutLeft = false;
  bool CutTop = false;
  bool CutRight = false;
  bool CutBottom = false;

  // The layer can scroll at all.
  bool Moves() const { return Min.X < Max.X || Min.Y < Max.Y; }
  bool operator==(const Reach&) const = default;
};

// A layer index and a point in that layer's content coordinates.
struct Hit {
  int64_t Layer = 0;
  double X = 0;
  double Y = 0;
  bool operator==(const Hit&) const = default;
};

// One picture to paint: where the whole picture lands on the screen, and the
// part of the screen its layer may paint.
struct Draw {
  int64_t Layer = 0;
  std::string SHA256;
  model::Rect Dst;
  model::Rect Clip;
  bool operator==(const Draw&) const = default;
};

// Gives the decoded picture a scene names by its SHA-256; it may cache.
using PictureLoader = std::function<base::Result<Image>(std::string_view sha256)>;

// The whole-pixel rectangle a box covers: corners rounded half away from zero.
PixelRect Pixels(const model::Rect& r);

}  // namespace tandrel::uiscene
