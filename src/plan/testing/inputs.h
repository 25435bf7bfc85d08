// Short builders of the records a plan input holds, for the plan tests and
// the benchmark.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "plan/table.h"

namespace tandrel::plan::plantest {

inline store::Epic makeEpic(std::string id, std::string name, std::string area = "",
                            std::string horizon = "") {
  store::Epic e;
  e.ID = std::move(id);
  e.Name = std::move(name);
  e.Area = std::move(area);
  e.Horizon = std::move(horizon);
  return e;
}

inline store::EpicScreen makeScreen(std::string kind, std::string name, std::string screen = "") {
  store::EpicScreen s;
  s.Kind = std::move(kind);
  s.Name = std::move(name);
  s.Screen = std::move(screen);
  return s;
}

inline store::Area makeArea(std::string name, std::string objective = "", std::string band = "") {
  store::Area a;
  a.Name = std::move(name);
  a.Objective = std::move(objective);
  a.Band = std::move(band);
  return a;
}

inline store::Signal makeSignal(std::string id, std::string text, std::string epic = "",
                                std::string screen = "") {
  store::Signal s;
  s.ID = std::move(id);
  s.Text = std::move(text);
  s.EpicID = std::move(epic);
  s.Screen = std::move(screen);
  s.Author = {"person", "Ann"};
  s.Included = true;
  return s;
}

// Files comments with the given statuses into the epic, each on the screen key
// given beside it (empty: on no captured screen).
struct Task {
  std::string status;
  std::string on = "";
};
inline void addTasks(Input& in, store::Epic& epic, const std::vector<Task>& tasks) {
  for (const Task& t : tasks) {
    std::string id = "c" + std::to_string(in.Statuses.size() + 1) + "_" + epic.ID;
    epic.CommentIDs.push_back(id);
    in.Statuses[id] = t.status;
    if (!t.on.empty()) in.On[id] = t.on;
  }
}

}  // namespace tandrel::plan::plantest
