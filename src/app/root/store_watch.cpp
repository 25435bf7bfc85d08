// A project's start, its store watch, and its close in a fixed order: the
// UI thread marks it closed at once; a worker then lets the topics end and
// release what they hold (the give worker, a guest's session, the thumbnail
// generator, the links), then closes the git reader and the store, in that
// order.
#include <algorithm>

#include "app/root/app.h"
#include "app/root/pending.h"
#include "app/root/local_writes.h"
#include "app/root/problem.h"
#include "app/root/project.h"
#include "base/format.h"
#include "base/log.h"
#include "gitx/command.h"
#include "gitx/repo.h"
#include "recorder/config.h"

namespace tandrel::app {

using namespace std::chrono_literals;

namespace {

// The commit HEAD names and its branch ("HEAD" when detached), in one git
// call: a switch of branch at the same commit changes it too.
std::string headWhere(const base::Context& ctx, const std::string& root) {
  return gitx::Run(ctx, root, {"rev-parse", "HEAD^{commit}", "--abbrev-ref", "HEAD"}).value_or("");
}

}  // namespace

void Project::start() {
  app_->assertUI();
  // 1. The topics start: the map asks for its thumbnails.
  eachTopic([](Topic& t) { t.started(); });
  // 2. The store watch.
  watcher_ = std::jthread([this, follow = !Demo && !isGuest(*this), local = !isGuest(*this), name = Name] {
    watchStore(ctx_, follow, local, name);
  });
  // A first snapshot is followed by the whole view at once.
  if (snap_.First) reload();
  // 3. A guest has nothing more to start.
  if (isGuest(*this)) return;
  // 4. Not for the demo: detection. Then the topics start what a local
  // project runs: resuming landings and the task watch (not for the demo
  // either), and the link keeper following the map commit. Each starts a
  // worker of its own on its own state, so their order among themselves
  // does not matter.
  if (!Demo) detect();
  eachTopic([](Topic& t) { t.startedHere(); });
}

void Project::watchStore(const base::Context& ctx, bool follow, bool local, std::string name) {
  // The repository's commit as last read, kept by this worker alone.
  std::string head;
  if (follow) head = headWhere(ctx, Root);
  // A failure that lasts is logged once, and told once when it means the
  // project's data can't be kept; both again after the store came back.
  std::string failed;
  bool told = false;
  while (!ctx.Ended()) {
    base::Signal tick = app_->clock().After(1s);
    if (base::Select({tick.Case(), ctx.Case()}) != 0 || ctx.Ended()) return;
    if (follow) followHead(ctx, head);
    // The open handle still reads a store moved away; only its place tells.
    base::Status place = local ? st_->InPlace() : base::Ok();
    auto v = st_->DataVersion(ctx);
    if (!place || !v) {
      if (ctx.Ended()) continue;
      const base::Error err = !place ? place.error() : v.error();
      if (err.Message() != failed) base::Log("app", "watch the store: %v", err);
      failed = err.Message();
      if (auto said = storeTrouble(*st_, name, err); said && !told) {
        told = true;
        post([this, said = *said] { tellStore(said); });
      }
      continue;
    }
    if (!failed.empty()) base::Log("app", "watch the store: readable again");
    failed.clear();
    told = false;
    // The next load moves storeSeen_; until then every tick asks again.
    if (*v == storeSeen_.load()) continue;
    post([this] {
      if (!reloadHeld()) reload();
    });
  }
}

// Words that stay until dismissed: what is written from now on can't be kept.
void Project::tellStore(const base::Error& said) {
  if (closed_ || app_->Project().get() != this) return;
  const Problem* pr = base::As<Problem>(said);
  app_->Err = pr ? pr->Words : said.Message();
  app_->ErrDetail = pr ? pr->Detail : "";
  app_->ErrFix.clear();
  app_->ErrStays = true;
}

// A commit made or merged outside the program moves HEAD: what was read of
// the folder and its capture configuration are read again here, off the UI
// thread, and handed to the topics as detection hands them.
void Project::followHead(const base::Context& ctx, std::string& seen) {
  std::string head = headWhere(ctx, Root);
  if (head.empty() || head == seen || ctx.Ended()) return;
  seen = std::move(head);
  Reading r = ReadFolder(ctx, Root);
  std::shared_ptr<const recorder::DiscoveredConfig> config;
  if (auto found = recorder::Discover(Root, RootCommit); found && *found) {
    config = std::make_shared<const recorder::DiscoveredConfig>(std::move(**found));
  }
  post([this, r = std::move(r), config]() mutable {
    reading = std::move(r);
    eachTopic([&](Topic& t) { t.detected(config); });
  });
}

void Project::close() {
  app_->assertUI();
  if (closed_) return;
  // 1-3. Closed at once; everything under the context stops. Then the
  // topics close: editors stop showing a closed project's step, the capture
  // is cancelled, the preview's timers post nothing once closed.
  closed_ = true;
  stop_();
  stopTopics();
  eachTopic([](Topic& t) { t.closing(); });
  // 4. Quitting waits for what follows.
  base::Signal shut;
  shut_ = shut;
  App* app = app_;
  app->closingAdd(1);
  // 5. The rest on a worker, which the model root owns. The give worker ends
  // and a guest leaves its session before the thumbnail generator and the
  // links close.
  std::shared_ptr<Project> self = shared_from_this();
  const bool guest = isGuest(*this);
  app->closeOn([self, app, shut, guest] {
    self->eachTopic([](Topic& t) { t.ending(); });
    self->eachTopic([](Topic& t) { t.closed(); });
    std::vector<base::Error> errs;
    if (auto s = self->files_->Close(); !s) errs.push_back(s.error());
    if (!guest) {
      if (auto s = self->st_->Close(); !s) errs.push_back(s.error());
    }
    if (!errs.empty()) base::Log("app", "close project: %v", base::Join(std::move(errs)));
    shut.Raise();
    app->closingAdd(-1);
  });
}

std::array<std::unique_ptr<Topic>*, 11> Project::topics() {
  return {&code_,       &map_,       &capturing_, &captureSetup_, &live_,   &comments_,
          &boardEdits_, &planEdits_, &tasks_,     &agents_,       &sharing_};
}

// The same slots, read only: the order is written once, above.
std::array<const std::unique_ptr<Topic>*, 11> Project::topics() const {
  std::array<const std::unique_ptr<Topic>*, 11> held;
  std::ranges::copy(const_cast<Project*>(this)->topics(), held.begin());
  return held;
}

bool setupRunActive(const Project& p) {
  bool busy = false;
  p.eachTopic([&](const Topic& t) { busy = busy || t.settingUp(); });
  return busy;
}

bool Project::reloadHeld() {
  bool held = false;
  eachTopic([&](Topic& t) { held = held || t.holdsReload(); });
  return held;
}

void Project::stopTopics() {
  auto slots = topics();
  for (auto it = slots.rbegin(); it != slots.rend(); ++it) {
    if (**it) (**it)->stop();
  }
}

Project::~Project() {
  if (stop_) stop_();
  stopTopics();
  // No worker of the project ever holds it strongly (they post through weak
  // references), so none of them can be the thread running this.
  for (std::jthread* t : {&reloader_, &watcher_, &detector_}) {
    if (t->joinable()) t->join();
  }
  // Map workers read topics' state; they end before any topic goes, and the
  // topics go, joining their own threads, before the store and the context.
  mapWorkers_.joinAll();
  // A topic's threads are joined as it is destroyed and may still reach it
  // through the project, so its slot keeps pointing at it until it is gone.
  auto slots = topics();
  for (auto it = slots.rbegin(); it != slots.rend(); ++it) {
    Topic* t = (*it)->get();
    delete t;
    (*it)->release();
  }
}

}  // namespace tandrel::app
