// The one place a project and its topics are made.
#pragma once

#include <memory>

#include "app/root/project.h"

namespace tandrel::app {

// A project of the model root with every topic made; the caller fills in the rest before it is shown.
std::shared_ptr<Project> newProject(App* app);

// The project's snapshot, read on any thread (snapshot_load.cpp); a first
// one reads only the runs its map draws when that saves much.
base::Result<app::Snapshot> loadSnapshot(const base::Context& ctx, Project& p, const std::string& commit,
                                         const MapChoices& choices, bool first);

}  // namespace tandrel::app
