// Component pictures: boxes, keys, the cut files and the one decode per
// screenshot of a build.
#include "app/code/component_pictures.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "base/format.h"
#include "base/log.h"
#include "components/kept/read.h"
#include "paths/files.h"
#include "paths/paths.h"
#include "uiscene/encode.h"

namespace tandrel::app {

namespace {

constexpr double kMarginPoints = 4;

// The exact length and alphabet keep dots and slashes out of the path that cutPath builds from the
// id.
bool blobID(std::string_view blob) {
  return blob.size() == 64 &&
         std::all_of(blob.begin(), blob.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace

CutRect cutBox(double x, double y, double w, double h, const store::PartFrame& f) {
  // The margin is in points, so it grows with the frame's scale. Rounding goes outwards to keep
  // partly covered pixels: at scale 1, x 10.5 with width 1 spans 6.5 to 15.5 and becomes 6 to 16.
  const double pad = kMarginPoints * components::kept::PointScale(f);
  CutRect r{static_cast<int64_t>(std::floor(x - pad)), static_cast<int64_t>(std::floor(y - pad)),
            static_cast<int64_t>(std::ceil(x + w + pad)), static_cast<int64_t>(std::ceil(y + h + pad))};
  // A negative width or height larger than the margins turns the edges round: x 10, width -20 and
  // pad 4 give 6 and -6, swapped to -6 and 6.
  if (r.Left > r.Right) std::swap(r.Left, r.Right);
  if (r.Top > r.Bottom) std::swap(r.Top, r.Bottom);
  // With an unknown frame size nothing is clipped, so edges may be negative; writeCut clips again
  // to the decoded image.
  if (f.W > 0 && f.H > 0) {
    r = {std::max<int64_t>(r.Left, 0), std::max<int64_t>(r.Top, 0), std::min(r.Right, f.W), std::min(r.Bottom, f.H)};
    if (r.Left >= r.Right || r.Top >= r.Bottom) return {};
  }
  return r;
}

std::string cutKey(std::string_view blob, const CutRect& r) {
  return base::Sprintf("%s-%d-%d-%d-%d", blob, r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top);
}

base::Result<std::string> cutPath(std::string_view blob, std::string_view key) {
  // Must come before the substr below. The key is not checked here; it is expected to come from
  // cutKey with the same blob.
  if (!blobID(blob)) return base::Fail(base::Errorf("%q is not a blob id", blob));
  return paths::Join(paths::CacheDir(), "components", blob.substr(0, 2), std::string(key) + ".png");
}

base::Status writeCut(const std::string& path, const uiscene::Image& img, const CutRect& r) {
  // r and the image share one coordinate system, in which the image may start at a point other
  // than 0,0.
  const int64_t left = std::max(r.Left, img.X), top = std::max(r.Top, img.Y);
  const int64_t right = std::min(r.Right, img.X + img.Width), bottom = std::min(r.Bottom, img.Y + img.Height);
  if (left >= right || top >= bottom) return base::Fail(base::Error("the element is outside its picture"));
  uiscene::Image cut = uiscene::Image::New(right - left, bottom - top, img.Format);
  const size_t row = static_cast<size_t>(cut.Width) * 4;
  for (int64_t y = top; y < bottom; ++y) {
    // Pixels take 4 bytes: in an image 100 wide starting at 0,0, left 2 on row 12 begins at byte
    // (12 * 100 + 2) * 4 = 4808.
    const size_t from = (static_cast<size_t>(y - img.Y) * static_cast<size_t>(img.Width) +
                         static_cast<size_t>(left - img.X)) * 4;
    std::copy_n(img.Pix.begin() + static_cast<ptrdiff_t>(from), row,
                cut.Pix.begin() + static_cast<ptrdiff_t>(static_cast<size_t>(y - top) * row));
  }
  auto png = TRY(uiscene::EncodePNG(cut));
  return paths::WriteFileAtomic(path, png, 0600);
}

// First settles keys and paths and gathers the cuts still to make, then decodes screenshot by
// screenshot. The Picture pointers are held until the end, so they must stay valid throughout.
void cutPictures(const base::Context& ctx, store::Store& st, const std::vector<cutWant>& wants,
                 const std::map<std::string, store::PartFrame>& frames) {
  struct cut {
    std::string path;
    CutRect box;
    std::vector<Picture*> waiting;
  };
  // Screenshot blob to its cuts by key.
  std::unordered_map<std::string, std::map<std::string, cut>> todo;
  for (const cutWant& w : wants) {
    auto f = frames.find(w.shot.FrameID);
    if (f == frames.end() || !w.pic) continue;
    const CutRect box = cutBox(w.shot.Bounds.X, w.shot.Bounds.Y, w.shot.Bounds.W, w.shot.Bounds.H, f->second);
    const double scale = components::kept::PointScale(f->second);
    // Key and size are set before any cut exists and stay when decoding or writing fails; only a
    // refused blob id clears them again.
    w.pic->Key = cutKey(f->second.Image, box);
    w.pic->W = static_cast<double>(box.Right - box.Left) / scale;
    w.pic->H = static_cast<double>(box.Bottom - box.Top) / scale;
    auto path = cutPath(f->second.Image, w.pic->Key);
    if (!path) {
      base::Log("app", "components: picture %s: %v", f->second.Image, path.error());
      *w.pic = Picture{};
      continue;
    }
    struct stat info;
    // A file at this path is taken as finished without a look inside. A change to how cuts are
    // drawn or encoded that leaves the key alone will not replace files already there.
    if (::stat(path->c_str(), &info) == 0) {
      w.pic->Path = *path;  // made by an earlier build
      continue;
    }
    // Wants with the same key join one cut, and each waiting picture gets the path once it is
    // written.
    auto [it, fresh] = todo[f->second.Image].try_emplace(w.pic->Key, cut{*path, box, {}});
    it->second.waiting.push_back(w.pic);
  }
  for (auto& [blob, cuts] : todo) {
    if (!ctx.Err()) return;  // the build ended: the rest keep no picture
    auto img = components::kept::Picture(ctx, st, blob);
    if (!img) {
      base::Log("app", "components: picture %s: %v", blob, img.error());
      continue;
    }
    for (auto& [key, c] : cuts) {
      if (auto made = writeCut(c.path, *img, c.box); !made) {
        base::Log("app", "components: cut %s: %v", key, made.error());
        continue;
      }
      for (Picture* p : c.waiting) p->Path = c.path;
    }
  }
}

}  // namespace tandrel::app
