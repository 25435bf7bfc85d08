// Project copies through git archive and a confined tar extraction, or as a
// plain tree copy.
#include "copies/project.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>

#include "base/format.h"
#include "base/scope_exit.h"
#include "coreproc/contained.h"
#include "gitx/command.h"
#include "paths/files.h"
#include "paths/paths.h"
#include "procgroup/command.h"
#include "text/unicode.h"
#include "toolenv/toolenv.h"

namespace tandrel::copies {
namespace {

// Git children get an exact environment, so HOME has to be handed on; when unset it becomes an
// empty value.
std::string homeEntry() {
  const char* home = std::getenv("HOME");
  return std::string("HOME=") + (home != nullptr ? home : "");
}

std::string trimmed(std::string_view s) { return std::string(text::TrimSpace(s)); }

// One link of an archive, made once every other entry is in place.
struct tarLink {
  // Where the link is to be made: the cleaned entry name joined to the destination.
  std::string path;
  // The link's text as the archive stores it, not resolved.
  std::string target;
};

// The archive's read side: pulls from the reader and keeps its error so that
// it, not libarchive's wording, is what the caller sees.
struct tarSource {
  // Borrowed: the caller's reader has to outlive the extraction.
  const Reader* reader = nullptr;
  // libarchive reads straight from this memory after the callback returns, so it belongs to the
  // source and not to the callback.
  std::vector<char> buf = std::vector<char>(size_t{256} << 10);
  std::optional<base::Error> err;
};

// libarchive's read callback: a positive count comes with a pointer to the bytes, 0 ends the
// stream and -1 reports an error.
la_ssize_t readTar(struct archive* a, void* data, const void** out) {
  auto* src = static_cast<tarSource*>(data);
  auto n = (*src->reader)(src->buf.data(), src->buf.size());
  if (!n) {
    src->err = n.error();
    archive_set_error(a, EIO, "%s", n.error().Message().c_str());
    return -1;
  }
  *out = src->buf.data();
  return static_cast<la_ssize_t>(*n);
}

// The reader's own error wins; libarchive's message is used only when the reader did not fail, and
// it may be null.
base::Error archiveError(struct archive* a, const tarSource& src) {
  if (src.err) return *src.err;
  const char* msg = archive_error_string(a);
  return base::Errorf("reading the archive: %s", msg != nullptr ? msg : "unknown error");
}

// Writes files and folders as they come but only collects symbolic links. If a link x to /etc were
// made at once, a later entry x/f would be written through it, outside dest.
base::Result<std::vector<tarLink>> extractTarEntries(struct archive* a, tarSource& src,
                                                     std::string_view dest) {
  std::vector<tarLink> links;
  for (;;) {
    struct archive_entry* entry = nullptr;
    const int r = archive_read_next_header(a, &entry);
    if (r == ARCHIVE_EOF) return links;
    // Codes below ARCHIVE_WARN are failures; a mere warning still gives a usable entry.
    if (r < ARCHIVE_WARN) return base::Fail(archiveError(a, src));
    // libarchive takes a pax global header ('g') in itself: it never shows as an entry.
    const char* raw = archive_entry_pathname(entry);
    const std::string stored = raw != nullptr ? raw : "";
    const std::string name = paths::Clean(stored);
    // The check needs the cleaned name: x/../../f becomes ../f and is refused. The error shows the
    // stored name, so that it can be found in the archive.
    if (!paths::IsLocal(name)) {
      return base::Fail(base::Errorf("the archive has a path outside the project: %q", stored));
    }
    const std::string target = paths::Join(dest, name);
    // Tested before the file type, because a hard link entry can carry the type of a regular file
    // and would then be written as one.
    if (archive_entry_hardlink(entry) != nullptr) continue;
    switch (archive_entry_filetype(entry)) {
      case AE_IFREG: {
        TRY_STATUS(paths::EnsurePrivateDir(paths::Dir(target)));
        // Yields the current entry's bytes only and returns 0 at its end, so writeFileFrom stops
        // there and not at the end of the archive.
        Reader data = [&](char* buf, size_t len) -> base::Result<size_t> {
          const la_ssize_t n = archive_read_data(a, buf, len);
          if (n < 0) return base::Fail(archiveError(a, src));
          return static_cast<size_t>(n);
        };
        // The mask drops the setuid, setgid and sticky bits: 06755 becomes 0755.
        TRY_STATUS(writeFileFrom(target, data, archive_entry_perm(entry) & 0777));
        break;
      }
      case AE_IFLNK: {
        const char* text = archive_entry_symlink(entry);
        // A link that leads out is left out without failing the extraction, unlike a name that
        // leads out.
        if (text != nullptr && symlinkStaysInside(name, text)) links.push_back({target, text});
        break;
      }
      case AE_IFDIR:
        TRY_STATUS(paths::EnsurePrivateDir(target));
        break;
      // Devices, pipes and other special entries are passed over.
      default:
        break;
    }
  }
}

base::Status makeTarLinks(const std::vector<tarLink>& links, std::string_view dest) {
  for (const tarLink& l : links) {
    const std::string folder = TRY(paths::Rel(dest, paths::Dir(l.path)));
    // Links made earlier in this loop may now be part of this link's parent path, so the folder is
    // followed again on disk; "." is dest itself.
    if (folder != "." && !coreproc::followInside(dest, folder).inside) continue;
    TRY_STATUS(paths::EnsurePrivateDir(paths::Dir(l.path)));
    // A name that is already taken keeps what is there and is no failure.
    if (::symlink(l.target.c_str(), l.path.c_str()) != 0 && errno != EEXIST) {
      return base::Fail(base::PathErrno("symlink", l.path, errno));
    }
  }
  return base::Ok();
}

// Runs git with the exact environment of a copy's commands, capturing stderr.
base::Result<std::string> runGit(const base::Context& ctx, const std::string& git,
                                 std::vector<std::string> args, std::vector<std::string> env,
                                 std::string dir, std::string* stderr_text) {
  procgroup::Cmd cmd(git, std::move(args));
  cmd.env = std::move(env);
  cmd.dir = std::move(dir);
  cmd.ctx = ctx;
  cmd.stdout_to = procgroup::Output::Capture();
  cmd.stderr_to = procgroup::Output::Capture();
  auto ran = cmd.Run();
  // Taken before the result is looked at, so that a failed run still gives the caller git's words.
  if (stderr_text != nullptr) *stderr_text = cmd.Stderr();
  if (!ran) return base::Fail(ran.error());
  return cmd.Stdout();
}

}  // namespace

// Git reads -c options only before the subcommand, so the safe ones have to lead.
std::vector<std::string> projectGit::arguments(const std::vector<std::string>& args) const {
  std::vector<std::string> all = safe;
  all.insert(all.end(), args.begin(), args.end());
  return all;
}

// The user's and the system's configuration are both hidden here, and their safe.directory values
// with them; that is why those travel as options in safe.
std::vector<std::string> projectGit::environment() {
  return {"PATH=/usr/bin:/bin", "GIT_OPTIONAL_LOCKS=0",         "GIT_TERMINAL_PROMPT=0", "LC_ALL=C",
          homeEntry(),          "GIT_CONFIG_GLOBAL=/dev/null", "GIT_CONFIG_NOSYSTEM=1"};
}

base::Result<std::string> projectGit::revParse(const base::Context& ctx, std::string_view project,
                                               std::string_view revision) const {
  std::string err_text;
  // The suffix peels a tag to its commit and refuses other objects; --end-of-options keeps a
  // revision that begins with a dash from being read as an option.
  auto out = runGit(ctx, path,
                    arguments({"-C", std::string(project), "rev-parse", "--verify", "--quiet",
                               "--end-of-options", std::string(revision) + "^{commit}"}),
                    environment(), "", &err_text);
  if (!out) {
    // With --verify and --quiet, git exits with 1 when the name resolves to nothing; other
    // failures, such as 128 for a broken repository, are passed on with its stderr.
    if (procgroup::ExitCodeOf(out.error()) == 1) return base::Fail(ErrNoSuchCommit);
    return base::Fail(base::Errorf("git rev-parse: %w: %s", out.error(), trimmed(err_text)));
  }
  return trimmed(*out);
}

base::Status projectGit::archive(const base::Context& ctx, std::string_view project,
                                 std::string_view hash, std::string_view dest) const {
  // A repository's own filter drivers would run programs it names while
  // git writes the archive; they are switched off after the safe options.
  gitx::FiltersOff off = TRY(gitx::FilterDriversOff(ctx, project));
  std::vector<std::string> args = safe;
  args.insert(args.end(), off.settings.begin(), off.settings.end());
  // The two empty words are places for the project and the hash. Of the five words added, size - 4
  // is the second, right after -C, and the last is the hash.
  for (const char* a : {"-C", "", "archive", "--format=tar", ""}) args.emplace_back(a);
  args[args.size() - 4] = std::string(project);
  args.back() = std::string(hash);
  procgroup::Cmd cmd(path, std::move(args));
  std::vector<std::string> env = environment();
  env.insert(env.end(), off.env.begin(), off.env.end());
  cmd.env = std::move(env);
  cmd.ctx = ctx;
  return ExtractGitArchive(cmd, dest);
}

std::string gitPath(const toolenv::Toolenv* env) {
  return env != nullptr ? env->Resolve("git").Path : toolenv::Resolve("git").Path;
}

bool isGitProject(std::string_view project) {
  struct stat st {};
  return ::lstat(paths::Join(project, ".git").c_str(), &st) == 0;
}

// Unlike environment(), this leaves the configuration files visible, because reading them is its
// purpose.
std::vector<std::string> safeDirectories(const base::Context& ctx, std::string_view git) {
  std::vector<std::string> env = {"PATH=/usr/bin:/bin", "GIT_TERMINAL_PROMPT=0", "LC_ALL=C",
                                  homeEntry()};
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && *xdg != '\0') {
    env.push_back(std::string("XDG_CONFIG_HOME=") + xdg);
  }
  std::vector<std::string> options;
  for (const char* scope : {"--system", "--global"}) {
    auto out = runGit(ctx, std::string(git),
                      {"config", scope, "--includes", "--null", "--get-all", "safe.directory"}, env,
                      "/", nullptr);
    // git config also exits with an error when the key is not set, so a failed scope counts as
    // having no values.
    if (!out || out->empty()) continue;
    std::string_view rest = *out;
    // Only the final terminator is cut, so an empty last value survives: "a", NUL, NUL gives "a"
    // and "". An empty safe.directory matters, since it makes git forget the values before it.
    if (rest.back() == '\0') rest.remove_suffix(1);
    for (;;) {
      const size_t nul = rest.find('\0');
      options.push_back("-c");
      options.push_back("safe.directory=" + std::string(rest.substr(0, nul)));
      if (nul == std::string_view::npos) break;
      rest.remove_prefix(nul + 1);
    }
  }
  return options;
}

// A result with an empty path counts as not found, which sends copyProject to the plain copy or,
// for a named commit, to an error.
projectGit gitFor(const base::Context& ctx, const toolenv::Toolenv* env, std::string_view project) {
  projectGit git;
  if (!isGitProject(project)) return git;
  git.path = gitPath(env);
  if (git.found()) git.safe = safeDirectories(ctx, git.path);
  return git;
}

base::Status ExtractProjectTar(const Reader& reader, std::string_view dest) {
  struct archive* a = archive_read_new();
  if (a == nullptr) return base::Fail(base::Errorf("reading the archive: out of memory"));
  auto free_archive = base::ScopeExit([a] { archive_read_free(a); });
  archive_read_support_format_tar(a);
  tarSource src;
  src.reader = &reader;
  if (archive_read_open(a, &src, nullptr, readTar, nullptr) != ARCHIVE_OK) {
    return base::Fail(archiveError(a, src));
  }
  const std::vector<tarLink> links = TRY(extractTarEntries(a, src, dest));
  TRY_STATUS(makeTarLinks(links, dest));
  // Links judged one by one can still lead out together: sub/up/.. reads as sub, but with sub/up
  // pointing to .. it ends above dest. Hence a last pass over the finished tree.
  return removeLinksOut(dest);
}

// The command must not have been started yet, since its outputs are set here.
base::Status ExtractGitArchive(procgroup::Cmd& cmd, std::string_view dest) {
  cmd.stdout_to = procgroup::Output::Pipe();
  cmd.stderr_to = procgroup::Output::Capture();
  TRY_STATUS(cmd.Start());
  platform::UniqueFd out = cmd.StdoutPipe();
  const Reader reader = contextReader(base::Background(), out.Get());
  if (auto extracted = ExtractProjectTar(reader, dest); !extracted) {
    // The read end is closed before waiting; otherwise git could block on a full pipe and never
    // exit. The extraction's error is returned, not git's.
    out.Reset();
    (void)cmd.Wait();
    return extracted;
  }
  // The tar reader can stop at the end marker while git still has padding to write. Draining the
  // pipe lets git finish instead of failing on a closed one.
  std::vector<char> rest(size_t{64} << 10);
  while (true) {
    auto n = reader(rest.data(), rest.size());
    if (!n || *n == 0) break;
  }
  out.Reset();
  // A stream that unpacked well is not enough: git's exit status decides whether the copy counts.
  if (auto waited = cmd.Wait(); !waited) {
    return base::Fail(base::Errorf("git archive: %w: %s", waited.error(), trimmed(cmd.Stderr())));
  }
  return base::Ok();
}

base::Status copyLocalProperties(std::string_view project, std::string_view dest) {
  auto file = coreproc::OpenRegular(paths::Join(project, "local.properties"));
  // A file that cannot be opened as a regular one counts as nothing to copy, so a project without
  // it is no error.
  if (!file) return base::Ok();
  return writeFileFrom(paths::Join(dest, "local.properties"),
                       contextReader(base::Background(), file->fd.Get()), 0644);
}

base::Result<std::string> copyProject(const base::Context& ctx, std::string_view project_in,
                                      std::string_view dest, std::string_view commit,
                                      const projectGit& git) {
  const std::string project = paths::Resolve(project_in);
  struct stat st {};
  if (::stat(project.c_str(), &st) != 0) {
    return base::Fail(base::PathErrno("stat", project, errno));
  }
  if (!S_ISDIR(st.st_mode)) return base::Fail(base::Errorf("%s is not a folder", project));
  // Checked before the folder is made, so a refusal leaves nothing behind in the project; the
  // project folder itself is refused too.
  if (paths::Under(dest, project)) {
    return base::Fail(base::Errorf("the copy at %s would land inside the project", dest));
  }
  TRY_STATUS(paths::EnsurePrivateDir(dest));
  if (git.found()) {
    // The revision becomes a hash first, and the archive is made from that hash, so the returned
    // value fits the files even if a branch moves meanwhile.
    auto hash = git.revParse(ctx, project, commit.empty() ? std::string_view("HEAD") : commit);
    if (hash) {
      TRY_STATUS(git.archive(ctx, project, *hash, dest));
      TRY_STATUS(copyLocalProperties(project, dest));
      return *hash;
    }
    // Only a missing commit may lead to the plain copy, and only when the caller named none; a
    // broken repository is reported.
    if (!base::Is(hash.error(), ErrNoSuchCommit)) return base::Fail(hash.error());
    if (!commit.empty()) {
      return base::Fail(base::Errorf("no commit %q in %s", commit, project));
    }
  } else if (!commit.empty()) {
    return base::Fail(base::Errorf("no git to read commit %q from in %s", commit, project));
  }
  TRY_STATUS(copyTree(ctx, project, dest));
  TRY_STATUS(removeLinksOut(dest));
  // The empty string tells the caller that the copy belongs to no commit.
  return std::string();
}

}  // namespace tandrel::copies
