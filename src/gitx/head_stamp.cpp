#include "gitx/head_stamp.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

}  // namespace tandrel::gitx
