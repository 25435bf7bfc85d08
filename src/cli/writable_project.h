// Opening a repository's project for writing, as ingest and the record
// commands do: the store is created when missing and the project row added.
#pragma once

#include <memory>
#include <string_view>

#include "base/context.h"
#include "base/result.h"
#include "project/project.h"

namespace tandrel::store {
class Store;
}

namespace tandrel::cli {

struct WritableProject {
  project::Project Project;          // folder, root commit, store file
  std::shared_ptr<store::Store> Store;  // open; the caller closes it
};

// Settles the git program, resolves the folder (errors of both unchanged) and
// opens the store, creating it when missing; no project row is added.
base::Result<WritableProject> openOrCreateProjectStore(const base::Context& ctx,
                                                       std::string_view folder);

// err in plain words when it says the project's store is damaged, with the
// way out and SQLite's words after them; else err as it is.
base::Error plainStoreError(const project::Project& p, const base::Error& err);

// openOrCreateProjectStore, then the project row ensured.
base::Result<WritableProject> openWritableProject(const base::Context& ctx,
                                                  std::string_view folder);

}  // namespace tandrel::cli
