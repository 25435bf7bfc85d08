// The one place the model and its projects are made: an App able to open
// projects, and a project with its topics.
#pragma once

#include <memory>
#include <string>
#include <unordered_set>

#include "app/root/app.h"
#include "app/root/project.h"

namespace tandrel::app {

// The application model, opening folders and the demo with every topic;
// "app: Options.Post is required" without Post.
base::Result<std::unique_ptr<App>> NewApp(Options opts);

// A project of the model root with every topic made; the caller fills in the rest before it is shown.
std::shared_ptr<Project> newProject(App* app);

// The project's snapshot, read on any thread (snapshot_load.cpp); a first
// one reads only the runs its map draws when that saves much.
base::Result<app::Snapshot> loadSnapshot(const base::Context& ctx, Project& p, const std::string& commit,
                                         const MapChoices& choices, bool first);
// The commit a map with none chosen shows: that of the last run no agent
// made, passing over runs walked by hand while another is there.
std::string newestCommit(const store::ProjectView& view, const std::unordered_set<std::string>& hidden,
                         const MapChoices& choices);

}  // namespace tandrel::app
