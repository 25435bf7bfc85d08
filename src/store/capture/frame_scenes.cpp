// Frame scenes from the store: the scene record and its pictures are evidence
// of the frame's step; every fault a user may meet becomes one sentence.
#include "store/capture/frame_scenes.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <unordered_set>

#include "base/format.h"
#include "base/log.h"
#include "store/blobs.h"
#include "store/capture/runs.h"
#include "store/engine/errors.h"
#include "store/capture/internal/frame_scenes.h"
#include "store/store.h"
#include "uiscene/decode.h"

namespace tandrel::store {

namespace {

// Turns a frame id into a checked scene, and a checked scene into pixels and an element tree.
// GetFrameScene finds the scene record, parses its blob, compares the viewport with the frame's
// image and resolves each picture to a file, stopping at the first fault. SceneAt builds on that:
// Hold limits the requested offsets, and the one held state drives both ComposeScene and the tree.
// No state is kept between calls, and ComposeScene reads the picture blobs from the store again,
// so a blob lost after the checks still fails there.
constexpr std::string_view kSceneSubject = "This screen's scene";
constexpr std::string_view kPictureSubject = "A picture of this screen's scene";

// What Parse reads at most.
constexpr int64_t kSceneLimit = uiscene::kMaxSceneBytes;

// Lets one subject constant open a sentence and also stand inside one, as in "read this screen's
// scene: ...".
std::string lower(std::string_view s) {
  std::string out(s);
  // std::tolower is undefined for negative values other than EOF, so a char goes through unsigned
  // char first.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The parse error's message without its leading "scene: ".
std::string_view damage(std::string_view message) {
  // The result is a view into the argument, so it lasts no longer than the message; GetFrameScene
  // uses it within the expression that formats its sentence.
  constexpr std::string_view kPrefix = "scene: ";
  if (message.size() > 6 && message.starts_with(kPrefix)) message.remove_prefix(kPrefix.size());
  return message;
}

base::Result<SceneTile> sceneTile(const base::Context& ctx, Store& store,
                                  const std::unordered_set<std::string>& saved,
                                  const uiscene::Tile& picture) {
  // Membership comes before any blob lookup: a picture that is in the store but was not saved by
  // this step is refused.
  if (!saved.contains(picture.SHA256)) {
    return base::Fail(
        base::Error("This screen's scene shows a picture that its capture did not save with it."));
  }
  auto path = BlobPath(ctx, store, picture.SHA256);
  if (!path) return base::Fail(sceneBlobFault(kPictureSubject, path.error()));
  auto config = imageConfig(*path);
  if (!config) {
    return base::Fail(
        base::Error("A picture of this screen's scene is not an image the app can read."));
  }
  // The comparison is exact and no scaling is accepted: a 60 by 50 file drawn 60 by 48 fails.
  if (static_cast<double>(config->Width) != picture.W ||
      static_cast<double>(config->Height) != picture.H) {
    return base::Fail(
        base::Errorf("A picture of this screen's scene is %d by %d, and the scene draws it %v by %v.",
                     config->Width, config->Height, picture.W, picture.H));
  }
  return SceneTile{picture.SHA256, std::move(*path), config->Width, config->Height,
                   uiscene::Opaque(config->Model)};
}

}  // namespace

// The two known faults become finished sentences without the cause; anything else keeps its cause
// through %w behind a lower-case subject.
base::Error sceneBlobFault(std::string_view subject, const base::Error& err) {
  if (base::Is(err, ErrNotFound)) {
    return base::Errorf("%s is not in the project's records.", subject);
  }
  if (ContentLost(err)) return base::Errorf("%s is missing or damaged in the project's files.", subject);
  return base::Errorf("read %s: %w", lower(subject), err);
}

base::Result<uiscene::PictureConfig> imageConfig(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // errno is taken straight after the failed call, before another call can overwrite it.
  if (fd < 0) return base::Fail(base::PathErrno("open", path, errno));
  base::Result<uiscene::PictureConfig> config = uiscene::ReadConfigFd(fd);
  // The descriptor is closed whether or not the header was read. A failed close turns a good read
  // into an error, and joins the read's own error when both fail.
  if (::close(fd) != 0) {
    base::Error closed = base::PathErrno("close", path, errno);
    if (!config) return base::Fail(base::Join({config.error(), closed}));
    return base::Fail(closed);
  }
  return config;
}

base::Result<std::optional<model::Evidence>> sceneRow(const base::Context& ctx, Store& store,
                                                      const model::Frame& frame) {
  EvidenceFilter filter;
  filter.StepID = frame.StepID;
  filter.Kind = kEvidenceScene;
  auto records = ListEvidence(ctx, store, filter);
  if (!records) return base::Fail(base::Errorf("read scene: %w", records.error()));
  for (model::Evidence& record : *records) {
    // The filter narrows to the step only, and a step may hold scenes of several frames, so the
    // frame is matched here. The first match in ListEvidence's order wins and later ones are not
    // looked at.
    if (record.FrameID == frame.ID) return std::optional<model::Evidence>(std::move(record));
  }
  return std::optional<model::Evidence>();
}

base::Result<std::vector<SceneTile>> sceneTiles(const base::Context& ctx, Store& store,
                                                std::string_view step_id,
                                                const uiscene::Scene& scene) {
  EvidenceFilter filter;
  filter.StepID = step_id;
  filter.Kind = kEvidenceSceneTile;
  auto records = ListEvidence(ctx, store, filter);
  if (!records) return base::Fail(base::Errorf("read scene pictures: %w", records.error()));
  std::unordered_set<std::string> saved;
  // Records are gathered for the whole step without looking at their FrameID; repeated blobs
  // collapse in the set.
  for (const model::Evidence& record : *records) saved.insert(record.Blob);

  std::vector<SceneTile> tiles;
  for (const uiscene::Tile& picture : scene.Pictures()) {
    auto tile = sceneTile(ctx, store, saved, picture);
    if (!tile) {
      // The user's sentence does not say which picture failed, so the log line adds the step and
      // the first 12 characters of the hash.
      base::Log("store", "the scene of step %s: picture %s: %v", step_id,
                picture.SHA256.substr(0, 12), tile.error());
      // One bad picture fails the whole scene; no partial list is returned.
      return base::Fail(tile.error());
    }
    tiles.push_back(std::move(*tile));
  }
  return tiles;
}

base::Result<std::optional<FrameScene>> GetFrameScene(const base::Context& ctx, Store& store,
                                                      std::string_view frame_id) {
  auto frame = GetFrame(ctx, store, frame_id);
  if (!frame) return base::Fail(base::Errorf("read scene: %w", frame.error()));
  std::optional<model::Evidence> record = TRY(sceneRow(ctx, store, *frame));
  // A known frame without a scene is an empty success, while an unknown frame id has already
  // failed above.
  if (!record) return std::optional<FrameScene>();

  // The recorded size is tested, not the blob's length, so an oversized scene is refused before it
  // is read. A size equal to the limit passes. A record with no blob gets the same answer.
  if (record->Blob.empty() || record->SizeBytes > kSceneLimit) {
    return base::Fail(
        base::Error("This screen's scene is too large to show, so it stays a saved picture."));
  }
  auto doc = ReadBlob(ctx, store, record->Blob);
  if (!doc) return base::Fail(sceneBlobFault(kSceneSubject, doc.error()));
  auto scene = uiscene::Parse(
      std::string_view(reinterpret_cast<const char*>(doc->data()), doc->size()));
  if (!scene) {
    return base::Fail(base::Errorf("This screen's scene is damaged: %s.",
                                   damage(scene.error().Message())));
  }
  const uiscene::Viewport& view = scene->Viewport;
  // A frame without an image fails here too. This runs before sceneTiles, so a scene of the wrong
  // size costs no picture lookups.
  if (!frame->Image || frame->Image->W != view.W || frame->Image->H != view.H) {
    return base::Fail(base::Errorf(
        "This screen's scene is for a screen %d by %d, which is not the size of its picture.",
        view.W, view.H));
  }
  std::vector<SceneTile> tiles = TRY(sceneTiles(ctx, store, record->StepID, *scene));
  return std::optional<FrameScene>(
      FrameScene{frame->ID, frame->StepID, std::move(*scene), std::move(tiles)});
}

uiscene::State FrameScene::Hold(const uiscene::State& offsets) const {
  uiscene::State held;
  for (const auto& [id, point] : offsets) {
    const int64_t layer = Scene.Index(id);
    if (layer < 0) continue;
    // Offset gets the whole request and the layer's index. A page showing 40 of 100 high content,
    // asked for Y 500, is held at 60.
    held[id] = Scene.Offset(offsets, layer);
  }
  return held;
}

base::Result<uiscene::Image> ComposeScene(const base::Context& ctx, Store& store,
                                          const FrameScene& scene, const uiscene::State& state) {
  // The views point into scene.Tiles, which the caller keeps alive during the call.
  std::unordered_set<std::string_view> names;
  for (const SceneTile& tile : scene.Tiles) names.insert(tile.SHA256);
  return scene.Scene.Compose(state, [&](std::string_view sha256) -> base::Result<uiscene::Image> {
    // Tiles acts as the list of allowed pictures: a hash outside it fails even when the store has
    // its blob.
    if (!names.contains(sha256)) return base::Fail(base::Error("not one of the scene's pictures"));
    Bytes bytes = TRY(ReadBlob(ctx, store, sha256));
    return uiscene::Decode(bytes);
  });
}

base::Result<std::pair<uiscene::Image, model::UITree>> SceneAt(const base::Context& ctx,
                                                               Store& store,
                                                               std::string_view frame_id,
                                                               const uiscene::State& offsets) {
  std::optional<FrameScene> scene = TRY(GetFrameScene(ctx, store, frame_id));
  if (!scene) return base::Fail(base::Error("This screen has no saved scene now."));
  // Picture and tree must get this same state, or elements would be placed where the picture does
  // not show them.
  const uiscene::State state = scene->Hold(offsets);
  auto picture = ComposeScene(ctx, store, *scene, state);
  if (!picture) return base::Fail(base::Errorf("compose scene: %w", picture.error()));
  return std::pair{std::move(*picture), scene->Scene.Tree(state)};
}

}  // namespace tandrel::store
