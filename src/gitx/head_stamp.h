// Telling whether HEAD has moved without running git: its file's text and
// the ref it names, read straight from the repository's folders. Readers that
// recompute something from HEAD on every request keep the answer while the
// stamp stays the same.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/result.h"

namespace tandrel::gitx {

// Where a repository (or a worktree of one) keeps HEAD and its shared refs.
struct RefPlaces {
  std::string GitDir;     // HEAD lives here
  std::string CommonDir;  // refs/ and packed-refs live here
};

// Asks git once, from dir.
base::Result<RefPlaces> FindRefPlaces(const base::Context& ctx, std::string_view dir);

// HEAD's text, then the loose branch ref it names (or, when there is none,
// the status of packed-refs). Every way git moves HEAD or a branch rewrites
// one of them. nullopt when HEAD names something this does not follow (not
// a branch, a ref that is itself symbolic, a reftable store): then recompute.
std::optional<std::string> HeadStamp(const RefPlaces& places);

// HeadStamp for a caller that asks on every request: the folders the stamp
// is read from are watched with inotify, and the files are read again only
// after the kernel reported a change in one of them. Where no watch can be
// set (no inotify instance left), every call reads, as HeadStamp does. Not
// safe for concurrent use.
class HeadWatch {
 public:
  explicit HeadWatch(RefPlaces places);
  ~HeadWatch();
  HeadWatch(const HeadWatch&) = delete;
  HeadWatch& operator=(const HeadWatch&) = delete;

  std::optional<std::string> Stamp();

 private:
  bool changed();
  void watch();

  RefPlaces places_;
  int fd_ = -1;
  std::vector<int> watches_;
  bool known_ = false;
  std::optional<std::string> last_;
};

}  // namespace tandrel::gitx
