// Arbitrary bytes as a UI scene document. A scene that parses is taken
// through its geometry at the captured offsets and at offsets the input
// picks, and a small one is composed from plain pictures of the sizes it names.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "uiscene/image.h"
#include "uiscene/scene.h"

using namespace tandrel;

namespace {

// Composing allocates the viewport and every picture: kept small here.
constexpr int64_t kMaxComposeSide = 512;

// A few doubles drawn from the input's last bytes, for offsets and points.
double pick(std::string_view in, size_t k) {
  if (in.size() < 8 * (k + 1)) return static_cast<double>(k) * 7.5 - 10;
  int32_t v;
  std::memcpy(&v, in.data() + in.size() - 4 * (k + 1), sizeof v);
  return static_cast<double>(v % 100000) / 8;
}

void walk(const uiscene::Scene& s, const uiscene::State& state, std::string_view in) {
  (void)s.Moved(state);
  (void)s.Draws(state);
  (void)s.Ahead(state, {pick(in, 0), pick(in, 1)});
  (void)s.At(state, pick(in, 2), pick(in, 3));
  (void)s.Wheel(state, pick(in, 4), pick(in, 5), pick(in, 6), pick(in, 7));
  (void)s.Tree(state);
  for (int64_t i = 0; i < static_cast<int64_t>(s.Layers.size()); ++i) {
    (void)s.Reach(i);
    (void)s.Offset(state, i);
    (void)s.Port(state, i);
    (void)s.Show(state, i, {pick(in, 0), pick(in, 1), pick(in, 2), pick(in, 3)});
    (void)s.Where(state, i, pick(in, 4), pick(in, 5));
    (void)s.Inside(i, 0);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  auto scene = uiscene::Parse(in);
  if (!scene) return 0;
  const uiscene::Scene& s = *scene;

  uiscene::State captured;
  walk(s, captured, in);
  uiscene::State moved = captured;
  for (int64_t i = 0; i < static_cast<int64_t>(s.Layers.size()); ++i) {
    moved = s.Scroll(moved, i, pick(in, static_cast<size_t>(i) % 8), pick(in, (i + 3) % 8));
  }
  moved["no such layer"] = {1, 1};
  walk(s, moved, in);
  (void)s.Pictures();

  if (s.Viewport.W > kMaxComposeSide || s.Viewport.H > kMaxComposeSide) return 0;
  for (const uiscene::Tile& t : s.Pictures()) {
    if (t.W > kMaxComposeSide || t.H > kMaxComposeSide) return 0;
  }
  auto load = [&s](std::string_view sha) -> base::Result<uiscene::Image> {
    for (const uiscene::Tile& t : s.Pictures()) {
      if (t.SHA256 != sha) continue;
      uiscene::Image img =
          uiscene::Image::New(static_cast<int64_t>(t.W), static_cast<int64_t>(t.H));
      for (size_t k = 0; k < img.Pix.size(); ++k) img.Pix[k] = static_cast<uint8_t>(k * 37);
      return img;
    }
    return base::Fail(base::Error("no such picture"));
  };
  (void)s.Compose(captured, load);
  (void)s.Compose(moved, load);
  return 0;
}
