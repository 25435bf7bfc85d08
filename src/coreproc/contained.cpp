// followInside and the regular-file opens. The opens rest on the confined
// handle of platform/confined/root.h, which never opens a FIFO or device
// itself; here the refusals get the words callers show.
#include "coreproc/contained.h"

#include <sys/stat.h>
#include <unistd.h>

#include <deque>
#include <optional>

#include "base/format.h"
#include "base/join.h"

namespace tandrel::coreproc {

namespace {

constexpr int kMaxLinks = 64;

base::Error notRegular(std::string_view name) {
  return base::Wrap(base::Sprintf("%s is not a regular file", name), ErrNotRegular);
}

std::vector<std::string> splitSlashes(std::string_view path) {
  std::vector<std::string> parts;
  std::string current;
  for (char c : path) {
    if (c == '/' || c == '\\') {
      parts.push_back(std::move(current));
      current.clear();
    } else {
      current += c;
    }
  }
  parts.push_back(std::move(current));
  return parts;
}

// Absolute, beginning with a separator, or naming a volume ("C:").
bool leavesByItself(std::string_view target) {
  if (target.empty()) return false;
  if (target[0] == '/' || target[0] == '\\') return true;
  return target.size() >= 2 && target[1] == ':' &&
         ((target[0] >= 'A' && target[0] <= 'Z') || (target[0] >= 'a' && target[0] <= 'z'));
}

base::Result<std::string> readLink(const std::string& path) {
  std::string buf(256, '\0');
  for (;;) {
    ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size());
    if (n < 0) return base::Fail(base::PathErrno("readlink", path, errno));
    if (static_cast<size_t>(n) < buf.size()) return buf.substr(0, static_cast<size_t>(n));
    buf.resize(buf.size() * 2);
  }
}

// Maps the platform's refusal onto this package's words; others unchanged.
base::Result<RegularFile> worded(std::string_view name, base::Result<RegularFile> opened) {
  if (!opened && base::Is(opened.error(), platform::ErrNotRegularFile)) {
    return base::Fail(notRegular(name));
  }
  return opened;
}

}  // namespace

insideAnswer followInside(std::string_view root, std::string_view rel) {
  insideAnswer answer;
  std::deque<std::string> work;
  for (std::string& part : splitSlashes(rel)) work.push_back(std::move(part));
  std::vector<std::string> resolved;
  int links = 0;
  while (!work.empty()) {
    std::string name = std::move(work.front());
    work.pop_front();
    if (name.empty() || name == ".") continue;
    if (name == "..") {
      if (resolved.empty()) return answer;
      resolved.pop_back();
      continue;
    }
    std::vector<std::string> at = resolved;
    at.push_back(name);
    std::string path = std::string(root) + "/" + base::Join(at, "/");
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      resolved.push_back(std::move(name));
      continue;
    }
    auto target = readLink(path);
    if (!target) return answer;
    answer.hops.push_back({base::Join(at, "/"), *target});
    if (++links > kMaxLinks || leavesByItself(*target)) return answer;
    // The target is resolved from the folder that holds the link.
    std::vector<std::string> parts = splitSlashes(*target);
    work.insert(work.begin(), parts.begin(), parts.end());
  }
  answer.inside = true;
  return answer;
}

base::Result<RegularFile> checkedRegular(std::string_view name,
                                         base::Result<platform::UniqueFd> opened) {
  if (!opened) return base::Fail(opened.error());
  RegularFile file{std::move(*opened), {}};
  std::optional<base::Error> why;
  if (::fstat(file.fd.Get(), &file.info) != 0) {
    why = base::PathErrno("stat", name, errno);
  } else if (!S_ISREG(file.info.st_mode)) {
    why = notRegular(name);
  }
  if (!why) return file;
  std::vector<base::Error> errs{*why};
  if (::close(file.fd.Release()) != 0) errs.push_back(base::PathErrno("close", name, errno));
  return base::Fail(base::Join(std::move(errs)));
}

base::Result<RegularFile> checkedUnlinkedRegular(std::string_view name,
                                                 base::Result<platform::UniqueFd> opened) {
  // Linux files carry no reparse-point attribute; a link at the end was
  // already refused by the open or shows as a link in the status.
  return checkedRegular(name, std::move(opened));
}

base::Result<RegularFile> OpenRegular(std::string_view path) {
  return worded(path, platform::OpenRegularFile(path, false));
}

base::Result<RegularFile> OpenRootRegular(const platform::Root& root, std::string_view name) {
  return worded(root.Name() + "/" + std::string(name), root.OpenRegular(name, false));
}

base::Result<RegularFile> openRegularFollowing(std::string_view path) {
  return worded(path, platform::OpenRegularFile(path, true));
}

}  // namespace tandrel::coreproc
