// One workspace folder that resolved to a captured project: its store holder,
// its git reader, its own step source and those of other projects whose
// chosen step ran code of this folder.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/context.h"
#include "editorfocus/focus.h"
#include "gitx/reader.h"
#include "lspserver/features.h"
#include "lspserver/logger.h"
#include "lspserver/source.h"
#include "lspserver/wire.h"
#include "project/project.h"
#include "project/stores.h"

namespace tandrel::lspserver {

// Modification time in nanoseconds, "/", size; empty when the file cannot be examined.
std::string fileSeen(const std::string& path);

class workspaceProject {
 public:
  workspaceProject(std::string dir, tandrel::project::Project proj,
                   tandrel::project::StoreOpener open, background bg);

  const std::string& dir() const { return dir_; }
  const tandrel::project::Project& proj() const { return proj_; }
  source& own() { return *own_; }

  // Whether the chosen step or frame changed since the last look.
  bool pollFocus();
  // Whether another project's chosen step shown here came, went or changed.
  bool pollForeign(const base::Context& ctx, Logger& log);
  // The own source first, then the foreign ones by key.
  std::vector<std::shared_ptr<source>> sources();
  // The chosen steps of the sources, none while hidden.
  std::vector<std::shared_ptr<const stepCode>> shownSteps();
  // Hides the shown steps until a chosen step changes.
  void hide();
  // The folder and the first shown step, if any.
  focusParams focusNote();
  // The file at a captured commit, path relative to the folder. Errors:
  // "no commit", the git reader's.
  base::Result<std::string> captured(const base::Context& ctx, const std::string& commit,
                                     const std::string& path);
  void close(Logger& log);

  // Rebuilds the marks of the comments still in work from the own store.
  // Errors: "read comments: %w", "read comments' links: %w".
  base::Status loadComments(const base::Context& ctx);
  std::vector<commentMark> commentsIn(const std::string& file);

 private:
  bool pollForeignRoot(const base::Context& ctx, Logger& log, const std::string& root,
                       const std::string& path);
  std::vector<std::string> reposHere(const std::vector<model::Attribution>& rows,
                                     const editorfocus::Focus& focus);
  bool isDir(const std::string& path) const;
  tandrel::project::Stores* foreignStore(const std::string& root);
  bool dropForeign(const std::string& root);  // under mu_

  const std::string dir_;
  const std::string realDir_;
  const tandrel::project::Project proj_;
  const tandrel::project::StoreOpener open_;
  const background bg_;
  std::unique_ptr<tandrel::project::Stores> stores_;
  std::unique_ptr<gitx::Reader> git_;
  std::shared_ptr<source> own_;

  std::mutex mu_;
  std::string focusSeen_;
  std::map<std::string, std::string> foreignSeen_;
  std::map<std::string, std::unique_ptr<tandrel::project::Stores>> foreignStores_;
  std::map<std::string, std::shared_ptr<source>> foreign_;  // root "\n" repo name
  bool hidden_ = false;
  std::map<std::string, std::string> texts_;
  std::vector<commentMark> comments_;
};

}  // namespace tandrel::lspserver
