// Agent runs on an open project: the run book, giving cards and epics, blueprint, capture-agent and
// set-up runs.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "acp/records.h"
#include "agentcatalog/catalog.h"
#include "app/agents/give_queue.h"
#include "app/root/project.h"
#include "app/root/topic.h"
#include "coreproc/grant_request.h"

namespace tandrel::app {

// Agent runs (run_book.h).
struct Run;
struct runBook;
struct runner;
struct GiveCard;
struct GiveQuestion;
struct SetupQuestion;
struct CaptureAgentQuestion;
struct epicScratch;

// What the program tells an agent it is in the protocol's handshake: the
// application, at its version (runner.cpp).
acp::Implementation AgentClientInfo();

class AgentRuns final : public Topic {
 public:
  // Made after the comments and the capture set-up: hooks the runs onto
  // replies and onto the set-up page's test-again.
  explicit AgentRuns(Project& p);

  // Closes the give queue; the worker ends once the gives asked before are done.
  void stop() override;
  // The close worker ends the give worker; a quit waits for the runs.
  void ending() override;
  void quitting(const base::Context& ctx) override;
  // Whether the set-up agent's run is queued or running (setup_run.cpp).
  bool settingUp() const override;

  // Agent runs (run_book.cpp, give.cpp, run_end.cpp). UI thread.
  std::vector<std::shared_ptr<app::Run>> Runs() const;
  int64_t RunsSeen() const;
  void launchRun(std::shared_ptr<app::Run> run);
  std::shared_ptr<app::Run> RunOf(std::string_view comment_id) const;
  std::shared_ptr<app::Run> RunFor(std::string_view comment_id) const;
  std::string LastStop(std::string_view comment_id) const;
  base::Status AnswerRun(app::Run& run, std::string_view option_id);
  void StopRun(app::Run& run);
  void ReplyRun(app::Run& run, std::string_view text);
  void runReplied(std::string_view comment_id, std::string_view text);
  void waitRuns(const base::Context& ctx);
  void PrepareGive(std::vector<std::string> ids, std::string_view agent_id,
                   std::function<void(std::shared_ptr<app::GiveQuestion>, base::Status)> done);
  base::Result<app::GiveQuestion> prepareGive(std::vector<app::GiveCard> cards, agentcatalog::Agent agent,
                                              const AgentSettings& settings) const;
  base::Result<agentcatalog::Agent> startableAgent(std::string_view agent_id) const;
  // The same for a question before approval, over the catalog kept while its
  // files are unchanged; approval checks again with startableAgent.
  base::Result<agentcatalog::Agent> askableAgent(std::string_view agent_id) const;
  base::Result<std::vector<app::GiveCard>> cardsOf(const std::vector<std::string>& ids) const;
  base::Result<app::GiveCard> cardOf(std::string_view id,
                                     const std::map<std::string, const store::CommentView*>& by_id) const;
  std::optional<std::map<std::string, bool>> Giveable() const;
  base::Status ApproveGive(const app::GiveQuestion* q);
  base::Result<AgentSettings> recordAgentApproval(const std::vector<std::string>& argv, bool trusted,
                                                  std::string_view changed, const agentcatalog::Agent& agent,
                                                  const coreproc::Request& request);
  std::shared_ptr<app::runner> newRunner(const std::shared_ptr<app::Run>& run, std::vector<acp::MCPServer> servers,
                                         std::string branch, agentcatalog::Agent agent);
  void startRun(std::vector<app::GiveCard> cards, std::string_view helper, agentcatalog::Agent agent,
                const AgentSettings& settings);
  base::Status AddToRun(app::Run& run, const std::vector<std::string>& ids);
  app::runBook& book() const;
  // The run book's history, set by the open before the project is shown.
  void recoverRuns(const base::Context& ctx);

  // Epic runs (epic_runs.cpp, epic_giveable.cpp): an epic's cards that can be
  // handed over, the question for a whole epic, the newest run on an epic,
  // the guard against two live ones, and the start at approval.
  std::vector<std::string> EpicGiveable(std::string_view epic_id) const;
  void PrepareEpicGive(std::string_view epic_id, std::string_view agent_id,
                       std::function<void(std::shared_ptr<app::GiveQuestion>, base::Status)> done);
  std::shared_ptr<app::Run> EpicRun(std::string_view epic_id) const;
  base::Status epicFree(std::string_view epic_id) const;
  // The give itself; unless checked, the agent is taken from the last read
  // catalog and its files' stamp is compared on the worker, which asks again
  // checked when they changed.
  void prepareEpicGive(std::string_view epic_id, std::string_view agent_id,
                       std::function<void(std::shared_ptr<app::GiveQuestion>, base::Status)> done, bool checked);
  void startEpicRun(const app::GiveQuestion& q, const AgentSettings& settings, agentcatalog::Agent agent);

  // Blueprint runs (blueprint_runs.cpp). UI thread: the question for the
  // attached blueprint, the guard against two live runs, the start on
  // approval, and the last blueprint run started since the open.
  void PrepareBlueprintApply(std::string_view agent_id,
                             std::function<void(std::shared_ptr<app::GiveQuestion>, base::Status)> done);
  std::shared_ptr<app::Run> BlueprintRun() const { return blueprintRun; }
  base::Status blueprintFree() const;
  void startBlueprintRun(const app::GiveQuestion& q, const AgentSettings& settings, agentcatalog::Agent agent);
  std::shared_ptr<app::Run> blueprintRun;

  // Capture agents (capture_agents.cpp). UI thread unless said: the heal and
  // explore questions (their builders on a worker), the approval, and the
  // last capture-agent run started since the open.
  using captureAgentBuilder = std::function<base::Result<app::CaptureAgentQuestion>(
      const base::Context& ctx, const std::string& work_in, const std::string& helper,
      const std::vector<std::string>& hosts, const agentcatalog::Agent& agent)>;
  void PrepareHealCapture(std::string_view agent_id, std::string_view work_in,
                          std::function<void(std::shared_ptr<app::CaptureAgentQuestion>, base::Status)> done);
  void PrepareExploreGaps(std::string_view agent_id, std::string_view work_in,
                          std::function<void(std::shared_ptr<app::CaptureAgentQuestion>, base::Status)> done);
  void prepareCaptureAgent(std::string_view agent_id, std::string_view work_in,
                           std::function<void(std::shared_ptr<app::CaptureAgentQuestion>, base::Status)> done,
                           captureAgentBuilder build);
  // Any thread: reads the trust store.
  base::Result<app::CaptureAgentQuestion> buildCaptureAgentQuestion(
      std::string_view kind, std::string_view work_in, std::string_view helper, std::string_view branch,
      const agentcatalog::Agent& agent, std::string summary, std::string prompt, std::string capture_dir,
      bool verifies_config) const;
  base::Result<std::shared_ptr<app::Run>> ApproveCaptureAgent(const app::CaptureAgentQuestion* q);
  std::shared_ptr<app::Run> CaptureAgentRun() const { return captureAgentRun; }
  std::shared_ptr<app::Run> captureAgentRun;

  // Set-up runs (setup_run.cpp): the set-up agent's question and its start.
  void PrepareSetup(std::string_view agent_id, std::string_view work_in,
                    std::function<void(std::shared_ptr<app::SetupQuestion>, base::Status)> answer);
  base::Status ApproveSetup(const app::SetupQuestion* q);

 private:
  Project& p_;
  // Agent runs: the book, made on first use; its destruction joins the runners.
  mutable std::shared_ptr<app::runBook> book_;
  // Give questions (give.cpp): one worker kept while the project is open, so
  // a give posts its background part instead of starting a thread, which
  // cost more than the give's own work on the UI thread. Its queue closes
  // with the project and the worker is joined once it drained; declared last
  // so it ends before anything its jobs read.
  void runGiveWork(std::function<void()> work);
  void endGiveWorker();
  // The last epic give's page and brief (epic_runs.cpp), UI thread only.
  std::shared_ptr<epicScratch> epicScratch_;
  giveQueue giveJobs_;
  std::jthread giveWorker_;
};

inline AgentRuns& Project::agents() const { return static_cast<AgentRuns&>(*agents_); }

}  // namespace tandrel::app
