/*
 * Reports on a capture that is running or has ended, and on the project's own capture script, as
 * one JSON object per action. Both entry points reject foreign names first, then require an open
 * project, then let queued work finish so that the state they read is current. Cancelling and
 * waiting end by printing the capture's whole status, while the report, timeline and failed-runs
 * actions return their own field instead. The script's actions share a common ending that prints
 * the allowed hosts.
 */
#include "app/capture/capturing.h"
#include "capture_run_actions.h"

#include <chrono>
#include <ctime>

#include "answers.h"
#include "app/capture/capture_log.h"
#include "app/root/project.h"
#include "app/capture/project_capture.h"
#include "base/json_codec.h"

namespace tandrel::appdrive {
namespace {

using base::JsonValue;
using namespace std::chrono_literals;

// An unset time gives 0, which a reader can take as "not started" or "not ended". Other times are
// cut down to whole milliseconds: 1.5 seconds after the clock's epoch gives 1500.
int64_t unixMillis(app::WallTime t) {
  if (t == app::WallTime{}) return 0;
  return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

// Flattens the state into one object, with the raw fields beside the words made from them. Events
// appear only as a count, since the timeline action prints their text, and a capture without a
// fail log gives an empty path.
JsonValue statusJson(const app::CaptureState& s) {
  // Both values come from one call, so the short status and its sentence describe the same moment.
  auto [status, sentence] = s.StatusWords();
  JsonValue failedRuns = JsonValue::array();
  for (const app::FailedRun& r : s.FailedRuns) failedRuns.push_back(JsonValue{{"runId", r.RunID}, {"error", r.Error}});
  return JsonValue{{"running", s.Running},   {"stopping", s.Stopping}, {"commit", s.Commit},
                   {"walk", s.Walk},         {"phase", s.Phase},       {"message", s.Message},
                   {"done", s.Done},         {"fraction", s.Fraction()}, {"steps", s.Steps},
                   {"runs", s.Runs},         {"failed", s.Failed},     {"failedRuns", failedRuns},
                   {"walked", s.Walked},     {"flows", s.Flows},       {"devices", s.Devices},
                   {"deviceAt", s.DeviceAt}, {"device", s.Device},     {"partial", s.Partial},
                   {"replaced", s.Replaced}, {"freed", s.Freed},       {"outcome", s.Outcome},
                   {"err", s.Err},           {"events", s.Events.size()}, {"dropped", s.Dropped},
                   {"endedIn", s.EndedIn},   {"app", s.App},           {"core", s.Core},
                   {"coreHash", s.CoreHash}, {"dir", s.Dir},           {"failLog", s.FailLog ? s.FailLog->Path : ""},
                   {"started", unixMillis(s.Started)}, {"ended", unixMillis(s.Ended)},
                   {"status", status},       {"sentence", sentence},   {"replacedWords", s.ReplacedWords()},
                   {"outcomeWords", s.outcomeWords()}};
}

}  // namespace

std::optional<JsonValue> captureRunAction(app::App& a, app::testing::Loop& loop, const std::vector<std::string>& act) {
  const std::string& name = act[0];
  if (name != "cancel" && name != "wait-capture" && name != "capture-status" && name != "report" &&
      name != "timeline" && name != "failed-runs") {
    return std::nullopt;
  }
  std::shared_ptr<app::Project> p = a.Project();
  if (!p) return failed(name, "no project is open");
  // Progress still waiting in the loop is applied first, so the answer does not lag behind it.
  loop.RunUntilIdle();
  JsonValue out{{"action", name}, {"ok", true}};
  if (name == "cancel") {
    p->capturing().CancelCapture();
  } else if (name == "wait-capture") {
    // wait-capture [--timeout MS]: until the capture has ended and its ending is handled.
    long ms = 600000;
    // The limit needs both the flag and a value: "wait-capture --timeout 5000" waits up to five
    // seconds, while the flag alone keeps the ten minutes. A value that is no whole number becomes
    // 0.
    if (act.size() > 2 && act[1] == "--timeout") ms = numberAt(act, 2);
    // Running alone is not enough, because the capture member must be empty as well before the
    // ending counts as handled. With no capture under way both hold at once and the status is
    // printed without a wait.
    if (auto st = loop.RunUntil([&] { return !p->capturing().Capture.Running && !p->capturing().capture; }, "the capture",
                                std::chrono::milliseconds(ms));
        !st) {
      return failed(name, st.error().Message());
    }
  } else if (name == "report") {
    // This branch and the next two return here, so their lines carry no "capture" status.
    out["report"] = p->capturing().Capture.Report(p->Root);
    return out;
  } else if (name == "timeline") {
    JsonValue steps = JsonValue::array();
    // Each step holds its own event lines, so the output is an array of steps with an array of
    // lines inside each. Both keep the order of the capture's timeline.
    for (const app::CaptureStep& s : p->capturing().Capture.Timeline()) {
      JsonValue lines = JsonValue::array();
      for (const app::CaptureEvent& e : s.Lines) lines.push_back(JsonValue{{"level", e.Level}, {"text", e.Text}});
      steps.push_back(JsonValue{{"phase", s.Phase},
                                {"text", s.Text},
                                {"tookMs", std::chrono::duration_cast<std::chrono::milliseconds>(s.Took).count()},
                                {"ended", s.Ended},
                                {"lines", lines}});
    }
    out["timeline"] = steps;
    return out;
  } else if (name == "failed-runs") {
    out["text"] = p->capturing().Capture.FailedRunsText();
    return out;
  }
  // Reached by cancel, wait-capture and capture-status. cancel does not wait for the end, so its
  // line may still say running; wait-capture afterwards gives the final state.
  out["capture"] = statusJson(p->capturing().Capture);
  return out;
}

std::optional<JsonValue> projectCaptureAction(app::App& a, app::testing::Loop& loop,
                                              const std::vector<std::string>& act) {
  const std::string& name = act[0];
  if (name != "project-capture" && name != "approve-hosts" && name != "helper-servers") return std::nullopt;
  std::shared_ptr<app::Project> p = a.Project();
  if (!p) return failed(name, "no project is open");
  loop.RunUntilIdle();
  // Only the words after the action's name, so rest[0] is the first argument.
  const std::vector<std::string> rest(act.begin() + 1, act.end());
  JsonValue out{{"action", name}, {"ok", true}};
  if (name == "project-capture") {
    // project-capture: the configuration found last (null when none) and the approved hosts.
    JsonValue config;
    // Without a configuration, config keeps its default null and the action still succeeds.
    if (auto c = p->capturing().ProjectCapture()) {
      // The configuration is written and parsed again so that it is nested as JSON and not as a
      // quoted string; it is null when it cannot be written.
      auto text = base::ToJson(c->Config);
      config = JsonValue{{"path", c->Path}, {"location", c->Location},
                         {"config", text ? JsonValue::parse(*text) : JsonValue()}};
    }
    out["projectCapture"] = config;
  } else if (name == "approve-hosts") {
    // approve-hosts HOST...: adds the hosts that normalize, sorted, each once.
    p->capturing().ApproveHosts(rest);
  } else {
    // helper-servers AGENT HOST...: the MCP servers an agent's session gets.
    if (rest.empty()) return failed(name, "helper-servers needs an agent id");
    // The first argument is the agent and the others are hosts: "helper-servers a1 x y" gives
    // agent a1 and the hosts x and y. The check above makes sure that rest has a first element to
    // step over.
    const std::vector<std::string> hosts(rest.begin() + 1, rest.end());
    JsonValue servers = JsonValue::array();
    for (const acp::MCPServer& s : app::recordHelperServers(a.helperPath(), p->Root, rest[0], hosts, "")) {
      JsonValue env = JsonValue::array();
      for (const acp::EnvVar& e : s.env) env.push_back(JsonValue{{"name", e.name}, {"value", e.value}});
      servers.push_back(JsonValue{{"name", s.name}, {"command", s.command}, {"args", s.args}, {"env", env}});
    }
    out["servers"] = servers;
  }
  // Read last, so that after approve-hosts the list already includes what was just added.
  out["allowedHosts"] = p->capturing().AllowedHosts();
  return out;
}

}  // namespace tandrel::appdrive
