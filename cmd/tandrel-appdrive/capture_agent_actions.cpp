// Blueprint and capture-agent runs driven from the command line: one JSON
// line per action.
#include "capture_agent_actions.h"

#include <chrono>

#include "answers.h"
#include "app/root/project.h"
#include "app/agents/agent_runs.h"
#include "app/agents/run_book.h"

namespace tandrel::appdrive {

using base::JsonValue;
using namespace std::chrono_literals;

// apply-blueprint prepares and approves its question within one call. heal and explore only
// prepare one and leave it in q_, so the same object must be used for the later
// approve-capture-agent call.
std::optional<JsonValue> CaptureAgentActions::Run(const std::vector<std::string>& act) {
  const std::string& name = act[0];
  // The name is checked before the project, so an action that belongs elsewhere gives none even
  // when no project is open.
  if (name != "apply-blueprint" && name != "heal" && name != "explore" &&
      name != "approve-capture-agent") {
    return std::nullopt;
  }
  auto p = app_.Project();
  if (!p) return failed(name, "no project is open");
  if (name == "apply-blueprint") {
    if (act.size() < 2) return failed(name, "apply-blueprint needs AGENT");
    // The wait watches this flag and not q, so a callback that brings only an error ends it too.
    bool done = false;
    std::shared_ptr<app::GiveQuestion> q;
    base::Status st = base::Ok();
    p->agents().PrepareBlueprintApply(act[1], [&](std::shared_ptr<app::GiveQuestion> got, base::Status s) {
      q = std::move(got);
      st = std::move(s);
      done = true;
    });
    if (auto w = loop_.RunUntil([&] { return done; }, "the blueprint question", 120s); !w) {
      return failed(name, w.error().Message());
    }
    // Two failures are kept apart: w above says the wait ran out, while st says the preparation
    // itself failed.
    if (!st) return failed(name, st.error().Message());
    // The drive's person approves at once.
    if (auto ok = p->agents().ApproveGive(q.get()); !ok) return failed(name, ok.error().Message());
    // The run is looked up after the approval; when there is none, its ID is printed as an empty
    // string.
    auto run = p->agents().BlueprintRun();
    return JsonValue{{"action", name},
                     {"ok", true},
                     {"run", run ? run->ID : ""},
                     {"label", q->blueprintName},
                     {"blueprint", q->Blueprint},
                     {"trusted", q->Trusted},
                     {"prompt", q->prompt}};
  }
  if (name == "heal" || name == "explore") {
    if (act.size() < 2) return failed(name, name + " needs AGENT [folder]");
    const std::string work_in = act.size() > 2 ? act[2] : "";
    bool done = false;
    base::Status st = base::Ok();
    auto got = [&](std::shared_ptr<app::CaptureAgentQuestion> q, base::Status s) {
      // This replaces any question still held, so after heal and then explore only the explore
      // question can be approved.
      q_ = std::move(q);
      st = std::move(s);
      done = true;
    };
    if (name == "heal") {
      p->agents().PrepareHealCapture(act[1], work_in, got);
    } else {
      p->agents().PrepareExploreGaps(act[1], work_in, got);
    }
    if (auto w = loop_.RunUntil([&] { return done; }, "the capture-agent question", 120s); !w) {
      return failed(name, w.error().Message());
    }
    if (!st) return failed(name, st.error().Message());
    // The line shows what would be run, and nothing is approved yet. q_ keeps the question after
    // this returns.
    return JsonValue{{"action", name},
                     {"ok", true},
                     {"kind", q_->Kind},
                     {"agent", q_->Agent.ID},
                     {"argv", q_->Argv},
                     {"envNames", q_->EnvNames},
                     {"workIn", q_->WorkIn},
                     {"where", q_->Where},
                     {"branch", q_->Branch},
                     {"trusted", q_->Trusted},
                     {"summary", q_->Summary},
                     {"verifiesConfig", q_->VerifiesConfig},
                     {"captureDir", q_->captureDir},
                     {"command", q_->command},
                     {"prompt", q_->prompt}};
  }
  // The move empties q_ before the approval is tried, so a question gets one attempt, even one
  // that fails. A second approve-capture-agent in a row answers that none is held.
  auto q = std::move(q_);
  if (!q) return failed(name, "no capture-agent question is held");
  auto run = p->agents().ApproveCaptureAgent(q.get());
  if (!run) return failed(name, run.error().Message());
  // run is a result holding a pointer: the check above covers the error, and this one covers a
  // success that carries no run.
  return JsonValue{{"action", name}, {"ok", true}, {"run", *run ? (*run)->ID : ""}};
}

}  // namespace tandrel::appdrive
