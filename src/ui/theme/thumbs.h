// Photo tiles: `Thumbs`, the cache of small upright bitmaps of photos by name,
// made in the background (at most two photos read and decoded at a time in
// the whole program), and `PhotoThumb`, the square tile that shows one.
// Photos come from other people, so a photo is decoded only within limits:
// at most lod::kMaxThumbSourceBytes read, a header that reads, at most
// lod::kMaxThumbPixels pixels, and the decoder's side limit. Anything else
// leaves the tile its plain fill.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/result.h"
#include "ui/fw/painter.h"
#include "ui/fw/ui.h"
#include "uiscene/image.h"

namespace tandrel::ui::theme {

// The stored record of a photo attached to a comment; tiles read Blob and Name.
struct Photo {
  std::string Blob, Mime;
  int W = 0, H = 0;
  std::string Name;
};

class Thumbs {
 public:
  // Reads a photo's bytes by name, never more than max_bytes (more is an
  // error); called on the cache's own threads.
  std::function<base::Result<std::string>(std::string_view name, int64_t max_bytes)> Read;
  int Pixels = 0;  // shorter side of a thumbnail; 0 or less: 160
  int Keep = 0;    // most entries kept; 0 or less: no limit
  // Asks the window for a redraw; from any thread.
  std::function<void()> Redraw;

  Thumbs() = default;
  ~Thumbs();
  Thumbs(const Thumbs&) = delete;
  Thumbs& operator=(const Thumbs&) = delete;

  // The bitmap of the photo, or none while it is made or after it failed.
  // The first ask starts making it. UI thread.
  std::shared_ptr<const fw::Bitmap> Thumb(fw::Ui& ui, std::string_view name);
  // Blocks until every photo asked for so far is made or failed (tests, shutdown).
  void WaitIdle();

 private:
  void Work(std::stop_token stop);

  std::mutex mu;
  std::condition_variable_any cv_;
  std::condition_variable idle_;
  std::map<std::string, std::shared_ptr<const fw::Bitmap>, std::less<>> got;
  std::deque<std::string> asked;
  std::deque<std::pair<std::string, int>> queue_;  // name, pixels
  int busy_ = 0;
  std::vector<std::jthread> workers_;
};

// The tile: size x size points, the photo cropped to cover it once its
// thumbnail is ready; the file name as its tip and label.
fw::Node& PhotoThumb(fw::Ui& ui, fw::Key key, Thumbs& cache, float size, const Photo& photo);

// The steps of making a thumbnail.
// The photo scaled so its shorter side is at most `pixels`, turned upright.
std::optional<uiscene::Image> thumbOf(std::string_view bytes, int pixels);
// The EXIF orientation of a JPEG (1 to 8), 1 when none can be read.
int exifOrientation(std::span<const uint8_t> bytes);
int tiffOrientation(std::span<const uint8_t> block);
uiscene::Image upright(const uiscene::Image& picture, int orientation);

}  // namespace tandrel::ui::theme
