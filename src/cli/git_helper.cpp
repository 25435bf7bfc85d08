// Settling the git program once, before any git work.
#include "cli/git_helper.h"

#include <cstdlib>

#include "gitx/command.h"
#include "toolenv/resolution.h"
#include "toolenv/toolenv.h"

namespace tandrel::cli {

// Keeps a program name already changed from plain git, then prefers git on PATH (unset counts as
// empty). Only when both fail is the path Resolve finds stored, so a second call returns early.
base::Status useGitForHelper() {
  if (gitx::Program() != "git") return base::Ok();
  const char* path = std::getenv("PATH");
  if (!toolenv::LookPath("git", path ? path : "").empty()) return base::Ok();
  toolenv::Resolution found = toolenv::Resolve("git");
  if (found.Found()) {
    gitx::SetProgram(found.Path);
    return base::Ok();
  }
  return base::Fail(base::Error("no git on PATH or the login PATH; install git"));
}

}  // namespace tandrel::cli
