// Picture files of frames: a local project's screenshot files for a load,
// and the thumbnails asked of the project's generator once per picture.
#include "app/app.h"
#include "app/pending.h"
#include "app/project.h"
#include "base/log.h"
#include "store/blobs.h"

namespace tandrel::app {

std::map<std::string, std::string> localScreenshots(const base::Context& ctx, const Project& p,
                                                    const store::ProjectView& view,
                                                    const std::unordered_set<std::string>& hidden) {
  std::map<std::string, std::string> out;
  // A guest's copy fetches blobs from the host: its pictures come on demand.
  if (isGuest(p) || !p.Store()) return out;
  std::unordered_set<std::string_view> failed;  // each blob asked once
  for (const auto& [_, f] : view.Frames) {
    if (ctx.Ended()) break;
    if (!f || !f->Image || f->Image->Blob.empty() || hidden.contains(f->RunID)) continue;
    const std::string& hash = f->Image->Blob;
    if (out.contains(hash) || failed.contains(hash)) continue;
    auto path = store::BlobPath(ctx, *p.Store(), hash);
    if (!path) {
      base::Log("app", "screenshot %s: %v", hash, path.error());
      failed.insert(hash);
      continue;
    }
    out.emplace(hash, std::move(*path));
  }
  return out;
}

void askThumbs(Project& p, const std::string& hash, const std::string& path) {
  if (!p.thumbs_ || hash.empty() || path.empty() || !p.thumbsAsked.insert(hash).second) return;
  // Queueing waits while the generator is busy, so it runs on a worker.
  p.startMapWorker([gen = p.thumbs_.get(), job = lod::Job{hash, path}]() mutable {
    if (auto s = gen->Enqueue(std::move(job)); !s && !base::Is(s.error(), lod::ErrGeneratorClosed)) {
      base::Log("app", "thumbnails: %v", s.error());
    }
  });
}

void askThumbnails(Project& p) {
  if (!p.snap_.Map) return;
  for (const MapFrame& f : p.snap_.Map->Frames) askThumbs(p, f.Image, f.Path);
}

std::string Snapshot::ScreenshotPath(std::string_view hash) const {
  if (!Map || !Map->input.Paths || hash.empty()) return "";
  auto it = Map->input.Paths->find(std::string(hash));
  return it == Map->input.Paths->end() ? "" : it->second;
}

}  // namespace tandrel::app
