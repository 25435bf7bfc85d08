// The server-call actions of tandrel-appdrive: a step's server calls with the
// words shown for them, the client's GraphQL operations at a commit, and
// what a step ran.
#include "server_actions.h"

#include <memory>

#include <nlohmann/json.hpp>

#include "answers.h"
#include "app/code/call_words.h"
#include "app/code/core_project.h"
#include "app/code/graphql.h"
#include "app/map/map_ops.h"
#include "app/map/merged_map.h"
#include "app/root/project.h"
#include "app/code/server_calls.h"
#include "app/code/step_code.h"

namespace tandrel::appdrive {

using base::JsonValue;
using namespace std::chrono_literals;

namespace {

// Joins the call's own numbers with the sentences made for it, so a script can compare the words
// with the values behind them.
JsonValue callJson(const app::ServerCall& c) {
  JsonValue code = JsonValue::array();
  for (const app::CodeSpot& s : c.Code) {
    code.push_back(JsonValue{{"where", s.Where()}, {"file", s.File}, {"symbol", s.Symbol}, {"line", s.Line},
                             {"why", s.Why}, {"by", s.By}});
  }
  return JsonValue{{"key", c.Key},
                   {"name", app::EndpointName(c)},
                   {"operation", c.Operation},
                   {"kind", c.Kind},
                   {"requests", c.Requests},
                   {"statuses", c.Statuses},
                   {"ms", c.Ms},
                   {"written", c.Written},
                   {"requestIds", c.RequestIDs},
                   {"unsure", c.Unsure},
                   {"words", app::callWords(c)},
                   {"requestsWords", app::RequestsWords(c)},
                   {"code", code}};
}

JsonValue callsJson(const std::vector<app::ServerCall>& calls) {
  JsonValue out = JsonValue::array();
  for (const app::ServerCall& c : calls) out.push_back(callJson(c));
  return out;
}

// Flattens a core project for printing. "reaches" begins as an object, so a core that nothing
// reaches prints {} and not null; each of its keys holds a list of the steps that got there.
JsonValue coreJson(const app::CoreProject& c) {
  JsonValue journeys = JsonValue::array();
  for (const app::CoreJourney& j : c.Journeys) journeys.push_back(JsonValue{{"name", j.Name}, {"driven", j.Driven}});
  JsonValue reaches = JsonValue::object();
  for (const auto& [key, list] : c.Reaches) {
    JsonValue rs = JsonValue::array();
    for (const app::CoreReach& r : list) {
      rs.push_back(JsonValue{{"journey", r.Journey}, {"journeyName", r.JourneyName}, {"run", r.RunID},
                             {"step", r.StepID}, {"seq", r.Seq}, {"action", r.Action}, {"screen", r.Screen},
                             {"frame", r.FrameID}, {"at", r.At}, {"requests", r.Requests},
                             {"requestIds", r.requestIDs}});
    }
    reaches[key] = rs;
  }
  return JsonValue{{"repo", c.Repo},       {"name", c.Name},           {"path", c.Path},
                   {"rootCommit", c.RootCommit}, {"projectName", c.ProjectName}, {"found", c.Found},
                   {"captured", c.Captured()},   {"runs", c.Runs},         {"ownJourneys", c.OwnJourneys()},
                   {"journeys", journeys},       {"commits", c.Commits},   {"endpoints", c.Endpoints},
                   {"reaches", reaches},         {"why", c.Why},           {"whyHelp", c.WhyHelp}};
}

}  // namespace

// Has to agree with the branches of ServerCallAction. That function takes whatever it does not
// recognise as step-code, so a name added here without a branch there would load a step's code.
bool IsServerCallAction(std::string_view name) {
  return name == "server-calls" || name == "graphql-ops" || name == "step-code" || name == "core-project" ||
         name == "repo-moved" || name == "show-core" || name == "merged-words";
}

// Expects a name that IsServerCallAction accepts, as act[0]. The one optional word after it is a
// step, a core, a commit, a repo or on/off, depending on the action.
JsonValue ServerCallAction(app::App& a, app::testing::Loop& loop, const std::vector<std::string>& act) {
  const std::string& name = act[0];
  const std::string arg = act.size() > 1 ? act[1] : "";
  auto p = a.Project();
  if (!p) return failed(name, "no project is open");
  JsonValue out{{"action", name}, {"ok", true}};
  if (name == "server-calls") {
    app::Snapshot snap = p->Snapshot();
    // The calls are loaded for the view in the snapshot, so there must be one first.
    if (!snap.View) return failed(name, "nothing is loaded yet");
    // The load is called directly and its result used at once, with the context as its time limit,
    // so the loop is not run here. cancel comes before the result is checked and so is reached on
    // failure as well.
    auto [ctx, cancel] = base::WithTimeout(base::Background(), 60s);
    auto calls = app::loadServerCalls(ctx, *p, *snap.View);
    cancel();
    if (!calls) return failed(name, calls.error().Message());
    out["servers"] = calls->servers;
    out["server"] = calls->server;
    auto it = calls->steps.find(arg);
    // A step with no entry is no failure: the answer is ok with called false, the servers are
    // still listed, and the keys about the step are absent.
    if (it == calls->steps.end()) {
      out["called"] = false;
      return out;
    }
    const app::StepCalls& s = it->second;
    out["called"] = s.Called();
    out["sent"] = s.Sent;
    out["sentWithId"] = s.SentWithID;
    out["served"] = s.Served;
    out["byId"] = s.ByID;
    out["byWindow"] = s.ByWindow;
    out["foreign"] = s.Foreign;
    out["unsure"] = s.Unsure;
    out["requests"] = s.Requests();
    out["lateRequests"] = s.LateRequests();
    out["unanswered"] = s.Unanswered();
    out["files"] = s.Files;
    out["lines"] = s.Lines;
    out["repo"] = s.Repo;
    out["commit"] = s.Commit;
    out["calls"] = callsJson(s.Calls);
    out["late"] = callsJson(s.Late);
    out["joinWords"] = app::JoinWords(s);
    out["lateWords"] = app::LateWords(s);
    return out;
  }
  if (name == "core-project") {
    app::Snapshot snap = p->Snapshot();
    std::shared_ptr<const app::CoreProject> core;
    // A core already held by the snapshot is used as it is; only one that is not there is loaded,
    // under a 60 s limit.
    if (snap.Calls) {
      if (auto it = snap.Calls->cores.find(arg); it != snap.Calls->cores.end()) core = it->second;
    }
    if (!core) {
      auto [ctx, cancel] = base::WithTimeout(base::Background(), 60s);
      core = app::coreProject(ctx, *p, arg);
      cancel();
    }
    out["core"] = coreJson(*core);
    return out;
  }
  if (name == "show-core") {
    // show-core on|off: the call only; wait-layout then map show the result.
    if (arg != "on" && arg != "off") return failed(name, "say on or off");
    p->map().ShowCore(arg == "on");
    // Read back from the map after the call, not copied from the argument.
    out["core"] = p->map().MapView().Core;
    return out;
  }
  if (name == "merged-words") {
    app::Snapshot snap = p->Snapshot();
    // Borrowed from what the snapshot holds, so snap has to stay in scope until the words are
    // made. It is null when there is no map or the map has no merged part.
    const app::MergedMap* mm = snap.Map ? snap.Map->Merged.get() : nullptr;
    out["shown"] = mm != nullptr;
    out["words"] = app::Words(mm);
    out["help"] = app::Help(mm);
    out["coreWords"] = app::CoreWords(mm);
    out["coreHelp"] = app::CoreHelp(mm);
    // This one takes a reference while the others take the pointer, so a null has to be caught
    // here.
    out["serverWords"] = mm ? app::serverWords(*mm) : "";
    return out;
  }
  if (name == "repo-moved") {
    // Noted before the call, so a reload that happens during RepoMoved itself also counts. From
    // version 7, the wait ends as soon as the version is 8 or more.
    const int64_t version = p->Version;
    p->RepoMoved(arg);
    // Running out of time is an answer here, not a failure: after 5 s without a newer version,
    // reloaded is false and ok stays true.
    out["reloaded"] = static_cast<bool>(loop.RunUntil([&] { return p->Version > version; }, "a reload", 5s));
    return out;
  }
  if (name == "graphql-ops") {
    auto [ctx, cancel] = base::WithTimeout(base::Background(), 30s);
    app::gqlDocuments docs = *app::graphqlOperations(ctx, *p, arg);
    cancel();
    JsonValue ops = JsonValue::array();
    for (const auto& [opName, op] : docs.ops) {
      ops.push_back(JsonValue{{"name", op.Name}, {"kind", op.Kind}, {"fields", op.Fields}, {"file", op.File}});
    }
    out["files"] = docs.files;
    out["operations"] = ops;
    return out;
  }
  // step-code
  struct answer {
    // Set last by the callback, once the code and the status are in place; the wait below looks
    // only at this.
    bool done = false;
    app::StepCode code;
    base::Status err = base::Ok();
  };
  // Shared with the callback, which keeps its own reference. When the wait gives up after 40 s and
  // this function returns, a late callback still has a live object to write to.
  auto got = std::make_shared<answer>();
  p->LoadStepCode(arg, [got](app::StepCode c, base::Status err) {
    got->code = std::move(c);
    got->err = std::move(err);
    got->done = true;
  });
  if (auto st = loop.RunUntil([&] { return got->done; }, "the step's code", 40s); !st) {
    return failed(name, st.error().Message());
  }
  const app::StepCode& c = got->code;
  // A failed load does not end the action. ok becomes false and the error is added, but the keys
  // below are still written from whatever code came with it.
  if (!got->err) {
    out["ok"] = false;
    out["error"] = got->err.error().Message();
  }
  out["step"] = c.Step.ID;
  out["run"] = c.Step.RunID;
  out["actionKind"] = c.Action ? c.Action->Kind : "";
  out["commit"] = c.Commit;
  JsonValue attributions = JsonValue::array();
  for (const model::Attribution& at : c.Attributions) {
    attributions.push_back(JsonValue{{"tier", std::string(at.Tier)}, {"file", at.File}, {"symbol", at.Symbol},
                                     {"line", at.Line}, {"source", at.Source}});
  }
  out["attributions"] = attributions;
  // Null when the step has no counters, which a script can tell apart from counters that are there
  // but zero.
  out["counters"] = c.Counters ? JsonValue(*c.Counters) : JsonValue();
  JsonValue requests = JsonValue::array();
  for (const app::StepRequest& r : c.Requests) {
    requests.push_back(JsonValue{{"url", r.URL}, {"method", r.Method}, {"type", r.Type},
                                 {"operations", r.Operations}, {"status", r.Status}, {"failed", r.Failed},
                                 {"count", r.Count}, {"where", r.Where()}, {"ended", r.Ended()}});
  }
  out["requests"] = requests;
  return out;
}

}  // namespace tandrel::appdrive
