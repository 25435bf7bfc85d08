// Opening a folder or the demo as a project, on the open worker
// (project_open.cpp). NewApp gives the first two to every App.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "app/root/app.h"
#include "app/root/project.h"
#include "base/context.h"
#include "base/result.h"

namespace tandrel::app {

base::Result<std::shared_ptr<Project>> openProject(const base::Context& ctx, App* app, std::string_view path);
base::Result<std::shared_ptr<Project>> openDemo(const base::Context& ctx, App* app);
// A project of a known top folder and root commit: its store, its record and
// its first snapshot.
base::Result<std::shared_ptr<Project>> loadProject(const base::Context& ctx, App* app, std::string root,
                                                   std::string root_commit, bool demo);

}  // namespace tandrel::app
