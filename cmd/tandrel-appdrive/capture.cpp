/*
 * Answers command-line actions about the helper, secret questions, capture settings, commits,
 * flows and tools by comparing the first word with the names it knows. A match gives one JSON
 * object, and a name it does not know gives none. Most actions need an open project and answer
 * with a failure when there is none. Where the app works in the background, the action runs the
 * event loop until a condition holds or a time limit passes, and only then reads the state it
 * prints.
 */
#include "app/capture/capturing.h"
#include "capture.h"

#include <chrono>

#include "answers.h"
#include "app/root/project.h"
#include "base/json_codec.h"
#include "lod/thumbs.h"

namespace tandrel::appdrive {
namespace {

using base::JsonValue;
using namespace std::chrono_literals;

JsonValue ok(std::string_view action) { return JsonValue{{"action", action}, {"ok", true}}; }

// The app's doctor and the project's tool check both print through this, so a key changed here
// changes in both answers. An empty list gives an empty array, not null.
JsonValue rows(const std::vector<app::DoctorRow>& list) {
  JsonValue out = JsonValue::array();
  for (const app::DoctorRow& r : list) {
    out.push_back(JsonValue{{"id", r.ID},           {"status", r.Status},   {"found", r.Found},
                            {"required", r.Required}, {"fix", r.Fix},       {"blocking", r.Blocking},
                            {"source", r.Source},   {"disables", r.Disables}, {"command", r.Command},
                            {"fixCommand", r.FixCommand}, {"state", r.State}});
  }
  return out;
}

JsonValue lines(const std::vector<app::ToolLine>& list) {
  JsonValue out = JsonValue::array();
  for (const app::ToolLine& l : list) {
    out.push_back(JsonValue{{"words", l.Words}, {"problem", l.Problem}, {"blocking", l.Blocking}});
  }
  return out;
}

// A std::set is walked in sorted order without duplicates, so the same set prints the same array
// every time.
JsonValue ids(const std::set<std::string>& set) {
  JsonValue out = JsonValue::array();
  for (const std::string& id : set) out.push_back(id);
  return out;
}

}  // namespace

std::optional<JsonValue> captureAction(app::App& a, app::testing::Loop& loop, const std::vector<std::string>& act) {
  const std::string& name = act[0];
  // A missing argument reads as an empty string, so branches that must tell missing from empty
  // look at act.size() themselves.
  auto arg = [&](size_t i) -> std::string { return i < act.size() ? act[i] : ""; };
  // The shared pointer keeps this project alive while the loop runs below.
  std::shared_ptr<app::Project> p = a.Project();
  // The key is empty without a project, but the branches that use it have returned a failure by
  // then.
  const std::string key = p ? p->RootCommit : "";

  if (name == "helper") {
    JsonValue out = ok(name);
    out["helper"] = a.helperPath();
    return out;
  }
  if (name == "question" || name == "answer-secret" || name == "decline-secret") {
    if (!p) return failed(name, "no project is open");
    // Work already queued may still show or remove a question, so it runs before Question is
    // looked at.
    loop.RunUntilIdle();
    if (name != "question") {
      if (!p->Question) return failed(name, "no question is shown");
      if (name == "answer-secret") {
        // The question is answered here and cleared by later work, so the loop then runs for up to
        // ten seconds until Question is null.
        p->Question->Answer(arg(1));
      } else {
        p->Question->Decline();
      }
      (void)loop.RunUntil([&] { return p->Question == nullptr; }, "the question to go", 10s);
      return ok(name);
    }
    JsonValue out = ok(name);
    // No question is a normal answer here: the line is still ok and "question" is null.
    out["question"] = p->Question ? JsonValue{{"core", p->Question->Core}, {"prompt", p->Question->Prompt}} : JsonValue();
    return out;
  }
  if (name == "capture-settings" || name == "set-capture-settings") {
    if (!p) return failed(name, "no project is open");
    app::CaptureSettings held = a.CaptureSettings(key);
    if (name == "set-capture-settings") {
      // This starts from a default CaptureSettings and not from held, so a field left out of the
      // JSON does not take over its held value here.
      app::CaptureSettings given;
      if (auto st = base::FromJson(arg(1), given); !st) return failed(name, st.error().Message());
      // The line shows what the app returned after setting, which replaces the values read before.
      held = a.SetCaptureSettings(key, given);
    }
    JsonValue out = ok(name);
    out["settings"] = asJson(held);
    out["mainDevice"] = held.MainDevice();
    return out;
  }
  if (name == "capture-commit") {
    if (!p) return failed(name, "no project is open");
    // With an argument the commit is set first, and without one it is only read. Either way the
    // answer is read back from the app.
    if (act.size() > 1) {
      if (auto st = a.SetCaptureCommit(key, arg(1)); !st) return failed(name, st.error().Message());
    }
    JsonValue out = ok(name);
    out["commit"] = a.CaptureCommit(key);
    return out;
  }
  if (name == "recent-commits") {
    if (!p) return failed(name, "no project is open");
    // The optional tells an answer that has not come yet from one that came with an empty list.
    std::optional<std::vector<app::CommitChoice>> got;
    a.RecentCommits(p->Root, [&](std::vector<app::CommitChoice> c) { got = std::move(c); });
    if (auto st = loop.RunUntil([&] { return got.has_value(); }, "the recent commits", 40s); !st) {
      return failed(name, st.error().Message());
    }
    JsonValue list = JsonValue::array();
    for (const auto& c : *got) list.push_back(JsonValue{{"sha", c.SHA}, {"subject", c.Subject}});
    JsonValue out = ok(name);
    out["commits"] = list;
    return out;
  }
  if (name == "walk-folder") {
    if (!p) return failed(name, "no project is open");
    if (act.size() < 2) return failed(name, "walk-folder needs an OPTION");
    // Two words only read the option's folder; a third sets it first, so the folder printed is the
    // one after the change.
    if (act.size() > 2) {
      if (auto st = p->capturing().SetWalkFolder(arg(1), arg(2)); !st) return failed(name, st.error().Message());
    }
    JsonValue out = ok(name);
    out["folder"] = p->capturing().WalkFolder(arg(1));
    return out;
  }
  if (name == "found" || name == "kept-flows" || name == "keep-flows") {
    if (!p) return failed(name, "no project is open");
    (void)loop.RunUntil([&] { return !p->Detecting; }, "the detection", 30s);
    if (name == "keep-flows") {
      // Every word after the action's name is a chosen flow, so the bare action passes an empty
      // list.
      std::vector<std::string> chosen(act.begin() + 1, act.end());
      if (auto st = p->capturing().KeepFlows(p->capturing().Found.get(), chosen); !st) return failed(name, st.error().Message());
    }
    JsonValue out = ok(name);
    if (name == "found") {
      // Found is null when there is no detection result; "found" is then null and "words" empty.
      out["found"] = p->capturing().Found ? asJson(*p->capturing().Found) : JsonValue();
      out["words"] = p->capturing().Found ? p->capturing().Found->Words() : "";
      out["count"] = p->capturing().FoundCount;
    } else {
      out["kept"] = ids(p->capturing().KeptFlows(p->capturing().Found.get()));
    }
    return out;
  }
  if (name == "flow-picture") {
    if (!p) return failed(name, "no project is open");
    int64_t width = 0;
    try {
      // std::stoll throws for a missing width, one that does not start as a number and one too
      // large for the type, so all three end in the same usage failure.
      width = std::stoll(arg(2));
    } catch (const std::exception&) {
      return failed(name, "flow-picture needs HASH WIDTH");
    }
    auto bytes = p->capturing().FlowPicture(arg(1), width, lod::kMaxThumbSourceBytes);
    if (!bytes) return failed(name, bytes.error().Message());
    JsonValue out = ok(name);
    out["bytes"] = bytes->size();
    return out;
  }
  if (name == "doctor" || name == "refresh-doctor") {
    // Only refresh-doctor starts a new check. Both names then wait until no check is running, so
    // plain "doctor" also waits for one already under way.
    if (name == "refresh-doctor") a.RefreshDoctor();
    if (auto st = loop.RunUntil([&] { return !a.Doctor().Running; }, "the doctor", 120s); !st) {
      return failed(name, st.error().Message());
    }
    app::Doctor d = a.Doctor();
    JsonValue out = ok(name);
    // "ok" says that the action worked, while "doctorOK" carries the doctor's own verdict, so a
    // failed check can still come in an ok line.
    out["ran"] = d.Ran;
    out["doctorOK"] = d.OK;
    out["rows"] = rows(d.Rows);
    out["disabled"] = d.Disabled;
    return out;
  }
  if (name == "project-tools") {
    // No tool check at all also ends the wait, and "tools" is then null. The state is fetched anew
    // on each test because it can change while the loop runs.
    if (auto st = loop.RunUntil([&] { return !a.ProjectTools() || !a.ProjectTools()->Running; }, "the tool check", 120s);
        !st) {
      return failed(name, st.error().Message());
    }
    auto t = a.ProjectTools();
    JsonValue out = ok(name);
    if (!t) {
      out["tools"] = JsonValue();
      return out;
    }
    out["tools"] = JsonValue{{"root", t->Root}, {"name", t->Name}, {"ran", t->Ran}, {"toolsOK", t->OK},
                             {"rows", rows(t->Rows)}, {"lines", lines(t->ToolLines())}};
    return out;
  }
  return std::nullopt;
}

}  // namespace tandrel::appdrive
