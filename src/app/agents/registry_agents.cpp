// The agent catalog as the model root keeps it, and the registry agents the
// person adds, updates and removes. Catalog reads, listings, plans, installs
// and removals run on workers and touch no field of the root: every change
// of the catalog and of the install record is a closure posted to the UI
// thread, and the callbacks run in those closures.
#include "app/agents/registry_agents.h"

#include <sys/stat.h>

#include <chrono>

#include "agentcatalog/offers.h"
#include "agentcatalog/own.h"
#include "agentcatalog/read.h"
#include "agentcatalog/registry.h"
#include "agentcatalog/zed.h"
#include "app/root/app.h"
#include "app/root/problem.h"
#include "base/format.h"

namespace tandrel::app {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kInstallRunning = "Another agent is being installed.";

}  // namespace

bool progressGate::pass(int64_t done, int64_t total) {
  const WallTime now = clock_.Now();
  if (last_ && done != total && now - *last_ < 100ms) return false;
  last_ = now;
  return true;
}

agentcatalog::Progress gatedProgress(Clock& clock, std::function<void(int64_t, int64_t)> post) {
  auto gate = std::make_shared<progressGate>(clock);
  return [gate, post = std::move(post)](int64_t done, int64_t total) {
    if (gate->pass(done, total)) post(done, total);
  };
}

std::string agentsStamp() {
  std::string out;
  for (const std::string& path :
       {agentcatalog::ZedSettingsPath(), agentcatalog::CachePath(), agentcatalog::ManifestPath()}) {
    struct stat st;
    if (path.empty() || ::stat(path.c_str(), &st) != 0) {
      out += "-\n";
      continue;
    }
    out += base::Sprintf("%d:%d:%d:%d.%09d:%d.%09d\n", static_cast<int64_t>(st.st_dev),
                         static_cast<int64_t>(st.st_ino), static_cast<int64_t>(st.st_size),
                         static_cast<int64_t>(st.st_mtim.tv_sec), static_cast<int64_t>(st.st_mtim.tv_nsec),
                         static_cast<int64_t>(st.st_ctim.tv_sec), static_cast<int64_t>(st.st_ctim.tv_nsec));
  }
  return out;
}

const agentcatalog::Catalog& App::Agents() {
  assertUI();
  if (!agentsRead_) {
    agentsRead_ = true;
    agentsLooked_ = clock().Now();
    work([this] { readAgents(nullptr); });
    return catalog_;
  }
  // The files are looked at again at most once a second: one changed since
  // the read (an agent added to the editor's settings) is read again on a
  // worker, and the views show it once it lands.
  if (agentsDone_ && !agentsRereading_ && clock().Now() - agentsLooked_ >= 1s) {
    agentsLooked_ = clock().Now();
    if (agentsStamp() != agentsStamp_) {
      agentsRereading_ = true;
      work([this] { readAgents([this] { agentsRereading_ = false; }); });
    }
  }
  return catalog_;
}

bool App::AgentsKnown() const { return agentsDone_; }

app::AgentInstall App::AgentInstall() const { return agentInstall_; }

std::string App::AgentError() const { return agentErr_; }

const agentcatalog::Catalog& App::readAgents() {
  assertUI();
  // Stamped before the read: a write during it makes the next look read again.
  agentsStamp_ = agentsStamp();
  catalog_ = agentcatalog::Read(agentcatalog::Finder(lookPath));
  agentsRead_ = true;
  agentsDone_ = true;
  return catalog_;
}

const agentcatalog::Catalog& App::keptAgents() {
  assertUI();
  if (agentsDone_ && !agentsStamp_.empty() && agentsStamp() == agentsStamp_) return catalog_;
  return readAgents();
}

const agentcatalog::Catalog* App::lastAgents(std::string& stamp) const {
  assertUI();
  if (!agentsDone_ || agentsStamp_.empty()) return nullptr;
  stamp = agentsStamp_;
  return &catalog_;
}

void App::readAgents(std::function<void()> done) {
  std::string stamp = agentsStamp();
  agentcatalog::Catalog read = agentcatalog::Read(agentcatalog::Finder(lookPath));
  postUI([this, read = std::move(read), stamp = std::move(stamp), done = std::move(done)]() mutable {
    catalog_ = std::move(read);
    agentsStamp_ = std::move(stamp);
    agentsDone_ = true;
    if (done) done();
  });
}

void App::ListRegistryAgents(std::function<void(std::vector<agentcatalog::Offer>, base::Status)> done) {
  assertUI();
  work([this, done = std::move(done)]() mutable {
    // 1. Only a stale copy is fetched again.
    std::vector<base::Error> errs;
    if (agentcatalog::FeedStale()) {
      auto [ctx, cancel] = base::WithTimeout(base::Background(), 60s);
      base::Status fetched = fetchAgents(ctx);
      cancel();
      if (!fetched) errs.push_back(fetched.error());
    }
    // 2. An older copy still gives offers when the fetch failed.
    std::vector<agentcatalog::Offer> offers;
    const std::string feed = agentcatalog::ReadFeed();
    auto made = agentcatalog::Offers(feed, agentcatalog::Finder(lookPath));
    if (made) {
      offers = std::move(*made);
    } else if (!feed.empty() || errs.empty()) {
      // With no copy at all, a failed fetch is the whole story: that nothing
      // can be read follows from it.
      errs.push_back(made.error());
    }
    // 3, 4. The catalog is read again first, so the sheet can tell which
    // offers are installed already.
    base::Status err = errs.empty() ? base::Status(base::Ok()) : base::Fail(base::Join(std::move(errs)));
    readAgents([done = std::move(done), offers = std::move(offers), err = std::move(err)]() mutable {
      done(std::move(offers), std::move(err));
    });
  });
}

void App::PlanAgentInstall(std::string_view id,
                           std::function<void(base::Status, agentcatalog::Plan)> done) {
  assertUI();
  work([this, id = std::string(id), done = std::move(done)]() mutable {
    // No fetch: the plan comes from the copy the listing cached.
    auto plan = agentcatalog::PlanInstall(agentcatalog::ReadFeed(), id, agentcatalog::Finder(lookPath));
    postUI([plan = std::move(plan), done = std::move(done)]() mutable {
      if (!plan) return done(base::Fail(plan.error()), agentcatalog::Plan{});
      done(base::Ok(), std::move(*plan));
    });
  });
}

std::function<void()> App::InstallAgent(agentcatalog::Plan plan, std::function<void(base::Status)> done) {
  assertUI();
  // 1. One install in the whole application.
  if (agentInstall_.Running) {
    done(base::Fail(base::Error(std::string(kInstallRunning))));
    return [] {};
  }
  // 2. Its own context: closing a project doesn't stop it.
  auto [ctx, cancel] = base::WithCancel(base::Background());
  agentInstall_ = app::AgentInstall{.Running = true, .ID = plan.ID, .Name = plan.Name, .Done = 0, .Total = -1};
  installStop_ = cancel;
  // 3. Late reports of an install that already ended are dropped by its id.
  auto progress = gatedProgress(clock(), [this, id = plan.ID](int64_t got, int64_t total) {
    postUI([this, id, got, total] {
      if (agentInstall_.ID != id) return;
      agentInstall_.Done = got;
      agentInstall_.Total = total;
    });
  });
  work([this, ctx = ctx, cancel = cancel, plan = std::move(plan), progress = std::move(progress),
        done = std::move(done)]() mutable {
    base::Status st = agentcatalog::Install(ctx, agentClient, progress, plan);
    // 4. Also a failed or cancelled install reads the catalog again.
    cancel();
    readAgents([this, st = std::move(st), done = std::move(done)]() mutable {
      agentInstall_ = app::AgentInstall{};
      installStop_ = nullptr;
      done(std::move(st));
    });
  });
  // 5.
  return cancel;
}

std::function<void()> App::UpdateAgent(std::string_view id, std::function<void(base::Status)> done) {
  assertUI();
  agentErr_.clear();
  // UI-thread state of one update: whether it was cancelled, and the
  // install's cancel once it started.
  struct update {
    bool cancelled = false;
    std::function<void()> stopInstall;
  };
  auto u = std::make_shared<update>();
  PlanAgentInstall(id, [this, u, done](base::Status err, agentcatalog::Plan plan) mutable {
    if (!err) return agentDone(std::move(err), std::move(done));
    if (u->cancelled) return agentDone(base::Ok(), std::move(done));
    u->stopInstall = InstallAgent(std::move(plan), [this, done](base::Status st) mutable {
      agentDone(std::move(st), std::move(done));
    });
  });
  return [u] {
    u->cancelled = true;
    if (u->stopInstall) u->stopInstall();
  };
}

void App::RemoveAgent(std::string_view id, std::function<void(base::Status)> done) {
  assertUI();
  agentErr_.clear();
  work([this, id = std::string(id), done = std::move(done)]() mutable {
    base::Status st = agentcatalog::Remove(id);
    readAgents([this, st = std::move(st), done = std::move(done)]() mutable { agentDone(std::move(st), std::move(done)); });
  });
}

void App::agentDone(base::Status err, std::function<void(base::Status)> done) {
  if (!err && !base::Is(err.error(), base::ErrCanceled)) agentErr_ = PlainError(err.error());
  if (done) done(std::move(err));
}

}  // namespace tandrel::app
