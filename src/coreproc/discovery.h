// Finding cores: the two cores folders (the application's own, then the
// person's), each folder's manifest loaded and checked, refused folders kept
// with their reasons; and every found core's detect rules run on a project.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "coreproc/detect.h"
#include "coreproc/manifest.h"
#include "model/capture.h"

namespace tandrel::coreproc {

// "bundled" (the application's resources) or "installed" (the data folder).
using Origin = std::string;

struct Core {
  std::string Dir;  // absolute
  coreproc::Origin Origin;
  std::shared_ptr<const coreproc::Manifest> Manifest;

  model::CoreRef Ref() const;
};

struct DiscoveryProblem {
  std::string Dir;
  std::vector<Problem> Problems;
  bool operator==(const DiscoveryProblem&) const = default;
};
TANDREL_JSON_DECLARE(DiscoveryProblem);

struct Discovery {
  std::vector<Core> Cores;
  std::vector<DiscoveryProblem> Problems;
};

struct CoreLoad {
  std::optional<Core> core;
  std::vector<Problem> problems;
};

// Loads one core folder; a core only when its manifest has no error.
CoreLoad LoadCore(std::string_view folder, std::string_view origin);

// The "cores" folders of the resources folder (when given) and of the data
// folder (the application's when empty), in that order; first-party ids win.
Discovery Discover(std::string_view resources, std::string_view data);

struct Detection {
  const Core* core = nullptr;
  std::string CoreID;
  DetectResult Result;
};

// Each core's rules on the project, one after another, each with its own walk.
std::vector<Detection> DetectCores(const base::Context& ctx, const std::vector<Core>& cores,
                                   std::string_view project);

// True as soon as the folder or a parent holds ".git" or ".tandrel"; the walk
// up stops, answering false, at the home folder, at a folder holding it, and
// at the top of the file system.
bool insideARepo(std::string_view folder);

}  // namespace tandrel::coreproc
