// One copy of a project folder in an empty destination: the tracked files of
// a commit exported by git and unpacked under confinement, or, without git or
// without commits, a plain copy of the working folder.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/result.h"
#include "copies/tree.h"

namespace tandrel::procgroup {
class Cmd;
}
namespace tandrel::toolenv {
class Toolenv;
}

namespace tandrel::copies {

// revParse's answer for a revision that names no commit; compared by identity.
inline const base::Error ErrNoSuchCommit = base::Sentinel("no such commit");

// The git program of a copy and the safe-directory options every one of its
// commands starts with.
struct projectGit {
  std::string path;
  std::vector<std::string> safe;

  bool found() const { return !path.empty(); }
  // The arguments of a git child: the safe-directory options first.
  std::vector<std::string> arguments(const std::vector<std::string>& args) const;
  // The exact environment of a copy's git commands.
  static std::vector<std::string> environment();
  base::Result<std::string> revParse(const base::Context& ctx, std::string_view project,
                                     std::string_view revision) const;
  base::Status archive(const base::Context& ctx, std::string_view project, std::string_view hash,
                       std::string_view dest) const;
};

// The git program the tool environment finds (the default one when null);
// empty when there is none.
std::string gitPath(const toolenv::Toolenv* env);
// `.git` exists in the project as anything, not followed.
bool isGitProject(std::string_view project);
// safe.directory values of the system and global configuration as "-c" options.
std::vector<std::string> safeDirectories(const base::Context& ctx, std::string_view git);
// Empty unless git is found and the project is a git project.
projectGit gitFor(const base::Context& ctx, const toolenv::Toolenv* env, std::string_view project);

// Unpacks a tar stream into dest: names that leave it fail the whole
// extraction, links come last and only when they stay inside.
base::Status ExtractProjectTar(const Reader& reader, std::string_view dest);
// Runs a prepared command whose standard output is a tar stream into dest.
base::Status ExtractGitArchive(procgroup::Cmd& cmd, std::string_view dest);

base::Status copyLocalProperties(std::string_view project, std::string_view dest);

// The copy: the hash exported, or empty for a plain copy.
base::Result<std::string> copyProject(const base::Context& ctx, std::string_view project,
                                      std::string_view dest, std::string_view commit,
                                      const projectGit& git);

}  // namespace tandrel::copies
