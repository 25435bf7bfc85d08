#include "gitx/head_stamp.h"

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <sstream>

#include "base/format.h"
#include "gitx/command.h"
#include "paths/paths.h"

namespace tandrel::gitx {

namespace {

// A ref file's text (refs are one short line); nullopt when it is missing.
std::optional<std::string> readSmall(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string text(512, '\0');
  const ssize_t n = ::read(fd, text.data(), text.size());
  ::close(fd);
  if (n < 0) return std::nullopt;
  text.resize(static_cast<size_t>(n));
  return text;
}

std::string statText(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return "-";
  std::ostringstream s;
  s << st.st_ino << ' ' << st.st_size << ' ' << st.st_mtim.tv_sec << '.' << st.st_mtim.tv_nsec;
  return s.str();
}

}  // namespace

base::Result<RefPlaces> FindRefPlaces(const base::Context& ctx, std::string_view dir) {
  const std::string out = TRY(detail::runRead(ctx, dir, {"rev-parse", "--absolute-git-dir", "--git-common-dir"}));
  std::istringstream lines(out);
  RefPlaces p;
  std::getline(lines, p.GitDir);
  std::getline(lines, p.CommonDir);
  if (p.GitDir.empty() || p.CommonDir.empty()) {
    return base::Fail(base::Errorf("git rev-parse printed no git folder for %s", dir));
  }
  // The common folder is printed relative to dir when it is the git folder's own.
  if (!paths::IsAbs(p.CommonDir)) p.CommonDir = paths::Join(paths::Abs(dir).value_or(std::string(dir)), p.CommonDir);
  return p;
}

std::optional<std::string> HeadStamp(const RefPlaces& places) {
  struct stat st {};
  if (::stat(paths::Join(places.CommonDir, "reftable").c_str(), &st) == 0) return std::nullopt;
  auto head = readSmall(paths::Join(places.GitDir, "HEAD"));
  if (!head) return std::nullopt;
  std::string stamp = *head;
  if (!head->starts_with("ref: ")) return stamp;  // detached: the commit itself
  std::string ref = head->substr(5);
  while (!ref.empty() && (ref.back() == '\n' || ref.back() == '\r' || ref.back() == ' ')) ref.pop_back();
  if (!ref.starts_with("refs/heads/") || ref.find("..") != std::string::npos) return std::nullopt;
  stamp += '\0';
  if (auto loose = readSmall(paths::Join(places.CommonDir, ref))) {
    if (loose->starts_with("ref:")) return std::nullopt;
    return stamp + *loose;
  }
  return stamp + "packed " + statText(paths::Join(places.CommonDir, "packed-refs"));
}

namespace {

// The branch HEAD names, or empty when it names none.
std::string branchOf(const std::optional<std::string>& head) {
  if (!head || !head->starts_with("ref: ")) return {};
  std::string ref = head->substr(5);
  while (!ref.empty() && (ref.back() == '\n' || ref.back() == '\r' || ref.back() == ' ')) ref.pop_back();
  return ref.starts_with("refs/heads/") && ref.find("..") == std::string::npos ? ref : std::string();
}

}  // namespace

HeadWatch::HeadWatch(RefPlaces places) : places_(std::move(places)) {
  fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
}

HeadWatch::~HeadWatch() {
  if (fd_ >= 0) ::close(fd_);
}

// Any event but the end of a watch this removed, an overflowed queue or a
// failed read counts as a change.
bool HeadWatch::changed() {
  alignas(inotify_event) char buf[4096];
  bool any = false;
  for (;;) {
    const ssize_t n = ::read(fd_, buf, sizeof buf);
    if (n > 0) {
      for (ssize_t at = 0; at < n;) {
        const auto* ev = reinterpret_cast<const inotify_event*>(buf + at);
        if (ev->mask != IN_IGNORED) any = true;
        at += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
      }
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return any || !(n < 0 && errno == EAGAIN);
  }
}

// Watches the folders of HEAD, of packed-refs and reftable, and the nearest
// existing folder of HEAD's branch ref: git replaces each of these files by
// renaming a new one into its folder, and a new ref folder shows as created.
// A folder already watched keeps its watch, so asking again makes no event.
void HeadWatch::watch() {
  constexpr uint32_t kMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO |
                             IN_MOVED_FROM | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
  std::vector<int> now;
  auto add = [&](const std::string& dir) {
    const int w = ::inotify_add_watch(fd_, dir.c_str(), kMask);
    if (w >= 0) now.push_back(w);
    return w >= 0;
  };
  bool ok = add(places_.GitDir) && add(places_.CommonDir);
  const std::string branch = branchOf(readSmall(paths::Join(places_.GitDir, "HEAD")));
  for (std::string dir = paths::Dir(paths::Join(places_.CommonDir, branch)); ok && !branch.empty();
       dir = paths::Dir(dir)) {
    if (dir.size() <= places_.CommonDir.size() || add(dir)) break;
  }
  for (int w : watches_) {
    if (std::find(now.begin(), now.end(), w) == now.end()) ::inotify_rm_watch(fd_, w);
  }
  watches_ = std::move(now);
  if (!ok) {
    ::close(fd_);
    fd_ = -1;
  }
}

std::optional<std::string> HeadWatch::Stamp() {
  if (fd_ < 0) return HeadStamp(places_);
  if (known_ && !changed()) return last_;
  // Watches first, then the reading: a change between them is then seen by
  // the next call.
  watch();
  if (fd_ < 0) return HeadStamp(places_);
  last_ = HeadStamp(places_);
  known_ = true;
  return last_;
}

}  // namespace tandrel::gitx
