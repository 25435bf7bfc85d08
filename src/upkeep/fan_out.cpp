/*
 * Deletes unwanted files from caches laid out as root, two-character folder, file. pruneFanOut
 * walks, deletes and counts, and asks a callback about each regular file. PruneAnchorBlobs and
 * PruneComponentCrops list the root with listFolder, then supply the callback that knows which
 * names are still in use. Both treat a missing root as nothing to do.
 */
#include "upkeep/fan_out.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "base/format.h"
#include "paths/paths.h"
#include "platform/confined/remove_tree.h"
#include "store/collab/anchors.h"
#include "upkeep/joined/dir_stats.h"

namespace tandrel::upkeep {

bool isLowerHex(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

bool isObjectID(std::string_view id) {
  return (id.size() == 40 || id.size() == 64) && isLowerHex(id);
}

base::Result<std::vector<std::string>> listFolder(std::string_view path) {
  const std::string p(path);
  // O_NOFOLLOW makes the open fail when path itself is a link, and O_DIRECTORY when it is not a
  // folder.
  const int fd = ::open(p.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  // Wrapping with %w lets callers test for base::ErrNotExist.
  if (fd < 0) return base::Fail(base::Errorf("open %s: %w", p, base::ErrnoError(errno)));
  auto names = platform::ListNames(fd, p);
  ::close(fd);
  return names;
}

base::Result<FanOutPruned> pruneFanOut(std::string_view root, const std::vector<std::string>& entries,
                                       bool dry_run, const FanOutDecision& decide) {
  FanOutPruned out;
  for (const std::string& name : entries) {
    const std::string folder = paths::Join(root, name);
    struct stat fst {};
    if (name.size() != 2 || ::lstat(folder.c_str(), &fst) != 0 || !S_ISDIR(fst.st_mode)) continue;
    auto files = listFolder(folder);
    if (!files) continue;
    // Counts kept and skipped entries too: 2 entries with 1 deleted leave 1, so the folder stays.
    size_t left = files->size();
    for (const std::string& file : *files) {
      const std::string path = paths::Join(folder, file);
      struct stat st {};
      if (::lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode) || !S_ISREG(st.st_mode)) continue;
      if (!decide(name, file, st)) continue;
      // ENOENT means the file is already gone, which counts as removed.
      if (!dry_run && ::unlink(path.c_str()) != 0 && errno != ENOENT) {
        return base::Fail(base::WithPayload(
            base::Sprintf("remove %s: %v", path, base::ErrnoError(errno)), out));
      }
      out.Files++;
      out.Bytes += st.st_size;
      left--;
    }
    // A dry run lowers left as well, hence the second test. rmdir refuses a folder that gained a
    // file since the listing.
    if (left == 0 && !dry_run) ::rmdir(folder.c_str());
  }
  return out;
}

base::Result<FanOutPruned> PruneAnchorBlobs(const base::Context& ctx, store::Store& store,
                                            std::string_view folder,
                                            std::chrono::nanoseconds min_age, bool dry_run) {
  auto entries = listFolder(folder);
  if (!entries) {
    if (base::Is(entries.error(), base::ErrNotExist)) return FanOutPruned{};
    return base::Fail(entries.error());
  }
  // A failure returns here, before any deletion; without this list every blob would look
  // unreferenced.
  auto anchors = TRY(store::ListAnchors(ctx, store, ""));
  std::unordered_set<std::string> referenced;
  for (const auto& a : anchors) {
    if (!a.Origin.Blob.empty()) referenced.insert(a.Origin.Blob);
  }
  const auto now = std::chrono::system_clock::now();
  auto pruned = pruneFanOut(folder, *entries, dry_run,
                            [&](std::string_view dir, std::string_view file, const struct stat& st) {
                              // Folder and file name together form the ID: "bb" plus 38 digits
                              // gives 40.
                              const std::string id = std::string(dir) + std::string(file);
                              if (!isObjectID(id) || referenced.contains(id)) return false;
                              // A zero or negative minimum skips the age test, so even a file
                              // dated in the future goes.
                              if (min_age <= std::chrono::nanoseconds::zero()) return true;
                              return now - joined::mtimeOf(st) >= min_age;
                            });
  if (!pruned) return pruned;
  // Succeeds only when the root is empty, so kept blobs keep it.
  if (!dry_run) ::rmdir(std::string(folder).c_str());
  return pruned;
}

base::Result<FanOutPruned> PruneComponentCrops(std::string_view folder,
                                               const std::unordered_set<std::string>& keep,
                                               bool dry_run) {
  auto entries = listFolder(folder);
  if (!entries) {
    if (base::Is(entries.error(), base::ErrNotExist)) return FanOutPruned{};
    return base::Fail(entries.error());
  }
  return pruneFanOut(folder, *entries, dry_run,
                     [&](std::string_view, std::string_view file, const struct stat&) {
                       const size_t dash = file.find('-');
                       if (dash == std::string_view::npos) return false;
                       const std::string_view hash = file.substr(0, dash);
                       if (hash.size() != 64 || !isLowerHex(hash)) return false;
                       // With an empty keep set every well-named crop goes, so callers must pass
                       // the complete set.
                       return !keep.contains(std::string(hash));
                     });
}

}  // namespace tandrel::upkeep
