// The walk sheet: the short-lived record that turns each pair of a core walk
// and an offered target into the CaptureWalk the person sees (words, time,
// readiness, tool check and plan). One sheet serves one question, on the
// worker that prepares it.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/capture/capture_walks.h"
#include "app/root/project_settings.h"
#include "base/context.h"
#include "coreproc/discovery.h"
#include "coreproto/messages.h"

namespace tandrel::corehost {
class Session;
}

namespace tandrel::app {

class Project;

struct walkSheet {
  const Project* p = nullptr;
  base::Context ctx;
  corehost::Session* s = nullptr;
  const coreproc::Core* core = nullptr;
  bool trusted = false;
  bool plans = false;
  bool canPlan = false;
  std::optional<OptionMap> folders;
  std::set<std::string> kept;
  std::optional<OptionMap> settings;
  std::vector<devices::Device> devices;  // the person's capture devices, when the core takes them
  std::map<std::string, ProjectDoctor> doctors;  // by doctorQuestion

  CaptureWalk choice(const coreproto::Walk& w, const CaptureTarget& t);
  void takes(CaptureWalk& walk, const coreproto::Walk& w) const;
  void checkTools(CaptureWalk& walk, std::string_view name);
  void plan(CaptureWalk& walk, const coreproto::Walk& w);
};

// settings is the copy of the project's capture settings the question took.
walkSheet newWalkSheet(const Project& p, const base::Context& ctx, const coreproc::Core* core,
                       corehost::Session* session, bool trusted, const std::vector<coreproto::Walk>& walks,
                       const CaptureSettings& settings);

}  // namespace tandrel::app
