/*
 * Carries pictures from file to painter: workers decode queued requests into a ready list, and the
 * UI thread pools the results and turns them into bitmaps within a per-paint allowance. In a
 * build, beginFrame takes in finished decodes and resets the count of held pictures, pick chooses
 * and holds entries, wishUnlessPooled records what is lacking, and flushWishes hands that to the
 * workers. markPainted then closes the paint by stamping the held entries, and those stamps decide
 * which pictures the next build may draw without charge. A generation number per picture ties a
 * decode to the paths it was started from.
 */
#include "ui/canvas/store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/format.h"
#include "lod/thumbs.h"
#include "uiscene/decode.h"
#include "uiscene/picture.h"

namespace tandrel::ui::canvas {

namespace {

base::Result<std::string> readPicture(const std::string& path) {
  // O_NONBLOCK: opening a FIFO must not wait for a writer; only regular files are read.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return base::Fail(base::Errorf("canvas: open %s: %s", path, std::strerror(errno)));
  // Closes the descriptor on every return below. The error texts are built before it runs, so
  // close cannot disturb the errno they report.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return base::Fail(base::Errorf("canvas: stat %s: %s", path, std::strerror(errno)));
  // Both checks use the open descriptor, not the path, so they hold for the very file that is
  // read.
  if (!S_ISREG(st.st_mode)) return base::Fail(base::Errorf("canvas: %s is not a picture file", path));
  if (st.st_size > uiscene::kMaxPictureFileBytes)
    return base::Fail(base::Errorf("canvas: %s is larger than a picture file can be", path));
  std::string out;
  out.resize(static_cast<size_t>(st.st_size));
  size_t got = 0;
  while (got < out.size()) {
    const ssize_t n = ::read(fd, out.data() + got, out.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return base::Fail(base::Errorf("canvas: read %s: %s", path, std::strerror(errno)));
    // The file ended before the size fstat gave; the resize below cuts the buffer to what was
    // read. A file that grew is read only up to the earlier size.
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  out.resize(got);
  return out;
}

// Packs picture and tier into one number, so picture 3 at tier 2 is 770. Widening comes before the
// multiplication, so a large index cannot overflow.
int64_t busyKey(int32_t img, int tier) { return int64_t{img} * 256 + tier; }

}  // namespace

base::Result<uiscene::Image> DecodeFile(const std::string& path) {
  auto bytes = readPicture(path);
  if (!bytes) return base::Fail(bytes.error());
  const std::span<const uint8_t> b(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size());
  if (auto cfg = uiscene::ReadConfig(b);
      cfg && (cfg->Width > uiscene::kMaxDecodeSide || cfg->Height > uiscene::kMaxDecodeSide))
    return base::Fail(base::Errorf("canvas: picture is larger than a texture can be"));
  // A header that does not read goes to the bounded decoder too, which refuses
  // it before taking any pixel memory.
  return uiscene::Decode(b, uiscene::kMaxDecodeSide);
}

Store::Store(const Tuning& t, int workers) : shared_(std::make_shared<shared>()) {
  uploadBytes = t.UploadBytesPerFrame > 0 ? t.UploadBytesPerFrame : kDefaultUploadBytes;
  uploadsMax = t.UploadsPerFrame > 0 ? t.UploadsPerFrame : kDefaultUploads;
  // Tiers run from 0 to 3, so 4 means that no entry is ever released.
  releaseFrom = t.ReleasePixels ? static_cast<int>(t.ReleaseFrom) : 4;
  for (int i = 0; i < workers; i++)
    threads_.emplace_back([s = shared_](std::stop_token stop) { worker(s, stop); });
}

// Unlike Close alone, this waits for a decode in progress, because clearing the threads joins
// them.
Store::~Store() {
  Close();
  for (auto& t : threads_) t.request_stop();
  shared_->cond.notify_all();
  threads_.clear();  // joins
}

void Store::SetWake(std::function<void()> wake) {
  // A worker loads its own reference before calling, so replacing the function cannot destroy it
  // in the middle of a call. An empty function becomes null, the one case workers test for.
  shared_->wake.store(wake ? std::make_shared<std::function<void()>>(std::move(wake)) : nullptr);
}

void Store::Close() {
  {
    std::lock_guard lock(shared_->mu);
    shared_->closed = true;
    shared_->queue.clear();
  }
  shared_->wake.store(nullptr);
  shared_->cond.notify_all();
  shared_->idle.notify_all();
}

bool Store::closed() const {
  std::lock_guard lock(shared_->mu);
  return shared_->closed;
}

void Store::worker(std::shared_ptr<shared> s, std::stop_token stop) {
  for (;;) {
    std::unique_lock lock(s->mu);
    s->cond.wait(lock, [&] { return !s->queue.empty() || s->closed || stop.stop_requested(); });
    if (s->closed || stop.stop_requested()) return;
    request r = s->queue.back();
    s->queue.pop_back();
    // Marked busy under the same lock that took it off the queue, so flushWishes can't queue the
    // same decode again in between.
    s->busy.insert(busyKey(r.img, r.tier));
    // A tier without a file of its own is made from the full picture.
    const auto& paths = s->work[r.img].first;
    const bool reduced = r.tier < lod::kFullTier && paths[r.tier].empty();
    const std::string path = reduced ? paths[lod::kFullTier] : paths[r.tier];
    // Path and generation are copied together before unlocking, since intern may change both while
    // the decode runs.
    const uint32_t gen = s->work[r.img].second;
    lock.unlock();

    decoded d{r.img, r.tier, gen, nullptr, 0, std::nullopt};
    if (auto img = DecodeFile(path)) {
      uiscene::Image pic = reduced ? lod::ReducedTo(std::move(*img), r.tier) : std::move(*img);
      d.bytes = pic.Width * pic.Height * 4;
      d.pixels = std::make_shared<uiscene::Image>(std::move(pic));
    } else {
      d.err = img.error();
    }

    lock.lock();
    const bool closed = s->closed;
    // The busy key stays set while the result waits in ready, and beginFrame clears it. After
    // Close the result is dropped, so the key is cleared here.
    if (!closed) s->ready.push_back(std::move(d));
    else s->busy.erase(busyKey(r.img, r.tier));
    lock.unlock();
    s->idle.notify_all();
    // Called without the lock, so the function may itself call into the store.
    if (!closed)
      if (auto wake = s->wake.load()) (*wake)();
  }
}

void Store::deliver(decoded d) {
  std::lock_guard lock(shared_->mu);
  if (!shared_->closed) shared_->ready.push_back(std::move(d));
}

std::vector<request> Store::queued() const {
  std::lock_guard lock(shared_->mu);
  return shared_->queue;
}

bool Store::pending() const {
  std::lock_guard lock(shared_->mu);
  return !shared_->queue.empty() || !shared_->busy.empty() || !shared_->ready.empty();
}

void Store::WaitIdle() {
  std::unique_lock lock(shared_->mu);
  shared_->idle.wait(lock, [&] {
    // Finished decodes keep their busy keys until taken, so equal counts mean none is running: two
    // keys with one result leaves one decode to wait for.
    return shared_->closed || (shared_->queue.empty() && shared_->busy.size() == shared_->ready.size());
  });
}

int32_t Store::intern(const std::string& id, const ImageRef& ref) {
  // Frames with the same hash share one picture; without a hash each frame id has its own.
  const std::string key = ref.Hash.empty() ? "frame:" + id : ref.Hash;
  if (auto it = byKey_.find(key); it != byKey_.end()) {
    const int32_t i = it->second;
    imageInfo& info = images[i];
    if (info.ref.Paths == ref.Paths) return i;
    {
      std::lock_guard lock(shared_->mu);
      info.ref = ref;
      // Without a hash, new paths may mean new content, so decodes under way become stale and
      // forget empties the pool. With a hash the content is the same, and what is already decoded
      // stays valid.
      if (ref.Hash.empty()) info.gen++;
      shared_->work[i] = {ref.Paths, info.gen};
    }
    if (ref.Hash.empty()) forget(i);
    info.failed = {};
    tiersOn[i] = tiersOf(info);
    return i;
  }
  const int32_t i = static_cast<int32_t>(images.size());
  {
    // The vectors beside images and the workers' paths grow together, so one index serves them
    // all. Pictures are not removed, which keeps indices valid.
    std::lock_guard lock(shared_->mu);
    images.push_back(imageInfo{ref});
    aspects.push_back(0);
    tiersOn.push_back(tiersOf(images.back()));
    shared_->work.push_back({ref.Paths, 0});
  }
  byKey_[key] = i;
  return i;
}

void Store::forget(int32_t i) {
  aspects[i] = 0;
  for (int t = 0; t < lod::kTierCount; t++) pool.Remove(t, i);
}

// A failed tier no longer counts as existing, so it isn't wished for; this makes such tiers
// eligible again.
void Store::clearFailed() {
  for (size_t i = 0; i < images.size(); i++) {
    images[i].failed = {};
    tiersOn[i] = tiersOf(images[i]);
  }
}

bool Store::noteDrawn(double nowMs) {
  bool next = false;
  // A pause of 1800 ms or more starts a new epoch: draws at 1000 and 2800 do, 1000 and 2799 don't.
  // No entry is then recent, so each counts against the upload allowance again. The first draw
  // never starts one.
  if (lastDrawn >= 0 && nowMs - lastDrawn >= 1800) {
    epoch++;
    next = true;
  }
  lastDrawn = nowMs;
  return next;
}

void Store::beginFrame() {
  // Refilled once per paint number, so several builds before one paint share a single allowance.
  if (paint != budgetPaint) {
    budgetPaint = paint;
    uploadLeft = uploadBytes;
    uploadCount = 0;
  }
  // The list's slots are taken again in order: a picture held in the same
  // slot as the paint before is not counted again.
  drawnNow = 0;
  deferredNow = 0;
  std::vector<decoded> got;
  {
    std::lock_guard lock(shared_->mu);
    got.swap(shared_->ready);
    for (const auto& d : got) shared_->busy.erase(busyKey(d.img, d.tier));
  }
  if (!got.empty()) shared_->idle.notify_all();
  for (auto& d : got) {
    if (d.img < 0 || d.img >= static_cast<int32_t>(images.size())) continue;
    imageInfo& info = images[d.img];
    // The paths changed after this decode began, so its pixels may show old content.
    if (d.gen != info.gen) continue;
    if (d.err || !d.pixels) {
      info.failed[d.tier] = true;
      tiersOn[d.img] = tiersOf(info);
      continue;
    }
    // The first decoded tier settles the ratio, 200 × 100 giving 2; later tiers, whose rounding
    // may differ, leave it alone.
    if (d.pixels->Height > 0 && aspects[d.img] == 0)
      aspects[d.img] = static_cast<double>(d.pixels->Width) / static_cast<double>(d.pixels->Height);
    auto e = std::make_shared<entry>();
    e->tier = d.tier;
    e->bytes = d.bytes;
    e->width = static_cast<int>(d.pixels->Width);
    e->height = static_cast<int>(d.pixels->Height);
    e->pixels = std::move(d.pixels);
    pool.Put(d.tier, d.img, std::move(e), d.bytes);
  }
  pool.Tick();
}

bool Store::recent(const entry& e) const {
  // An entry last painted at 50 stays recent through paint 250 in the same epoch.
  return e.lastPaint != 0 && e.epoch == epoch && paint - e.lastPaint <= 200;
}

bool Store::usable(entry& e) {
  if (recent(e) && e.bmp) return true;
  // The first charged picture of a paint passes whatever its size; otherwise one larger than the
  // whole allowance could never be drawn. It may take uploadLeft below zero, which defers the
  // rest.
  if (uploadCount > 0 && (uploadLeft < e.bytes || uploadCount >= uploadsMax)) {
    deferredNow++;
    return false;
  }
  uploadLeft -= e.bytes;
  uploadCount++;
  // Stamped at once, so picking the entry again in this build is free.
  e.lastPaint = paint;
  e.epoch = epoch;
  if (!e.bmp && e.pixels) {
    const auto& px = *e.pixels;
    auto b = fw::Bitmap::FromRgba(static_cast<int>(px.Width), static_cast<int>(px.Height), px.Pix,
                                  px.Format == uiscene::PixelFormat::kRGBA);
    if (b) e.bmp = std::move(*b);
    e.pixels.reset();  // the decoded buffer goes once the painter has its own
  }
  return e.bmp != nullptr;
}

entry* Store::tryTier(int32_t i, lod::Tier t) {
  const std::shared_ptr<entry>* got = pool.Use(t, i);
  if (!got) return nullptr;
  entry* e = got->get();
  // Removing it from the pool lets wishUnlessPooled ask for a new decode.
  if (e->released && !recent(*e)) {
    pool.Remove(t, i);
    return nullptr;
  }
  if (!usable(*e)) return nullptr;
  hold(*got);
  return e;
}

entry* Store::pick(int32_t i, lod::Tier want) {
  if (i < 0 || i >= static_cast<int32_t>(images.size()) || want < 0 || want > 3) return nullptr;
  // The pool is read in place, in one lookup: a frame's picture is picked
  // every paint.
  const auto ready = [this](const std::shared_ptr<entry>& e) { return recent(*e) && e->bmp; };
  // Entries that cost nothing come first, from the wanted tier upwards. Only then is the allowance
  // spent: for want 1 the order is 1, 0, 2, 3.
  for (int t = want; t <= 3; t++)
    if (const std::shared_ptr<entry>* got = pool.UseIf(t, i, ready)) {
      hold(*got);
      return got->get();
    }
  if (auto* e = tryTier(i, want)) return e;
  for (int t = want - 1; t >= 0; t--)
    if (auto* e = tryTier(i, t)) return e;
  for (int t = want + 1; t <= 3; t++)
    if (auto* e = tryTier(i, t)) return e;
  return nullptr;
}

uint8_t Store::tiersOf(const imageInfo& info) {
  uint8_t on = 0;
  for (int t = 0; t < lod::kTierCount; t++)
    if (!info.ref.Paths[t].empty() && !info.failed[t]) on |= uint8_t(1u << t);
  return on;
}

bool Store::expected(int32_t i) const {
  for (int t = 0; t < 4; t++)
    if (exists(i, t)) return true;
  return false;
}

bool Store::l1Missing(int32_t i) const { return exists(i, 0) && !pool.Find(0, i); }

// Wishes for the nearest existing tier at or above t, else below: with files at 0 and 3, asking
// for 1 wishes for 3.
void Store::wishUnlessPooled(int32_t i, lod::Tier t, float prio) {
  int d = -1;
  for (int k = t; k <= 3 && d < 0; k++)
    if (exists(i, k)) d = k;
  for (int k = t - 1; k >= 0 && d < 0; k--)
    if (exists(i, k)) d = k;
  if (d < 0) return;
  if (!pool.Find(d, i)) wishes.push_back({i, d, prio});
}

void Store::flushWishes() {
  std::array<bool, 4> shut{};
  // A decode the pool has no room for would be wasted work.
  for (int t = 0; t < 4; t++) shut[t] = !pool.CanPut(t);
  auto drop = [&](std::vector<request>& v) {
    std::erase_if(v, [&](const request& r) { return shut[r.tier]; });
  };
  drop(wishes);
  drop(prefetch);
  // Workers take from the end, so the smallest prio goes first. Lists over 256 keep the order they
  // were wished in.
  if (wishes.size() >= 2 && wishes.size() <= 256)
    std::stable_sort(wishes.begin(), wishes.end(), [](const request& a, const request& b) { return a.prio > b.prio; });
  bool any = false;
  {
    std::lock_guard lock(shared_->mu);
    auto& q = shared_->queue;
    // Requests not wished again in this build are given up. Prefetches go in front, so they are
    // taken after the wishes.
    q.clear();
    if (!shared_->closed) {
      q.insert(q.end(), prefetch.begin(), prefetch.end());
      q.insert(q.end(), wishes.begin(), wishes.end());
      flushes++;
      // From the end: of duplicates the one nearest the end stays.
      std::vector<request> kept;
      kept.reserve(q.size());
      for (auto it = q.rbegin(); it != q.rend(); ++it) {
        // A mark equal to this flush's number means already kept, which spares clearing marks
        // between flushes. From A, B, A the result is B, A.
        auto& mark = images[it->img].queuedIn[it->tier];
        if (mark == flushes || shared_->busy.count(busyKey(it->img, it->tier))) continue;
        mark = flushes;
        kept.push_back(*it);
      }
      std::reverse(kept.begin(), kept.end());
      q.swap(kept);
      any = !q.empty();
    }
  }
  if (any) shared_->cond.notify_all();
  wishes.clear();
  prefetch.clear();
}

void Store::hold(const std::shared_ptr<entry>& e) {
  drawnNow = std::min(drawnNow, drawn.size());
  if (drawnNow == drawn.size()) drawn.push_back(e);
  else if (drawn[drawnNow] != e) drawn[drawnNow] = e;
  drawnNow++;
}

void Store::markPainted() {
  // What the paint before drew and this build did not is let go.
  if (drawn.size() > drawnNow) drawn.resize(drawnNow);
  // Raised before stamping, so held entries carry the new number and the next beginFrame refills
  // the allowance.
  paint++;
  // The entries lie apart and have mostly left the cache since the build
  // picked them: each is asked for some entries ahead of its writes.
  constexpr size_t kAhead = 8;
  for (size_t k = 0; k < drawn.size(); k++) {
    if (k + kAhead < drawn.size()) {
      const entry* a = drawn[k + kAhead].get();
      __builtin_prefetch(&a->tier, 1);
      __builtin_prefetch(&a->released, 1);
    }
    entry* e = drawn[k].get();
    e->lastPaint = paint;
    e->epoch = epoch;
    if (e->firstPaint == 0) e->firstPaint = paint;
    // First painted at 10, an entry is flagged at 13 if still drawn. The flag frees nothing yet:
    // tryTier drops the entry once it is no longer recent.
    if (!e->released && e->tier >= releaseFrom && paint - e->firstPaint >= 3) e->released = true;
  }
}

void Store::setBudget(const lod::Budget& b) { pool.SetBudget(b); }

}  // namespace tandrel::ui::canvas
