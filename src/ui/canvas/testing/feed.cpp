/*
 * Builds a scene description as JSON from three consecutive frames, stacking their pictures as
 * tiles, and has uiscene parse it. The tiles carry made-up hashes, and the returned lookup turns
 * those back into the frames' picture references.
 */
#include "ui/canvas/testing/feed.h"

#include <map>

#include "base/format.h"

namespace tandrel::ui::canvas::testing {

namespace {

constexpr int kScreens = 3;  // recorded; the page goes on for a fourth

}  // namespace

base::Result<Feed> FeedScene(const CanvasScene& map, const std::string& frame) {
  size_t at = map.Frames.size();
  for (size_t i = 0; i < map.Frames.size(); i++)
    if (map.Frames[i].ID == frame) at = i;
  // A frame that was not found leaves at equal to the size, so this one check refuses both an
  // unknown ID and a frame too near the end.
  if (at + kScreens > map.Frames.size())
    return base::Fail(base::Errorf("fixture: %s needs %d frames after it", frame, kScreens - 1));
  const Frame& f = map.Frames[at];
  const int w = static_cast<int>(f.Rect.W), h = static_cast<int>(f.Rect.H);
  if (w <= 0 || h <= 0) return base::Fail(base::Errorf("fixture: %s has no size", frame));
  auto pictures = std::make_shared<std::map<std::string, ImageRef>>();
  std::string tiles;
  for (int k = 0; k < kScreens; k++) {
    const std::string hash(64, static_cast<char>('a' + k));
    (*pictures)[hash] = map.Frames[at + k].Image;
    if (k > 0) tiles += ", ";
    tiles += base::Sprintf(R"({"sha256": "%s", "x": 0, "y": %d, "w": %d, "h": %d})", hash, k * h, w, h);
  }
  // Every tile takes the first frame's size. At h 844 the content is 3376 high and the capture
  // 2532, which leaves one screen unrecorded.
  const std::string doc = base::Sprintf(
      R"({"schema": "tandrel.ui-scene/1", "viewport": {"w": %d, "h": %d}, "layers": [
        {"id": "feed", "box": {"x": 0, "y": 0, "w": %d, "h": %d}, "content": {"w": %d, "h": %d},
         "captured": {"x": 0, "y": 0, "w": %d, "h": %d}, "tiles": [%s]}]})",
      w, h, w, h, w, (kScreens + 1) * h, w, kScreens * h, tiles);
  auto scene = uiscene::Parse(doc);
  if (!scene) return base::Fail(scene.error());
  Feed out;
  out.scene = std::make_shared<const uiscene::Scene>(std::move(*scene));
  // The lookup shares ownership of the map, so it keeps working after this function returns; an
  // unknown hash yields an empty reference.
  out.tiles = [pictures](const std::string& hash) {
    auto it = pictures->find(hash);
    return it == pictures->end() ? ImageRef{} : it->second;
  };
  out.layer = "feed";
  return out;
}

}  // namespace tandrel::ui::canvas::testing
