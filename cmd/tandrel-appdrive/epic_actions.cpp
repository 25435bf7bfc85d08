// Epic work driven from the command line: one JSON line per action.
#include "epic_actions.h"

#include <chrono>

#include "answers.h"
#include "app/agents/epic_runs.h"
#include "app/review/plan_ops.h"
#include "app/root/project.h"
#include "app/agents/agent_runs.h"
#include "base/json_codec.h"

namespace tandrel::appdrive {

using base::JsonValue;
using namespace std::chrono_literals;

// Other names give nullopt before the project is touched. Three of the actions start work, run the
// loop until their callback has stored its results in locals, and build the line from them;
// epic-giveable answers at once.
std::optional<JsonValue> EpicActions::Run(const std::vector<std::string>& act) {
  const std::string& name = act[0];
  if (name != "give-epic" && name != "cards-from-plan" && name != "board-from-path" && name != "epic-giveable") {
    return std::nullopt;
  }
  auto p = app_.Project();
  if (!p) return failed(name, "no project is open");
  if (act.size() < 2) return failed(name, name + " needs EPIC");
  const std::string& epic = act[1];
  auto wait = [&](const bool& done, std::string_view what) { return loop_.RunUntil([&] { return done; }, what, 90s); };
  if (name == "give-epic") {
    if (act.size() < 3) return failed(name, "give-epic needs EPIC AGENT");
    bool done = false;
    std::shared_ptr<app::GiveQuestion> q;
    base::Status st = base::Ok();
    // The question is kept in q, outside the callback, because the approval below works on a raw
    // pointer to it and needs it alive.
    p->agents().PrepareEpicGive(epic, act[2], [&](std::shared_ptr<app::GiveQuestion> got, base::Status s) {
      q = std::move(got);
      st = std::move(s);
      done = true;
    });
    if (auto w = wait(done, "the epic question"); !w) return failed(name, w.error().Message());
    // Checked before q is used, since a failure may bring no question.
    if (!st) return failed(name, st.error().Message());
    // Read before the approval, so the line carries the trust the question was asked with.
    const bool trusted = q->Trusted;
    if (auto a = p->agents().ApproveGive(q.get()); !a) return failed(name, a.error().Message());
    // The run is looked up after the approval by its epic. If there is none yet, the line is still
    // ok and run is "".
    auto run = p->agents().EpicRun(epic);
    return JsonValue{{"action", name}, {"ok", true}, {"trusted", trusted}, {"run", run ? run->ID : ""}};
  }
  if (name == "cards-from-plan") {
    bool done = false;
    std::vector<std::string> ids;
    base::Status st = base::Ok();
    p->planEdits().CardsFromPlan(epic, [&](std::vector<std::string> got, base::Status s) {
      ids = std::move(got);
      st = std::move(s);
      done = true;
    });
    if (auto w = wait(done, "the task comments"); !w) return failed(name, w.error().Message());
    // The ids stay in the line when ok is false, with the error added beside them.
    JsonValue out{{"action", name}, {"ok", bool(st)}, {"ids", ids}};
    if (!st) out["error"] = st.error().Message();
    return out;
  }
  if (name == "board-from-path") {
    bool done = false;
    std::string id;
    base::Status st = base::Ok();
    p->planEdits().BoardFromPath(epic, [&](std::string got, base::Status s) {
      id = std::move(got);
      st = std::move(s);
      done = true;
    });
    if (auto w = wait(done, "the board"); !w) return failed(name, w.error().Message());
    JsonValue out{{"action", name}, {"ok", bool(st)}, {"board", id}};
    if (!st) out["error"] = st.error().Message();
    return out;
  }
  // The one name left is epic-giveable, a plain read with no callback to wait for.
  return JsonValue{{"action", name}, {"ok", true}, {"ids", p->agents().EpicGiveable(epic)}};
}

}  // namespace tandrel::appdrive
