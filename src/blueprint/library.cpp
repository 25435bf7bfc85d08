/*
 * Stores blueprints as folders on disk next to a JSON record, and hands one back only while its
 * contents still match the recorded hash. Import copies or unpacks the source into a staging
 * folder, finds and validates the manifest, hashes the tree and passes it to install, which
 * renames it into place and records it. Install and Remove rewrite the record while holding
 * libraryLock, which covers both threads and processes; List takes just the process mutex. Load
 * picks its entry through List, hashes the folder again and then parses the manifest.
 */
#include "blueprint/library.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <mutex>
#include <optional>

#include "base/context.h"
#include "base/format.h"
#include "base/json_codec.h"
#include "base/scope_exit.h"
#include "filelock/filelock.h"
#include "model/now.h"
#include "paths/files.h"
#include "paths/paths.h"
#include "platform/confined/remove_tree.h"

namespace tandrel::blueprint {

// The quoted names are the keys in blueprints.json, so changing one cuts the code off from files
// already written.
TANDREL_JSON_DEFINE(Entry, (ID, "id"), (Name, "name"), (Version, "version"),
                    (Description, "description", kOmitEmpty), (Stacks, "stacks", kEmptyAsArray),
                    (Modules, "modules", kOmitEmpty), (Source, "source", kOmitEmpty),
                    (SHA256, "sha256"), (ImportedAt, "importedAt"))

namespace {

struct libraryManifest {
  std::string Schema;
  std::vector<Entry> Blueprints;
};
TANDREL_JSON_DEFINE(libraryManifest, (Schema, "schema"), (Blueprints, "blueprints"))

constexpr int64_t kMaxLibraryBytes = 16 << 20;
// 16 << 20 is 16,777,216 bytes. Import and Load pass the same limit, so a manifest accepted by one
// is not too large for the other.
constexpr int64_t kMaxManifestBytes = 16 << 20;
constexpr auto kLockWait = std::chrono::seconds(30);

// A function-local static is built on first use, and its initialisation is thread-safe. The mutex
// is not recursive: code that holds it must not call List or Load, which lock it again.
std::mutex& libraryMutex() {
  static std::mutex mu;
  return mu;
}

// Blank input gives an empty string, which Import reports as no source chosen. For "  /a/ " b is 2
// and e is 4, so three characters are kept.
std::string trim(std::string_view s) {
  const size_t b = s.find_first_not_of(" \t\n\r\f\v");
  if (b == std::string_view::npos) return "";
  const size_t e = s.find_last_not_of(" \t\n\r\f\v");
  return std::string(s.substr(b, e - b + 1));
}

base::Status removeAll(const std::string& path) { return platform::RemoveTree(base::Background(), path); }

// The library lock: the process's mutex and, for the other program sharing
// the library, an OFD lock on blueprints.lock.
class libraryLock {
 public:
  // Takes the mutex first, so threads of this process queue there and one at a time goes on to the
  // file lock. On failure the object still holds the mutex until it is destroyed.
  base::Status Take() {
    guard_ = std::unique_lock(libraryMutex());
    // The lock file lives in the library folder, so the folder has to exist before the file can be
    // opened.
    TRY_STATUS(paths::EnsurePrivateDir(Dir()));
    auto file = filelock::OpenLockFile(paths::Join(Dir(), "blueprints.lock"), 0644);
    if (!file) return base::Fail(base::Errorf("lock blueprints catalog: %w", file.error()));
    auto [ctx, cancel] = base::WithTimeout(base::Background(), kLockWait);
    if (auto st = filelock::Wait(ctx, *file, std::chrono::milliseconds(10)); !st) {
      cancel();
      return base::Fail(base::Errorf("lock blueprints catalog: %w", st.error()));
    }
    cancel();
    file_ = std::move(*file);
    return base::Ok();
  }

 private:
  // Members are destroyed in reverse order, so file_ goes before guard_ and the mutex is the last
  // thing given up.
  std::unique_lock<std::mutex> guard_;
  filelock::File file_;
};

// A missing or empty file counts as an empty library, which is the state before the first import.
// Other read errors are returned, so a caller does not mistake an unreadable library for an empty
// one and write over it.
base::Result<libraryManifest> readLibraryFile() {
  libraryManifest lib{std::string(kLibrarySchema), {}};
  auto bytes = paths::ReadRegularFile(LibraryPath(), kMaxLibraryBytes);
  if (!bytes) {
    if (base::Is(bytes.error(), base::ErrNotExist)) return lib;
    return base::Fail(base::Errorf("read blueprints catalog: %w", bytes.error()));
  }
  if (bytes->empty()) return lib;
  auto got = base::ParseJson<libraryManifest>(*bytes);
  if (!got) return base::Fail(base::Errorf("parse blueprints catalog: %w", got.error()));
  // A file with no schema is accepted and gains one at the next write. A different schema is
  // refused, since rewriting it here would replace data in a format this code does not know.
  if (!got->Schema.empty() && got->Schema != kLibrarySchema) {
    return base::Fail(base::Errorf("blueprints catalog schema %q is unknown", got->Schema));
  }
  return std::move(*got);
}

// Takes the manifest by value because it stamps the current schema on it before encoding.
base::Status writeLibraryFile(libraryManifest lib) {
  lib.Schema = std::string(kLibrarySchema);
  auto text = base::ToJsonIndent(lib, "", "  ");
  if (!text) return base::Fail(base::Errorf("encode blueprints catalog: %w", text.error()));
  return paths::WriteFileAtomic(LibraryPath(), *text + "\n", 0644);
}

// Under the library lock: read, change, write whole. A failed read or change
// leaves the file untouched.
base::Status changeLibrary(const std::function<base::Status(libraryManifest&)>& change) {
  libraryLock lock;
  TRY_STATUS(lock.Take());
  auto lib = TRY(readLibraryFile());
  TRY_STATUS(change(lib));
  return writeLibraryFile(std::move(lib));
}

// Copies one regular file and creates the parent folder if needed. The input descriptor is closed
// by closeIn on every return, while the output is closed by hand so that the result of close can
// be checked.
base::Status copyFile(const std::string& from, const std::string& to) {
  // O_NOFOLLOW makes the open fail if the last path component is a symlink, and O_NONBLOCK keeps a
  // FIFO without a writer from blocking it. The fstat below then checks the very file that was
  // opened, not whatever the path names later.
  const int in = ::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (in < 0) return base::Fail(base::PathErrno("open", from, errno));
  base::ScopeExit closeIn([&] { ::close(in); });
  struct stat st {};
  if (::fstat(in, &st) != 0) return base::Fail(base::PathErrno("stat", from, errno));
  if (!S_ISREG(st.st_mode)) {
    return base::Fail(base::PathError("read", from, base::Sentinel("it is not a regular file")));
  }
  if (auto made = paths::EnsurePrivateDir(paths::Dir(to)); !made) return made;
  // Drops write permission for group and others along with the special bits: 0664 becomes 0644 and
  // 0777 becomes 0755. If nothing is left, as with 0022, 0644 is used.
  mode_t perm = st.st_mode & 0755;
  if (perm == 0) perm = 0644;
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, perm);
  if (out < 0) return base::Fail(base::PathErrno("open", to, errno));
  std::array<char, 64 * 1024> buf;
  for (;;) {
    const ssize_t n = ::read(in, buf.data(), buf.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved first because close may overwrite errno.
      const int err = errno;
      ::close(out);
      return base::Fail(base::PathErrno("read", from, err));
    }
    if (n == 0) break;
    if (::write(out, buf.data(), static_cast<size_t>(n)) != n) {
      const int err = errno;
      ::close(out);
      return base::Fail(base::PathErrno("write", to, err));
    }
  }
  // Some file systems report a failed write only at close, so the copy counts as done only after
  // this succeeds.
  if (::close(out) != 0) return base::Fail(base::PathErrno("close", to, errno));
  return base::Ok();
}

base::Result<std::vector<std::string>> names(const std::string& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return base::Fail(base::PathErrno("open", dir, errno));
  std::vector<std::string> out;
  while (const dirent* e = ::readdir(d)) {
    const std::string_view n = e->d_name;
    if (n != "." && n != "..") out.emplace_back(n);
  }
  ::closedir(d);
  // readdir returns names in no fixed order. Sorting makes the copy order, and so which error is
  // met first, the same on each run.
  std::sort(out.begin(), out.end());
  return out;
}

// Recurses through the folder. rel is the slash path below the source and serves only error
// messages, so a nested link is reported as "web/alias" and not by its full path.
base::Status copyPlainTree(const std::string& from, const std::string& to, const std::string& rel) {
  for (const std::string& n : TRY(names(from))) {
    const std::string src = from + "/" + n;
    const std::string slash = rel.empty() ? n : rel + "/" + n;
    struct stat st {};
    if (::lstat(src.c_str(), &st) != 0) return base::Fail(base::PathErrno("lstat", src, errno));
    // This comes before the symlink check, so a left-out folder such as .git is not entered and
    // links inside it do not fail the import.
    if (leftOutOfTree(n, S_ISDIR(st.st_mode))) continue;
    if (S_ISLNK(st.st_mode)) return base::Fail(base::Errorf("symlink %q is not allowed in a blueprint", slash));
    const std::string dest = to + "/" + n;
    if (S_ISDIR(st.st_mode)) {
      if (::mkdir(dest.c_str(), 0755) != 0 && errno != EEXIST) {
        return base::Fail(base::PathErrno("mkdir", dest, errno));
      }
      TRY_STATUS(copyPlainTree(src, dest, slash));
    } else {
      TRY_STATUS(copyFile(src, dest));
    }
  }
  return base::Ok();
}

bool isFile(const std::string& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The folder holding blueprint.json: tree itself, or its only folder (apart
// from __MACOSX and .DS_Store); else tree, whose missing manifest is reported.
std::string findManifestRoot(const std::string& tree) {
  // A manifest at the top wins, whatever folders lie beside it.
  if (isFile(paths::Join(tree, kManifestFile))) return tree;
  auto all = names(tree);
  if (!all) return tree;
  std::vector<std::string> folders;
  for (const std::string& n : *all) {
    if (n == "__MACOSX" || n == ".DS_Store") continue;
    struct stat st {};
    const std::string p = tree + "/" + n;
    if (::lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) folders.push_back(p);
  }
  // Looks one level down only: fx-main/blueprint.json is found, a/b/blueprint.json is not. Loose
  // files beside the folder do not matter, but a second folder does.
  if (folders.size() == 1 && isFile(paths::Join(folders[0], kManifestFile))) return folders[0];
  return tree;
}

std::string lower(std::string s) {
  // tolower is undefined for negative values other than EOF, which a plain char above 127 can be,
  // hence the cast to unsigned char.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

Entry entryOf(const Manifest& m, const std::string& source, const std::string& hash) {
  Entry e;
  e.ID = m.ID;
  e.Name = m.Name;
  e.Version = m.Version;
  e.Description = m.Description;
  for (const auto& [id, _] : m.Stacks) e.Stacks.push_back(id);
  for (const auto& [id, _] : m.Modules) e.Modules.push_back(id);
  e.Source = source;
  e.SHA256 = hash;
  e.ImportedAt = model::Now();
  return e;
}

// Moves root into the version folder and records entry under one hold of the
// library lock. An earlier folder of that version is set aside in staging and
// comes back when anything fails, so a failed import never breaks it.
base::Status install(const std::string& root, const std::string& staging, const Entry& entry,
                     const ImportHooks& hooks) {
  libraryLock lock;
  TRY_STATUS(lock.Take());
  auto lib = TRY(readLibraryFile());
  auto same = std::find_if(lib.Blueprints.begin(), lib.Blueprints.end(), [&](const Entry& e) {
    return e.ID == entry.ID && e.Version == entry.Version;
  });
  // Replacing a recorded version does not add an entry, so it is allowed even when the library is
  // full. The check comes before any folder is touched.
  if (same == lib.Blueprints.end() && lib.Blueprints.size() >= static_cast<size_t>(kMaxBlueprints)) {
    return base::Fail(base::Errorf("Tandrel keeps at most %d blueprints", kMaxBlueprints));
  }
  const std::string dest = Folder(entry.ID, entry.Version);
  // Creates the folder of the id, which holds one folder per version. It already exists when
  // another version was imported, so EEXIST is fine.
  if (::mkdir(paths::Dir(dest).c_str(), 0755) != 0 && errno != EEXIST) {
    return base::Fail(base::Errorf("create blueprint version folder: %w",
                                   base::PathErrno("mkdir", paths::Dir(dest), errno)));
  }
  const std::string aside = paths::Join(staging, "previous");
  struct stat st {};
  // Looks at the disk and not at the record, so a folder left without an entry is also set aside
  // instead of blocking the rename.
  const bool had = ::lstat(dest.c_str(), &st) == 0;
  if (had && ::rename(dest.c_str(), aside.c_str()) != 0) {
    return base::Fail(base::Errorf("replace previous blueprint version: %w",
                                   base::PathErrno("rename", dest, errno)));
  }
  auto restore = [&] {
    if (had) ::rename(aside.c_str(), dest.c_str());
  };
  if (::rename(root.c_str(), dest.c_str()) != 0) {
    // restore calls rename, which may change errno, so the cause is kept first.
    const int err = errno;
    restore();
    return base::Fail(base::Errorf("install blueprint files: %w", base::PathErrno("rename", root, err)));
  }
  if (same != lib.Blueprints.end()) {
    *same = entry;
  } else {
    lib.Blueprints.push_back(entry);
  }
  // The hook runs with the library lock held and the new folder already in place, so it must not
  // call List, Load, Import or Remove.
  base::Status recorded = hooks.BeforeRecord ? hooks.BeforeRecord() : base::Ok();
  if (recorded) recorded = writeLibraryFile(std::move(lib));
  if (!recorded) {
    (void)removeAll(dest);
    restore();
    return recorded;
  }
  return base::Ok();
}

}  // namespace

std::string Dir() { return paths::Join(paths::DataDir(), "blueprints"); }
std::string LibraryPath() { return paths::Join(Dir(), "blueprints.json"); }
// Joins the parts without checking them. Load and Remove test a stored id and version before they
// build a path here.
std::string Folder(std::string_view id, std::string_view version) { return paths::Join(Dir(), id, version); }

base::Result<Entry> Import(std::string_view source_text, const ImportHooks& hooks) {
  const std::string source = trim(source_text);
  if (source.empty()) return base::Fail(base::Errorf("choose a blueprint folder or archive to import"));
  struct stat st {};
  if (::stat(source.c_str(), &st) != 0) {
    return base::Fail(base::Errorf("read blueprint source: %w", base::PathErrno("stat", source, errno)));
  }
  if (auto made = paths::EnsurePrivateDir(Dir()); !made) {
    return base::Fail(base::Errorf("create blueprints folder: %w", made.error()));
  }
  // Staging sits inside the library folder so that install can move the tree with a plain rename,
  // which does not work across file systems.
  auto staging = paths::MakeTempDir(Dir(), ".import-");
  if (!staging) return base::Fail(base::Errorf("stage blueprint import: %w", staging.error()));
  // Runs on success as well, when it deletes the earlier version that install set aside as
  // "previous".
  base::ScopeExit cleanup([&] { (void)removeAll(*staging); });
  // The blueprint goes in tree; an earlier version is set aside beside it.
  const std::string tree = paths::Join(*staging, "tree");
  if (::mkdir(tree.c_str(), 0755) != 0) {
    return base::Fail(base::Errorf("stage blueprint import: %w", base::PathErrno("mkdir", tree, errno)));
  }
  if (S_ISDIR(st.st_mode)) {
    if (auto copied = copyPlainTree(source, tree, ""); !copied) {
      return base::Fail(base::Errorf("copy blueprint folder: %w", copied.error()));
    }
  } else {
    // Only the lowered copy is compared, so FX.ZIP is accepted while messages show the name as
    // given.
    const std::string name = lower(paths::Base(source));
    if (name.ends_with(".zip")) {
      if (auto got = unpackZip(source, tree); !got) {
        return base::Fail(base::Errorf("unpack blueprint zip: %w", got.error()));
      }
    } else if (name.ends_with(".tar.gz") || name.ends_with(".tgz")) {
      if (auto got = unpackTarGz(source, tree); !got) {
        return base::Fail(base::Errorf("unpack blueprint archive: %w", got.error()));
      }
    } else {
      return base::Fail(base::Errorf("unsupported blueprint source %q: pass a folder, .zip or .tar.gz",
                                     paths::Base(source)));
    }
  }
  const std::string root = findManifestRoot(tree);
  auto data = paths::ReadRegularFile(paths::Join(root, kManifestFile), kMaxManifestBytes);
  if (!data) {
    // The staging copy is gone once the import fails: the cause alone.
    base::Error cause = data.error();
    // Strips the outer error, which names a path in the staging folder, and keeps the reason
    // beneath it.
    if (cause.Causes().size() == 1) cause = cause.Causes().front();
    return base::Fail(base::Errorf("blueprint has no %s at its root: %w", kManifestFile, cause));
  }
  Manifest m = TRY(Parse(*data));
  TRY_STATUS(m.ValidateInDir(root));
  // Hashes the staged tree. The rename in install leaves contents alone, so Load should compute
  // the same value from the final folder.
  auto hash = TreeSHA256(root);
  if (!hash) return base::Fail(base::Errorf("hash blueprint: %w", hash.error()));
  // The cleaned path is recorded, so "/src/fx/" is stored as "/src/fx".
  Entry entry = entryOf(m, paths::Clean(source), *hash);
  TRY_STATUS(install(root, *staging, entry, hooks));
  return entry;
}

base::Result<std::vector<Entry>> List() {
  std::vector<Entry> out;
  {
    std::lock_guard guard(libraryMutex());
    out = TRY(readLibraryFile()).Blueprints;
  }
  std::sort(out.begin(), out.end(), [](const Entry& a, const Entry& b) {
    if (a.ID != b.ID) return a.ID < b.ID;
    // Compares bytes, not numbers: 1.9 sorts ahead of 1.10 because '9' is greater than '1'.
    return a.Version > b.Version;
  });
  return out;
}

base::Result<LoadedBlueprint> Load(std::string_view id, std::string_view version) {
  const std::vector<Entry> entries = TRY(List());
  auto it = std::find_if(entries.begin(), entries.end(), [&](const Entry& e) {
    // With an empty version the first match wins, which in List order is the greatest version by
    // bytes.
    return e.ID == id && (version.empty() || e.Version == version);
  });
  if (it == entries.end()) return base::Fail(base::Errorf("blueprint %q is not imported in Tandrel", id));
  // The record is a file that can be edited by hand. An id such as "../x" is stopped here, before
  // it becomes part of a path.
  if (!PlainID(it->ID) || !ValidVersion(it->Version)) {
    return base::Fail(base::Errorf("stored blueprint entry has an invalid id or version"));
  }
  const std::string dir = Folder(it->ID, it->Version);
  auto hash = TreeSHA256(dir);
  if (!hash) return base::Fail(base::Errorf("verify blueprint %s: %w", it->ID, hash.error()));
  if (*hash != it->SHA256) {
    return base::Fail(base::Errorf("blueprint %s@%s changed on disk (expected sha256 %s, got %s)", it->ID,
                                   it->Version, it->SHA256.substr(0, 12), hash->substr(0, 12)));
  }
  auto data = paths::ReadRegularFile(paths::Join(dir, kManifestFile), kMaxManifestBytes);
  if (!data) return base::Fail(base::Errorf("read blueprint %s manifest: %w", it->ID, data.error()));
  Manifest m = TRY(Parse(*data));
  return LoadedBlueprint{*it, std::move(m), dir};
}

base::Status Remove(std::string_view id, std::string_view version) {
  std::vector<Entry> removed;
  TRY_STATUS(changeLibrary([&](libraryManifest& lib) -> base::Status {
    std::vector<Entry> kept;
    for (Entry& e : lib.Blueprints) {
      const bool match = e.ID == id && (version.empty() || e.Version == version);
      (match ? removed : kept).push_back(std::move(e));
    }
    // Returning an error makes changeLibrary skip the write, so an unknown id leaves the file as
    // it was.
    if (removed.empty()) return base::Fail(base::Errorf("blueprint %q is not imported in Tandrel", id));
    lib.Blueprints = std::move(kept);
    return base::Ok();
  }));
  // The record is already written at this point. If deleting a folder fails, the entry is gone all
  // the same and Remove still succeeds.
  for (const Entry& e : removed) {
    if (!PlainID(e.ID) || !ValidVersion(e.Version)) continue;  // no path from a bad entry
    (void)removeAll(Folder(e.ID, e.Version));
    ::rmdir(paths::Join(Dir(), e.ID).c_str());
  }
  return base::Ok();
}

}  // namespace tandrel::blueprint
