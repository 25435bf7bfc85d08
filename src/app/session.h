// Shared sessions of the open project, the model's side: why the open
// project can't be shared now, and what a joined project refuses. Publishing,
// joining and the session view come with the room client's model side.
#pragma once

#include <string>
#include <string_view>

namespace tandrel::app {

class App;
class Project;

inline constexpr std::string_view kLocalOnly =
    "Requires a local project. Leave this shared session and open the project locally.";

// The first reason that applies: no project, the demo, already shared, a
// capture running, something opening; empty when it can be shared.
std::string ShareWhy(const App& a);
bool CanShareProject(const App& a);
// Whether the project is a guest's copy of a shared session.
bool Joined(const Project& p);
// Empty for a local project, else kLocalOnly.
std::string LocalProjectOnly(const Project& p);

}  // namespace tandrel::app
