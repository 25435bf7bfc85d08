// Capture set-up and blueprints driven from the command line: one JSON line
// per action.
#include "app/capture/capture_setup.h"
#include "setup_actions.h"

#include <chrono>

#include "answers.h"
#include "app/root/project.h"
#include "app/agents/run_book.h"
#include "base/json_codec.h"

namespace tandrel::appdrive {

using base::JsonValue;
using namespace std::chrono_literals;

namespace {

JsonValue setupJson(const app::Project& p) {
  auto [checking, lines] = p.captureSetup().SetupChecking();
  JsonValue checks = JsonValue::array();
  for (const app::RunCheck& c : lines) checks.push_back(c.Detail);
  const app::Setup s = p.captureSetup().Setup();
  JsonValue words;
  if (s.Check) words = JsonValue{{"words", s.Check->Words()}, {"journeyWords", s.Check->JourneyWords()}};
  auto run = p.captureSetup().SetupRun();
  return JsonValue{{"setup", asJson(s)},
                   {"needsSetup", p.captureSetup().NeedsSetup()},
                   {"open", p.captureSetup().setup.open},
                   {"checking", checking},
                   {"checks", checks},
                   {"check", words},
                   {"captureThere", p.captureSetup().SetupCaptureThere()},
                   {"run", run ? run->ID : ""},
                   {"runState", run ? run->RunView.State : ""}};
}

JsonValue withSetup(std::string_view action, const app::Project& p) {
  JsonValue out = setupJson(p);
  out["action"] = std::string(action);
  out["ok"] = true;
  return out;
}

std::vector<std::string> commaList(const std::string& s) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= s.size()) {
    size_t end = s.find(',', start);
    if (end == std::string::npos) end = s.size();
    out.push_back(s.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

}  // namespace

std::optional<JsonValue> SetupActions::Run(const std::vector<std::string>& act) {
  const std::string& name = act[0];
  if (auto out = blueprints(act)) return out;
  static const char* const kNames[] = {"setup",       "needs-setup",   "setup-step",  "setup-form",
                                       "setup-brief", "brief",         "write-setup-task", "skip-setup",
                                       "resume-setup", "check-setup",  "stop-check",  "prepare-setup",
                                       "approve-setup", "passes"};
  if (std::ranges::find(kNames, name) == std::end(kNames)) return std::nullopt;
  auto p = app_.Project();
  if (!p) return failed(name, "no project is open");
  auto arg = [&](size_t i) { return i < act.size() ? act[i] : std::string(); };
  if (name == "needs-setup") return JsonValue{{"action", name}, {"ok", true}, {"needsSetup", p->captureSetup().NeedsSetup()}};
  if (name == "setup-step") {
    p->captureSetup().SetSetupStep(arg(1));
  } else if (name == "setup-form") {
    JsonValue j = JsonValue::parse(arg(1), nullptr, false);
    if (!j.is_object()) return failed(name, "setup-form needs a JSON object");
    p->captureSetup().SetSetupForm(j.value("services", ""), j.value("signIn", ""), j.value("hard", ""), j.value("journeys", ""),
                    j.value("never", ""), j.value("writtenTo", ""));
  } else if (name == "setup-brief") {
    p->captureSetup().SetSetupBrief(arg(1));
  } else if (name == "brief") {
    return JsonValue{{"action", name},
                     {"ok", true},
                     {"brief", p->captureSetup().SetupBrief()},
                     {"command", p->captureSetup().checkCommand()},
                     {"captureDir", p->captureSetup().briefCaptureDir()}};
  } else if (name == "write-setup-task") {
    auto path = p->WriteSetupTask();
    if (!path) return failed(name, path.error().Message());
    JsonValue out = withSetup(name, *p);
    out["path"] = *path;
    return out;
  } else if (name == "skip-setup") {
    p->captureSetup().SkipSetup();
  } else if (name == "resume-setup") {
    p->captureSetup().ResumeSetup();
  } else if (name == "check-setup") {
    p->captureSetup().CheckSetupAgain();
    if (arg(1) == "--wait") {
      auto st = loop_.RunUntil([&] { return !p->captureSetup().SetupChecking().first; }, "the capture test", 900s);
      if (!st) return failed(name, st.error().Message());
    }
  } else if (name == "stop-check") {
    p->captureSetup().StopSetupCheck();
    auto st = loop_.RunUntil([&] { return !p->captureSetup().SetupChecking().first; }, "the cancelled test", 60s);
    if (!st) return failed(name, st.error().Message());
  } else if (name == "prepare-setup") {
    bool done = false;
    base::Status st = base::Ok();
    p->PrepareSetup(arg(1), arg(2), [&](std::shared_ptr<app::SetupQuestion> q, base::Status s) {
      q_ = std::move(q);
      st = std::move(s);
      done = true;
    });
    if (auto w = loop_.RunUntil([&] { return done; }, "the set-up question", 60s); !w) {
      return failed(name, w.error().Message());
    }
    if (!st) return failed(name, st.error().Message());
    return JsonValue{{"action", name},        {"ok", true},          {"agent", q_->Agent.ID},
                     {"argv", q_->Argv},      {"envNames", q_->EnvNames}, {"workIn", q_->WorkIn},
                     {"where", q_->Where},    {"branch", q_->Branch}, {"trusted", q_->Trusted},
                     {"key", q_->Request.Key()}, {"request", asJson(q_->Request)}};
  } else if (name == "approve-setup") {
    if (auto st = p->ApproveSetup(q_.get()); !st) return failed(name, st.error().Message());
  } else if (name == "passes") {
    JsonValue j = JsonValue::parse(arg(1), nullptr, false);
    if (!j.is_object() && !j.is_array()) return failed(name, "passes needs a JSON array or object");
    app::AgentSettings s = app_.agentSettings;
    s.Passes.clear();
    for (const auto& pass : j.is_array() ? j : j.value("passes", JsonValue::array())) {
      s.Passes.push_back({pass.value("name", ""), pass.value("prompt", ""), pass.value("on", false)});
    }
    JsonValue passes = JsonValue::array();
    for (const app::AgentPass& pass : p->captureSetup().EffectivePasses(s)) {
      passes.push_back(JsonValue{{"name", pass.Name}, {"prompt", pass.Prompt}, {"on", pass.On}});
    }
    return JsonValue{{"action", name}, {"ok", true}, {"passes", passes}};
  }
  return withSetup(name, *p);
}

std::optional<JsonValue> SetupActions::blueprints(const std::vector<std::string>& act) {
  const std::string& name = act[0];
  auto arg = [&](size_t i) { return i < act.size() ? act[i] : std::string(); };
  auto list = [&](std::string_view action) {
    JsonValue entries = JsonValue::array();
    for (const auto& e : app_.Blueprints()) entries.push_back(asJson(e));
    return JsonValue{{"action", action}, {"ok", true}, {"blueprints", entries}, {"error", app_.BlueprintError()}};
  };
  if (name == "blueprints") {
    bool done = false;
    app_.RefreshBlueprints([&] { done = true; });
    if (auto w = loop_.RunUntil([&] { return done; }, "the blueprint list", 60s); !w) return failed(name, w.error().Message());
    return list(name);
  }
  if (name == "import-blueprint" || name == "remove-blueprint") {
    bool done = false;
    base::Status st = base::Ok();
    JsonValue entry;
    if (name == "import-blueprint") {
      app_.ImportBlueprint(arg(1), [&](base::Status s, blueprint::Entry e) {
        st = std::move(s);
        entry = asJson(e);
        done = true;
      });
    } else {
      app_.RemoveBlueprint(arg(1), arg(2), [&](base::Status s) {
        st = std::move(s);
        done = true;
      });
    }
    if (auto w = loop_.RunUntil([&] { return done; }, "the library change", 60s); !w) return failed(name, w.error().Message());
    if (!st) return failed(name, st.error().Message());
    JsonValue out = list(name);
    if (name == "import-blueprint") out["entry"] = entry;
    return out;
  }
  if (name != "attach-blueprint" && name != "detach-blueprint") return std::nullopt;
  auto p = app_.Project();
  if (!p) return failed(name, "no project is open");
  bool done = false;
  base::Status st = base::Ok();
  auto ended = [&](base::Status s) {
    st = std::move(s);
    done = true;
  };
  if (name == "attach-blueprint") {
    std::string version;
    std::vector<std::string> stacks, modules;
    for (size_t i = 2; i < act.size(); ++i) {
      if (act[i] == "--stacks" && i + 1 < act.size()) {
        stacks = commaList(act[++i]);
      } else if (act[i] == "--modules" && i + 1 < act.size()) {
        modules = commaList(act[++i]);
      } else if (i == 2) {
        version = act[i];
      }
    }
    p->captureSetup().AttachBlueprint(arg(1), version, stacks, modules, ended);
  } else {
    p->captureSetup().DetachBlueprint(ended);
  }
  if (auto w = loop_.RunUntil([&] { return done; }, "the attachment", 60s); !w) return failed(name, w.error().Message());
  if (!st) return failed(name, st.error().Message());
  // The attachment shows once the reload that follows it has finished.
  const bool want = name == "attach-blueprint";
  if (auto w = loop_.RunUntil([&] { return p->captureSetup().Blueprint().second == want; }, "the reload", 60s); !w) {
    return failed(name, w.error().Message());
  }
  auto [b, attached] = p->captureSetup().Blueprint();
  return JsonValue{{"action", name}, {"ok", true}, {"blueprint", attached ? asJson(b) : JsonValue()}};
}

}  // namespace tandrel::appdrive
