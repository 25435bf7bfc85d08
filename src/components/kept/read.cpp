/*
 * Reads the tree and image pairs that have no row yet and stores an encoded document for each. In
 * Read, a feeder thread queues the frames, a few workers turn them into rows, and the calling
 * thread collects the rows and writes them in batches, so writes never overlap within a call. A
 * frame that cannot be read normally gets an empty document, which counts as a row and keeps it
 * from being tried on every run.
 */
#include "components/kept/read.h"

#include <algorithm>
#include <set>
#include <thread>

#include "base/format.h"
#include "base/log.h"
#include "base/sync.h"
#include "components/look.h"
#include "components/seen.h"
#include "devices/devices.h"
#include "model/uitree.h"
#include "paths/files.h"
#include "store/blobs.h"
#include "store/store.h"
#include "uiscene/decode.h"
#include "uiscene/picture.h"

namespace tandrel::components::kept {
namespace {

// With 70 rows, writes happen after 32 and 64, and the last 6 go in the final flush.
constexpr size_t kBatch = 32;

using keyPair = std::pair<std::string, std::string>;

base::Result<std::pair<std::vector<store::PartFrame>, std::vector<store::Parts>>> framesAndRows(
    const base::Context& ctx, store::Store& s) {
  auto frames = TRY(store::PartFrames(ctx, s));
  auto rows = TRY(store::ListParts(ctx, s, kSeenVersion));
  return std::make_pair(std::move(frames), std::move(rows));
}

// The first frame of every pair that has no row, in frame order.
std::vector<const store::PartFrame*> leftOf(const std::vector<store::PartFrame>& frames,
                                            const std::vector<store::Parts>& rows) {
  std::set<keyPair> taken;
  for (const store::Parts& r : rows) taken.emplace(r.Tree, r.Image);
  std::vector<const store::PartFrame*> out;
  for (const store::PartFrame& f : frames) {
    // The set holds both the pairs with rows and those already picked, so a pair shared by three
    // frames is read once. The pointers kept here need frames to stay alive and unchanged.
    if (taken.emplace(f.Tree, f.Image).second) out.push_back(&f);
  }
  return out;
}

// One frame's row; none when the context ended while it was read, so the
// frame is read again later instead of keeping an empty document.
std::optional<store::Parts> readOne(const base::Context& ctx, store::Store& s, Reader& reader,
                                    const store::PartFrame& f) {
  store::Parts row{f.Tree, f.Image, kSeenVersion, std::string(kEmptyDocument)};
  auto finish = [&]() -> std::optional<store::Parts> {
    // ctx.Err() tests true while the context is live, so the negation means it has ended.
    if (!ctx.Err()) return std::nullopt;
    return row;
  };
  auto blob = store::ReadBlob(ctx, s, f.Tree);
  if (!blob) {
    // Checked before the failure is logged, because an ended context can make a sound blob look
    // unreadable.
    if (!ctx.Err()) return std::nullopt;
    base::Log("components", "tree of %s: %v", f.FrameID, blob.error());
    return row;
  }
  auto tree = model::ParseUITree(std::string_view(reinterpret_cast<const char*>(blob->data()), blob->size()));
  if (!tree) {
    base::Log("components", "tree of %s: %v", f.FrameID, tree.error());
    return finish();
  }
  auto picture = Picture(ctx, s, f.Image);
  if (!picture) {
    if (!ctx.Err()) return std::nullopt;
    base::Log("components", "picture of %s: %v", f.FrameID, picture.error());
  }
  // A missing picture is not fatal: the tree is still read, with a null picture.
  const Seen seen = components::Read(&*tree, picture ? &*picture : nullptr, &reader, PointScale(f));
  auto text = Encode(seen);
  if (!text) {
    base::Log("components", "%s: %v", f.FrameID, text.error());
    return finish();
  }
  row.Doc = std::move(*text);
  return finish();
}

}  // namespace

int Workers() {
  // hardware_concurrency may return 0, which the clamp raises to 1; 16 threads give 8, cut to 6.
  const int n = static_cast<int>(std::thread::hardware_concurrency()) / 2;
  return std::clamp(n, 1, 6);
}

// The frame's own scale wins. Otherwise a frame 1179 wide on a device 393 wide gives 3, and an
// unknown size gives 1.
double PointScale(const store::PartFrame& f) {
  if (f.Scale > 0) return f.Scale;
  auto [w, h, ok] = devices::Size(f.Device);
  (void)h;
  if (ok && w > 0 && f.W > 0) return static_cast<double>(f.W) / static_cast<double>(w);
  return 1;
}

base::Result<uiscene::Image> Picture(const base::Context& ctx, store::Store& s, std::string_view blob) {
  const std::string path = TRY(store::BlobPath(ctx, s, blob));
  // The thumbnails' cap: a larger file is refused before it is read.
  const std::string bytes = TRY(paths::ReadRegularFile(path, uiscene::kMaxPictureFileBytes));
  const uiscene::PictureConfig cfg = TRY(uiscene::ReadConfig(bytes));
  // The header is checked before decoding, so an oversized picture never gets its pixels unpacked.
  // The sides are tested first, so the product is only computed for sides within the limit.
  if (cfg.Width > kMaxPictureSide || cfg.Height > kMaxPictureSide || cfg.Width * cfg.Height > kMaxPicturePixels) {
    return base::Fail(base::Errorf("a picture of %d × %d pixels is too large", cfg.Width, cfg.Height));
  }
  uiscene::Image decoded = TRY(uiscene::Decode(bytes, kMaxPictureSide));
  return Pixels(std::move(decoded));
}

std::pair<std::vector<store::Parts>, base::Status> Read(const base::Context& ctx, store::Store& s,
                                                        const std::vector<store::PartFrame>& frames,
                                                        const std::vector<store::Parts>& rows,
                                                        const Progress& progress, int workers) {
  if (s.IsCopy()) return {{}, base::Ok()};
  const std::vector<const store::PartFrame*> left = leftOf(frames, rows);
  if (left.empty()) return {{}, base::Ok()};
  const int64_t n = static_cast<int64_t>(left.size());
  auto report = [&](int64_t done) {
    if (progress) progress(done, n);
  };
  report(0);

  base::Chan<const store::PartFrame*> queue;
  base::Chan<store::Parts> out;
  const int count = workers > 0 ? std::clamp(workers, 1, 6) : Workers();
  std::vector<std::thread> pool;
  for (int w = 0; w < count; ++w) {
    pool.emplace_back([&] {
      // Each worker has its own Reader, so none is shared between threads.
      Reader reader;
      while (auto f = queue.Recv()) {
        if (auto row = readOne(ctx, s, reader, **f)) out.Send(std::move(*row));
      }
    });
  }
  // Feeding from its own thread leaves the caller free to receive rows meanwhile. Closing the
  // queue, also after an early stop, is what lets the workers' loops end.
  std::thread feeder([&] {
    for (const store::PartFrame* f : left) {
      if (!ctx.Err() || !queue.Send(f)) break;
    }
    queue.Close();
  });
  // The output may close only after every worker has finished sending, and the receive loop below
  // ends only once it is closed, so the joins need a thread of their own.
  std::thread closer([&] {
    for (std::thread& t : pool) t.join();
    out.Close();
  });

  std::vector<store::Parts> answer;
  std::vector<store::Parts> batch;
  base::Status stored = base::Ok();
  auto flush = [&] {
    // After a failed write no further batch is stored, but the loop keeps draining rows so the
    // workers can finish.
    if (stored && !batch.empty()) stored = store::PutParts(ctx, s, batch);
    batch.clear();
  };
  while (auto row = out.Recv()) {
    answer.push_back(*row);
    batch.push_back(std::move(*row));
    if (batch.size() == kBatch) {
      flush();
      report(static_cast<int64_t>(answer.size()));
    }
  }
  feeder.join();
  closer.join();
  flush();
  report(static_cast<int64_t>(answer.size()));
  // A write error takes precedence over an ended context; either way the rows read so far are
  // returned.
  if (!stored) return {std::move(answer), stored};
  return {std::move(answer), ctx.Err()};
}

// Counts distinct pairs, not frames.
base::Result<int64_t> Left(const base::Context& ctx, store::Store& s) {
  auto [frames, rows] = TRY(framesAndRows(ctx, s));
  return static_cast<int64_t>(leftOf(frames, rows).size());
}

// For a copy this returns 0 even when Left reports some, since Read does nothing there.
base::Result<int64_t> ReadLeft(const base::Context& ctx, store::Store& s, const Progress& progress) {
  auto [frames, rows] = TRY(framesAndRows(ctx, s));
  auto [read, st] = Read(ctx, s, frames, rows, progress);
  if (!st) return base::Fail(st.error());
  return static_cast<int64_t>(read.size());
}

}  // namespace tandrel::components::kept
