// Giving comment cards to a coding agent: the checks of the cards and the
// agent, the trust question, recording the person's trust and choice, making
// the card run with its runner, and adding cards to a run that still works.
#include <cctype>
#include <cstdlib>
#include <set>

#include "app/agents/agent_runs.h"
#include "app/agents/run_book.h"
#include "app/capture/capture_setup.h"
#include "app/review/task_format.h"
#include "app/root/app.h"
#include "app/root/guest.h"
#include "app/root/project.h"
#include "base/format.h"
#include "model/now.h"
#include "store/engine/docs.h"
#include "text/unicode.h"

namespace tandrel::app {

namespace {

constexpr std::string_view kCommandChanged = "The agent's command changed since you were asked. Give the cards again.";

// Lets a reason stand inside a sentence that brings its own stop: "Not installed." becomes "can't
// be started: Not installed." with one stop at the end. A single stop is taken off, and an empty
// string stays empty.
std::string withoutFinalStop(std::string s) {
  if (!s.empty() && s.back() == '.') s.pop_back();
  return s;
}

}  // namespace

// Goes by the status alone. A failed or blocked comment can be given again like an open one; a
// status not named here falls through to the last line and is reported as closed.
base::Status givable(const model::Comment& c, int64_t number) {
  const std::string& s = c.Status;
  if (s == "open" || s == "failed" || s == "blocked") return base::Ok();
  if (s == "sent" || s == "working") return base::Fail(base::Errorf("An agent already has comment %d.", number));
  if (s == "needs_review") return base::Fail(base::Errorf("Comment %d waits for your review.", number));
  return base::Fail(base::Errorf("Comment %d is closed.", number));
}

std::vector<acp::MCPServer> helperServers(std::string_view helper, std::string_view root, std::string_view agent) {
  acp::MCPServer s;
  s.name = "tandrel";
  s.command = std::string(helper);
  s.args = {"mcp", "--project", std::string(root), "--agent", std::string(agent)};
  // An unset and an empty variable are treated alike: no entry is added, so the helper is never
  // handed an empty directory.
  if (const char* dir = std::getenv("TANDREL_DATA_DIR"); dir && *dir) s.env.push_back({"TANDREL_DATA_DIR", dir});
  return {s};
}

// Looks in the list from readAgents, not the kept one. ApproveGive calls this directly, so that
// the command it compares with the question's is the present one.
base::Result<agentcatalog::Agent> AgentRuns::startableAgent(std::string_view agent_id) const {
  auto [agent, found] = p_.app_->readAgents().Find(agent_id);
  if (!found) return base::Fail(base::Error("That agent isn't in the list."));
  if (!agent.Startable()) {
    return base::Fail(base::Errorf("%s can't be started: %s.", agent.Name, withoutFinalStop(agent.Reason)));
  }
  return agent;
}

base::Result<agentcatalog::Agent> AgentRuns::askableAgent(std::string_view agent_id) const {
  // A program the kept catalog missed may have been installed since: an
  // agent not found or not startable there is looked up afresh.
  auto [agent, found] = p_.app_->keptAgents().Find(agent_id);
  if (found && agent.Startable()) return agent;
  return startableAgent(agent_id);
}

// RunFor is asked before the lookup, so a card that a run holds is refused as held even when it
// has left the snapshot; its number can then no longer be named. by_id must come from the present
// snapshot, since its values point into it.
base::Result<GiveCard> AgentRuns::cardOf(std::string_view id,
                                       const std::map<std::string, const store::CommentView*>& by_id) const {
  auto it = by_id.find(std::string(id));
  if (RunFor(id)) {
    if (it != by_id.end()) return base::Fail(base::Errorf("An agent already has comment %d.", it->second->Number));
    return base::Fail(base::Error("An agent already has that card."));
  }
  if (it == by_id.end()) return base::Fail(base::Error("That card isn't in the project any more."));
  const store::CommentView& c = *it->second;
  // Still needed after RunFor: the stored status can say "sent" or "working" when no run in this
  // book holds the card.
  TRY_STATUS(givable(c, c.Number));
  GiveCard card{c.ID, c.Number, c.Text, ""};
  if (p_.snap_.Epics) {
    // The first epic that lists the card wins; a card in no epic keeps an empty epic id.
    for (const store::Epic& e : *p_.snap_.Epics) {
      if (std::ranges::find(e.CommentIDs, c.ID) != e.CommentIDs.end()) {
        card.epic = e.ID;
        break;
      }
    }
  }
  return card;
}

// All or nothing: the first card that can't be given fails the whole list. Order is kept and
// repeats are dropped, so ids a, b, a give the cards a and b. A success holds at least one card,
// which startRun relies on when it takes the front one.
base::Result<std::vector<GiveCard>> AgentRuns::cardsOf(const std::vector<std::string>& ids) const {
  if (ids.empty()) return base::Fail(base::Error("Nothing is chosen to give."));
  if (!p_.snap_.View) return base::Fail(base::Error("The project hasn't loaded yet."));
  std::map<std::string, const store::CommentView*> by_id;
  for (const store::CommentView& c : p_.snap_.View->Comments) by_id.emplace(c.ID, &c);
  std::vector<GiveCard> cards;
  std::set<std::string> seen;
  for (const std::string& id : ids) {
    if (!seen.insert(id).second) continue;
    cards.push_back(TRY(cardOf(id, by_id)));
  }
  return cards;
}

// No value means the project hasn't loaded or is a guest's; an empty map means it loaded and has
// no comments. Each comment goes through the cardOf of a real give, so the two can't disagree over
// the same snapshot.
std::optional<std::map<std::string, bool>> AgentRuns::Giveable() const {
  if (!p_.snap_.View || isGuest(p_)) return std::nullopt;
  std::map<std::string, const store::CommentView*> by_id;
  for (const store::CommentView& c : p_.snap_.View->Comments) by_id.emplace(c.ID, &c);
  std::map<std::string, bool> out;
  for (const auto& [id, c] : by_id) out[id] = cardOf(id, by_id).has_value();
  return out;
}

void AgentRuns::PrepareGive(std::vector<std::string> ids, std::string_view agent_id,
                          std::function<void(std::shared_ptr<GiveQuestion>, base::Status)> done) {
  p_.app_->assertUI();
  if (isGuest(p_)) return done(nullptr, base::Fail(base::Error(std::string(kLocalOnly))));
  auto agent = askableAgent(agent_id);
  if (!agent) return done(nullptr, base::Fail(agent.error()));
  auto cards = cardsOf(ids);
  if (!cards) return done(nullptr, base::Fail(cards.error()));
  // Copied on the UI thread, so the worker doesn't read the app's settings while they may change.
  AgentSettings settings = p_.app_->agentSettings;
  runGiveWork([this, self = p_.weak_from_this(), cards = std::move(*cards), agent = std::move(*agent),
               settings = std::move(settings), done = std::move(done)]() mutable {
    auto q = prepareGive(std::move(cards), std::move(agent), settings);
    p_.post([q = std::move(q), done = std::move(done)] {
      if (!q) return done(nullptr, base::Fail(q.error()));
      done(std::make_shared<GiveQuestion>(*q), base::Ok());
    });
  });
}

// Gives share one worker thread, started by the first of them, so they are prepared one after
// another in the order they were asked for.
void AgentRuns::runGiveWork(std::function<void()> work) {
  p_.app_->assertUI();
  // The queue takes no work once closed: a give then runs on a thread of its
  // own, as before the worker was kept (its answer is dropped like any post
  // after close).
  if (p_.closed_) return p_.startMapWorker(std::move(work));
  if (!giveWorker_.joinable()) {
    // The thread's copy of the queue shares its state with giveJobs_: closing that one makes Recv
    // come back empty and ends the loop.
    giveWorker_ = std::jthread([jobs = giveJobs_] {
      while (auto job = jobs.Recv()) (*job)();
    });
  }
  // Never full and open until closed_ is set, so this always takes the work.
  giveJobs_.Push(std::move(work));
}

// Closes the queue without waiting for the thread. endGiveWorker closes it again before its join,
// so it also works when this was never called.
void AgentRuns::stop() { giveJobs_.Close(); }

// Blocks until the worker is through. The join is needed because queued work holds this and uses
// p_, so both must outlive the thread.
void AgentRuns::endGiveWorker() {
  giveJobs_.Close();
  if (giveWorker_.joinable()) giveWorker_.join();
}

// Runs off the UI thread, so it works from its arguments and leaves the snapshot alone; callers
// pass in the cards and settings they took before.
base::Result<GiveQuestion> AgentRuns::prepareGive(std::vector<GiveCard> cards, agentcatalog::Agent agent,
                                                const AgentSettings& settings) const {
  const std::string helper = p_.app_->helperPath();
  if (helper.empty()) {
    return base::Fail(base::Error(
        "The tandrel helper isn't found, so the agent couldn't keep the comments' status. Install Tandrel again."));
  }
  GiveQuestion q;
  q.Request = coreproc::AgentStartRequest(p_.Root, agent.ID, agent.Argv);
  // Only asks. Trust is recorded later, by recordAgentApproval, with this same request.
  auto checked = p_.app_->trust()->Check(q.Request);
  if (!checked) return base::Fail(base::Errorf("Couldn't read what you trusted: %w", checked.error()));
  q.Trusted = checked->granted;
  q.Argv = agent.Argv;
  for (const auto& [name, value] : agent.Env) q.EnvNames.push_back(name);
  q.WorkIn = settings.WorkIn;
  q.Cards = std::move(cards);
  // Must stay below the lines that read ID, Argv and Env, since the move empties the agent.
  q.Agent = std::move(agent);
  q.helper = helper;
  return q;
}

// argv is the command the person was shown, agent the one read just now. They are compared first,
// so nothing is recorded when they differ: a question shown for "run a" fails with the changed
// text once the file says "run b". The settings returned are those the app holds after the update,
// and the run starts from them.
base::Result<AgentSettings> AgentRuns::recordAgentApproval(const std::vector<std::string>& argv, bool trusted,
                                                         std::string_view changed, const agentcatalog::Agent& agent,
                                                         const coreproc::Request& request) {
  if (argv != agent.Argv) return base::Fail(base::Error(std::string(changed)));
  if (!trusted) {
    if (auto g = p_.app_->trust()->Allow(request, "person:" + p_.app_->Person()); !g) {
      return base::Fail(base::Errorf("Couldn't record your trust: %w", g.error()));
    }
  }
  AgentSettings s = p_.app_->agentSettings;
  s.LastAgent = agent.ID;
  p_.app_->SetAgentSettings(s);
  return p_.app_->agentSettings;
}

// Checks again what may have changed since the question was made. On each of the three paths the
// check for a live run or a held card comes before recordAgentApproval, so a give refused there
// records no trust and leaves LastAgent as it was. A null question is nothing to do and succeeds.
base::Status AgentRuns::ApproveGive(const GiveQuestion* q) {
  p_.app_->assertUI();
  if (!q) return base::Ok();
  if (p_.closed_) return base::Fail(base::Error("The project is closed."));
  auto agent = TRY(startableAgent(q->Agent.ID));
  // A blueprint question: no live blueprint run, then the blueprint starter.
  if (!q->Blueprint.empty()) {
    TRY_STATUS(blueprintFree());
    auto settings = TRY(recordAgentApproval(q->Argv, q->Trusted, kCommandChanged, agent, q->Request));
    startBlueprintRun(*q, settings, std::move(agent));
    return base::Ok();
  }
  // A whole epic: its run holds no cards.
  if (!q->Epic.empty()) {
    TRY_STATUS(epicFree(q->Epic));
    auto settings = TRY(recordAgentApproval(q->Argv, q->Trusted, kCommandChanged, agent, q->Request));
    startEpicRun(*q, settings, std::move(agent));
    return base::Ok();
  }
  // Only the ids are taken from the question; text, status and epic are read again from the
  // present snapshot.
  std::vector<std::string> ids;
  for (const GiveCard& c : q->Cards) ids.push_back(c.ID);
  auto cards = TRY(cardsOf(ids));
  auto settings = TRY(recordAgentApproval(q->Argv, q->Trusted, kCommandChanged, agent, q->Request));
  startRun(std::move(cards), q->helper, std::move(agent), settings);
  return base::Ok();
}

std::shared_ptr<runner> AgentRuns::newRunner(const std::shared_ptr<Run>& run, std::vector<acp::MCPServer> servers,
                                           std::string branch, agentcatalog::Agent agent) {
  auto rn = std::make_shared<runner>();
  // A child of the project's context: cancelling that one ends this run too, while rn->cancel ends
  // this run alone.
  auto [ctx, cancel] = base::WithCancel(p_.ctx_);
  rn->ctx = ctx;
  rn->cancel = cancel;
  rn->app = p_.app_;
  // Weak, so that a runner still at work doesn't keep the project alive.
  rn->p = p_.weak_from_this();
  rn->r = run;
  rn->slots = book().slots;
  rn->st = p_.st_;
  rn->root = p_.Root;
  rn->key = p_.RootCommit;
  rn->runID = run->ID;
  rn->workIn = run->WorkIn;
  // Reads agent.ID before the agent is moved into the runner below; the other way round the actor
  // would get an emptied id.
  rn->actor = store::Actor{std::string(store::kActorAgent), agent.ID};
  rn->person = store::Actor{std::string(store::kActorPerson), p_.app_->Person()};
  rn->agent = std::move(agent);
  rn->servers = std::move(servers);
  rn->branch = std::move(branch);
  rn->created = model::Now();
  // A copy of the view as it stands, so whatever the runner should start with must be in the run
  // before this call.
  rn->v = run->RunView;
  run->rn = rn;
  return rn;
}

void AgentRuns::startRun(std::vector<GiveCard> cards, std::string_view helper, agentcatalog::Agent agent,
                       const AgentSettings& settings) {
  // The person's passes, then the attached blueprint's.
  std::vector<AgentPass> passes = p_.captureSetup().EffectivePasses(settings);
  auto run = queuedRun(agent, settings.WorkIn, static_cast<int>(passes.size()) + 1);
  run->add(cards);
  auto servers = helperServers(helper, p_.Root, agent.ID);
  // Card 12 with the words "Fix header" gives tandrel/12-fix-header. With several cards, the first
  // one names the branch.
  std::string branch = base::Sprintf("tandrel/%d-%s", cards.front().Number, slug(cards.front().words));
  auto rn = newRunner(run, std::move(servers), std::move(branch), std::move(agent));
  rn->passes = std::move(passes);
  rn->joined.emplace(1);
  rn->inbox = cards;
  rn->task = std::make_unique<cardTask>(rn.get());
  launchRun(run);
}

base::Status AgentRuns::AddToRun(Run& run, const std::vector<std::string>& ids) {
  p_.app_->assertUI();
  if (isGuest(p_)) return base::Fail(base::Error(std::string(kLocalOnly)));
  if (p_.closed_) return base::Fail(base::Error("The project is closed."));
  if (!run.rn || !run.rn->task || !run.rn->task->takesCards()) return base::Fail(base::Error("That session takes no cards."));
  if (!Alive(run.RunView.State)) return base::Fail(base::Error(run.AgentName + "'s session has ended. Give the cards again."));
  auto cards = TRY(cardsOf(ids));
  // The session may end after the Alive check above, so the runner has the last word. The run
  // lists the cards only once join took them; the other order would show cards that no agent will
  // work on.
  if (!run.rn->join(cards)) {
    return base::Fail(base::Error(run.AgentName + "'s session has just ended. Give the cards again."));
  }
  run.add(cards);
  ++book().seen;
  return base::Ok();
}

void AgentRuns::ending() { endGiveWorker(); }

}  // namespace tandrel::app
