/*
 * Builds the prompt that hands a whole epic to an agent, prepares the question asked before the
 * give, and drives the run that follows. prepareEpicGive reads the snapshot on the UI thread,
 * leaves the rest of the preparation to the give worker, and posts the answer back. An approved
 * question then reaches startEpicRun, which puts an epicTask on a runner and launches it. The
 * prompt is made once, with the question, and travels inside it into the task. The page and brief
 * kept from the last give are overwritten by the next, so they are used up before the worker gets
 * its job.
 */
#include "app/agents/epic_runs.h"

#include "app/agents/agent_runs.h"
#include "app/agents/registry_agents.h"
#include "app/capture/capture_setup.h"
#include "app/review/plan_input.h"
#include "app/review/plan_work.h"
#include "app/review/task_format.h"
#include "app/root/app.h"
#include "app/root/guest.h"
#include "app/root/project.h"
#include "base/format.h"
#include "store/engine/docs.h"

namespace tandrel::app {

bool IsEpic(const Run* run) { return run && !run->Epic.empty(); }

std::string epicPrompt(const store::ProjectBlueprint* blueprint, const plan::Page& page) {
  std::string brief;
  return epicPrompt(blueprint, page, brief);
}

std::string epicPrompt(const store::ProjectBlueprint* blueprint, const plan::Page& page, std::string& brief) {
  constexpr std::string_view kOpen = "Tandrel gives you the epic \u201c";
  constexpr std::string_view kNamed = "\u201d (`";
  constexpr std::string_view kWhole = "`) of this project's plan, whole. Its brief is below; call `get_epic` with `";
  constexpr std::string_view kNow = "` for the epic as the plan has it now.\n\n";
  constexpr std::string_view kFollows = "- This project follows the blueprint `";
  constexpr std::string_view kVersion = "` (v";
  constexpr std::string_view kGates =
      "): call `get_blueprint` first for its commit format, `AGENTS.md` rules, skills and verification gates.\n";
  constexpr std::string_view kRules =
      "- Build the epic's steps in order, in this folder.\n"
      "- Keep your plan one entry a step, named as the step, and mark each done when you finish it: the person "
      "follows your plan on the epic's page.\n"
      "- Where the brief does not say, past its appetite, or before anything it leaves out, stop and end your turn "
      "with your question; the person answers on the epic's page.\n"
      "- When every step is built, say what you did and how to see it, and end your turn.\n\n";
  // AppendBrief adds to what is there: without this, a kept string would carry the last epic's
  // brief into the new prompt.
  brief.clear();
  page.AppendBrief(brief);
  // One string sized once, its pieces appended in place: no formatted
  // temporaries on the UI thread, and the brief is most of it.
  std::size_t size = kOpen.size() + page.Name.size() + kNamed.size() + page.ID.size() + kWhole.size() +
                     page.ID.size() + kNow.size() + kRules.size() + brief.size();
  if (blueprint) {
    size += kFollows.size() + blueprint->BlueprintID.size() + kVersion.size() + blueprint->Version.size() +
            kGates.size();
  }
  std::string out;
  // The sum must follow the appends below, the page's ID counted twice because it appears twice. A
  // piece left out of it would still give the right text, at the price of a reallocation.
  out.reserve(size);
  out.append(kOpen).append(page.Name).append(kNamed).append(page.ID).append(kWhole).append(page.ID).append(kNow);
  if (blueprint) {
    out.append(kFollows).append(blueprint->BlueprintID).append(kVersion).append(blueprint->Version).append(kGates);
  }
  out.append(kRules).append(brief);
  return out;
}

// An agent that has no plan yet counts as not done: 0 of 0 would pass the equality alone. With one
// step, 0 of 1 is false and 1 of 1 is true.
bool planDone(runner& rn) {
  std::lock_guard lock(rn.mu);
  return rn.v.Total > 0 && rn.v.Done == rn.v.Total;
}

base::Status epicTask::begin(const base::Context&) { return base::Ok(); }

runEnd epicTask::settle(const base::Context&, runEnd end) { return end; }

// Two stages over one session. Turns repeat until one ends with the plan done, then every extra
// pass gets a single turn, without another look at the plan.
runEnd epicTask::work(const base::Context& ctx, acp::Client& client, acp::Session& session, const std::string&,
                      const std::string&, const acp::AgentInfo&) {
  rn->beginPass(1, rn->label);
  std::vector<acp::Content> content{textContent(prompt)};
  // Ends the run on a failed turn or on a stop other than "end_turn".
  auto ended = [&](const std::pair<acp::StopReason, base::Status>& got) -> std::optional<runEnd> {
    if (!got.second) return rn->failedAgent(ctx, got.second.error());
    if (std::string words = stopWhy(got.first, rn->agent.Name); !words.empty()) {
      // A Status is true when all is well, so this branch means the context was cancelled: that
      // ends as a stop, while the same stop reason under a live context is a failure.
      if (!ctx.Err()) return rn->stopEnd();
      return runEnd{"failed", words, false};
    }
    return std::nullopt;
  };
  for (;;) {
    if (auto end = ended(rn->turn(session, content))) return *end;
    if (planDone(*rn)) break;
    auto [reply, ok] = rn->waitForPerson(ctx, client, kEpicWaiting);
    if (!ok || !reply) return rn->gone(ctx, client);
    // Replaces the content, so the next turn sends the person's reply alone; the session has had
    // the epic's prompt already.
    content = std::move(*reply);
  }
  for (size_t i = 0; i < rn->passes.size(); ++i) {
    // Pass 1 is the epic itself, so passes[0] is number 2. This fits the passes.size() + 1 that
    // startEpicRun gives as the total.
    rn->beginPass(static_cast<int>(i) + 2, rn->passes[i].Name);
    if (auto end = ended(rn->turn(session, {textContent(rn->passes[i].Prompt)}))) return *end;
  }
  return runEnd{"completed", "", false};
}

// The project's side.

std::shared_ptr<Run> AgentRuns::EpicRun(std::string_view epic_id) const {
  std::shared_ptr<Run> newest;
  // Goes through to the end, so the last match in the book wins; null when the epic has no run
  // there.
  for (const std::shared_ptr<Run>& r : book().all) {
    if (r && r->Epic == epic_id) newest = r;
  }
  return newest;
}

base::Status AgentRuns::epicFree(std::string_view epic_id) const {
  std::shared_ptr<Run> r = EpicRun(epic_id);
  if (r && Alive(r->RunView.State)) return base::Fail(base::Error(base::Sprintf(kEpicHeld, r->AgentName)));
  return base::Ok();
}

void AgentRuns::PrepareEpicGive(std::string_view epic_id, std::string_view agent_id,
                              std::function<void(std::shared_ptr<GiveQuestion>, base::Status)> done) {
  prepareEpicGive(epic_id, agent_id, std::move(done), false);
}

// checked is true only when the worker found the agents' files changed and sent the request back.
// The kept catalog is then skipped and the stamp stays empty, so a request goes round at most
// twice. Refusals found here call done before this returns; other answers come later through post.
void AgentRuns::prepareEpicGive(std::string_view epic_id, std::string_view agent_id,
                              std::function<void(std::shared_ptr<GiveQuestion>, base::Status)> done, bool checked) {
  p_.app_->assertUI();
  // 1.
  if (isGuest(p_)) return done(nullptr, base::Fail(base::Error(std::string(kLocalOnly))));
  // 2. The agent files' three stat calls are left to the worker when the
  // last read catalog has a startable agent of that id: a changed stamp
  // there asks again here with the files read.
  base::Status refused = base::Ok();
  std::string stamp;
  std::optional<base::Result<agentcatalog::Agent>> kept;
  if (!checked)
    if (const agentcatalog::Catalog* last = p_.app_->lastAgents(stamp))
      if (auto [found, ok] = last->Find(agent_id); ok && found.Startable()) kept.emplace(std::move(found));
  // An empty stamp tells the worker there is nothing to compare, so it must not survive when
  // askableAgent makes the lookup instead.
  if (!kept) stamp.clear();
  auto agent = kept ? std::move(*kept) : askableAgent(agent_id);
  if (!agent) {
    refused = base::Fail(agent.error());
  } else {
    refused = epicFree(epic_id);
  }
  // 3. The page reads the epic where the snapshot holds it rather than a
  // copy in its input, and is built over the last give's page.
  if (!epicScratch_) epicScratch_ = std::make_shared<epicScratch>();
  epicScratch& scratch = *epicScratch_;
  bool found = false;
  if (p_.snap_.Epics) {
    for (const store::Epic& e : *p_.snap_.Epics) {
      if (e.ID != epic_id) continue;
      plan::BuildPageInto(scratch.page, e, planInputOf(p_.snap_, &epic_id, false, &e));
      found = true;
      break;
    }
  }
  // 4, 5.
  if (!refused) return done(nullptr, refused);
  if (!found) return done(nullptr, base::Fail(base::Error(std::string(kEpicGone))));
  // 6.
  AgentSettings settings = p_.app_->agentSettings;
  // Fixed from here on: an edit of the epic between question and approval doesn't change this
  // text, which points the agent to `get_epic` for the present state.
  std::string prompt = epicPrompt(p_.snap_.Blueprint.get(), scratch.page, scratch.brief);
  // 7.
  runGiveWork([this, agent = std::move(*agent), settings = std::move(settings), epic = std::string(epic_id),
               name = scratch.page.Name, prompt = std::move(prompt), done = std::move(done),
               stamp = std::move(stamp), agent_id = std::string(agent_id)]() mutable {
    if (!stamp.empty() && agentsStamp() != stamp) {
      return p_.post([this, epic = std::move(epic), agent_id = std::move(agent_id), done = std::move(done)]() mutable {
        prepareEpicGive(epic, agent_id, std::move(done), true);
      });
    }
    auto q = prepareGive({}, std::move(agent), settings);
    if (q) {
      // A set Epic is what makes ApproveGive take the epic path; the card list above stays empty.
      q->Epic = epic;
      q->epicName = std::move(name);
      q->prompt = std::move(prompt);
    }
    p_.post([q = std::move(q), done = std::move(done)] {
      if (!q) return done(nullptr, base::Fail(q.error()));
      done(std::make_shared<GiveQuestion>(*q), base::Ok());
    });
  });
}

void AgentRuns::startEpicRun(const GiveQuestion& q, const AgentSettings& settings, agentcatalog::Agent agent) {
  // 1.
  std::vector<AgentPass> passes = p_.captureSetup().EffectivePasses(settings);
  // 2.
  auto run = queuedRun(agent, settings.WorkIn, static_cast<int>(passes.size()) + 1);
  run->Label = q.epicName;
  run->Epic = q.Epic;
  // 3, 4.
  auto servers = helperServers(q.helper, p_.Root, agent.ID);
  // An epic named "Pay, faster!" gets the branch tandrel/epic-pay-faster.
  std::string branch = "tandrel/epic-" + slug(q.epicName);
  // 5, 6.
  auto rn = newRunner(run, std::move(servers), std::move(branch), std::move(agent));
  rn->passes = std::move(passes);
  rn->label = q.epicName;
  rn->epic = q.Epic;
  // The runner owns the task, which points back with a plain pointer, so the task must not be kept
  // beyond its runner.
  rn->task = std::make_unique<epicTask>(rn.get(), q.prompt);
  // 7.
  launchRun(run);
}

}  // namespace tandrel::app
