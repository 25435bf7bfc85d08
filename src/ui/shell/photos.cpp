// The comment composer's photos: choosing, storing and attaching them.
#include "app/pending.h"
#include "app/problem.h"
#include "ui/shell/app.h"
#include "ui/shell/workspace.h"

namespace tandrel::ui::shell {

// A comment holds at most this many photos.
inline constexpr int kMostPhotos = 10;

canvas::ComposerPhotos workspace::composerPhotos(const std::string& pane) {
  auto p = project();
  // A shared session's guest stores no photos, so its composer offers none.
  if (p && app::isGuest(*p)) return {};
  canvas::ComposerPhotos c;
  c.Thumbs = photoThumbs;
  c.Most = kMostPhotos;
  c.Files = [this, pane](const std::vector<std::string>& paths) {
    auto p = project();
    if (!p) return;
    // Storing may end after the project has closed. The weak pointer keeps the callback from
    // holding it open, and the comparison with project() drops photos that arrive once another
    // project is in the window.
    std::weak_ptr<app::Project> weak = p;
    p->StorePhotos(paths, [this, weak, pane](std::vector<model::Photo> got, base::Status err) {
      auto p = weak.lock();
      if (!p || p != project()) return;
      attachPhotos(pane, got, err);
    });
  };
  c.Pasted = [this, pane](const std::vector<uint8_t>& png) {
    auto p = project();
    if (!p) return;
    std::weak_ptr<app::Project> weak = p;
    p->StorePastedPhoto(std::string(png.begin(), png.end()),
                        [this, weak, pane](std::vector<model::Photo> got, base::Status err) {
                          auto p = weak.lock();
                          if (!p || p != project()) return;
                          attachPhotos(pane, got, err);
                        });
  };
  if (a.opts().ChoosePhotos) {
    auto files = c.Files;
    // Choose takes its own copy of the Files callback, because c is a local that is gone by the
    // time the dialog answers. An empty list of paths stores nothing.
    c.Choose = [this, files] {
      a.askDialog(a.opts().ChoosePhotos, [files](std::vector<std::string> paths) {
        if (!paths.empty()) files(paths);
      });
    };
  }
  return c;
}

void workspace::attachPhotos(const std::string& pane, const std::vector<model::Photo>& photos,
                             const base::Status& err) {
  if (auto* cv = canvasNamed(pane); cv && !photos.empty()) {
    std::vector<canvas::Photo> list;
    for (const auto& ph : photos)
      list.push_back({ph.Blob, ph.Mime, static_cast<int>(ph.W), static_cast<int>(ph.H), ph.Name});
    // A result above zero means that some photos did not fit.
    if (cv->AttachPhotos(list) > 0) say("A comment holds at most %d photos.", kMostPhotos);
  }
  // Photos and an error can arrive together, so those that were stored are attached first and the
  // error is told as well.
  if (!err) say("%s", app::PlainError(err));
}

}  // namespace tandrel::ui::shell
