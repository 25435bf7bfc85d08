// Agent runs as the interface sees them: the run, its live feed, the run
// book each open project keeps, the task contract every kind of run fulfils,
// and the runner that drives one run on a thread of its own.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "acp/client.h"
#include "acp/records.h"
#include "acp/session.h"
#include "agentcatalog/catalog.h"
#include "app/capture/setup.h"
#include "app/root/clock.h"
#include "app/root/pending.h"
#include "app/root/project_settings.h"
#include "app/root/words.h"
#include "base/context.h"
#include "base/result.h"
#include "base/sync.h"
#include "coreproc/grant_request.h"
#include "model/collab.h"
#include "store/actors.h"
#include "store/collab/blueprint.h"
#include "store/store.h"

namespace tandrel::app {

class App;
class Project;
struct runner;

using RunState = std::string;
// "queued" and "running".
bool Alive(std::string_view state);

struct RunOption {
  std::string ID, Name, Kind;
};
struct RunQuestion {
  std::string Title, Kind;
  std::vector<RunOption> Options;
  acp::PermissionRef req;
};
struct RunStep {
  std::string Text, Status;
};
struct RunEntry {
  std::string Kind, Text, ToolKind, Status;
  WallTime At{};
  std::string tool;
};

inline constexpr size_t kRunLog = 300;

// What the run pane shows; the runner's copy and the interface's copy are
// separate values, the interface's replaced whole by newer copies.
struct RunView {
  RunState State;
  std::string Why;
  int Pass = 0;
  int Passes = 0;
  std::vector<std::string> Now;
  std::vector<std::string> Handed;
  std::string Line;
  int Done = 0;
  int Total = 0;
  std::vector<RunStep> Plan;
  bool Checking = false;
  std::vector<RunCheck> Checks;
  std::shared_ptr<const RunQuestion> Question;
  bool Waiting = false;
  std::string Branch;
  std::string Folder;
  WallTime Ended{};
  std::string LastWords;
  std::vector<RunEntry> Log;
  int64_t seq = 0;

  // A zero time means now (taken from now).
  RunView& add(std::string_view kind, std::string_view text, std::string_view tool_kind = "",
               std::string_view status = "", WallTime at = {}, std::string_view tool_id = "",
               WallTime now = {});
  void said(std::string_view words, WallTime now);
  void tool(bool update, const acp::ToolCall& call, WallTime now);
  void plan(const std::vector<acp::PlanEntry>& entries);
};

struct runEnd {
  RunState state;
  std::string why;
  bool quit = false;
  bool operator==(const runEnd&) const = default;
};
struct runReply {
  std::string comment;
  std::string text;
  bool again = false;
};
struct runAnswer {
  std::shared_ptr<const RunQuestion> q;
  std::string option;
};

// One comment handed to an agent.
struct GiveCard {
  std::string ID;
  int64_t Number = 0;
  std::string words;
  std::string epic;
};

// The kind-specific part of a run: begin before the slot, work once the
// session is open, settle at the end unless the application is closing.
class runTask {
 public:
  virtual ~runTask() = default;
  virtual base::Status begin(const base::Context& ctx) = 0;
  virtual runEnd settle(const base::Context& ctx, runEnd end) = 0;
  virtual runEnd work(const base::Context& ctx, acp::Client& client, acp::Session& session,
                      const std::string& folder, const std::string& branch, const acp::AgentInfo& info) = 0;
  virtual bool takesCards() const { return false; }
};

struct Run {
  std::string ID;
  std::vector<std::string> Comments;
  std::vector<int64_t> Numbers;
  std::string Label;
  std::string Epic;
  std::string Blueprint;
  std::string Agent;
  std::string AgentName;
  std::string WorkIn;
  app::RunView RunView;
  std::shared_ptr<runner> rn;

  bool Holds(std::string_view comment_id) const;
  bool Next(std::string_view comment_id) const;
  void add(const std::vector<GiveCard>& cards);
};

// A new queued run of the agent, with an id of its own and its passes to
// make (the main task and the extra ones); callers add its label and work.
std::shared_ptr<Run> queuedRun(const agentcatalog::Agent& agent, std::string_view work_in, int passes);

// What the runners of one project share: the two slot semaphores (tokens in
// a channel, taken by a receive), the worktree mutex and the wait group.
struct runSlots {
  runSlots();
  base::Chan<int> folder{1};
  base::Chan<int> trees{4};
  std::mutex adding;
  std::mutex mu;
  std::condition_variable cv;
  int running = 0;
  void add();
  void done();
  void wait();
};

// One per open project, UI-thread data except the slots and the threads.
struct runBook {
  ~runBook();
  std::vector<std::shared_ptr<Run>> all;
  std::vector<model::Handoff> history;
  int64_t seen = 0;
  std::shared_ptr<runSlots> slots = std::make_shared<runSlots>();
  std::mutex threadsMu;
  std::vector<std::jthread> threads;  // runner threads and waiters, joined at the end
};

inline constexpr size_t kRunHistory = 200;

std::string numberWord(const std::vector<int64_t>& numbers);
std::string runLabel(const std::vector<int64_t>& numbers);

// The person's give question; made on a worker, answered on the UI thread.
struct GiveQuestion {
  agentcatalog::Agent Agent;
  std::vector<GiveCard> Cards;
  std::vector<std::string> Argv;
  std::vector<std::string> EnvNames;
  std::string WorkIn;
  bool Trusted = false;
  coreproc::Request Request;
  std::string Epic;
  std::string Blueprint;
  std::string helper;
  std::string epicName;
  std::string blueprintName;
  std::string prompt;
};

// Drives one run. Made on the UI thread by newRunner; from launch on, only
// the runner thread touches it except for the fields the comments mark.
struct runner : std::enable_shared_from_this<runner> {
  App* app = nullptr;
  std::weak_ptr<Project> p;
  std::weak_ptr<Run> r;
  std::shared_ptr<runSlots> slots;
  std::shared_ptr<store::Store> st;
  std::string root;     // the project folder
  std::string key;      // the project's key (its data folder's name)
  std::string runID;    // never changes after launch
  std::string workIn;   // never changes after launch
  agentcatalog::Agent agent;
  std::unique_ptr<runTask> task;
  std::vector<AgentPass> passes;
  std::vector<acp::MCPServer> servers;
  store::Actor actor;
  store::Actor person;
  std::string branch;
  std::string base;
  std::string created;
  base::Context ctx;
  base::CancelFunc cancel;
  std::atomic<bool> stopped{false};            // set by StopRun
  base::Chan<runAnswer> answers{4};            // offered by the UI thread
  base::Chan<runReply> replies{16};            // offered by the UI thread
  std::optional<base::Chan<int>> joined;       // card runs only
  std::function<void()> release;
  std::string spoken;
  uint64_t heard = 0;  // updates taken from the run's one session
  bool tooled = false;
  bool apart = false;
  std::vector<GiveCard> taken;
  // Epic runs: the pass-one name and the epic the record names; set before launch.
  std::string label;
  std::string epic;
  std::vector<GiveCard> queued;

  std::mutex mu;  // guards v, inbox, closing, dirty, timer, lastPost
  RunView v;
  std::vector<GiveCard> inbox;
  bool closing = false;
  bool dirty = false;
  std::unique_ptr<Timer> timer;
  WallTime lastPost{};

  // The thread body and its parts (runner.cpp).
  void run();
  runEnd drive();
  std::pair<acp::StopReason, base::Status> turn(acp::Session& session, const std::vector<acp::Content>& prompt);
  void ask(const acp::PermissionRef& req);
  std::vector<acp::PermissionRef> answer(std::vector<acp::PermissionRef> pending, const runAnswer& a);
  void drain(acp::Session& session);
  std::pair<std::optional<std::vector<acp::Content>>, bool> waitForPerson(const base::Context& c,
                                                                          acp::Client& client,
                                                                          std::string_view line);
  runEnd gone(const base::Context& c, acp::Client& client);
  void beginPass(int number, std::string_view name);
  runEnd stopEnd() const;
  // The capture test of the set-up and capture-agent runs, shown in the feed (setup_run.cpp).
  SetupCheck verifyCapture(const base::Context& c, const std::string& capture_dir, const std::string& folder,
                           const std::vector<std::string>& hosts);
  // The work place (work_places.cpp).
  bool slot(const base::Context& c);
  base::Result<std::pair<std::string, std::string>> workplace(const base::Context& c);
  // A start that failed: the agent is closed, and the worktree and branch made
  // for it go, as they hold no work; the end is passed through.
  runEnd unmade(acp::Client* client, const std::string& folder, const std::string& branch, runEnd end);
  // Session options (session_options.cpp).
  void applyOptions(const base::Context& c, acp::Session& session);
  // The card handling (card_runs.cpp).
  bool join(std::vector<GiveCard> cards);
  base::Result<int> take(const base::Context& c);
  void takeJoined(const base::Context& c);
  std::vector<GiveCard> next(const base::Context& c);
  void shut();
  void letGo(const std::vector<GiveCard>& cards);
  runEnd passesOf(const base::Context& c, acp::Client& client, acp::Session& session,
                  const std::vector<GiveCard>& cards, std::string_view label, std::vector<acp::Content> first);
  std::pair<std::optional<std::vector<acp::Content>>, bool> waitForReply(const base::Context& c, acp::Client& client,
                                                                         const std::vector<model::Comment>& blocked);
  std::vector<int64_t> numbersOf(const std::vector<model::Comment>& comments) const;
  // The feed (run_feed.cpp).
  void change(const std::function<void(RunView&)>& f);
  void post(const std::function<void(RunView&)>& f);
  void flush();
  void speak(const acp::Content& item);
  void apply(const acp::Update& u);
  void logNote(std::string_view text);
  std::string lastWords();
  // The end (run_end.cpp).
  runEnd failed(const base::Context& c, const base::Error& err);
  runEnd failedAgent(const base::Context& c, const base::Error& err);
  void noteStderr(std::string_view tail);
  void finish(runEnd end);
  void removePictures();
  model::Handoff record(std::string_view state, std::string_view why);
  model::Handoff save(const base::Context& c, std::string_view state, std::string_view why);
  // The moves (run_moves.cpp).
  void markWorking(const base::Context& c, const std::vector<GiveCard>& cards);
  base::Result<std::vector<model::Comment>> blockedComments(const base::Context& c,
                                                            const std::vector<GiveCard>& cards);
  base::Status submit(const base::Context& c, const std::vector<GiveCard>& cards, std::string_view last_words);
  base::Status failComments(const base::Context& c);
  base::Status reopenComments(const base::Context& c);
  // The prompt (task_prompts.cpp).
  base::Result<std::vector<acp::Content>> taskPrompt(const base::Context& c, const std::vector<GiveCard>& cards,
                                                     bool inside);
  std::optional<acp::Content> fileLink(std::string_view name, std::string_view mime, std::string_view bytes);
  std::string pictureFolder() const;

  // Posting to the UI thread: the project and the run, dropped when either is gone.
  void toUI(std::function<void(Project&, Run&)> f);
  void reload();
  Clock& clock() const;
};

// The card-run task.
struct cardTask final : runTask {
  explicit cardTask(runner* r) : rn(r) {}
  base::Status begin(const base::Context& ctx) override;
  runEnd settle(const base::Context& ctx, runEnd end) override;
  runEnd work(const base::Context& ctx, acp::Client& client, acp::Session& session, const std::string& folder,
              const std::string& branch, const acp::AgentInfo& info) override;
  bool takesCards() const override { return true; }
  runner* rn;
};

// Prompt content items.
inline acp::Content textContent(std::string text) {
  acp::Content c;
  c.type = "text";
  c.text = std::move(text);
  return c;
}
inline acp::Content imageContent(std::string mime, std::string data) {
  acp::Content c;
  c.type = "image";
  c.mimeType = std::move(mime);
  c.data = std::move(data);
  return c;
}

// Feed text helpers.
std::string sentWords(const std::vector<acp::Content>& prompt);
std::string stopWhy(std::string_view reason, std::string_view name);
std::vector<std::string> envList(const agentcatalog::EnvTable& env);
std::string lastLine(std::string_view text);
std::string exitWhy(std::string_view name, std::string_view exit, std::string_view tail);
// Why an agent's program could not be started, as the person reads it: a
// command that is not there is named; any other error is given as it came.
base::Error startWhy(std::string_view name, std::string_view command, const base::Error& err);
// Whether an agent's -32000 error is about signing in (its words say so, or it has none).
bool signInError(std::string_view message);

// Work places.
base::Result<std::pair<std::string, std::string>> freeWorktree(const base::Context& ctx, std::string_view repo,
                                                               std::string_view worktrees,
                                                               std::string_view wanted);

// Session options.
bool turnsChecksOff(std::string_view text);
bool offers(const std::vector<acp::ConfigOption>& current, std::string_view id, std::string_view value);

// Comment moves straight to the store.
base::Result<std::vector<std::string>> stepsTo(std::string_view from, std::string_view to,
                                               std::string_view actor_kind, std::string_view actor_name);
base::Status moveComment(const base::Context& ctx, store::Store& st, std::string_view id, std::string_view to,
                         const store::Actor& actor);
base::Status moveEach(const base::Context& ctx, store::Store& st, const std::vector<std::string>& ids,
                      const std::vector<std::string_view>& from, std::string_view to, const store::Actor& actor);

// The MCP server an agent keeps the comments' status through.
std::vector<acp::MCPServer> helperServers(std::string_view helper, std::string_view root, std::string_view agent);
// The give status rule.
base::Status givable(const model::Comment& c, int64_t number);

// Task prompt text.
std::string taskFrame(const std::vector<GiveCard>& cards, const store::ProjectBlueprint* blueprint);
std::string epicsLine(const std::vector<GiveCard>& cards);
// A file URL of an absolute path, unreserved characters and "/" kept.
std::string fileURL(std::string_view path);

// Closes the records of runs an earlier process left running; the last 200.
std::vector<model::Handoff> recoverRunRecords(const base::Context& ctx, store::Store& st);

}  // namespace tandrel::app
