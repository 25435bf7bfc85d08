/*
 * Turns a blueprint's JSON into a Manifest, holds it to its rules, answers which stacks, passes
 * and gates apply, and hashes a blueprint folder. Parse decodes through the key tables and then
 * runs Check, so a manifest it returns has met the rules that need no disk. ValidateInDir runs
 * Check again, since a Manifest can be filled in without Parse, and then follows the named paths
 * through links on disk. TreeSHA256 stands apart: it reads no manifest, but lists the folder with
 * listTree, sorts the list and hashes it. Failures travel as returned values, and the first one
 * ends the work.
 */
#include "blueprint/manifest.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <utility>

#include <re2/re2.h>

#include "base/format.h"
#include "base/json_codec.h"
#include "base/sha256.h"
#include "paths/glob.h"
#include "paths/paths.h"

namespace tandrel::blueprint {

TANDREL_JSON_DEFINE(CommitRules, (Format, "format"), (MaxSubjectLength, "maxSubjectLength", kOmitEmpty),
                    (NoBody, "noBody", kOmitEmpty), (NoTrailingPeriod, "noTrailingPeriod", kOmitEmpty),
                    (NoToolTrailers, "noToolTrailers", kOmitEmpty), (Types, "types", kOmitEmpty),
                    (AllowAreaOmission, "allowAreaOmission", kOmitEmpty),
                    (JoinMultiple, "joinMultiple", kOmitEmpty), (HookTemplate, "hookTemplate", kOmitEmpty),
                    (GuidelinesDoc, "guidelinesDoc", kOmitEmpty), (Examples, "examples", kOmitEmpty))
TANDREL_JSON_DEFINE(AgentRules, (RootFile, "rootFile", kOmitEmpty), (NoClaudeMd, "noClaudeMd", kOmitEmpty),
                    (CopilotPointer, "copilotPointer", kOmitEmpty), (SkillsDir, "skillsDir", kOmitEmpty),
                    (ClaudeSkillsSymlink, "claudeSkillsSymlink", kOmitEmpty),
                    (SettingsTemplate, "settingsTemplate", kOmitEmpty), (PrSkill, "prSkill", kOmitEmpty))
TANDREL_JSON_DEFINE(PackageRef, (Kind, "kind"), (Name, "name"), (Path, "path", kOmitEmpty),
                    (Groups, "groups", kOmitEmpty), (Dev, "dev", kOmitEmpty))
TANDREL_JSON_DEFINE(Gate, (ID, "id"), (Label, "label"), (Command, "command", kEmptyAsArray),
                    (When, "when", kOmitEmpty))
TANDREL_JSON_DEFINE(Pass, (Name, "name"), (Prompt, "prompt"), (On, "on"))
TANDREL_JSON_DEFINE(CaptureRef, (Dir, "dir", kOmitEmpty),
                    (AttributionMiddleware, "attributionMiddleware", kOmitEmpty))
TANDREL_JSON_DEFINE(Stack, (Name, "name"), (Detect, "detect", kOmitEmpty),
                    (AgentsTemplate, "agentsTemplate", kOmitEmpty), (Packages, "packages", kOmitEmpty),
                    (Templates, "templates", kOmitEmpty), (Skills, "skills", kOmitEmpty),
                    (Subagents, "subagents", kOmitEmpty), (Gates, "gates", kOmitEmpty),
                    (Passes, "passes", kOmitEmpty), (Capture, "capture", kOmitEmpty))
TANDREL_JSON_DEFINE(Module, (Name, "name"), (AppliesTo, "appliesTo", kOmitEmpty),
                    (Default, "default", kOmitEmpty), (Path, "path"),
                    (Description, "description", kOmitEmpty))
TANDREL_JSON_DEFINE(PlanSeed, (Area, "area"), (Objective, "objective", kOmitEmpty))
TANDREL_JSON_DEFINE(Manifest, (Schema, "schema"), (ID, "id"), (Name, "name"), (Version, "version"),
                    (Author, "author", kOmitEmpty), (Description, "description", kOmitEmpty),
                    (Commit, "commit", kOmitEmpty), (Agents, "agents", kOmitEmpty),
                    (Stacks, "stacks"), (Modules, "modules", kOmitEmpty),
                    (PlanSeeds, "planSeed", kOmitEmpty))

namespace {

const re2::RE2& idPattern() {
  static const re2::RE2 re{std::string(kIDPattern)};
  return re;
}

const re2::RE2& versionPattern() {
  static const re2::RE2 re{std::string(kVersionPattern)};
  return re;
}

// An empty string is blank too, because the search then finds nothing. Only these six ASCII
// characters count as space.
bool blank(std::string_view s) { return s.find_first_not_of(" \t\n\r\f\v") == std::string_view::npos; }

// One path the manifest names, with the label its messages use.
struct NamedPath {
  std::string field;
  std::string path;
};

// Every non-empty path of the manifest in the order ValidateInDir visits them.
std::vector<NamedPath> namedPaths(const Manifest& m) {
  // Check and checkStack apply the text rule to the same fields that are listed here. A path field
  // added in one place only would miss either that rule or the lookup on disk.
  std::vector<NamedPath> out;
  auto add = [&](std::string field, const std::string& p) {
    if (!p.empty()) out.push_back({std::move(field), p});
  };
  if (m.Commit) {
    add("commit.hookTemplate", m.Commit->HookTemplate);
    add("commit.guidelinesDoc", m.Commit->GuidelinesDoc);
  }
  if (m.Agents) {
    add("agents.copilotPointer", m.Agents->CopilotPointer);
    add("agents.settingsTemplate", m.Agents->SettingsTemplate);
    add("agents.prSkill", m.Agents->PrSkill);
  }
  for (const auto& [id, s] : m.Stacks) {
    const std::string label = "stacks." + id;
    add(label + ".agentsTemplate", s.AgentsTemplate);
    add(label + ".templates", s.Templates);
    for (const PackageRef& p : s.Packages) add(label + ".packages", p.Path);
    for (const std::string& p : s.Skills) add(label + ".skills", p);
    for (const std::string& p : s.Subagents) add(label + ".subagents", p);
    if (s.Capture) add(label + ".capture.dir", s.Capture->Dir);
  }
  for (const auto& [id, mod] : m.Modules) add("modules." + id + ".path", mod.Path);
  return out;
}

base::Status checkStack(const std::string& id, const Stack& s) {
  if (!PlainID(id)) return base::Fail(base::Errorf("stack id %q is not a plain id", id));
  const std::string label = "stacks." + id;
  TRY_STATUS(checkOptionalLocalPath(label + ".agentsTemplate", s.AgentsTemplate));
  TRY_STATUS(checkOptionalLocalPath(label + ".templates", s.Templates));
  // A package may go without a path, but an empty entry in Skills or Subagents is an error, hence
  // the two different checks.
  for (const PackageRef& p : s.Packages) TRY_STATUS(checkOptionalLocalPath(label + ".packages", p.Path));
  for (const std::string& p : s.Skills) TRY_STATUS(checkLocalPath(label + ".skills", p));
  for (const std::string& p : s.Subagents) TRY_STATUS(checkLocalPath(label + ".subagents", p));
  for (const Gate& g : s.Gates) {
    // Only the first word is looked at, after the test for an empty list that makes front() valid:
    // ["", "x"] fails, [" go", "test"] passes.
    if (g.Command.empty() || blank(g.Command.front())) {
      return base::Fail(base::Errorf("stack %q gate %q has no command", id, g.ID));
    }
  }
  if (s.Capture) TRY_STATUS(checkOptionalLocalPath(label + ".capture.dir", s.Capture->Dir));
  return base::Ok();
}

// The real path, every link followed.
base::Result<std::string> realPath(const std::string& p) {
  char buf[PATH_MAX];
  if (::realpath(p.c_str(), buf) == nullptr) return base::Fail(base::PathErrno("realpath", p, errno));
  return std::string(buf);
}

// Of the two, only slash goes into the hash, which keeps it independent of where the folder lies;
// path serves to open the file and to name it in errors.
struct TreeFile {
  std::string slash;  // relative, with "/"
  std::string path;
};

// Walks depth first and appends in directory order, which the system doesn't fix, so the caller
// has to sort. On failure out may already hold part of the tree.
base::Status listTree(const std::string& dir, const std::string& rel, std::vector<TreeFile>& out) {
  // The names are collected and the directory closed before the recursion, so a deep tree holds no
  // chain of open directories.
  auto names = [&]() -> base::Result<std::vector<std::string>> {
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) return base::Fail(base::PathErrno("open", dir, errno));
    std::vector<std::string> got;
    // readdir returns null both at the end and on an error; only an errno cleared beforehand tells
    // them apart.
    errno = 0;
    while (const dirent* e = ::readdir(d)) {
      const std::string_view n = e->d_name;
      if (n != "." && n != "..") got.emplace_back(n);
    }
    const int err = errno;
    ::closedir(d);
    if (err != 0) return base::Fail(base::PathErrno("readdirent", dir, err));
    return got;
  }();
  if (!names) return base::Fail(names.error());
  for (const std::string& n : *names) {
    const std::string path = dir + "/" + n;
    const std::string slash = rel.empty() ? n : rel + "/" + n;
    struct stat st {};
    // lstat describes a link itself; stat would describe its target and the link test below would
    // never fire.
    if (::lstat(path.c_str(), &st) != 0) return base::Fail(base::PathErrno("lstat", path, errno));
    // Comes before the link test, so a link named node_modules is skipped and links below .git are
    // never reached.
    if (leftOutOfTree(n, S_ISDIR(st.st_mode))) continue;
    if (S_ISLNK(st.st_mode)) {
      return base::Fail(
          base::Errorf("blueprint contains symlink %q; blueprints must hold plain files only", slash));
    }
    if (S_ISDIR(st.st_mode)) {
      TRY_STATUS(listTree(path, slash, out));
    } else {
      out.push_back({slash, path});
    }
  }
  return base::Ok();
}

}  // namespace

bool PlainID(std::string_view id) { return re2::RE2::FullMatch(id, idPattern()); }
bool ValidVersion(std::string_view version) { return re2::RE2::FullMatch(version, versionPattern()); }

// name is a single path element. A .git file is left out like a .git folder, while a folder named
// .DS_Store stays in.
bool leftOutOfTree(std::string_view name, bool is_dir) {
  return name == ".git" || name == "node_modules" || (!is_dir && name == ".DS_Store");
}

// Judges the text alone and never touches the disk: "../shared" fails, but a link inside the
// folder that points out of it passes and is left to ValidateInDir.
base::Status checkLocalPath(std::string_view field, std::string_view p) {
  if (blank(p)) return base::Fail(base::Errorf("%s is empty", field));
  if (p.find('\\') != std::string_view::npos || !paths::IsLocal(p)) {
    return base::Fail(base::Errorf("%s (%q) must stay inside the blueprint folder", field, p));
  }
  return base::Ok();
}

// Only a truly empty value counts as absent; " " goes on to checkLocalPath and fails as empty.
base::Status checkOptionalLocalPath(std::string_view field, std::string_view p) {
  if (p.empty()) return base::Ok();
  return checkLocalPath(field, p);
}

base::Status Manifest::Check() const {
  if (Schema != kManifestSchema) {
    return base::Fail(base::Errorf("blueprint schema %q is not %q", Schema, kManifestSchema));
  }
  if (!PlainID(ID)) return base::Fail(base::Errorf("blueprint id %q must match %s", ID, kIDPattern));
  if (blank(Name)) return base::Fail(base::Errorf("blueprint name is empty"));
  if (!ValidVersion(Version)) {
    return base::Fail(base::Errorf("blueprint version %q must match %s", Version, kVersionPattern));
  }
  if (Stacks.empty()) return base::Fail(base::Errorf("blueprint declares no stacks"));
  if (Commit) {
    TRY_STATUS(checkOptionalLocalPath("commit.hookTemplate", Commit->HookTemplate));
    TRY_STATUS(checkOptionalLocalPath("commit.guidelinesDoc", Commit->GuidelinesDoc));
  }
  if (Agents) {
    TRY_STATUS(checkOptionalLocalPath("agents.copilotPointer", Agents->CopilotPointer));
    TRY_STATUS(checkOptionalLocalPath("agents.settingsTemplate", Agents->SettingsTemplate));
    TRY_STATUS(checkOptionalLocalPath("agents.prSkill", Agents->PrSkill));
  }
  for (const auto& [id, s] : Stacks) TRY_STATUS(checkStack(id, s));
  for (const auto& [id, m] : Modules) {
    if (!PlainID(id)) return base::Fail(base::Errorf("module id %q is not a plain id", id));
    // A module must have a path, unlike the optional ones above: leaving it out gives
    // "modules.m.path is empty".
    TRY_STATUS(checkLocalPath("modules." + id + ".path", m.Path));
  }
  return base::Ok();
}

base::Status Manifest::ValidateInDir(std::string_view folder) const {
  TRY_STATUS(Check());
  // The root has its links followed too, because it is compared with resolved paths. With /tmp a
  // link to /private/tmp, an unresolved root would make each file inside look outside.
  auto root = realPath(std::string(folder));
  if (!root) return base::Fail(base::Errorf("resolve blueprint root: %w", root.error()));
  for (const NamedPath& np : namedPaths(*this)) {
    auto resolved = realPath(paths::Join(*root, np.path));
    if (!resolved) {
      // The folder may be an import's staging copy, gone once the import
      // fails: the words name the manifest's own path, with the cause alone.
      base::Error cause = resolved.error();
      if (cause.Causes().size() == 1) cause = cause.Causes().front();
      return base::Fail(base::Errorf("blueprint %s (%s): %w", np.field, np.path, cause));
    }
    auto rel = paths::Rel(*root, *resolved);
    // The slash in "../" matters: a file called "..notes" lies inside the folder, while root /b
    // and target /x/s.md give "../x/s.md", which is outside.
    if (!rel || *rel == ".." || rel->starts_with("../")) {
      return base::Fail(
          base::Errorf("blueprint %s (%s) escapes the blueprint directory", np.field, np.path));
    }
  }
  return base::Ok();
}

std::vector<std::string> Manifest::DetectStacks(std::string_view project) const {
  std::vector<std::string> out;
  for (const auto& [id, s] : Stacks) {
    // all_of is true for an empty list, so without this a stack with no patterns would be detected
    // in every project.
    if (s.Detect.empty()) continue;
    const bool all = std::all_of(s.Detect.begin(), s.Detect.end(), [&](const std::string& pattern) {
      return !paths::Glob(paths::Join(project, pattern)).empty();
    });
    if (all) out.push_back(id);
  }
  return out;
}

std::vector<Pass> Manifest::PassesFor(const std::vector<std::string>& stacks) const {
  std::vector<Pass> out;
  for (const std::string& id : stacks) {
    auto it = Stacks.find(id);
    if (it == Stacks.end()) continue;
    for (const Pass& p : it->second.Passes) {
      // A pass has to be switched on, as On starts out false. The prompt is copied as written,
      // spaces around it included.
      if (p.On && !blank(p.Prompt)) out.push_back(p);
    }
  }
  return out;
}

// Goes by the order of stacks and skips ids the manifest lacks. Nothing is merged: an id given
// twice yields its gates twice, and When plays no part in the choice.
std::vector<Gate> Manifest::GatesFor(const std::vector<std::string>& stacks) const {
  std::vector<Gate> out;
  for (const std::string& id : stacks) {
    auto it = Stacks.find(id);
    if (it == Stacks.end()) continue;
    out.insert(out.end(), it->second.Gates.begin(), it->second.Gates.end());
  }
  return out;
}

base::Result<Manifest> Parse(std::string_view data) {
  auto m = base::ParseJson<Manifest>(data);
  if (!m) return base::Fail(base::Errorf("read %s: %w", kManifestFile, m.error()));
  TRY_STATUS(m->Check());
  return std::move(*m);
}

base::Result<std::string> TreeSHA256(std::string_view folder) {
  std::vector<TreeFile> files;
  TRY_STATUS(listTree(std::string(folder), "", files));
  // Sorting whole paths makes the hash independent of directory order. It isn't the order of a
  // walk: "a.txt" comes before "a/b", since '.' is a lower byte than '/'.
  std::sort(files.begin(), files.end(),
            [](const TreeFile& a, const TreeFile& b) { return a.slash < b.slash; });
  base::Sha256 sum;
  std::array<char, 64 * 1024> buf;
  for (const TreeFile& f : files) {
    // Non-blocking, so a named pipe in the folder cannot hold the hash up.
    const int fd = ::open(f.path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return base::Fail(base::PathErrno("open", f.path, errno));
    struct stat st {};
    // Asking the open descriptor, not the path, gives the type and size of the very file that is
    // read below.
    if (::fstat(fd, &st) != 0) {
      const int err = errno;
      ::close(fd);
      return base::Fail(base::PathErrno("stat", f.path, err));
    }
    if (!S_ISREG(st.st_mode)) {
      ::close(fd);
      return base::Fail(base::PathError("read", f.path, base::Sentinel("it is not a regular file")));
    }
    // Each file goes in as path, NUL, size, NUL, content. A path can't hold a NUL and the size
    // tells where the content ends, which keeps neighbouring files from running together. For
    // a.txt holding "hi" that is "a.txt", NUL, "2", NUL, "hi": ten bytes. Empty folders and
    // permissions leave no trace.
    sum.Update(f.slash);
    // The length is given because a view made from "\0" alone would be empty.
    sum.Update(std::string_view("\0", 1));
    sum.Update(std::to_string(st.st_size));
    sum.Update(std::string_view("\0", 1));
    for (;;) {
      const ssize_t n = ::read(fd, buf.data(), buf.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        const int err = errno;
        ::close(fd);
        return base::Fail(base::PathErrno("read", f.path, err));
      }
      if (n == 0) break;
      sum.Update(std::string_view(buf.data(), static_cast<size_t>(n)));
    }
    if (::close(fd) != 0) return base::Fail(base::PathErrno("close", f.path, errno));
  }
  return sum.HexSum();
}

}  // namespace tandrel::blueprint
