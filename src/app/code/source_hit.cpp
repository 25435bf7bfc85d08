// The source under a point of a frame, for the interface's "open source" and
// for what a comment's pin and areas lie on.
#include "app/code/source_hit.h"

#include <chrono>
#include <memory>

#include "app/code/code_views.h"
#include "app/root/app.h"
#include "app/root/project.h"
#include "base/format.h"
#include "store/blobs.h"
#include "store/capture/runs.h"

namespace tandrel::app {

using namespace std::chrono_literals;

std::string SourceHit::CallSite() const {
  if (!Found()) return "";
  const size_t slash = File.rfind('/');
  return base::Sprintf("%s:%d", slash == std::string::npos ? File : File.substr(slash + 1), Line);
}

base::Result<model::UITree> frameTree(const base::Context& ctx, store::Store& st, const model::Frame& frame) {
  // A frame without a tree record and one whose record names no blob get the same error, before
  // the store is asked for anything.
  if (!frame.Tree || frame.Tree->Blob.empty()) return base::Fail(base::Error(std::string(kNoElementTree)));
  auto bytes = TRY(store::ReadBlob(ctx, st, frame.Tree->Blob));
  return model::ParseUITree(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

SourceHit sourceIn(const model::UITree& tree, const model::Frame& frame, SourceHit hit) {
  // 1. Picture pixels to tree units when the two sizes differ.
  double x = hit.PX, y = hit.PY;
  // Scaling needs four positive sizes, so neither division can be by zero; otherwise the point is
  // used as it came. With a picture 1080 wide and a tree 360 wide, a PX of 540 becomes 540 * 360 /
  // 1080 = 180.
  if (frame.Image && frame.Image->W > 0 && frame.Image->H > 0 && tree.Width > 0 && tree.Height > 0 &&
      (frame.Image->W != tree.Width || frame.Image->H != tree.Height)) {
    x = hit.PX * static_cast<double>(tree.Width) / static_cast<double>(frame.Image->W);
    y = hit.PY * static_cast<double>(tree.Height) / static_cast<double>(frame.Image->H);
  }
  // 2, 3. Innermost first: the first that names its code, else the innermost.
  const std::vector<const model::TreeNode*> hits = tree.HitTest(x, y);
  const model::TreeNode* by = nullptr;
  for (const model::TreeNode* n : hits) {
    if (!n->File.empty() && n->Line > 0) {
      by = n;
      // File, Line and, further down, Name, Role and Label all come from this one node. An icon
      // without code inside a button with code is therefore reported as the button.
      hit.File = n->File;
      hit.Line = n->Line;
      break;
    }
  }
  // Here no element names its code, so the hit gets a name and role while File and Line keep the
  // values passed in, which sourceAt leaves empty and zero.
  if (!by && !hits.empty()) by = hits.front();
  if (by) {
    hit.Name = by->Name;
    hit.Role = by->Role;
    hit.Label = by->Label;
  }
  // 4. The named elements, outermost first.
  hit.Path.clear();
  for (auto it = hits.rbegin(); it != hits.rend(); ++it) {
    if (!(*it)->Name.empty()) hit.Path.push_back((*it)->Name);
  }
  return hit;
}

std::pair<SourceHit, base::Status> sourceAt(const base::Context& ctx, store::Store& st, std::string_view frame_id,
                                            double px, double py) {
  SourceHit hit;
  hit.FrameID = std::string(frame_id);
  hit.PX = px;
  hit.PY = py;
  auto frame = store::GetFrame(ctx, st, frame_id);
  // The hit goes back with the error, so the caller still knows which frame and point were asked
  // about.
  if (!frame) return {hit, base::Fail(frame.error())};
  auto tree = frameTree(ctx, st, *frame);
  if (!tree) return {hit, base::Fail(tree.error())};
  return {sourceIn(*tree, *frame, std::move(hit)), base::Ok()};
}

void CodeViews::SourceAt(std::string_view frame_id, double px, double py,
                       std::function<void(base::Status, SourceHit)> done) {
  p_.app_->assertUI();
  std::shared_ptr<store::Store> st = p_.st_;
  base::Context ctx = p_.ctx_;
  // The id is copied into a string because the view may point at text that is gone when the worker
  // runs; the shared pointer keeps the store open that long.
  p_.startMapWorker([this, st, ctx, id = std::string(frame_id), px, py, done = std::move(done)] {
    auto [limited, cancel] = base::WithTimeout(ctx, 30s);
    auto got = std::make_shared<std::pair<SourceHit, base::Status>>(sourceAt(limited, *st, id, px, py));
    cancel();
    p_.post([got, done] {
      if (done) done(got->second, got->first);
    });
  });
}

}  // namespace tandrel::app
