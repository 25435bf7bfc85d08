/*
 * Turns one command's words into calls on a capture question and answers with one JSON object.
 * prepare-capture asks the open project for a question, runs the loop until it arrives and keeps
 * it in q_; the later choices and approve change and use that same object, so they fail until one
 * is prepared. look-capture can do without it and only attaches its look when a question is held,
 * while capture-look goes straight to the project. The JSON helpers copy the question's nested
 * parts out and change nothing.
 */
#include "app/capture/capturing.h"
#include "app/map/map.h"
#include "question_actions.h"

#include <chrono>

#include "answers.h"
#include "app/root/problem.h"
#include "app/root/project.h"
#include "base/json_codec.h"

namespace tandrel::appdrive {
namespace {

using base::JsonValue;
using namespace std::chrono_literals;

// blocking() gives a go-ahead and the words for what stands in the way. The words are written only
// without the go-ahead, so an empty "blocking" means that nothing blocks.
JsonValue doctorJson(const app::ProjectDoctor& d) {
  JsonValue rows = JsonValue::array();
  for (const app::DoctorRow& r : d.Rows) {
    rows.push_back(JsonValue{{"id", r.ID}, {"status", r.Status}, {"found", r.Found}, {"blocking", r.Blocking},
                             {"state", r.State}, {"fix", r.Fix}});
  }
  auto [go, blocks] = d.blocking();
  return JsonValue{{"ran", d.Ran}, {"scope", d.Scope}, {"ok", d.OK}, {"rows", rows}, {"blocking", go ? "" : blocks}};
}

JsonValue targetJson(const app::CaptureTarget& t) {
  return JsonValue{{"id", t.ID},           {"name", t.Name},     {"platform", t.Platform},
                   {"kind", t.Kind},       {"words", t.Words},   {"proof", t.Proof},
                   {"badge", t.Badge},     {"proofWords", t.ProofWords}, {"input", t.Input},
                   {"mirror", t.Mirror},   {"ready", t.Ready},   {"missing", t.Missing},
                   {"tools", doctorJson(t.Tools)}};
}

// The devices are cut down to their ids, and a walk without a plan has "plan" as null. The tools
// have the same shape as those of a target and of the whole question.
JsonValue walkJson(const app::CaptureWalk& w) {
  JsonValue needs = JsonValue::array();
  for (const app::WalkNeed& n : w.Needs) {
    needs.push_back(JsonValue{{"option", n.Option}, {"kind", n.Kind}, {"words", n.Words}, {"value", n.Value}});
  }
  JsonValue devices = JsonValue::array();
  for (const devices::Device& d : w.Devices) devices.push_back(d.ID);
  JsonValue out{{"id", w.ID},
                {"journey", w.Journey},
                {"target", w.Target},
                {"name", w.Name},
                {"on", w.On},
                {"intent", w.Intent},
                {"covers", w.Covers},
                {"draws", w.Draws},
                {"whole", w.Whole},
                {"data", w.Data},
                {"kept", w.Kept},
                {"budgeted", w.Budgeted},
                {"takes", w.Takes},
                {"takesHelp", w.TakesHelp},
                {"proof", w.Proof},
                {"badge", w.Badge},
                {"proofWords", w.ProofWords},
                {"taps", w.Taps},
                {"mirror", w.Mirror},
                {"default", w.Default},
                {"needs", needs},
                {"ready", w.Ready},
                {"missing", w.Missing},
                {"missingHelp", w.MissingHelp},
                {"awaitsTrust", w.AwaitsTrust},
                {"tools", doctorJson(w.Tools)},
                {"plan", w.Plan ? asJson(*w.Plan) : JsonValue()},
                {"planBeforeTrust", w.planBeforeTrust},
                {"grants", asJson(w.Grants)},
                {"granted", asJson(w.Granted)},
                {"devices", devices},
                {"ownDevice", w.OwnDevice}};
  return out;
}

}  // namespace

JsonValue QuestionJson(const app::CaptureQuestion& q) {
  JsonValue targets = JsonValue::array();
  for (const app::CaptureTarget& t : q.Targets) targets.push_back(targetJson(t));
  JsonValue walks = JsonValue::array();
  for (const app::CaptureWalk& w : q.Walks) walks.push_back(walkJson(w));
  // The keys are listed in the order of q.Needed, one for each request.
  JsonValue keys = JsonValue::array();
  for (const coreproc::Request& r : q.Needed) keys.push_back(r.Key());
  return JsonValue{{"core", q.Core},
                   {"coreId", q.CoreID()},
                   {"commit", q.Commit},
                   {"subject", q.Subject},
                   {"needed", asJson(q.Needed)},
                   {"neededKeys", keys},
                   {"argv", q.Argv},
                   {"cwd", q.Cwd},
                   {"copy", q.Copy},
                   {"runDir", q.RunDir},
                   {"declared", q.Declared},
                   {"notice", q.Notice},
                   {"tools", doctorJson(q.Tools)},
                   {"targets", targets},
                   {"target", q.Target},
                   {"targetsNote", q.TargetsNote},
                   {"walks", walks},
                   {"walk", q.Walk},
                   {"projectCapture", q.ProjectCapture ? q.ProjectCapture->Path : ""},
                   {"unapprovedHosts", q.UnapprovedHosts},
                   {"trusted", q.Trusted()}};
}

std::optional<JsonValue> QuestionActions::Run(const std::vector<std::string>& act) {
  const std::string& name = act[0];
  // A word that was not given reads as empty, so the actions below need no size checks of their
  // own.
  auto arg = [&](size_t i) -> std::string { return i < act.size() ? act[i] : ""; };
  if (name == "prepare-capture") {
    std::shared_ptr<app::Project> p = app_.Project();
    if (!p) return failed(name, "no project is open");
    (void)loop_.RunUntil([&] { return !p->Detecting; }, "the detection", 60s);
    // Empty until the callback comes, so it serves both as the sign of arrival and as the holder
    // of the question with its status.
    std::optional<std::pair<std::shared_ptr<app::CaptureQuestion>, base::Status>> got;
    p->capturing().PrepareCapture(arg(1), [&](std::shared_ptr<app::CaptureQuestion> q, base::Status st) { got.emplace(q, st); });
    // This wait may take 200 s, longer than the 60 s given to the detection before it.
    if (auto st = loop_.RunUntil([&] { return got.has_value(); }, "the question", 200s); !st) {
      return failed(name, st.error().Message());
    }
    // Returns before q_ is touched, so after a failed or late preparation the question held
    // earlier is still the one that approve and the choices work on.
    if (!got->second) return failed(name, app::PlainError(got->second.error()));
    q_ = got->first;
    return JsonValue{{"action", name}, {"ok", true}, {"question", QuestionJson(*q_)}};
  }
  if (name == "look-capture") {
    // look-capture FRAME: the missing look of a map frame, attached to the
    // question last prepared (when there is one).
    std::shared_ptr<app::Project> p = app_.Project();
    if (!p) return failed(name, "no project is open");
    auto map = p->Snapshot().Map;
    const app::MapFrame* frame = nullptr;
    for (const app::MapFrame& f : map ? map->Frames : std::vector<app::MapFrame>{}) {
      if (f.ID == arg(1)) frame = &f;
    }
    if (!frame) return failed(name, "no such frame on the map");
    auto [lc, ok] = p->capturing().LookCaptureOf(*frame);
    JsonValue out{{"action", name}, {"ok", true}, {"capturable", ok}};
    // A frame with no look to capture still answers ok; capturable is false and the keys about the
    // look are absent.
    if (!ok) return out;
    out["words"] = lc.Words();
    out["device"] = lc.Device.ID;
    out["way"] = lc.Way ? asJson(*lc.Way) : JsonValue();
    out["commit"] = lc.Commit;
    // Changes the held question itself, so a later approve goes out with this look attached.
    if (q_) q_->ForLook(lc);
    return out;
  }
  if (name == "capture-look") {
    std::shared_ptr<app::Project> p = app_.Project();
    if (!p) return failed(name, "no project is open");
    // Needs no held question: both words go to the project, and "added" carries its answer.
    return JsonValue{{"action", name}, {"ok", true}, {"added", p->capturing().CaptureLook(arg(1), arg(2))}};
  }
  if (name == "approve") {
    // approve [--walk ID] [--target ID]: the question last prepared, with those choices.
    std::shared_ptr<app::Project> p = app_.Project();
    if (!p) return failed(name, "no project is open");
    if (!q_) return failed(name, "no capture question is prepared");
    // Reads the words in pairs of flag and value: in "approve --walk a --target b" i is 1, then 3.
    // A last flag without a value is passed over, and so is an unknown flag together with its
    // value.
    for (size_t i = 1; i + 1 < act.size(); i += 2) {
      if (act[i] == "--walk") {
        q_->Walk = act[i + 1];
      } else if (act[i] == "--target") {
        q_->Target = act[i + 1];
      }
    }
    // q_ is not reset here, so the question stays held after the approval and can still be read by
    // the actions below.
    p->capturing().ApproveCapture(q_);
    // Lets the loop work off what the approval set going before the status is read. The answer
    // tells how the capture stands at that moment, which need not be its end.
    loop_.RunUntilIdle();
    auto [status, sentence] = p->capturing().Capture.StatusWords();
    return JsonValue{{"action", name},  {"ok", true},          {"running", p->capturing().Capture.Running},
                     {"status", status}, {"sentence", sentence}, {"err", p->capturing().Capture.Err}};
  }
  // From here on the actions work on the held question alone, so they ask for no open project. A
  // name added as a branch below must be listed here as well, or it never gets that far.
  if (name != "choose-target" && name != "show-walk" && name != "choose-drawing" && name != "trusted" &&
      name != "grants") {
    return std::nullopt;
  }
  if (!q_) return failed(name, "no capture question is prepared");
  JsonValue out{{"action", name}, {"ok", true}};
  if (name == "choose-target") {
    // A refused target ends the action with the reason, while the two choices below report their
    // result as a value in an ok answer.
    if (base::Status st = q_->Choose(arg(1)); !st) return failed(name, st.error().Message());
  } else if (name == "show-walk") {
    out["shown"] = q_->ShowWalk(arg(1));
  } else if (name == "choose-drawing") {
    out["chosen"] = q_->ChooseDrawing(arg(1));
  } else if (name == "trusted") {
    out["trusted"] = q_->Trusted();
  } else {
    out["grants"] = asJson(q_->Grants());
  }
  // Read after the choice, so each of these answers shows the target, the walk and the walk's
  // tools as the choice left them, even for the actions that only look.
  out["target"] = q_->Target;
  out["walk"] = q_->Walk;
  out["walkTools"] = doctorJson(q_->WalkTools());
  return out;
}

}  // namespace tandrel::appdrive
