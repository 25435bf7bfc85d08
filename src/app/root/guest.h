// Whether the open project is a guest's copy of a shared session, and the
// answer of what only a local project does.
#pragma once

#include <string>
#include <string_view>

namespace tandrel::app {

class App;
class Project;

inline constexpr std::string_view kLocalOnly =
    "Requires a local project. Leave this shared session and open the project locally.";

// Whether the project is a guest's copy of a shared session.
bool Joined(const Project& p);
// The name the person writes under in the project: the name they joined its
// shared session under, else their display name.
std::string PersonIn(const App& a, const Project& p);
// Empty for a local project, else kLocalOnly.
std::string LocalProjectOnly(const Project& p);

}  // namespace tandrel::app
