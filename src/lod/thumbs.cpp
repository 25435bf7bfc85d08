// Thumbnail files: their paths, the memory of complete folders, making them
// from a picture, and pruning the folders no stored picture needs.
#include "lod/thumbs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <mutex>
#include <shared_mutex>
#include <unordered_set>
#include <vector>

#include "base/format.h"
#include "lod/internal/reduce.h"
#include "uiscene/encode.h"
#include "paths/files.h"
#include "paths/paths.h"
#include "platform/confined/remove_tree.h"
#include "platform/process/unique_fd.h"
#include "uiscene/decode.h"
#include "uiscene/picture.h"

namespace tandrel::lod {

namespace {

// The one process-wide state the thumbnails keep: folders found complete.
// It only grows, except where PruneThumbs removes a folder.
class completeFolders {
 public:
  bool has(const std::string& dir) const {
    std::shared_lock lock(mu_);
    return dirs_.contains(dir);
  }
  void add(std::string dir) {
    std::unique_lock lock(mu_);
    dirs_.insert(std::move(dir));
  }
  void forget(const std::string& dir) {
    std::unique_lock lock(mu_);
    dirs_.erase(dir);
  }

 private:
  mutable std::shared_mutex mu_;
  std::unordered_set<std::string> dirs_;
};

completeFolders& complete() {
  static completeFolders folders;
  return folders;
}

// Picture hashes become folder names, and a shared session's hashes come
// from another machine: only 64 lower-case hex digits are taken.
base::Status checkHash(std::string_view hash) {
  if (paths::IsBlobHash(hash)) return {};
  return std::unexpected(base::Errorf("lod: %q is not a picture hash", hash));
}

base::Error withSet(base::Error err, const ThumbSet& set) {
  std::string text = err.Message();
  return base::WithPayload(std::move(text), set, {std::move(err)});
}

bool nonEmptyFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && st.st_size > 0;
}

// The tiers are sizes of the w × h picture, which `picture` may show smaller
// (a JPEG decoded at a reduced scale), never smaller than the largest tier.
template <class Picture>
base::Result<ThumbSet> writeThumbs(ThumbSet set, Picture&& picture, int64_t w, int64_t h) {
  auto fail = [&](base::Error e) { return std::unexpected(withSet(std::move(e), set)); };
  if (auto st = paths::EnsurePrivateDir(paths::ThumbDir(set.Hash)); !st) return fail(st.error());
  uiscene::Image current = internal::flatten(std::forward<Picture>(picture));
  // Largest first: each smaller thumbnail is reduced from the one before.
  for (auto t = kThumbTiers.rbegin(); t != kThumbTiers.rend(); ++t) {
    auto [tw, th] = TierSize(*t, w, h);
    if (tw != current.Width || th != current.Height) current = internal::reduce(current, tw, th);
    auto jpeg = uiscene::EncodeJPEG(current, kThumbQuality);
    if (!jpeg) return fail(jpeg.error());
    if (auto st = paths::WriteFileAtomic(set.Files[*t], *jpeg, 0600); !st) return fail(st.error());
  }
  complete().add(paths::ThumbDir(set.Hash));
  return set;
}

}  // namespace

std::string ThumbPath(std::string_view hash, Tier tier) {
  return paths::ThumbDir(hash) + "/" + std::to_string(tier.Width()) + ".jpg";
}

ThumbSet SetFor(std::string_view hash, std::string_view source) {
  ThumbSet set{std::string(hash), std::string(source), {}};
  for (Tier t : kThumbTiers) set.Files[t] = ThumbPath(hash, t);
  return set;
}

bool Cached(std::string_view hash) {
  if (!paths::IsBlobHash(hash)) return false;
  std::string dir = paths::ThumbDir(hash);
  if (complete().has(dir)) return true;
  for (Tier t : kThumbTiers)
    if (!nonEmptyFile(ThumbPath(hash, t))) return false;
  complete().add(std::move(dir));
  return true;
}

bool Made(std::string_view hash) { return paths::IsBlobHash(hash) && complete().has(paths::ThumbDir(hash)); }

base::Result<ThumbSet> Generate(std::string_view hash, std::string_view source) {
  ThumbSet set = SetFor(hash, source);
  auto fail = [&](base::Error e) { return std::unexpected(withSet(std::move(e), set)); };
  if (auto st = checkHash(hash); !st) return fail(st.error());
  if (Cached(hash)) return set;
  auto bytes = paths::ReadRegularFile(source, kMaxThumbSourceBytes);
  if (!bytes) return fail(bytes.error());
  auto config = uiscene::ReadConfig(*bytes);
  if (!config) return fail(base::Errorf("decode %s: %w", source, config.error()));
  const int64_t w = config->Width, h = config->Height;
  if (w < 1 || h < 1 || w > kMaxThumbPixels / h)
    return fail(base::Errorf("decode %s: picture exceeds the thumbnail limits", source));
  const auto [lw, lh] = TierSize(kThumbTiers.back(), w, h);
  if (config->Format == uiscene::PictureFormat::kPNG) {
    // Reduced to the largest tier as the rows come, never held whole.
    internal::rowReducer reducer(w, h, uiscene::PixelFormat::kNRGBA, lw, lh);
    auto streamed = uiscene::DecodePNGRows(
        *bytes,
        [&reducer](int64_t, const uint8_t* row) {
          reducer.add(row);
          return true;
        },
        kMaxThumbPixels);
    if (!streamed) return fail(base::Errorf("decode %s: %w", source, streamed.error()));
    if (*streamed) {
      bytes->clear();
      bytes->shrink_to_fit();
      return writeThumbs(std::move(set), reducer.take(), w, h);
    }
    // Interlaced: its passes are spread into the largest tier as they come.
    internal::spreadReducer spread(w, h, uiscene::PixelFormat::kNRGBA, lw, lh);
    auto passed = uiscene::DecodePNGPasses(
        *bytes,
        [&spread](int64_t y, int64_t x0, int64_t dx, int64_t n, const uint8_t* row) {
          spread.add(y, x0, dx, n, row);
          return true;
        },
        kMaxThumbPixels);
    if (!passed) return fail(base::Errorf("decode %s: %w", source, passed.error()));
    bytes->clear();
    bytes->shrink_to_fit();
    return writeThumbs(std::move(set), spread.take(), w, h);
  }
  auto picture = uiscene::DecodeAtLeast(*bytes, lw, lh, kMaxThumbPixels);
  if (!picture) return fail(base::Errorf("decode %s: %w", source, picture.error()));
  bytes->clear();
  bytes->shrink_to_fit();
  // The decoded picture is ours: flattening may take its pixels.
  return writeThumbs(std::move(set), std::move(*picture), w, h);
}

base::Result<ThumbSet> GenerateFrom(std::string_view hash, std::string_view source,
                                    const uiscene::Image& picture) {
  ThumbSet set = SetFor(hash, source);
  if (auto st = checkHash(hash); !st) return std::unexpected(withSet(st.error(), set));
  return writeThumbs(std::move(set), picture, picture.Width, picture.Height);
}

uiscene::Image ReducedTo(uiscene::Image picture, Tier t) {
  internal::premultiply(picture);
  picture.X = picture.Y = 0;
  const auto [w, h] = TierSize(t, picture.Width, picture.Height);
  if (w == picture.Width && h == picture.Height) return picture;
  return internal::reduce(picture, w, h);
}

namespace {

bool isHashName(std::string_view name) { return paths::IsBlobHash(name); }

// Folders changed this recently may belong to a picture that landed after the
// caller gathered the hashes to keep.
constexpr time_t kYoungFolder = 3600;

}  // namespace

base::Result<Pruned> PruneThumbs(std::string_view root, const std::set<std::string>& keep,
                                 bool dry_run) {
  const std::string top(root);
  platform::UniqueFd rootfd(::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!rootfd.Valid()) {
    if (errno == ENOENT) return Pruned{};
    return std::unexpected(base::PathErrno("open", top, errno));
  }
  std::vector<std::string> names = TRY(platform::ListNames(rootfd.Get(), top));
  Pruned n;
  const time_t now = ::time(nullptr);
  for (const std::string& name : names) {
    struct stat st {};
    // Links are no candidates, whatever they are named or lead to.
    if (!isHashName(name) || keep.contains(name) ||
        ::fstatat(rootfd.Get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISDIR(st.st_mode) || now - st.st_mtime < kYoungFolder)
      continue;
    const std::string dir = top + "/" + name;
    platform::UniqueFd fd(
        ::openat(rootfd.Get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.Valid()) continue;
    auto entries = platform::ListNames(fd.Get(), dir);
    if (!entries) continue;
    int64_t size = 0;
    for (const std::string& e : *entries) {
      struct stat fst {};
      if (::fstatat(fd.Get(), e.c_str(), &fst, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(fst.st_mode))
        size += fst.st_size;
    }
    if (!dry_run) {
      if (auto st = platform::RemoveTree(base::Context(), dir); !st)
        return std::unexpected(base::WithPayload(st.error().Message(), n, {st.error()}));
      complete().forget(dir);
      complete().forget(paths::ThumbDir(name));
    }
    n.folders++;
    n.bytes += size;
  }
  return n;
}

}  // namespace tandrel::lod
