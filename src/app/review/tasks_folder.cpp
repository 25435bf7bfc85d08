// Opens the tasks folder without ever following a link into it, and stages and
// commits its files so that a reader never sees half a file.
#include "app/review/tasks_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "base/format.h"
#include "base/log.h"
#include "base/random.h"

namespace tandrel::app {
namespace {

constexpr mode_t kFolderMode = 0755;
constexpr mode_t kFileMode = 0644;
// Newer saves put back in one swap before the last one is simply renamed in.
constexpr int kPutBacks = 100;

// What is at name, without following a link there: -1 for nothing, else st_mode.
base::Result<int> entryMode(const platform::Root& root, std::string_view name) {
  auto st = root.Lstat(name);
  if (st) return static_cast<int>(st->st_mode);
  if (base::Is(st.error(), base::ErrNotExist)) return -1;
  return base::Fail(st.error());
}

}  // namespace

base::Status notPlain(const platform::Root& root, std::string_view final_name) {
  auto st = root.Lstat(final_name);
  if (st && S_ISLNK(st->st_mode)) return base::Fail(base::Errorf("%s is a link, not a plain file", final_name));
  if (st && !S_ISREG(st->st_mode)) return base::Fail(base::Errorf("%s is not a plain file", final_name));
  return base::Ok();
}

namespace {

int errnoOf(const base::Error& err) {
  const base::Errno* e = base::As<base::Errno>(err);
  return e == nullptr ? 0 : e->code;
}

// What is at name itself, held open so that its inode cannot be reused
// while it is compared.
base::Result<platform::UniqueFd> entryAt(const platform::Root& root, std::string_view name) {
  return root.OpenFile(name, O_PATH | O_NOFOLLOW);
}

bool sameEntry(const platform::UniqueFd& a, const platform::UniqueFd& b) {
  struct stat x{}, y{};
  return ::fstat(a.Get(), &x) == 0 && ::fstat(b.Get(), &y) == 0 && x.st_dev == y.st_dev && x.st_ino == y.st_ino;
}

void removeOut(const platform::Root& root, std::string_view hidden) {
  base::Status rm = root.Remove(hidden);
  if (!rm && !base::Is(rm.error(), base::ErrNotExist)) base::Log("app", "remove %s: %v", hidden, rm.error());
}

}  // namespace

base::Error notWritableError(std::string_view where, const base::Error& err) {
  return base::WithPayload(std::string(where) + " isn't writable: " + err.Message(),
                           notWritable{std::string(where)}, {err});
}

base::Result<platform::Root> openTasks(std::string_view repo, bool create) {
  platform::Root top = TRY(platform::Root::Open(repo));
  auto open = [&]() -> base::Result<platform::Root> {
    platform::Root at = TRY(top.Sub("."));
    for (std::string_view where : {"agents", "agents/tasks"}) {
      std::string_view name = where.substr(where.rfind('/') + 1);
      int mode = TRY(entryMode(at, name));
      if (mode == -1 && !create) {
        // The missing entry's own error; when something appeared meanwhile,
        // what is there now is judged below instead.
        auto st = at.Lstat(name);
        if (!st) return base::Fail(st.error());
        mode = static_cast<int>(st->st_mode);
      } else if (mode == -1) {
        base::Status made = at.Mkdir(name, kFolderMode);
        // Another writer may have made it meanwhile; what is there is checked below.
        if (!made && !base::Is(made.error(), base::ErrExist)) return base::Fail(made.error());
        mode = TRY(entryMode(at, name));
      }
      if (mode == -1 || !S_ISDIR(mode)) {
        return base::Fail(base::Errorf(
            "%s in the project is a link or a file, not a folder, so no task is written there", where));
      }
      at = TRY(at.Sub(name));
    }
    return at;
  };
  auto tasks = open();
  base::Status closed = top.Close();
  if (!closed) {
    if (!tasks) return base::Fail(base::Join({tasks.error(), closed.error()}));
    return base::Fail(closed.error());
  }
  return tasks;
}

base::Status mkdirIn(const platform::Root& root, std::string_view name) {
  int mode = TRY(entryMode(root, name));
  if (mode == -1) {
    base::Status made = root.Mkdir(name, kFolderMode);
    if (!made && !base::Is(made.error(), base::ErrExist)) return made;
    mode = TRY(entryMode(root, name));
  }
  if (mode == -1 || !S_ISDIR(mode)) return base::Fail(base::Errorf("%s is a link or a file, not a folder", name));
  return base::Ok();
}

std::string hiddenBeside(std::string_view name, std::string_view ending) {
  size_t slash = name.rfind('/');
  std::string_view dir = slash == std::string_view::npos ? "" : name.substr(0, slash + 1);
  std::string_view base_name = slash == std::string_view::npos ? name : name.substr(slash + 1);
  return std::string(dir) + "." + std::string(base_name) + "." + base::RandomHex(6) + std::string(ending);
}

base::Result<std::string> stageInRoot(const platform::Root& root, std::string_view final_name,
                                      std::string_view bytes) {
  TRY_STATUS(notPlain(root, final_name));
  std::string hidden = hiddenBeside(final_name, ".tmp");
  auto opened = root.OpenFile(hidden, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, kFileMode);
  if (!opened) {
    // The hidden name is ours alone: a refused folder is told by the file it was for.
    if (const int code = errnoOf(opened.error())) return base::Fail(base::PathErrno("write", final_name, code));
    return base::Fail(opened.error());
  }
  platform::UniqueFd fd = std::move(*opened);
  std::vector<base::Error> errs;
  ssize_t n = bytes.empty() ? 0 : ::write(fd.Get(), bytes.data(), bytes.size());
  if (n < 0) {
    errs.push_back(base::PathErrno("write", hidden, errno));
  } else if (static_cast<size_t>(n) != bytes.size()) {
    errs.push_back(base::PathErrno("write", hidden, EIO));
  }
  if (::close(fd.Release()) != 0) errs.push_back(base::PathErrno("close", hidden, errno));
  if (errs.empty()) return hidden;
  if (base::Status rm = root.Remove(hidden); !rm) errs.push_back(rm.error());
  return base::Fail(base::Join(std::move(errs)));
}

base::Status commitInRoot(const platform::Root& root, std::string_view hidden, std::string_view final_name) {
  TRY_STATUS(notPlain(root, final_name));
  return root.Rename(hidden, final_name);
}

base::Result<bool> swapInRoot(const platform::Root& root, std::string_view hidden, std::string_view final_name,
                              const std::function<bool(std::string_view)>& was_read) {
  TRY_STATUS(notPlain(root, final_name));
  platform::UniqueFd in = TRY(entryAt(root, hidden));
  if (base::Status swapped = root.Exchange(hidden, final_name); !swapped) {
    // A file system without the exchange: the checks before it are all there is.
    if (errnoOf(swapped.error()) == EINVAL) {
      TRY_STATUS(root.Rename(hidden, final_name));
      return true;
    }
    if (base::Is(swapped.error(), base::ErrNotExist)) return false;
    return base::Fail(swapped.error());
  }
  if (was_read(hidden)) {
    removeOut(root, hidden);
    return true;
  }
  // An agent saved after the read, so its file goes back; a save it makes
  // meanwhile replaces what was put in and comes out instead, newer than what
  // went back, so it goes back in turn.
  auto first = entryAt(root, hidden);
  if (!first) {
    if (base::Status back = root.Exchange(hidden, final_name); !back) {
      base::Log("app", "put %s back from %s: %v", final_name, hidden, back.error());
    }
    return base::Fail(first.error());
  }
  platform::UniqueFd out = std::move(*first);
  auto stuck = [&](const base::Error& err) -> base::Result<bool> {
    // What is held under the hidden name is an agent's: it is kept unless a newer file took its place.
    if (base::Status back = root.RenameNoReplace(hidden, final_name); !back && !base::Is(back.error(), base::ErrExist)) {
      base::Log("app", "put %s back from %s: %v", final_name, hidden, back.error());
    }
    return base::Fail(err);
  };
  for (int i = 0;; ++i) {
    if (i == kPutBacks) {
      base::Log("app", "%s kept changing while it was put back", final_name);
      TRY_STATUS(root.Rename(hidden, final_name));
      return false;
    }
    if (base::Status back = root.Exchange(hidden, final_name); !back) return stuck(back.error());
    auto next = entryAt(root, hidden);
    if (!next) return stuck(next.error());
    if (sameEntry(*next, in)) break;
    in = std::move(out);
    out = std::move(*next);
  }
  removeOut(root, hidden);
  return false;
}

}  // namespace tandrel::app
