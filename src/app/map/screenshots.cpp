// Picture files of frames: a local project's screenshot files for a load,
// and the thumbnails asked of the project's generator once per picture.
#include <atomic>
#include <memory>

#include "app/map/map_ops.h"
#include "app/root/app.h"
#include "app/root/pending.h"
#include "app/root/project.h"
#include "base/log.h"
#include "rooms/dial/dial.h"
#include "rooms/guest/guest.h"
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
  if (!p.map().thumbs_ || hash.empty() || path.empty() || !p.map().thumbsAsked.insert(hash).second) return;
  // An ask never waits, and the generator's own workers make it: a thread
  // started per picture held the UI thread for 100 ms at a big project's open.
  if (auto s = p.map().thumbs_->Ask({hash, path}); !s && !base::Is(s.error(), lod::ErrGeneratorClosed)) {
    base::Log("app", "thumbnails: %v", s.error());
  }
}

void askThumbnails(Project& p) {
  if (!p.snap_.Map) return;
  for (const MapFrame& f : p.snap_.Map->Frames) askThumbs(p, f.Image, f.Path);
}

namespace {

constexpr int kFetches = 4;
constexpr std::array<std::string_view, 4> kTierNames{"135", "270", "540", "original"};

// Deadline exceeded, resource exhausted and unavailable pass; a later ask may try again.
bool passing(const base::Error& err) {
  const rooms::dial::RpcStatus* st = base::As<rooms::dial::RpcStatus>(err);
  return st && (st->code == 4 || st->code == 8 || st->code == 14);
}

}  // namespace

void MapOps::RequestScreenshot(std::string_view hash, int tier) {
  p_.app_->assertUI();
  // 1.
  if (p_.closed_ || !p_.guest || hash.empty() || tier < 0 || tier > 3) return;
  // 2.
  auto key = std::make_pair(std::string(hash), tier);
  if (auto it = screenshots.asked.find(key); it != screenshots.asked.end()) {
    if (it->second == WallTime{} || p_.app_->clock().Now() < it->second) return;
  }
  // 3.
  screenshots.asked[key] = WallTime{};
  screenshots.waiting[tier].push_back(std::string(hash));
  startShots();
}

std::array<std::string, 4> MapOps::ScreenshotPaths(std::string_view hash) const {
  auto it = screenshots.files.find(hash);
  return it == screenshots.files.end() ? std::array<std::string, 4>{} : it->second;
}

void MapOps::startShots() {
  // Originals first, then the widest previews; request order within a tier.
  for (int tier = 3; tier >= 0 && !p_.closed_; --tier) {
    auto& waiting = screenshots.waiting[tier];
    while (!waiting.empty() && screenshots.active < kFetches) {
      std::string hash = std::move(waiting.front());
      waiting.pop_front();
      ++screenshots.active;
      std::weak_ptr<Project> self = p_.weak_from_this();
      runShot([self, app = p_.app_, g = p_.guest, st = p_.st_, ctx = p_.ctx_, hash, tier] {
        base::Result<std::string> got = tier == 3 ? store::BlobPath(ctx, *st, hash) : g->Preview(ctx, hash, tier);
        app->postUI([self, hash, tier, got = std::move(got)]() mutable {
          if (auto p = self.lock()) p->map().shotArrived(hash, tier, std::move(got));
        });
      });
    }
  }
}

void MapOps::stop() {
  shotJobs_.Close();  // the picture workers end once their queue is drained
}

void MapOps::runShot(std::function<void()> fetch) {
  if (shotWorkers_.size() < static_cast<size_t>(kFetches)) {
    shotWorkers_.emplace_back([jobs = shotJobs_] {
      while (auto job = jobs.Recv()) (*job)();
    });
  }
  shotJobs_.Send(std::move(fetch));
}

void MapOps::shotArrived(const std::string& hash, int tier, base::Result<std::string> got) {
  // 1.
  --screenshots.active;
  if (p_.closed_) return;
  // 2.
  if (!got) {
    base::Log("app", "screenshot %s at %s: %v", hash, kTierNames[tier], got.error());
    if (passing(got.error())) screenshots.asked[{hash, tier}] = p_.app_->clock().Now() + std::chrono::seconds(3);
  } else {
    // 3.
    screenshots.files[hash][tier] = *got;
    if (tier == 3 && p_.snap_.Map) {
      // A copy: layout workers and the canvas may still read the old map.
      auto paths = std::make_shared<std::map<std::string, std::string>>();
      if (p_.snap_.Map->input.Paths) *paths = *p_.snap_.Map->input.Paths;
      (*paths)[hash] = *got;
      auto m = std::make_shared<Map>(*p_.snap_.Map);
      m->input.Paths = paths;
      for (MapFrame& f : m->Frames) {
        if (auto it = paths->find(f.Image); it != paths->end()) f.Path = it->second;
      }
      p_.snap_.Map = std::move(m);
      askThumbs(p_, hash, *got);
    }
    ++ThumbsReady;
  }
  // 4.
  startShots();
}

void keepGuestShots(const Snapshot& previous, Snapshot& next) {
  if (!previous.Map || !previous.Map->input.Paths || !next.Map) return;
  auto m = std::make_shared<Map>(*next.Map);
  m->input.Paths = previous.Map->input.Paths;
  for (MapFrame& f : m->Frames) {
    if (auto it = m->input.Paths->find(f.Image); it != m->input.Paths->end()) f.Path = it->second;
  }
  next.Map = std::move(m);
}

std::string Snapshot::ScreenshotPath(std::string_view hash) const {
  if (!Map || !Map->input.Paths || hash.empty()) return "";
  auto it = Map->input.Paths->find(std::string(hash));
  return it == Map->input.Paths->end() ? "" : it->second;
}

void MapOps::started() {
  // A finished thumbnail asks for a redraw.
  Project& p = p_;
  // One post carries every thumbnail made before it runs: the window draws
  // itself after each post, and a post per thumbnail of a map of a thousand
  // pictures kept it drawing for seconds before it answered anything else.
  struct made {
    std::atomic<int64_t> count{0};
    std::atomic<bool> posted{false};
  };
  auto ready = std::make_shared<made>();
  thumbs_ = lod::NewGenerator(0, [&p, ready](const lod::Result& r) {
    if (r.Err) {
      base::Log("app", "thumbnails of %s: %v", r.Job.Hash, *r.Err);
      return;
    }
    ready->count.fetch_add(1);
    if (ready->posted.exchange(true)) return;
    p.post([&p, ready] {
      // Cleared before the count is taken: a thumbnail counted after it posts again.
      ready->posted.store(false);
      p.map().ThumbsReady += ready->count.exchange(0);
    });
  });
  if (thumbs_) askThumbnails(p_);
}

void MapOps::installing(const Snapshot& previous, Snapshot& next) {
  if (isGuest(p_)) keepGuestShots(previous, next);
}

void MapOps::loaded(bool again, const MapChoices& asked) {
  if (!again) pruneLooks(p_, p_.snap_);
  forgetLandedNotes();
  if (thumbs_) askThumbnails(p_);
  if (!(app::choices(p_) == asked)) relayout();
}

void MapOps::closed() {
  if (thumbs_) thumbs_->Close();
}

}  // namespace tandrel::app
