// The unpacker: libarchive reads the entries; every write goes through a
// Root handle on the staging folder, so a name that slipped past the lexical
// rule still cannot land outside it.
#include "agentcatalog/unpack.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <functional>
#include <memory>

#include "agentcatalog/catalog.h"
#include "agentcatalog/decompress.h"
#include "agentcatalog/own.h"
#include "base/format.h"
#include "base/scope_exit.h"
#include "paths/files.h"
#include "paths/paths.h"
#include "platform/confined/root.h"
#include "platform/locale/utf8_names.h"
#include "text/utf8.h"
#include "weburl/url.h"

namespace tandrel::agentcatalog {

namespace {

// Decodes whole runes rather than bytes, so the range 0x7F to 0x9F is matched as code points. "É"
// is the bytes C3 89 in UTF-8, and a plain byte test would wrongly reject it for the 0x89. The
// loop relies on a non-zero size for non-empty input.
bool hasControl(std::string_view s) {
  while (!s.empty()) {
    const auto d = text::DecodeRune(s);
    if (d.rune <= 0x1F || (d.rune >= 0x7F && d.rune <= 0x9F)) return true;
    s.remove_prefix(d.size);
  }
  return false;
}

std::string lower(std::string_view s) {
  std::string out(s);
  // The cast to unsigned char keeps a byte above 0x7F from reaching tolower as a negative number,
  // which is undefined.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// realpath needs every element to exist, so a dangling link or a missing folder gives nullopt.
// errno is left as it was for a caller that reports it, as linkSymlinks does.
std::optional<std::string> resolvedPath(const std::string& path) {
  char buf[PATH_MAX];
  if (::realpath(path.c_str(), buf) == nullptr) return std::nullopt;
  return std::string(buf);
}

// Reads up to n bytes into buf; 0 at the end, -1 on failure (with the error kept).
using readFn = std::function<base::Result<size_t>(char* buf, size_t n)>;

// A symbolic link held back until the entries are all read. The name has passed entryName; the
// target is the archive's own text, unchecked until linkSymlinks.
struct link {
  std::string name;
  std::string target;
};

// Holds the state of one unpacking. The entry and byte totals run across the whole archive, and
// symbolic links wait in links_ until linkSymlinks, so no later entry can be written through one
// of them. The entry methods check the name first, then count the entry, and only then touch the
// disk.
class unpacker {
 public:
  unpacker(const base::Context& ctx, platform::Root root, std::string dest, const UnpackBounds& b)
      : ctx_(ctx), root_(std::move(root)), dest_(std::move(dest)), bounds_(b) {}

  base::Status dir(std::string_view raw) {
    const std::string name = TRY(entryName(raw));
    // The archive's own root, such as "./", cleans to an empty name. That folder is already there,
    // so it is neither made nor counted.
    if (name.empty()) return base::Ok();
    TRY_STATUS(count());
    return mkdirs(name);
  }

  // Writes one regular file from whatever source contents reads: libarchive's data for an archive,
  // a plain descriptor in readRaw. Once the file is open, errors are gathered instead of returned
  // at once, so the bytes are still charged and the close is still checked.
  base::Status file(std::string_view raw, mode_t perm, const readFn& contents) {
    const std::string name = TRY(entryName(raw));
    if (name.empty()) return base::Fail(base::Error("the archive's file has no name"));
    TRY_STATUS(count());
    TRY_STATUS(mkdirs(paths::Dir(name)));
    // A repeated name replaces the earlier file, since removing it lets the O_EXCL open below
    // succeed. Removing rather than truncating also leaves a hard link to the earlier file with
    // its old contents. A folder is left in place, so a file of the same name fails at the open.
    if (auto st = root_.Lstat(name); st && !S_ISDIR(st->st_mode)) TRY_STATUS(root_.Remove(name));
    // The archive's mode loses its setuid, setgid and sticky bits through 0777 and gains owner
    // read and write through 0600: 04555 becomes 0755.
    auto fd = TRY(root_.OpenFile(name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, (perm & 0777) | 0600));
    std::vector<base::Error> errs;
    int64_t copied = 0;
    std::array<char, 64 * 1024> buf;
    // One byte more than the budget has left, to tell an exact fit from an overrun. With MaxBytes
    // 4096 and 4000 spent, up to 97 bytes are read; a full 97 brings the total to 4097, which
    // spend refuses. With nothing left, one byte is still asked for, so an empty file passes.
    const int64_t allowed = bounds_.MaxBytes - spent_ + 1;
    while (copied < allowed) {
      const size_t want = static_cast<size_t>(std::min<int64_t>(buf.size(), allowed - copied));
      auto n = contents(buf.data(), want);
      if (!n) {
        errs.push_back(n.error());
        break;
      }
      // Zero is the end of the contents. Leaving the loop because copied reached allowed means the
      // budget is overrun, which spend turns into an error.
      if (*n == 0) break;
      if (::write(fd.Get(), buf.data(), *n) != static_cast<ssize_t>(*n)) {
        errs.push_back(base::PathErrno("write", name, errno));
        break;
      }
      copied += static_cast<int64_t>(*n);
    }
    if (auto st = spend(copied); !st) errs.push_back(st.error());
    // Closed by hand because a delayed write error may show only here; Release gives up the
    // handle's ownership first, so the descriptor isn't closed twice.
    if (::close(fd.Release()) != 0) errs.push_back(base::PathErrno("close", name, errno));
    if (errs.size() == 1) return base::Fail(errs[0]);
    if (!errs.empty()) return base::Fail(base::Join(errs));
    return base::Ok();
  }

  // The target goes through the same entryName rule as the name, so it is read from the archive's
  // root and not from the link's own folder.
  base::Status hardlink(std::string_view raw, std::string_view raw_target) {
    const std::string name = TRY(entryName(raw));
    auto target = entryName(raw_target);
    const base::Error no_name("the archive has a link with no name");
    if (!target) return base::Fail(base::Join({target.error(), no_name}));
    if (name.empty() || target->empty()) return base::Fail(no_name);
    TRY_STATUS(count());
    // Lstat doesn't follow links, and symbolic link entries aren't on disk yet. A target that is a
    // folder, a symbolic link or a file later in the archive is therefore refused.
    auto st = root_.Lstat(*target);
    if (!st || !S_ISREG(st->st_mode)) {
      return base::Fail(base::Errorf("the archive has a link to something it doesn't hold: %q", clean(raw_target)));
    }
    TRY_STATUS(mkdirs(paths::Dir(name)));
    return root_.Link(*target, name);
  }

  // Only records the link, though it is counted now. An entry with an empty name is skipped
  // without an error, unlike in file.
  base::Status symlink(std::string_view raw, std::string_view target) {
    const std::string name = TRY(entryName(raw));
    if (name.empty()) return base::Ok();
    TRY_STATUS(count());
    links_.push_back(link{name, std::string(target)});
    return base::Ok();
  }

  // Charges bytes to the archive's running total, which stays raised after a failure. The message
  // shifts the limit by 20 bits, so a limit under 1 MiB prints as 0 MB.
  base::Status spend(int64_t n) {
    spent_ += n;
    if (spent_ > bounds_.MaxBytes) {
      return base::Fail(base::Errorf("the archive unpacks to more than %d MB", bounds_.MaxBytes >> 20));
    }
    return base::Ok();
  }

  // Reads the decompressor to its end and throws the bytes away. Reaching the end is what brings
  // out an error in the compressed stream after the tar's last record.
  base::Status drain(decompressor& d) {
    std::array<char, 64 * 1024> buf;
    int64_t read = 0;
    const int64_t allowed = bounds_.MaxBytes - spent_ + 1;
    std::optional<base::Error> failed;
    while (read < allowed) {
      auto n = d.Read(buf.data(), static_cast<size_t>(std::min<int64_t>(buf.size(), allowed - read)));
      if (!n) {
        failed = n.error();
        break;
      }
      if (*n == 0) break;
      read += static_cast<int64_t>(*n);
    }
    // Charged even when a read failed, so that an overrun is reported beside the read error.
    auto budget = spend(read);
    if (failed && !budget) return base::Fail(base::Join({*failed, budget.error()}));
    if (failed) return base::Fail(*failed);
    return budget;
  }

  base::Status checkContext() const { return ctx_.Err(); }
  const UnpackBounds& bounds() const { return bounds_; }

  // Makes the stored links in archive order, then checks them again. A link that can't be made or
  // would lead out is dropped without an error. Failing to resolve the root, make a parent folder
  // or remove a bad link does end the unpacking.
  base::Status linkSymlinks() {
    auto real_root = resolvedPath(dest_);
    if (!real_root) return base::Fail(base::PathErrno("realpath", dest_, errno));
    // These point into links_, which must not grow while they are in use.
    std::vector<const link*> made;
    for (const auto& l : links_) {
      const std::string path = paths::Join(dest_, l.name);
      // Comes before mkdirs because links made earlier in this loop may now be among the parents:
      // the nearest existing one must resolve inside the root.
      if (!standsWithin(*real_root, paths::Dir(path))) continue;
      TRY_STATUS(mkdirs(paths::Dir(l.name)));
      // Resolved again now that the parent exists, since a relative target starts from the real
      // folder and not from the spelling of the name.
      auto real_parent = resolvedPath(paths::Dir(path));
      if (!real_parent || !paths::Within(*real_root, *real_parent)) continue;
      // Judges the target by its spelling. From the real folder root/bin, "../lib/x" gives
      // root/lib/x and passes, while "../../x" leaves the root and is skipped. An absolute target
      // is refused even if it points inside.
      if (l.target.starts_with('/') || !paths::Within(*real_root, paths::Join(*real_parent, l.target))) continue;
      auto parent = root_.OpenFile(paths::Dir(l.name), O_DIRECTORY | O_RDONLY);
      if (!parent) continue;
      // symlinkat doesn't replace anything, so a link whose name is already taken is dropped.
      if (::symlinkat(l.target.c_str(), parent->Get(), paths::Base(l.name).c_str()) != 0) continue;
      made.push_back(&l);
    }
    // A link made earlier may lead out only once a later one exists.
    for (const link* l : made) {
      // Follows the whole chain. Say d/b points to the folder "../e" and a points to
      // "d/b/../../x": by spelling a leads to x in the root, but through e it really leads beside
      // the root. A link that dangles or loops has no real path and is removed too.
      auto real = resolvedPath(paths::Join(dest_, l->name));
      if (!real || !paths::Within(*real_root, *real)) TRY_STATUS(root_.Remove(l->name));
    }
    return base::Ok();
  }

 private:
  // Counts before comparing, so the limit is inclusive: with MaxEntries 10 the tenth entry passes
  // and the eleventh fails.
  base::Status count() {
    if (++entries_ > bounds_.MaxEntries) {
      return base::Fail(base::Errorf("the archive has more than %d entries", bounds_.MaxEntries));
    }
    return base::Ok();
  }

  // Makes the folder and its parents inside the root, one element at a time.
  base::Status mkdirs(const std::string& rel) {
    if (rel.empty() || rel == ".") return base::Ok();
    std::string so_far;
    for (size_t start = 0; start <= rel.size();) {
      const size_t slash = rel.find('/', start);
      const std::string elem = rel.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
      const std::string parent = so_far.empty() ? "." : so_far;
      auto fd = TRY(root_.OpenFile(parent, O_DIRECTORY | O_RDONLY | O_NOFOLLOW));
      // EEXIST is expected for a folder an earlier entry made. For "a/b" the loop makes "a", then
      // "a/b" under it.
      if (::mkdirat(fd.Get(), elem.c_str(), 0755) != 0 && errno != EEXIST) {
        return base::Fail(base::PathErrno("mkdir", paths::Join(so_far, elem), errno));
      }
      so_far = so_far.empty() ? elem : so_far + "/" + elem;
      // EEXIST doesn't say what exists, so a file or link standing at the name is turned into
      // ENOTDIR here.
      auto st = TRY(root_.Lstat(so_far));
      if (!S_ISDIR(st.st_mode)) return base::Fail(base::PathErrno("mkdir", so_far, ENOTDIR));
      if (slash == std::string::npos) break;
      start = slash + 1;
    }
    return base::Ok();
  }

  // Held by reference, so the context must outlive the unpacker.
  const base::Context& ctx_;
  platform::Root root_;
  std::string dest_;
  UnpackBounds bounds_;
  int64_t entries_ = 0;
  // Unpacked bytes charged so far by file and drain, for the whole archive and not per entry.
  int64_t spent_ = 0;
  std::vector<link> links_;
};

using archivePtr = std::unique_ptr<struct archive, int (*)(struct archive*)>;

// libarchive returns a null message when it has set no error text, and a std::string can't be
// built from null.
base::Error archiveError(struct archive* a) {
  const char* msg = archive_error_string(a);
  return base::Error(msg ? msg : "the archive can't be read");
}

// Reads the data of the entry the last header call reached, so it must be used before the next
// header is read and while the archive is still open.
readFn archiveReader(struct archive* a) {
  return [a](char* buf, size_t n) -> base::Result<size_t> {
    const la_ssize_t got = archive_read_data(a, buf, n);
    // ARCHIVE_WARN is negative as well, so a warning while reading data fails the file, although
    // the header loop in readArchive lets a warning pass.
    if (got < 0) return base::Fail(archiveError(a));
    return static_cast<size_t>(got);
  };
}

// Hands our decompressor's output to libarchive's tar reader.
// One tar record at a time, so little past the tar's end is read ahead and
// the drain sees the rest.
struct feeder {
  // Borrowed from readArchive, and null for a zip, which is opened by path and has no use for
  // feedArchive.
  decompressor* d = nullptr;
  std::array<char, 10240> buf{};
  std::optional<base::Error> err{};
};

// The read callback for libarchive: gives the byte count with out pointing into the feeder's
// buffer, 0 at the end and -1 on failure. The buffer is reused by the next call, so the feeder
// must stay in place while the archive is open.
la_ssize_t feedArchive(struct archive* a, void* p, const void** out) {
  auto* f = static_cast<feeder*>(p);
  auto n = f->d->Read(f->buf.data(), f->buf.size());
  if (!n) {
    f->err = n.error();
    // Passed through "%s" so that a percent sign in the message isn't read as a format.
    archive_set_error(a, EIO, "%s", n.error().Message().c_str());
    return -1;
  }
  *out = f->buf.data();
  return static_cast<la_ssize_t>(*n);
}

// Returns null with err set on failure and leaves err alone on success. A zip is opened by path
// because the seekable reader must reach the central directory at the file's end; a tar comes
// through f, already decompressed.
archivePtr openArchive(std::string_view kind, const std::string& path, feeder* f, base::Status& err) {
  archivePtr a(archive_read_new(), archive_read_free);
  int rc;
  if (kind == "zip") {
    archive_read_support_format_zip_seekable(a.get());
    rc = archive_read_open_filename(a.get(), path.c_str(), 64 * 1024);
  } else {
    archive_read_support_format_tar(a.get());
    rc = archive_read_open(a.get(), f, nullptr, feedArchive, nullptr);
  }
  if (rc != ARCHIVE_OK) {
    // f is null on the zip's listing pass, hence the first test. An error kept by the feeder wins
    // over libarchive's text.
    err = base::Fail(f && f->err ? *f->err : archiveError(a.get()));
    return archivePtr(nullptr, archive_read_free);
  }
  return a;
}

base::Status readArchive(unpacker& u, std::string_view kind, const std::string& path) {
  platform::UTF8Names names;
  base::Status err;
  if (kind == "zip") {
    // The central directory's file count is checked before anything is written.
    auto listing = openArchive(kind, path, nullptr, err);
    if (!listing) return err;
    int64_t files = 0;
    struct archive_entry* e = nullptr;
    int rc;
    // Reads headers only. An end other than ARCHIVE_EOF, even a warning, refuses the zip before
    // the unpacker has made a file.
    while ((rc = archive_read_next_header(listing.get(), &e)) == ARCHIVE_OK) {
      if (++files > u.bounds().MaxEntries) {
        return base::Fail(base::Errorf("the archive has more than %d entries", u.bounds().MaxEntries));
      }
    }
    if (rc != ARCHIVE_EOF) return base::Fail(archiveError(listing.get()));
  }
  feeder f;
  std::unique_ptr<decompressor> d;
  if (kind != "zip") {
    d = TRY(openDecompressor(kind, path));
    f.d = d.get();
  }
  // Declared after the feeder and the decompressor, so it is freed before the things it reads
  // from.
  auto a = openArchive(kind, path, &f, err);
  if (!a) return err;
  // A failure inside the decompressor reads as its own message.
  auto failed = [&]() { return base::Fail(f.err ? *f.err : archiveError(a.get())); };
  struct archive_entry* e = nullptr;
  for (;;) {
    // Cancellation is noticed between entries, not in the middle of copying a file.
    TRY_STATUS(u.checkContext());
    const int rc = archive_read_next_header(a.get(), &e);
    if (rc == ARCHIVE_EOF) break;
    if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN) return failed();
    // A null path becomes an empty name, which dir and symlink skip and file refuses.
    const char* name_c = archive_entry_pathname(e);
    const std::string name = name_c ? name_c : "";
    // Tested before the file type, because a tar's hard link entry can also carry the regular file
    // type and would then be taken for a file of its own.
    if (const char* target = archive_entry_hardlink(e); target && kind != "zip") {
      TRY_STATUS(u.hardlink(name, target));
      continue;
    }
    switch (archive_entry_filetype(e)) {
      case AE_IFREG:
        if (auto st = u.file(name, archive_entry_perm(e), archiveReader(a.get())); !st) {
          // When the decompressor failed, its own error replaces the one gathered by file.
          return f.err ? failed() : st;
        }
        break;
      case AE_IFDIR:
        TRY_STATUS(u.dir(name));
        break;
      case AE_IFLNK: {
        const char* t = archive_entry_symlink(e);
        const std::string target = t ? t : "";
        if (kind == "zip" && target.size() > u.bounds().MaxZipLinkTarget) {
          return base::Fail(base::Errorf("symlink %q target exceeds 4096 bytes", name));
        }
        TRY_STATUS(u.symlink(name, target));
        break;
      }
      default:
        break;  // devices, pipes, sockets
    }
  }
  // What follows the tar's end is read out within the budget, so the
  // compressed stream's own checks still apply to it.
  return d ? u.drain(*d) : base::Ok();
}

// The bare program goes through file as a single entry, so the name rule, the entry count and the
// byte budget hold for it too.
base::Status readRaw(unpacker& u, const std::string& path, std::string_view program) {
  TRY_STATUS(u.checkContext());
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return base::Fail(base::PathErrno("open", path, errno));
  base::ScopeExit closer([&] { ::close(fd); });
  readFn contents = [fd, &path](char* buf, size_t n) -> base::Result<size_t> {
    for (;;) {
      const ssize_t got = ::read(fd, buf, n);
      if (got >= 0) return static_cast<size_t>(got);
      // An interrupted read is tried again; other errors go back to file.
      if (errno != EINTR) return base::Fail(base::PathErrno("read", path, errno));
    }
  };
  return u.file(paths::Clean(slashPath(program)), 0755, contents);
}

}  // namespace

// Looks only at the last element of the parsed path, so a query or fragment doesn't change the
// kind. An address that doesn't parse, or an ending such as a lone ".gz", is "raw".
std::string archiveKind(std::string_view address) {
  auto url = weburl::Parse(address);
  if (!url) return "raw";
  std::string_view p = url->path;
  while (p.size() > 1 && p.ends_with('/')) p.remove_suffix(1);
  const std::string last = lower(p.empty() ? "." : paths::Base(p));
  if (last.ends_with(".tar.gz") || last.ends_with(".tgz")) return "tar.gz";
  if (last.ends_with(".tar.bz2") || last.ends_with(".tbz2")) return "tar.bz2";
  if (last.ends_with(".zip")) return "zip";
  return "raw";
}

// The name rule shared by entries and hard link targets. "./a//b/" gives "a/b", "./" gives an
// empty name, and "../x" is refused.
base::Result<std::string> entryName(std::string_view name) {
  if (name.find('\\') != std::string_view::npos || hasControl(name)) {
    return base::Fail(base::Errorf("the archive has an odd path: %q", clean(name)));
  }
  const std::string cleaned = paths::Clean(name);
  if (cleaned == ".") return std::string();
  // Tested after cleaning, when "a/../../x" has become "../x" and the climb is in plain view.
  if (!paths::IsLocal(cleaned)) {
    return base::Fail(base::Errorf("the archive has a path outside its folder: %q", clean(name)));
  }
  return cleaned;
}

// Climbs from path to the first thing that exists and resolves that. If only root/a exists,
// root/a/b/c is judged by root/a.
bool standsWithin(std::string_view real_root, std::string_view path) {
  std::string p(path);
  for (;;) {
    struct stat st {};
    // lstat counts a dangling link as existing. realpath then fails on it and the answer is no,
    // where stat would have climbed past it.
    if (::lstat(p.c_str(), &st) == 0) break;
    if (p == "/" || p == "." || p.empty()) return false;
    p = paths::Dir(p);
  }
  auto real = resolvedPath(p);
  return real && paths::Within(real_root, *real);
}

// Makes the symbolic links only after the files have gone in without an error. A kind other than
// the three archives is taken as a bare program. Files written before a failure aren't removed
// here.
base::Status unpack(const base::Context& ctx, std::string_view kind, std::string_view download,
                    std::string_view dest, std::string_view program, const UnpackBounds& bounds) {
  const std::string dest_s(dest);
  if (auto st = paths::EnsurePrivateDir(dest_s); !st) return base::Fail(base::Errorf("unpack: %w", st.error()));
  auto run = [&]() -> base::Status {
    auto root = TRY(platform::Root::Open(dest_s));
    unpacker u(ctx, std::move(root), dest_s, bounds);
    if (kind == "zip" || kind == "tar.gz" || kind == "tar.bz2") {
      TRY_STATUS(readArchive(u, kind, std::string(download)));
    } else {
      TRY_STATUS(readRaw(u, std::string(download), program));
    }
    return u.linkSymlinks();
  };
  auto st = run();
  if (st) return st;
  // Once the context has ended, its own error is returned without the download wording, whichever
  // step failed.
  if (auto c = ctx.Err(); !c) return c;
  return base::Fail(base::Errorf("The download couldn't be unpacked: %w", st.error()));
}

}  // namespace tandrel::agentcatalog
