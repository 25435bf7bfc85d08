// The removal rule: look, rename to a private name, look again, and only then
// delete; a file swapped in the short window is given its name back.
#include "ingest/removal.h"

#include "base/format.h"
#include "base/random.h"
#include "paths/paths.h"

namespace tandrel::ingest {

bool unchanged(const struct stat& now, const struct stat& seen) {
  return now.st_dev == seen.st_dev && now.st_ino == seen.st_ino && now.st_size == seen.st_size &&
         now.st_mtim.tv_sec == seen.st_mtim.tv_sec && now.st_mtim.tv_nsec == seen.st_mtim.tv_nsec;
}

std::string temporaryName(const std::string& rel) {
  static constexpr char kBase32[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
  std::string name(kRemovingPrefix);
  uint8_t bytes[26];
  base::RandomBytes(bytes);
  for (uint8_t b : bytes) name += kBase32[b & 31];
  std::string dir = paths::Dir(rel);
  return dir == "." ? name : dir + "/" + name;
}

base::Status removal::remove(const Root& root, std::string& left) const {
  auto fail = [&](const std::string& path, base::Error err) {
    left = path;
    return base::Fail(std::move(err));
  };
  auto now = root.Lstat(rel);
  if (!now) {
    if (base::Is(now.error(), base::ErrNotExist)) return base::Ok();
    return fail(rel, now.error());
  }
  if (!unchanged(*now, seen)) return base::Ok();

  std::string temp = temporaryName(rel);
  if (auto s = root.Rename(rel, temp); !s) {
    if (base::Is(s.error(), base::ErrNotExist)) return base::Ok();
    return fail(rel, s.error());
  }
  auto there = root.Lstat(temp);
  if (!there && base::Is(there.error(), base::ErrNotExist)) return base::Ok();
  if (there && unchanged(*there, seen)) {
    if (auto s = root.Remove(temp); !s && !base::Is(s.error(), base::ErrNotExist)) {
      return fail(temp, s.error());
    }
    return base::Ok();
  }

  // Replaced between the look and the rename: the newcomer gets its name back.
  if (auto s = root.Link(temp, rel); !s) {
    return fail(temp, base::Errorf("ingest: %s is left as %s: %w", rel, temp, s.error()));
  }
  if (auto s = root.Remove(temp); !s) return fail(temp, s.error());
  if (!there) return fail(rel, there.error());
  return base::Ok();
}

}  // namespace tandrel::ingest
