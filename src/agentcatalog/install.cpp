// The installer: download, checksum, unpack, hash, move into place, record.
#include "agentcatalog/install.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "agentcatalog/verify.h"
#include "base/format.h"
#include "base/scope_exit.h"
#include "base/sha256.h"
#include "paths/files.h"
#include "paths/paths.h"
#include "platform/confined/remove_tree.h"
#include "weburl/url.h"

namespace tandrel::agentcatalog {

namespace {

// Installs agents and sweeps up after installs that died. Install checks the plan, has
// downloadAndUnpack fetch, check and place a binary agent, records the entry and then deletes what
// it replaced. The steps share one flock on the agent's id folder, taken by lockAgentDir and
// carried in unpacked::held, so it lasts until Install returns. Work happens in ".install-*"
// folders beside the version folder, and RemoveUnfinishedInstalls deletes such folders wherever
// that lock is free. An earlier installation of the same version stays aside until recording
// succeeds, so a failure can rename it back.
base::Status removeAll(const std::string& path) { return platform::RemoveTree(base::Background(), path); }

base::Status renamePath(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) {
    return base::Fail(base::Errorf("rename %s %s: %w", from, to, base::ErrnoError(errno)));
  }
  return base::Ok();
}

// Holds the agent's id folder (an exclusive flock on the folder itself) for
// one install. Staging folders are made only under it, so any found while
// holding it belong to an install that died: they go. Without `wait`, a
// folder held by a running install gives an empty descriptor.
base::Result<platform::UniqueFd> lockAgentDir(const std::string& id_dir, bool wait) {
  // An flock belongs to the open file description, and each call opens its own, so two installs in
  // one process exclude each other just as two processes do. O_CLOEXEC keeps a program started
  // meanwhile from inheriting the lock.
  platform::UniqueFd fd(::open(id_dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) return base::Fail(base::PathErrno("open", id_dir, errno));
  int r;
  do {
    r = ::flock(fd.Get(), LOCK_EX | (wait ? 0 : LOCK_NB));
  } while (r != 0 && errno == EINTR);
  if (r != 0) {
    // This is a successful result holding no descriptor, so a caller that passes wait = false must
    // test both the result and the descriptor in it.
    if (!wait && errno == EWOULDBLOCK) return platform::UniqueFd();
    return base::Fail(base::PathErrno("lock", id_dir, errno));
  }
  return fd;
}

// The staging folders in an agent's id folder.
std::vector<std::string> stagingFolders(const std::string& id_dir) {
  // A folder that can't be opened gives an empty list, not an error. Callers hold the id folder's
  // lock first; otherwise the list could name a running install's folder.
  std::vector<std::string> out;
  if (DIR* d = ::opendir(id_dir.c_str())) {
    base::ScopeExit closer([&] { ::closedir(d); });
    while (const dirent* ent = ::readdir(d)) {
      const std::string_view name = ent->d_name;
      if (name.starts_with(".install-")) out.push_back(paths::Join(id_dir, name));
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Bytes of the files below `path`, links not followed.
int64_t treeBytes(const std::string& path) {
  std::error_code ec;
  int64_t n = 0;
  // An error opening or advancing the walk ends it, and the bytes counted up to there are
  // returned; a path that can't be opened gives 0.
  for (auto it = std::filesystem::recursive_directory_iterator(path, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    std::error_code size_ec;
    // is_regular_file follows links, so the is_symlink test is what keeps a link's target out of
    // the sum.
    if (it->is_regular_file(size_ec) && !it->is_symlink(size_ec)) {
      const auto size = it->file_size(size_ec);
      if (!size_ec) n += static_cast<int64_t>(size);
    }
  }
  return n;
}

// Puts an earlier installation moved aside back in its place.
void restore(const std::string& aside, const std::string& folder) {
  // With nothing moved aside, `folder` is left alone. Otherwise it is cleared first, since rename
  // can't replace a folder that has files in it. Both results are dropped because the caller
  // already has the failure to report.
  if (aside.empty()) return;
  (void)removeAll(folder);
  (void)renamePath(aside, folder);
}

std::string lowerHex(std::string s) {
  // The unsigned char parameter matters: tolower is undefined for the negative values a plain char
  // can hold.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

}  // namespace

base::Result<size_t> countWriter::Write(std::string_view bytes) {
  // `done` grows only once `next` has taken the whole piece, so progress never reports bytes that
  // failed to be written.
  auto st = next(bytes);
  if (!st) return base::Fail(st.error());
  done += static_cast<int64_t>(bytes.size());
  if (progress) progress(done, total);
  return bytes.size();
}

base::Error downloadError(const base::Context& ctx, const base::Error& err) {
  // A cancelled or expired context gives its own error without the prefix, so the caller sees
  // "context deadline exceeded" and not the network failure it caused.
  if (auto st = ctx.Err(); !st) return st.error();
  return base::Errorf("The download failed: %w", err);
}

base::Result<std::string> download(const base::Context& ctx, const httpget::Client& client,
                                   std::string_view address, const std::string& path,
                                   const Progress& progress, int64_t max_bytes) {
  auto url = weburl::Parse(address);
  if (!url || url->scheme != "https") {
    return base::Fail(base::Error("The download isn't an HTTPS address, so it wasn't fetched."));
  }
  const int64_t max_mb = max_bytes >> 20;
  base::Sha256 sum;
  // Stays -1 until Head sees a 200 and opens the file, so it also tells Body and the final close
  // whether there is a file at all.
  int fd = -1;
  base::ScopeExit closer([&] {
    if (fd >= 0) ::close(fd);
  });
  // Our own refusals, kept apart from the client's failures.
  std::optional<base::Error> own;
  countWriter w{.next = [&](std::string_view b) -> base::Status {
                  sum.Update(b);
                  // write may take fewer bytes than it was given, so the loop goes on from `off`
                  // until the piece is all written.
                  for (size_t off = 0; off < b.size();) {
                    const ssize_t n = ::write(fd, b.data() + off, b.size() - off);
                    if (n < 0) {
                      if (errno == EINTR) continue;
                      return base::Fail(base::PathErrno("write", path, errno));
                    }
                    off += static_cast<size_t>(n);
                  }
                  return base::Ok();
                },
                .progress = progress};
  httpget::Request req{
      .URL = std::string(address),
      .Redirect = [](const weburl::URL&, const weburl::URL& next, int before) -> base::Status {
        if (next.scheme != "https") return base::Fail(base::Error("it was sent to an address that isn't HTTPS"));
        // `before` counts the redirects already followed: 0 to 3 pass, and the fifth redirect,
        // with before = 4, is refused.
        if (before >= kMaxDownloadRedirects) return base::Fail(base::Error("too many redirects"));
        return base::Ok();
      },
      .Head = [&](const httpget::Response& r) -> base::Status {
        // Another status goes on without a file: Body drops what arrives and the status text
        // becomes the error after Get returns.
        if (r.Status != 200) return base::Ok();
        // An undeclared length is -1 and passes here, so for such a download the running count in
        // Body is the only bound.
        if (r.ContentLength > max_bytes) {
          own = base::Errorf("The download is over %d MB, so it wasn't fetched.", max_mb);
          return base::Fail(*own);
        }
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
          own = base::Errorf("save the download: %w", base::PathErrno("open", path, errno));
          return base::Fail(*own);
        }
        w.total = r.ContentLength;
        return base::Ok();
      },
      .Body = [&](std::string_view chunk) -> base::Status {
        if (fd < 0) return base::Ok();  // a failed status's body
        // Tested before writing, so the file never grows past max_bytes. A piece that ends exactly
        // at the limit is still accepted.
        if (w.done + static_cast<int64_t>(chunk.size()) > max_bytes) {
          own = base::Errorf("The download is over %d MB, so it was stopped.", max_mb);
          return base::Fail(*own);
        }
        auto n = w.Write(chunk);
        if (!n) return base::Fail(n.error());
        return base::Ok();
      }};
  auto resp = httpget::Get(ctx, client, req);
  // Comes first because these messages are already complete; the path below would put "The
  // download failed: " in front of them.
  if (own) return base::Fail(*own);
  std::vector<base::Error> errs;
  if (!resp) errs.push_back(resp.error());
  // Closing can report a write error that came late, so it must succeed before the sum is
  // returned. The exchange leaves -1 behind, which keeps `closer` from closing the descriptor
  // twice.
  if (fd >= 0 && ::close(std::exchange(fd, -1)) != 0) errs.push_back(base::PathErrno("close", path, errno));
  if (!errs.empty()) return base::Fail(downloadError(ctx, errs.size() == 1 ? errs[0] : base::Join(errs)));
  if (resp->Status != 200) return base::Fail(base::Errorf("The download failed: %s.", resp->StatusText));
  return sum.HexSum();
}

base::Result<unpacked> downloadAndUnpack(const base::Context& ctx, const httpget::Client& client,
                                         const Progress& progress, const Entry& entry,
                                         const InstallOptions& opts) {
  // No download runs unchecked.
  if (entry.SHA256.empty()) {
    return base::Fail(
        base::Error("The registry published no checksum for this download, so it wasn't fetched."));
  }
  const std::string folder = entry.folder();
  const std::string id_dir = paths::Dir(folder);
  if (auto st = paths::EnsurePrivateDir(id_dir); !st) {
    return base::Fail(base::Errorf("make the agent's folder: %w", st.error()));
  }
  // Waits for another install of this agent to end. The lock must be held before the staging
  // folders are listed, or the loop below would delete that install's work.
  auto held = lockAgentDir(id_dir, true);
  if (!held) return base::Fail(base::Errorf("make the agent's folder: %w", held.error()));
  // What a killed install left is deleted before this one stages anything.
  for (const std::string& left : stagingFolders(id_dir)) {
    if (auto st = removeAll(left); !st) {
      return base::Fail(base::Errorf("make the agent's folder: %w", st.error()));
    }
  }
  // Staging sits beside the version folder, so the content can be put in place by a rename, which
  // can't cross file systems.
  auto staging = paths::MakeTempDir(id_dir, ".install-");
  if (!staging) return base::Fail(base::Errorf("make the agent's folder: %w", staging.error()));
  // Runs on success too: by then `content` has been renamed away, and the downloaded file goes
  // with the staging folder.
  base::ScopeExit drop([&] { (void)removeAll(*staging); });
  const std::string file = paths::Join(*staging, "download");
  const std::string content = paths::Join(*staging, "content");

  const std::string got = TRY(download(ctx, client, entry.URL, file, progress, opts.MaxDownload));
  // Only letter case is evened out. A published value with a prefix such as "SHA256:" doesn't
  // match.
  if (lowerHex(entry.SHA256) != got) {
    return base::Fail(base::Errorf(
        "The download doesn't match the checksum the registry published for it, so it wasn't installed. "
        "Expected %s, got %s.",
        entry.SHA256, got));
  }
  TRY_STATUS(unpack(ctx, archiveKind(entry.URL), file, content, entry.Cmd, opts.Unpack));
  auto program = resolveInside(content, entry.Cmd);
  if (!program) {
    return base::Fail(base::Errorf("The download has no program where the registry says: %w", program.error()));
  }
  if (::chmod(program->c_str(), 0755) != 0) {
    // errno is saved first, since the calls that build the message may change it.
    const int code = errno;
    return base::Fail(base::Errorf("make the program runnable: chmod %q: %w", clean(entry.Cmd),
                                   base::ErrnoError(code)));
  }
  // This is the hash of the program itself, not of the download checked above; Install records it
  // as ExecutableSHA256.
  auto hash = hashFile(*program);
  if (!hash) return base::Fail(base::Errorf("hash the program: %w", hash.error()));
  // The last look at the context: a cancellation after this no longer stops the install.
  TRY_STATUS(ctx.Err());

  // An installation of the same version is moved aside, not deleted, until
  // the new entry is recorded, so a failure can put it back.
  unpacked out{*hash, "", std::move(*held)};
  struct stat st {};
  if (::lstat(folder.c_str(), &st) == 0) {
    auto aside = paths::MakeTempDir(id_dir, ".install-");
    if (!aside) return base::Fail(base::Errorf("replace the agent's folder: %w", aside.error()));
    // MakeTempDir has left an empty folder at this name, and rename may replace an empty folder
    // with another folder.
    if (auto moved = renamePath(folder, *aside); !moved) {
      (void)removeAll(*aside);
      return base::Fail(base::Errorf("replace the agent's folder: %w", moved.error()));
    }
    out.aside = *aside;
  }
  base::Status moved = opts.BeforeMove ? opts.BeforeMove() : base::Ok();
  if (moved) moved = renamePath(content, folder);
  if (!moved) {
    // Reached when either BeforeMove or the rename fails; both put the earlier installation back.
    restore(out.aside, folder);
    return base::Fail(base::Errorf("move the agent into place: %w", moved.error()));
  }
  return out;
}

base::Result<UnfinishedInstalls> RemoveUnfinishedInstalls(const base::Context& ctx,
                                                          const std::string& agents_dir,
                                                          bool dry_run) {
  const std::string& root = agents_dir;
  std::vector<std::string> ids;
  if (DIR* d = ::opendir(root.c_str())) {
    base::ScopeExit closer([&] { ::closedir(d); });
    while (const dirent* ent = ::readdir(d)) {
      const std::string_view name = ent->d_name;
      if (name == "." || name == ".." || ent->d_type != DT_DIR) continue;
      ids.push_back(paths::Join(root, name));
    }
  }
  std::sort(ids.begin(), ids.end());
  UnfinishedInstalls freed;
  for (const std::string& id_dir : ids) {
    TRY_STATUS(ctx.Err());
    auto held = lockAgentDir(id_dir, false);
    if (!held || !*held) continue;  // gone meanwhile, or an install runs there now
    for (const std::string& left : stagingFolders(id_dir)) {
      // Counted before the deletion, so a dry run and a real one report the same numbers for the
      // same folders.
      const int64_t bytes = treeBytes(left);
      if (!dry_run) {
        if (auto st = platform::RemoveTree(ctx, left); !st) {
          return base::Fail(base::Errorf("delete an unfinished agent install: %w", st.error()));
        }
      }
      ++freed.Folders;
      freed.Bytes += bytes;
    }
  }
  return freed;
}

base::Status Install(const base::Context& ctx, const std::optional<httpget::Client>& client,
                     const Progress& progress, const Plan& plan, const InstallOptions& opts) {
  Entry entry = plan.entry;
  if (entry.ID != plan.ID || !check(entry)) return base::Fail(base::Error("That isn't a plan Tandrel made."));
  const bool binary = entry.Kind == kBinary;
  // Lives until Install returns, and with it the folder lock. For a kind other than binary it
  // stays empty.
  unpacked placed;
  if (binary) {
    placed = TRY(downloadAndUnpack(ctx, client.value_or(httpget::Client{}), progress, entry, opts));
    entry.ExecutableSHA256 = placed.hash;
  }
  base::Status recorded = opts.BeforeRecord ? opts.BeforeRecord() : base::Ok();
  std::optional<Entry> replaced;
  if (recorded) {
    if (auto r = record(entry); r) {
      replaced = *r;
    } else {
      recorded = base::Fail(r.error());
    }
  }
  if (!recorded) {
    if (!binary) return recorded;
    // The new folder must go before the earlier one can be renamed back to the same path. If that
    // deletion fails, both errors are reported.
    auto removed = removeAll(entry.folder());
    if (!placed.aside.empty()) (void)renamePath(placed.aside, entry.folder());
    if (!removed) return base::Fail(base::Join({recorded.error(), removed.error()}));
    return recorded;
  }
  if (!placed.aside.empty()) (void)removeAll(placed.aside);
  // Reinstalling 1.0 over 1.0 gives equal folders, so the files just placed are kept. Going from
  // 1.0 to 2.0, or from a binary to npx, removes the replaced entry's folder.
  if (replaced && !(replaced->Kind == kBinary && binary && replaced->folder() == entry.folder())) {
    TRY_STATUS(removeFolder(*replaced));
  }
  return base::Ok();
}

}  // namespace tandrel::agentcatalog
