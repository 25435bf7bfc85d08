// An application model on a test loop with one repository open: where the
// benchmarks of an open project's work begin.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "app/root/app.h"
#include "app/testing/loop.h"

namespace tandrel::app::testing {

struct Opened {
  Loop loop;
  std::unique_ptr<App> app;
  std::shared_ptr<app::Project> project;
  std::string err;  // why nothing is open; empty once the project is
};

// Opens repo through App::Open and runs the loop until the open ends. The
// loop lives inside the result, so it is held by pointer.
std::unique_ptr<Opened> OpenRepo(const std::string& repo,
                                 std::chrono::milliseconds limit = std::chrono::minutes(2));
// Makes repo a new git repository with one commit, then opens it as OpenRepo
// does; err says so when git could not make it.
std::unique_ptr<Opened> OpenNewRepo(const std::string& repo,
                                    std::chrono::milliseconds limit = std::chrono::minutes(2));

}  // namespace tandrel::app::testing
