// One workspace folder that resolved to a captured project: its store holder
// and the chosen step the desktop application names in the focus file.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/context.h"
#include "editorfocus/focus.h"
#include "lspserver/logger.h"
#include "lspserver/wire.h"
#include "project/project.h"
#include "project/stores.h"

namespace tandrel::lspserver {

// Modification time in nanoseconds, "/", size; empty when the file cannot be examined.
std::string fileSeen(const std::string& path);

class workspaceProject {
 public:
  workspaceProject(std::string dir, tandrel::project::Project proj, const tandrel::project::StoreOpener& open);

  const std::string& dir() const { return dir_; }
  const tandrel::project::Project& proj() const { return proj_; }

  // Whether the chosen step or frame changed since the last look.
  bool pollFocus();
  // Whether the store's data version changed since the last look; a store
  // that cannot be opened or read is no change and is tried again later.
  bool pollVersion(const base::Context& ctx);
  // Whether a step is shown: one is chosen and not hidden.
  bool showsStep();
  // Hides the shown step until the chosen step changes.
  void hide();
  // The folder and the first shown step, if any.
  focusParams focusNote();
  void close(Logger& log);

 private:
  const std::string dir_;
  const std::string realDir_;
  const tandrel::project::Project proj_;
  std::unique_ptr<tandrel::project::Stores> stores_;

  std::mutex mu_;
  std::string focusSeen_;
  editorfocus::Focus focus_;
  bool hidden_ = false;
  std::optional<int64_t> version_;
};

}  // namespace tandrel::lspserver
