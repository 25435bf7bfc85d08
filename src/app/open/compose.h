// The one place a project and its topics are made.
#pragma once

#include <memory>

#include "app/root/project.h"

namespace tandrel::app {

// A project of the model root with every topic made; the caller fills in the rest before it is shown.
std::shared_ptr<Project> newProject(App* app);

}  // namespace tandrel::app
