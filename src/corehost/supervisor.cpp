// The supervisor: the filled options, one session per core folder and
// resolved root, retirement of a session whose manifest or rig changed, and
// the shutdown of everything in parallel.
#include <csignal>
#include <filesystem>

#include "copies/pruner.h"
#include "corehost/host.h"
#include "paths/files.h"
#include "paths/paths.h"
#include "toolenv/toolenv.h"

namespace tandrel::corehost {

namespace {
// Bounds the shutdown of a retired session. The context made from it in retire can end sooner,
// when the context given to Shutdown ends first.
constexpr std::chrono::seconds kRetireWithin{60};

std::string inCache(std::initializer_list<const char*> parts) {
  std::filesystem::path p = paths::CacheDir();
  for (const char* part : parts) p /= part;
  return p.string();
}
}  // namespace

// Zero or empty counts as not set, so a caller cannot ask for a zero wait here: an InitTimeout of
// 0 becomes 20000. Values already given are kept.
void Options::fill() {
  if (!Trust) Trust = std::make_shared<coreproc::TrustStore>(coreproc::DefaultTrustStore());
  if (!Toolenv) Toolenv = &toolenv::Toolenv::Default();
  if (LogDir.empty()) LogDir = inCache({"logs", "cores"});
  if (OutRoot.empty()) OutRoot = inCache({"runs"});
  if (CacheRoot.empty()) CacheRoot = inCache({"core-cache"});
  if (CaptureRoot.empty()) CaptureRoot = inCache({"captures"});
  // The three graces are filled as one set. With Interrupt 0 and Terminate 500 the test fails and
  // the zero stays, so a caller can leave out a single step.
  if (Grace.Interrupt.count() == 0 && Grace.Terminate.count() == 0 && Grace.Kill.count() == 0) {
    Grace = {Duration(3000), Duration(3000), Duration(2000)};
  }
  if (CancelWait.count() == 0) CancelWait = Duration(5000);
  if (ShutdownWait.count() == 0) ShutdownWait = Duration(3000);
  if (InitTimeout.count() == 0) InitTimeout = Duration(20000);
  if (Backoff.Initial.count() == 0) Backoff.Initial = Duration(250);
  if (Backoff.Max.count() == 0) Backoff.Max = Duration(30000);
  if (Backoff.StableAfter.count() == 0) Backoff.StableAfter = Duration(30000);
  if (Backoff.MaxConsecutive == 0) Backoff.MaxConsecutive = 6;
  if (Poll.count() == 0) Poll = Duration(100);
}

Supervisor::Supervisor(Options opts) : opts_(std::move(opts)) {
  // Must come before the pruner is made, since CaptureRoot may still be empty until then.
  opts_.fill();
  // A core that closed its input must give a write error, not end this process.
  std::signal(SIGPIPE, SIG_IGN);
  pruner_ = std::make_unique<copies::copyPruner>(opts_.CaptureRoot);
}

Supervisor::~Supervisor() {
  bool stopped;
  {
    std::lock_guard lock(mu_);
    stopped = stopped_;
  }
  if (!stopped) (void)Shutdown(base::Background());
  // The retirement tasks lock mu_ and touch retiring_, so they must have ended before any member
  // goes away.
  tasks_.joinAll();
  sessions_.clear();
}

base::Result<std::shared_ptr<corehost::Session>> Supervisor::Session(const coreproc::Core& core, corehost::Project project) {
  if (core.Dir.empty() || !core.Manifest) return base::Fail(ErrNoCore);
  if (project.Root.empty()) return base::Fail(ErrNoRoot);
  project.Root = paths::Resolve(project.Root);
  if (!project.WorkDir.empty()) project.WorkDir = paths::Resolve(project.WorkDir);
  // A NUL cannot occur inside a path, so it keeps the two parts apart: "/a" with "/b/c" and "/a/b"
  // with "/c" give different keys.
  std::string key = core.Dir + std::string(1, '\0') + project.Root;

  std::lock_guard lock(mu_);
  // Tested under the same lock in which Shutdown sets the flag and copies the sessions, so no
  // session can be added after that copy and miss its shutdown.
  if (stopped_) return base::Fail(ErrShutDown);
  std::optional<base::Signal> predecessor;
  if (auto it = sessions_.find(key); it != sessions_.end()) {
    const corehost::Session& old = *it->second;
    // Manifests are compared by content, not by pointer, so a reloaded but equal manifest keeps
    // the running session. A different WorkDir alone does not replace it either.
    if (*old.core_.Manifest == *core.Manifest && old.project_.Rig == project.Rig) return it->second;
    predecessor = retire(it->second);
  }
  std::shared_ptr<corehost::Session> s(new corehost::Session(this, core, std::move(project)));
  // The new session receives the signal that is raised once the old one has shut down; it stays
  // empty when nothing was retired.
  s->predecessor_ = predecessor;
  sessions_[key] = s;
  return s;
}

void Supervisor::requestPrune(std::string_view core, std::string_view commit) { pruner_->request(core, commit); }

// Called with mu_ held, because it appends to retiring_. The shutdown itself runs in a task, so
// the caller does not wait for it under the lock.
base::Signal Supervisor::retire(std::shared_ptr<corehost::Session> s) {
  auto r = std::make_shared<retiree>();
  r->report = std::make_shared<ShutdownReport>();
  auto [ctx, cancel] = base::WithTimeout(base::Background(), kRetireWithin);
  r->stop = cancel;
  retiring_.push_back(r);
  tasks_.go([this, s = std::move(s), r, ctx = ctx, cancel = cancel] {
    *r->report = s->Shutdown(ctx);
    cancel();
    r->done.Raise();
    std::lock_guard lock(mu_);
    // After stopped_ is set the list is left alone; Shutdown holds its own shared copies and still
    // reads their reports.
    if (!stopped_) retiring_.remove(r);
  });
  return r->done;
}

std::vector<ShutdownReport> Supervisor::Shutdown(const base::Context& ctx) {
  std::vector<std::shared_ptr<corehost::Session>> live;
  std::vector<std::shared_ptr<retiree>> retirees;
  {
    std::lock_guard lock(mu_);
    stopped_ = true;
    for (auto& [key, s] : sessions_) live.push_back(s);
    retirees.assign(retiring_.begin(), retiring_.end());
  }
  // Sized before any thread starts and never resized, so each thread can write its own slot
  // without a lock. Live sessions come first: with 2 live and 1 retired, the retired one writes
  // slot 2.
  std::vector<ShutdownReport> reports(live.size() + retirees.size());
  std::vector<std::thread> running;
  running.emplace_back([this, &ctx] { pruner_->close(ctx); });
  for (size_t i = 0; i < live.size(); ++i) {
    running.emplace_back([&, i] { reports[i] = live[i]->Shutdown(ctx); });
  }
  for (size_t j = 0; j < retirees.size(); ++j) {
    running.emplace_back([&, j] {
      // The retirement runs on its own context, so the end of ctx is passed on through stop. The
      // wait below then still ends by the session's shutdown returning, and the report is complete
      // when it is read.
      base::Context::Registration link = ctx.OnDone(retirees[j]->stop);
      retirees[j]->done.Wait();
      reports[live.size() + j] = *retirees[j]->report;
    });
  }
  for (std::thread& t : running) t.join();
  return reports;
}

}  // namespace tandrel::corehost
