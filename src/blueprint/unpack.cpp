// Unpacking blueprint archives into a staging folder that no entry can leave:
// every name passes the local-path rule, links are refused and the entry
// count and the bytes written are bounded.
#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <functional>
#include <memory>
#include <string>

#include "base/format.h"
#include "blueprint/library.h"
#include "paths/paths.h"
#include "platform/locale/utf8_names.h"

namespace tandrel::blueprint {

namespace {

struct ArchiveFree {
  void operator()(archive* a) const { archive_read_free(a); }
};
using Archive = std::unique_ptr<archive, ArchiveFree>;

base::Error archiveError(archive* a) {
  const char* msg = archive_error_string(a);
  return base::Errorf("%s", msg ? msg : "archive read failed");
}

// Makes path and its missing parents, mode 0755.
base::Status mkdirAll(const std::string& path) {
  struct stat st {};
  // lstat, so that a link at path itself is refused with ENOTDIR instead of being followed to a
  // folder elsewhere.
  if (::lstat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return base::Ok();
    return base::Fail(base::PathErrno("mkdir", path, ENOTDIR));
  }
  const std::string parent = paths::Dir(path);
  if (parent != path) TRY_STATUS(mkdirAll(parent));
  if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) {
    return base::Fail(base::PathErrno("mkdir", path, errno));
  }
  return base::Ok();
}

// Whether a folder import would leave the entry out too: anything below .git
// or node_modules, and .DS_Store files. The hash never covers those, so
// installing them would put unverified files beside verified ones.
bool leftOut(const std::string& name, bool is_dir) {
  size_t start = 0;
  for (;;) {
    const size_t slash = name.find('/', start);
    const std::string element = name.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    const bool last = slash == std::string::npos;
    // Elements before the last are folders whatever the entry is. "node_modules/x.js" is out at
    // its first element, "sub/.DS_Store" at its last if it is a file, and ".DS_Store/x" stays in.
    if (leftOutOfTree(element, last ? is_dir : true)) return true;
    if (last) return false;
    start = slash + 1;
  }
}

struct Writer {
  std::string staging;
  // Counts unpacked bytes over all entries of one Writer, so the limit holds for the archive and
  // not for each file.
  int64_t written = 0;

  base::Status folder(const std::string& name) { return mkdirAll(staging + "/" + name); }

  base::Status file(archive* a, const std::string& name, mode_t mode) {
    // name must have passed checkLocalPath already; nothing here looks at it again.
    const std::string dest = staging + "/" + name;
    TRY_STATUS(mkdirAll(paths::Dir(dest)));
    // Drops setuid and the like and write access for group and others: 0777 becomes 0755 and 0666
    // becomes 0644. An entry left with no bits at all gets 0644.
    mode_t perm = mode & 0755;
    if (perm == 0) perm = 0644;
    // A repeated name overwrites the earlier file, yet keeps its permissions, because perm only
    // counts when the file is created.
    const int fd = ::open(dest.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, perm);
    if (fd < 0) return base::Fail(base::PathErrno("open", dest, errno));
    std::array<char, 64 * 1024> buf;
    base::Status st = base::Ok();
    for (;;) {
      const la_ssize_t n = archive_read_data(a, buf.data(), buf.size());
      if (n < 0) {
        st = base::Fail(archiveError(a));
        break;
      }
      if (n == 0) break;
      written += n;
      // Tested before the write, so the chunk that goes over the limit never reaches the disk.
      if (written > kMaxArchiveBytes) {
        st = base::Fail(base::Errorf("archive exceeds %d bytes", kMaxArchiveBytes));
        break;
      }
      if (::write(fd, buf.data(), static_cast<size_t>(n)) != n) {
        st = base::Fail(base::PathErrno("write", dest, errno));
        break;
      }
    }
    // A close error counts only if nothing failed before, so the first cause is kept. After a
    // failure the partial file stays in staging.
    if (::close(fd) != 0 && st) st = base::Fail(base::PathErrno("close", dest, errno));
    return st;
  }
};

base::Result<Archive> open(std::string_view path, bool zip) {
  Archive a(archive_read_new());
  if (zip) {
    archive_read_support_format_zip(a.get());
  } else {
    archive_read_support_filter_gzip(a.get());
    archive_read_support_format_tar(a.get());
  }
  const std::string p(path);
  if (archive_read_open_filename(a.get(), p.c_str(), 64 * 1024) != ARCHIVE_OK) {
    return base::Fail(base::PathError("open", p, archiveError(a.get())));
  }
  return a;
}

// The tar header's type character of an entry that is neither file nor folder.
char tarType(archive_entry* e) {
  if (archive_entry_hardlink(e) != nullptr) return '1';
  switch (archive_entry_filetype(e)) {
    case AE_IFLNK: return '2';
    case AE_IFCHR: return '3';
    case AE_IFBLK: return '4';
    case AE_IFIFO: return '6';
    default: return '?';
  }
}

std::string slashes(const char* name) {
  std::string n = name ? name : "";
  // Done before checkLocalPath, which refuses backslashes: "web\a.md" becomes usable, and
  // "..\a.md" becomes "../a.md" and is refused as leading out.
  for (char& c : n) {
    if (c == '\\') c = '/';
  }
  return n;
}

// Calls each with every entry in archive order and its name with backslashes
// turned into slashes; the 2,001st entry fails.
base::Status eachEntry(archive* a, const std::function<base::Status(archive_entry*, std::string)>& each) {
  int count = 0;
  archive_entry* e = nullptr;
  for (;;) {
    const int r = archive_read_next_header(a, &e);
    if (r == ARCHIVE_EOF) return base::Ok();
    if (r != ARCHIVE_OK && r != ARCHIVE_WARN) return base::Fail(archiveError(a));
    // Entries the callbacks skip count as well.
    if (++count > kMaxArchiveFiles) {
      return base::Fail(base::Errorf("archive has over %d files", kMaxArchiveFiles));
    }
    TRY_STATUS(each(e, slashes(archive_entry_pathname(e))));
  }
}


}  // namespace

base::Status unpackZip(std::string_view archive_path, std::string_view staging) {
  platform::UTF8Names names;
  auto a = TRY(open(archive_path, true));
  Writer w{std::string(staging)};
  return eachEntry(a.get(), [&](archive_entry* e, std::string name) -> base::Status {
    if (name.starts_with("__MACOSX/")) return base::Ok();
    // Worked out before the slash is removed, since some zips mark a folder by that slash alone.
    const bool dir = archive_entry_filetype(e) == AE_IFDIR || name.ends_with('/');
    if (name.ends_with('/')) name.pop_back();
    TRY_STATUS(checkLocalPath("archive entry", name));
    // This and the name check precede leftOut, so a bad name or a link fails the archive even
    // below node_modules.
    if (archive_entry_filetype(e) == AE_IFLNK) {
      return base::Fail(base::Errorf("archive contains symlink %q", name));
    }
    if (leftOut(name, dir)) return base::Ok();
    return dir ? w.folder(name) : w.file(a.get(), name, archive_entry_perm(e));
  });
}

base::Status unpackTarGz(std::string_view archive_path, std::string_view staging) {
  platform::UTF8Names names;
  auto a = TRY(open(archive_path, false));
  Writer w{std::string(staging)};
  return eachEntry(a.get(), [&](archive_entry* e, std::string name) -> base::Status {
    // Tar archives made from "." carry names like "./web/a.md"; the entry "./" itself ends up
    // empty and is skipped.
    if (name.starts_with("./")) name.erase(0, 2);
    if (name.ends_with('/')) name.pop_back();
    if (name.empty() || name == ".") return base::Ok();
    TRY_STATUS(checkLocalPath("archive entry", name));
    // A hard link can carry the type of a regular file, so it needs its own test; the type alone
    // would let it through to be written.
    const bool hard = archive_entry_hardlink(e) != nullptr;
    const auto type = archive_entry_filetype(e);
    if (!hard && type == AE_IFDIR) return leftOut(name, true) ? base::Ok() : w.folder(name);
    if (!hard && type == AE_IFREG) {
      return leftOut(name, false) ? base::Ok() : w.file(a.get(), name, archive_entry_perm(e));
    }
    // Links end here even below .git, as leftOut is asked only for folders and regular files.
    return base::Fail(base::Errorf("unsupported tar entry %q (type %q)", name, tarType(e)));
  });
}

}  // namespace tandrel::blueprint
