// Agent runs driven from the command line: one JSON line per action.
#include "run_actions.h"

#include <chrono>

#include "answers.h"
#include "app/root/project.h"
#include "app/agents/agent_runs.h"
#include "base/json_codec.h"

namespace tandrel::appdrive {

using base::JsonValue;
using namespace std::chrono_literals;

namespace {

// Flattens the run's own fields and those of its view into one object. "question" is null unless
// the run has one open; its options carry the ids that an answer can name.
JsonValue runJson(const app::Run& r) {
  const app::RunView& v = r.RunView;
  JsonValue log = JsonValue::array();
  for (const app::RunEntry& e : v.Log) {
    log.push_back(JsonValue{{"kind", e.Kind}, {"text", e.Text}, {"toolKind", e.ToolKind}, {"status", e.Status}});
  }
  JsonValue question;
  if (v.Question) {
    JsonValue options = JsonValue::array();
    for (const app::RunOption& o : v.Question->Options) {
      options.push_back(JsonValue{{"id", o.ID}, {"name", o.Name}, {"kind", o.Kind}});
    }
    question = JsonValue{{"title", v.Question->Title}, {"kind", v.Question->Kind}, {"options", options}};
  }
  return JsonValue{{"id", r.ID},         {"label", r.Label},     {"agent", r.Agent},     {"comments", r.Comments},
                   {"numbers", r.Numbers}, {"state", v.State},   {"why", v.Why},         {"pass", v.Pass},
                   {"passes", v.Passes}, {"now", v.Now},         {"handed", v.Handed},   {"line", v.Line},
                   {"waiting", v.Waiting}, {"branch", v.Branch}, {"folder", v.Folder},   {"lastWords", v.LastWords},
                   {"question", question}, {"log", log}};
}

// Uses the same keys that agent-settings reads, so a printed "settings" object can be edited and
// given back as the new settings.
JsonValue settingsJson(const app::AgentSettings& s) {
  JsonValue passes = JsonValue::array();
  for (const app::AgentPass& p : s.Passes) passes.push_back(JsonValue{{"name", p.Name}, {"prompt", p.Prompt}, {"on", p.On}});
  return JsonValue{{"passes", passes}, {"lastAgent", s.LastAgent}, {"workIn", s.WorkIn}};
}

}  // namespace

std::optional<JsonValue> RunActions::Run(const std::vector<std::string>& act) {
  const std::string& name = act[0];
  // May be null at this point: the agents and their settings belong to the app and are answered
  // without a project. The check comes further down, for the actions on runs.
  auto p = app_.Project();
  auto runOf = [&](const std::string& id) -> std::shared_ptr<app::Run> {
    if (!p) return nullptr;
    // Takes the back of the list as the newest run, and gives null when there are no runs.
    if (id == "last") return p->agents().Runs().empty() ? nullptr : p->agents().Runs().back();  // the newest, for scripts
    for (auto& r : p->agents().Runs()) {
      if (r->ID == id) return r;
    }
    return nullptr;
  };
  if (name == "agents") {
    JsonValue list = JsonValue::array();
    for (const auto& a : app_.readAgents().Agents) {
      list.push_back(JsonValue{{"id", a.ID}, {"name", a.Name}, {"argv", a.Argv}, {"reason", a.Reason}});
    }
    return JsonValue{{"action", name}, {"ok", true}, {"agents", list}};
  }
  if (name == "agent-settings") {
    // Without a second word the settings are only read.
    if (act.size() > 1) {
      // Parses without exceptions; bad text comes back as a discarded value, which the next line
      // turns into a failure.
      JsonValue j = JsonValue::parse(act[1], nullptr, false);
      if (j.is_discarded() || !j.is_object()) return failed(name, "agent-settings needs a JSON object");
      // Built from nothing, not from the present settings, so the object given replaces them
      // whole. With {"workIn":"x"} the passes become an empty list and lastAgent an empty string.
      app::AgentSettings s;
      for (const auto& p : j.value("passes", JsonValue::array())) {
        s.Passes.push_back({p.value("name", ""), p.value("prompt", ""), p.value("on", false)});
      }
      s.LastAgent = j.value("lastAgent", "");
      s.WorkIn = j.value("workIn", "");
      app_.SetAgentSettings(s);
    }
    return JsonValue{{"action", name}, {"ok", true}, {"settings", settingsJson(app_.agentSettings)}};
  }
  // "approve" is shared with the capture question. It is taken here only while a give question is
  // held, and this test must stay ahead of the list below, which would claim the name.
  if (name == "approve" && !q_) return std::nullopt;  // the capture question's
  if (name == "give" || name == "approve" || name == "add-to-run" || name == "answer" || name == "reply-run" ||
      name == "stop-run" || name == "runs" || name == "wait-run") {
    if (!p) return failed(name, "no project is open");
  } else {
    return std::nullopt;
  }
  if (name == "give") {
    if (act.size() < 3) return failed(name, "give needs AGENT ID...");
    bool done = false;
    base::Status st = base::Ok();
    // The second word is the agent and the rest are comment ids: "give a c1 c2" gives c1 and c2 to
    // the agent a. The callback replaces any question held before.
    p->agents().PrepareGive({act.begin() + 2, act.end()}, act[1], [&](std::shared_ptr<app::GiveQuestion> q, base::Status s) {
      q_ = std::move(q);
      st = std::move(s);
      done = true;
    });
    // A late question and a refused one are separate failures: w tells of the wait, st of the
    // preparation.
    if (auto w = loop_.RunUntil([&] { return done; }, "the give question", 60s); !w) return failed(name, w.error().Message());
    if (!st) return failed(name, st.error().Message());
    JsonValue cards = JsonValue::array();
    for (const auto& c : q_->Cards) cards.push_back(JsonValue{{"id", c.ID}, {"number", c.Number}});
    return JsonValue{{"action", name},       {"ok", true},         {"agent", q_->Agent.ID}, {"argv", q_->Argv},
                     {"envNames", q_->EnvNames}, {"workIn", q_->WorkIn}, {"trusted", q_->Trusted}, {"cards", cards}};
  }
  if (name == "approve") {
    // Moves the question out before it is used, so q_ is empty whether or not the approval works.
    // Another try needs a new give, and an "approve" right after this one is no longer taken here.
    auto q = std::move(q_);
    if (auto st = p->agents().ApproveGive(q.get()); !st) return failed(name, st.error().Message());
    // The approved run is taken to be the last in the list, the same one "last" names.
    auto runs = p->agents().Runs();
    return JsonValue{{"action", name}, {"ok", true}, {"run", runs.empty() ? "" : runs.back()->ID}};
  }
  if (name == "runs") {
    JsonValue list = JsonValue::array();
    for (const auto& r : p->agents().Runs()) list.push_back(runJson(*r));
    return JsonValue{{"action", name}, {"ok", true}, {"seen", p->agents().RunsSeen()}, {"runs", list}};
  }
  // All actions left work on one run, named by the second word. A missing word is looked up as an
  // empty id.
  auto run = runOf(act.size() > 1 ? act[1] : "");
  if (!run) return failed(name, "no such run");
  if (name == "add-to-run") {
    // The words after the run are the comments to add.
    if (auto st = p->agents().AddToRun(*run, {act.begin() + 2, act.end()}); !st) return failed(name, st.error().Message());
  } else if (name == "answer") {
    if (auto st = p->agents().AnswerRun(*run, act.size() > 2 ? act[2] : ""); !st) return failed(name, st.error().Message());
  } else if (name == "reply-run") {
    p->agents().ReplyRun(*run, act.size() > 2 ? act[2] : "");
  } else if (name == "stop-run") {
    p->agents().StopRun(*run);
  } else if (name == "wait-run") {
    // The form is "wait-run ID STATE --timeout MS". "wait-run last waiting --timeout 5000" waits
    // up to 5 s; without the flag in fourth place the limit is 60 s.
    const std::string want = act.size() > 2 ? act[2] : "";
    long timeout = 60000;
    if (act.size() > 4 && act[3] == "--timeout") timeout = numberAt(act, 4);
    // "waiting" is no state of its own: a live run that waits for the person's reply.
    auto st = loop_.RunUntil(
        [&] { return want == "waiting" ? run->RunView.Waiting : run->RunView.State == want; }, "the run's state",
        std::chrono::milliseconds(timeout));
    // Unlike the other failures this one carries the run too, so a script can see the state it was
    // in when the time ran out.
    if (!st) return JsonValue{{"action", name}, {"ok", false}, {"error", st.error().Message()}, {"run", runJson(*run)}};
  }
  // The actions other than wait-run do not run the loop, so their answer shows the run as it is
  // straight after the call.
  return JsonValue{{"action", name}, {"ok", true}, {"run", runJson(*run)}};
}

}  // namespace tandrel::appdrive
