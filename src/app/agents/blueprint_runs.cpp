// Blueprint runs: the question for the attached blueprint (the library read
// and the folder's hash on a worker), the guard against two live runs, the
// start on approval, and the task the runner drives.
#include "app/agents/blueprint_runs.h"

#include "app/agents/agent_runs.h"
#include "app/capture/capture_setup.h"
#include "app/review/task_format.h"
#include "app/root/app.h"
#include "app/root/guest.h"
#include "app/root/project.h"
#include "base/format.h"
#include "store/engine/docs.h"

namespace tandrel::app {

namespace {

constexpr std::string_view kNoBlueprint = "Attach a blueprint to this project first.";

}  // namespace

// Accepts null. The mark is the blueprint id that startBlueprintRun copies from the question.
bool IsBlueprint(const Run* run) { return run && !run->Blueprint.empty(); }

std::string blueprintApplyPrompt(const blueprint::LoadedBlueprint& loaded,
                                 const store::ProjectBlueprint& attached) {
  std::string out =
      "Tandrel asks you to apply this project's attached blueprint to this repository.\n"
      "Its MCP server `tandrel` is attached: call `get_blueprint` to inspect the active "
      "blueprint's metadata, "
      "commit rules, gates and skills.\n\n";
  out += loaded.Manifest.RenderApplyBrief(loaded.Dir, attached.Stacks, attached.Modules);
  return out;
}

// An ended run stays in blueprintRun, so the guard looks at its state and not just at the pointer.
base::Status AgentRuns::blueprintFree() const {
  if (blueprintRun && Alive(blueprintRun->RunView.State)) {
    return base::Fail(base::Errorf("%s is already applying a blueprint to this project.",
                                   blueprintRun->AgentName));
  }
  return base::Ok();
}

// Refusals found here call done before returning; later answers reach it through p_.post. The
// caller must cope with both.
void AgentRuns::PrepareBlueprintApply(
    std::string_view agent_id,
    std::function<void(std::shared_ptr<GiveQuestion>, base::Status)> done) {
  p_.app_->assertUI();
  if (isGuest(p_)) return done(nullptr, base::Fail(base::Error(std::string(kLocalOnly))));
  auto agent = askableAgent(agent_id);
  base::Status refused = agent ? blueprintFree() : base::Fail(agent.error());
  std::optional<store::ProjectBlueprint> attached;
  // Copied on the UI thread so that the worker has its own value and doesn't read the snapshot.
  if (p_.snap_.Blueprint) attached = *p_.snap_.Blueprint;
  // A true Status means success, so this is the refusing case. The order is agent, live run, then
  // missing attachment.
  if (!refused) return done(nullptr, refused);
  if (!attached) return done(nullptr, base::Fail(base::Error(std::string(kNoBlueprint))));
  AgentSettings settings = p_.app_->agentSettings;
  // Hashing a large blueprint's folder takes a while: never on the UI thread.
  p_.startMapWorker([this, attached = std::move(*attached), agent = std::move(*agent), settings,
                  done = std::move(done)]() mutable {
    // A library copy that changed on disk since its import fails here, before a question exists.
    auto loaded = blueprint::Load(attached.BlueprintID, attached.Version);
    if (!loaded) {
      return p_.post(
          [err = loaded.error(), done = std::move(done)] { done(nullptr, base::Fail(err)); });
    }
    // There are no cards, as the prompt carries the whole task. A failure skips the block below
    // and is reported by the shared post.
    auto q = prepareGive({}, std::move(agent), settings);
    if (q) {
      q->Blueprint = loaded->Entry.ID;
      q->blueprintName = "Apply " + loaded->Manifest.Name;
      q->prompt = blueprintApplyPrompt(*loaded, attached);
    }
    p_.post([q = std::move(q), done = std::move(done)] {
      if (!q) return done(nullptr, base::Fail(q.error()));
      done(std::make_shared<GiveQuestion>(*q), base::Ok());
    });
  });
}

void AgentRuns::startBlueprintRun(const GiveQuestion& q, const AgentSettings& settings,
                                agentcatalog::Agent agent) {
  std::vector<AgentPass> passes = p_.captureSetup().EffectivePasses(settings);
  // One more than the extra passes, because the apply prompt is itself pass 1: two extra passes
  // make three. The size must be read before passes is moved into the runner.
  auto run = queuedRun(agent, settings.WorkIn, static_cast<int>(passes.size()) + 1);
  run->Label = q.blueprintName;
  run->Blueprint = q.Blueprint;
  // Reads agent.ID, so it has to come before agent is moved into newRunner.
  auto servers = helperServers(q.helper, p_.Root, agent.ID);
  auto rn = newRunner(run, std::move(servers), "tandrel/blueprint-" + slug(q.Blueprint),
                      std::move(agent));
  rn->passes = std::move(passes);
  // The runner owns the task, so the task's plain pointer back to it stays valid and makes no
  // ownership cycle.
  rn->task = std::make_unique<blueprintTask>(rn.get(), q.prompt);
  // Recording the run lets blueprintFree refuse a second one while this one is alive.
  blueprintRun = run;
  launchRun(run);
}

base::Status blueprintTask::begin(const base::Context&) { return base::Ok(); }

runEnd blueprintTask::settle(const base::Context&, runEnd end) { return end; }

// Sends the apply prompt, then the extra passes in order, in the same session. The first turn that
// fails or stops early ends the run, and the remaining passes aren't sent.
runEnd blueprintTask::work(const base::Context& ctx, acp::Client&, acp::Session& session,
                           const std::string&, const std::string&, const acp::AgentInfo&) {
  std::string label;
  // If the run is already gone, the label stays empty and the work goes on.
  if (auto run = rn->r.lock()) label = run->Label;  // set before launch, never changed
  rn->beginPass(1, label);
  // Returns nothing when the turn ended well and the next may start, otherwise the end to report.
  auto one = [&](std::string text) -> std::optional<runEnd> {
    auto [stop, err] = rn->turn(session, {textContent(std::move(text))});
    if (!err) return rn->failedAgent(ctx, err.error());
    if (std::string words = stopWhy(stop, rn->agent.Name); !words.empty()) {
      // A cancelled context also makes the turn stop early, so it is checked first; otherwise a
      // requested stop would be recorded as a failure.
      if (!ctx.Err()) return rn->stopEnd();
      return runEnd{"failed", words, false};
    }
    return std::nullopt;
  };
  if (auto end = one(prompt)) return *end;
  for (size_t i = 0; i < rn->passes.size(); ++i) {
    // Pass 1 was the apply prompt, so index 0 becomes pass 2.
    rn->beginPass(static_cast<int>(i) + 2, rn->passes[i].Name);
    if (auto end = one(rn->passes[i].Prompt)) return *end;
  }
  return runEnd{"completed", "", false};
}

}  // namespace tandrel::app
