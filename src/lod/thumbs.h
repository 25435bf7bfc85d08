// The thumbnail files of a picture: one JPEG per thumbnail tier in a folder of
// the cache named by the picture's hash, how they are made, the process-wide
// memory of complete folders, and pruning the folders nothing needs.
#pragma once

#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/result.h"
#include "lod/tier.h"
#include "uiscene/decode.h"
#include "uiscene/image.h"

namespace tandrel::lod {

inline constexpr int kThumbQuality = 85;
// Files and pictures larger than these are refused before decoding.
inline constexpr int64_t kMaxThumbSourceBytes = uiscene::kMaxPictureFileBytes;
inline constexpr int64_t kMaxThumbPixels = int64_t{1} << 26;

struct ThumbSet {
  std::string Hash;
  std::string Source;                // the full picture
  std::array<std::string, 3> Files;  // tiers 0, 1, 2
};

// The thumbnail file of a tier: its width and ".jpg" in ThumbDir(hash).
std::string ThumbPath(std::string_view hash, Tier tier);
ThumbSet SetFor(std::string_view hash, std::string_view source);

// Whether all three thumbnails exist and are non-empty. Once yes, yes for the
// rest of the process (unless PruneThumbs removes the folder). A text that is
// no picture hash is never cached.
bool Cached(std::string_view hash);
// Whether this process has found all three thumbnails (Cached's yes) or made
// them (Generate's success), read from memory only: for a view on the UI
// thread, which must not stat the cache folder while workers write into it.
bool Made(std::string_view hash);

// Makes the three thumbnails of the picture at source unless Cached. The
// ThumbSet comes back on every path, with the error too (as its payload).
// A JPEG is decoded at the smallest scale its largest thumbnail fits in; the
// thumbnails' sizes are those of the whole picture's tiers all the same.
base::Result<ThumbSet> Generate(std::string_view hash, std::string_view source);
// The same from a picture already decoded.
base::Result<ThumbSet> GenerateFrom(std::string_view hash, std::string_view source,
                                    const uiscene::Image& picture);

// The picture at tier t's size (never enlarged), averaged by area as its
// thumbnails are but keeping its alpha: premultiplied RGBA at (0, 0). For a
// view that holds a picture whose thumbnail files are not made.
uiscene::Image ReducedTo(uiscene::Image picture, Tier t);

struct Pruned {
  int64_t folders = 0;
  int64_t bytes = 0;
};
// Removes (or, dry, only counts) every thumbnail folder under root whose name
// is a picture hash not in keep. Folders changed within the last hour stay:
// a running program may have just made them. On an error the counts so far
// ride on it as a Pruned payload.
base::Result<Pruned> PruneThumbs(std::string_view root, const std::set<std::string>& keep,
                                 bool dry_run);

}  // namespace tandrel::lod
