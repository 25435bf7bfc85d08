// tandrel-appdrive's task actions: "tasks-write ID...", "tasks", "tasks-poke"
// and "agree-tasks", each on the open project.
#include "task_actions.h"

#include <chrono>

#include "app/root/project.h"
#include "app/review/task_ops.h"
#include "base/json_codec.h"

namespace tandrel::appdrive {

using base::JsonValue;

bool IsTaskAction(std::string_view name) {
  return name == "tasks-write" || name == "tasks" || name == "tasks-poke" || name == "agree-tasks";
}

JsonValue TaskAction(app::App& a, app::testing::Loop& loop, const std::vector<std::string>& act) {
  const std::string& name = act[0];
  auto p = a.Project();
  if (p == nullptr) return JsonValue{{"action", name}, {"ok", false}, {"error", "no project is open"}};
  if (name == "tasks-write") {
    std::vector<std::string> ids(act.begin() + 1, act.end());
    bool done = false;
    app::TasksWritten out;
    base::Status st = base::Ok();
    p->tasks().WriteTasks(ids, [&](app::TasksWritten w, base::Status s) {
      out = std::move(w);
      st = std::move(s);
      done = true;
    });
    if (auto waited = loop.RunUntil([&] { return done; }, "the task files", std::chrono::seconds(130)); !waited) {
      return JsonValue{{"action", name}, {"ok", false}, {"error", waited.error().Message()}};
    }
    JsonValue res{{"action", name}, {"ok", st.has_value()}, {"dir", out.Dir}, {"paths", out.Paths},
                  {"skipped", out.Skipped}};
    if (!st) res["error"] = st.error().Message();
    return res;
  }
  if (name == "tasks-poke") {
    if (p->tasks().taskState->poke) p->tasks().taskState->poke->TrySend(true);
    return JsonValue{{"action", name}, {"ok", true}};
  }
  if (name == "agree-tasks") {
    p->tasks().AgreeTasks();
    return JsonValue{{"action", name}, {"ok", true}, {"agreed", p->tasks().TasksAgreed()}};
  }
  JsonValue tasks = JsonValue::array();
  for (const auto& [id, t] : *p->tasks().taskState->tasks) {
    JsonValue history = JsonValue::array();
    for (const app::History& h : p->tasks().HistoryFor(id)) {
      history.push_back(JsonValue{{"name", h.Name}, {"path", h.Path}, {"result", h.Result}});
    }
    tasks.push_back(JsonValue{{"commentId", t.CommentID}, {"name", t.Name}, {"path", t.Path}, {"status", t.Status},
                              {"result", t.Result}, {"history", history}, {"notKept", p->tasks().NotKept(id)}});
  }
  return JsonValue{{"action", name}, {"ok", true}, {"dir", p->tasks().TasksDir()}, {"seen", p->tasks().TasksSeen()},
                   {"agreed", p->tasks().TasksAgreed()}, {"tasks", tasks}};
}

}  // namespace tandrel::appdrive
