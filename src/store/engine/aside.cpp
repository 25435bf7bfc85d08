// Renaming a database and its journal files aside under one free name.
#include "store/engine/aside.h"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>

#include "base/error.h"
#include "base/format.h"

namespace tandrel::store {

namespace {

// Finds a target name free for the database and all its journal ends, then renames the files there
// one by one. The empty end comes first, so a missing database fails the call before any file has
// moved.
constexpr std::string_view kEnds[] = {"", "-wal", "-shm", "-journal"};

bool exists(const std::string& path) {
  struct stat st;
  // lstat also sees a symbolic link whose target is gone. A failure other than ENOENT counts as
  // taken, since the name is not known to be free.
  return ::lstat(path.c_str(), &st) == 0 || errno != ENOENT;
}

}  // namespace

base::Result<std::string> SetAside(std::string_view db_in, std::string_view label, std::string_view stamp) {
  const std::string db(db_in);
  // A name none of whose files is there yet, so no earlier aside is replaced.
  std::string to;
  for (int n = 1;; ++n) {
    to = base::Sprintf("%s.%s-%s", db, label, stamp);
    // The first try carries no number; the second ends in "-2".
    if (n > 1) to += base::Sprintf("-%d", n);
    bool taken = false;
    for (std::string_view end : kEnds) taken = taken || exists(to + std::string(end));
    if (!taken) break;
  }
  for (std::string_view end : kEnds) {
    const std::string from = db + std::string(end);
    struct stat st;
    if (::lstat(from.c_str(), &st) != 0) {
      // A journal file that is not there is skipped, but the database itself must exist.
      if (errno == ENOENT && !end.empty()) continue;
      return base::Fail(base::PathErrno("stat", from, errno));
    }
    if (::rename(from.c_str(), (to + std::string(end)).c_str()) != 0) {
      return base::Fail(base::PathErrno("rename", from, errno));
    }
  }
  return to;
}

std::string AsideStamp() {
  const std::time_t secs = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm tm{};
  ::gmtime_r(&secs, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &tm);
  return stamp;
}

}  // namespace tandrel::store
