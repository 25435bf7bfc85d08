// The comment composer's photos: choosing, storing and attaching them.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/review/comments_ops.h"
#include "app/root/pending.h"
#include "app/root/problem.h"
#include "app/root/project.h"
#include "base/error.h"
#include "base/result.h"
#include "model/collab.h"
#include "ui/canvas/canvas.h"
#include "ui/canvas/types.h"
#include "ui/shell/review/review_panes.h"
#include "ui/shell/window/app.h"
#include "ui/shell/window/options.h"
#include "ui/shell/window/pane_state.h"
#include "ui/shell/window/workspace.h"
#include "ui/theme/thumbs.h"

namespace tandrel::ui::shell {

// A comment holds at most this many photos.
inline constexpr int kMostPhotos = 10;

// Builds the window's one thumbnail cache on the first call and hands out the same pointer
// afterwards. Every call first swaps in the open project's files, so a cache made under an earlier
// project reads from the present one.
theme::Thumbs* ReviewPanes::makePhotoThumbs() {
  // Photos are named by their blob's hash, so thumbnails made for one
  // project stay right for the next; only the reader follows the project.
  photoFrom->files.store(ws.files);
  if (!photoCache) {
    photoCache = std::make_unique<theme::Thumbs>();
    photoCache->Keep = 64;
    // The reader holds photoFrom itself and loads the files once per read, so the null check and
    // the lookup work on the same store even if the project changes in between. The limit is
    // inclusive: a photo of exactly `most` bytes passes.
    photoCache->Read = [from = photoFrom](std::string_view name, int64_t most) -> base::Result<std::string> {
      auto f = from->files.load();
      if (!f) return std::unexpected(base::Error("no project is open"));
      auto bytes = f->photo(name);
      if (bytes && int64_t(bytes->size()) > most) return std::unexpected(base::Error("the photo is too large to show"));
      return bytes;
    };
    photoCache->Redraw = [this] { a.redraw(); };
    photoThumbs = photoCache.get();
  }
  return photoThumbs;
}

canvas::ComposerPhotos ReviewPanes::composerPhotos(const std::string& pane) {
  auto p = ws.project();
  // A shared session's guest stores no photos, so its composer offers none.
  if (p && app::isGuest(*p)) return {};
  canvas::ComposerPhotos c;
  c.Thumbs = makePhotoThumbs();
  c.Most = kMostPhotos;
  c.Files = [this, pane](const std::vector<std::string>& paths) {
    auto p = ws.project();
    if (!p) return;
    // Storing finishes later, so the callback holds the project weakly and drops its result if
    // that project is gone or another is open. Otherwise photos stored in one project could be
    // attached to a comment in the next.
    std::weak_ptr<app::Project> weak = p;
    p->comments().StorePhotos(paths, [this, weak, pane](std::vector<model::Photo> got, base::Status err) {
      auto p = weak.lock();
      if (!p || p != ws.project()) return;
      attachPhotos(pane, got, err);
    });
  };
  c.Pasted = [this, pane](const std::vector<uint8_t>& png) {
    auto p = ws.project();
    if (!p) return;
    std::weak_ptr<app::Project> weak = p;
    p->comments().StorePastedPhoto(std::string(png.begin(), png.end()),
                        [this, weak, pane](std::vector<model::Photo> got, base::Status err) {
                          auto p = weak.lock();
                          if (!p || p != ws.project()) return;
                          attachPhotos(pane, got, err);
                        });
  };
  if (a.opts().ChoosePhotos) {
    // Choose needs its own copy of the handler because c is a local that is returned by value.
    auto files = c.Files;
    c.Choose = [this, files] {
      a.askDialog(a.opts().ChoosePhotos, [files](std::vector<std::string> paths) {
        // An empty list stores nothing, so no notice follows it.
        if (!paths.empty()) files(paths);
      });
    };
  }
  return c;
}

// Photos and an error are handled independently, so photos that were stored are still attached
// when the same call also reports a failure. A Status is true on success, which is why !err leads
// to the error's words.
void ReviewPanes::attachPhotos(const std::string& pane, const std::vector<model::Photo>& photos,
                             const base::Status& err) {
  if (auto* cv = ws.canvasNamed(pane); cv && !photos.empty()) {
    std::vector<canvas::Photo> list;
    for (const auto& ph : photos)
      list.push_back({ph.Blob, ph.Mime, static_cast<int>(ph.W), static_cast<int>(ph.H), ph.Name});
    // A result above zero means that some photos did not fit, as when twelve are offered to an
    // empty composer.
    if (cv->AttachPhotos(list) > 0) ws.sayIn(pane, "A comment holds at most %d photos.", kMostPhotos);
  }
  if (!err) ws.sayIn(pane, "%s", app::PlainError(err));
}

}  // namespace tandrel::ui::shell
