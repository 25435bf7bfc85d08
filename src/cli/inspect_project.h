// The shape the read-only inspection commands share: opening a captured
// project without ever creating its store, the code-tier check, the
// freshness line, and the run of a body under one deadline with the index
// built and the store closed on every way out.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/result.h"
#include "behavior/activity.h"
#include "behavior/index.h"
#include "cli/flags.h"
#include "cli/output.h"
#include "cli/sticky_writer.h"
#include "project/project.h"

namespace tandrel::store {
class Store;
}

namespace tandrel::cli {

// One deadline for opening, the index, git and the store queries together.
inline constexpr std::chrono::seconds kInspectLimit{60};

struct InspectProject {
  project::Project Project;
  std::shared_ptr<store::Store> Store;  // open; the caller closes it
};

// Settles git, resolves the folder and opens the store only when its file is
// there and not empty; errors wrap project::ErrNoProject where no capture
// was made. On error nothing is left open.
base::Result<InspectProject> openInspectProject(const base::Context& ctx, std::string_view folder);

// Empty (no tier) or one of the seven tiers exactly; otherwise the refusal
// line on err and false.
bool parseTier(std::string_view command, std::string_view value, stickyWriter& err);

// At most one line; commits cut to 10 characters.
void printFreshness(stickyWriter& out, const std::optional<behavior::CaptureFreshness>& fresh);

// What a body gets: the opened project, its index, and the shared deadline.
struct inspection {
  const base::Context& ctx;
  InspectProject& project;
  const behavior::Index& index;
  std::optional<behavior::CaptureFreshness> freshness() const;
};

// --project (default ".") and --json, which every inspection command has.
void inspectFlags(FlagSet& flags, std::string* project, bool* as_json);

// Opens the project and builds its index under kInspectLimit, runs body and
// closes the store; a failure before body is "tandrel NAME: %v" on err and 1.
int runInspection(std::string_view name, std::string_view folder, stickyWriter& err,
                  const std::function<int(const inspection&)>& body);

// "tandrel NAME: %v" and a line break on err; 1.
int inspectFailed(stickyWriter& err, std::string_view name, const base::Error& error);

// writeJSON, or its error reported as a failure.
template <class T>
int writeInspectJSON(stickyWriter& out, stickyWriter& err, std::string_view name, const T& value) {
  if (auto s = writeJSON(out, value); !s) return inspectFailed(err, name, s.error());
  return 0;
}

}  // namespace tandrel::cli
