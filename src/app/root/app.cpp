// The model root: New, opening a folder, closing projects and the ordered
// shutdown with its closing count.
#include "app/root/app.h"

#include <cassert>
#include <ctime>

#include "agentcatalog/registry.h"
#include "app/root/project_settings.h"
#include "app/root/saves.h"
#include "app/root/words.h"
#include "base/format.h"
#include "base/json_codec.h"
#include "base/log.h"
#include "gitx/command.h"
#include "paths/paths.h"
#include "platform/user/user.h"
#include "text/unicode.h"
#include "toolenv/toolenv.h"

namespace tandrel::app {
namespace {

using namespace std::chrono_literals;

// The model root as the supervisor's provider of secrets. The supervisor it
// makes is its own member, so the root outlives every request.
class RootSecrets : public corehost::Secrets {
 public:
  explicit RootSecrets(App* app) : app_(app) {}
  base::Result<std::string> Secret(const base::Context& ctx, const corehost::SecretRequest& req) override {
    return app_->Secret(ctx, req);
  }

 private:
  App* app_;
};

// The public agent registry's feed; its host is ours to choose.
constexpr std::string_view kRegistryFeed = "https://cdn.agentclientprotocol.com/registry/v1/latest/registry.json";

}  // namespace

App::App(Options opts) : opts_(std::move(opts)), ui_(std::this_thread::get_id()) {}

base::Result<std::unique_ptr<App>> App::New(Options opts) {
  // 1, 2. The options, and the demo bundle.
  if (!opts.Post) return base::Fail(base::Error("app: Options.Post is required"));
  std::unique_ptr<App> a(new App(std::move(opts)));
  a->demo_ = findDemo(a->opts_.Resources);
  a->clock_ = a->opts_.Clock ? a->opts_.Clock : NewRealClock();
  // 3. Grants and the cache folders of cores and captures.
  a->trust_ = std::make_shared<coreproc::TrustStore>(coreproc::DefaultTrustStore());
  a->coreCache_ = paths::Join(paths::CacheDir(), "core-cache");
  a->captureRoot_ = paths::Join(paths::CacheDir(), "captures");
  // 4. The core supervisor.
  if (a->opts_.Supervisor) {
    a->sup_ = a->opts_.Supervisor;
  } else {
    corehost::Options so;
    so.Trust = a->trust_;
    so.Host.Secrets = std::make_shared<RootSecrets>(a.get());
    so.CacheRoot = a->coreCache_;
    so.CaptureRoot = a->captureRoot_;
    a->sup_ = std::make_shared<corehost::Supervisor>(std::move(so));
  }
  // 5. The cores that come with the application and those installed.
  a->cores_ = coreproc::Discover(a->opts_.Resources, paths::DataDir());
  for (const auto& prob : a->cores_.Problems) {
    std::vector<std::string> words;
    for (const auto& p : prob.Problems) words.push_back(p.String());
    base::Log("app", "core in %s can't be used: %v", prob.Dir, words);
  }
  // 6. Recent projects and agent settings.
  a->recents_ = loadRecents(a->dataFile("recents.json"));
  a->agentSettings = LoadAgentSettings(*a);
  // 7. The hooks of agents, each replaced by its option when given.
  a->loginEnv = [] { return toolenv::Toolenv::Default().Env(); };
  a->fetchAgents = a->opts_.FetchRegistry ? a->opts_.FetchRegistry : fetchRegistry;
  if (a->opts_.LookPath) {
    a->lookPath = a->opts_.LookPath;
  } else {
    a->lookPath = lookPathLogin;
  }
  a->agentClient = a->opts_.DownloadClient;
  // 8. The git program.
  useGitFromLaunch();
  return a;
}

App::~App() {
  alive_.reset();  // what is still posted is dropped
  if (installStop_) installStop_();  // so its worker ends before the join
  if (joinStop_) joinStop_();
  for (auto* slot : {&project_, &parked_}) {
    if (*slot && (*slot)->stop_) (*slot)->stop_();
    slot->reset();  // its workers are joined while Post is still there
  }
  if (opener_.joinable()) opener_.join();
  closers_.joinAll();
}

void App::closeOn(std::function<void()> fn) {
  assertUI();
  closers_.start(std::move(fn));
}

void App::assertUI() const { assert(std::this_thread::get_id() == ui_ && "model call off the UI thread"); }

void App::postUI(std::function<void()> f) {
  std::weak_ptr<int> alive = alive_;
  opts_.Post([this, alive, f = std::move(f)]() {
    if (alive.expired()) return;
    assertUI();
    f();
  });
}

std::string App::Person() const {
  if (!opts_.Person.empty()) return opts_.Person;
  auto u = platform::CurrentUser();
  if (!u) return "You";
  return u->FullName.empty() ? u->Login : u->FullName;
}

std::string App::dataFile(std::string_view name) const { return paths::Join(paths::DataDir(), name); }

base::Status fetchRegistry(const base::Context& ctx) {
  return agentcatalog::fetch(ctx, httpget::Client{}, kRegistryFeed, 30s);
}

base::Result<std::string> lookPathLogin(std::string_view program) {
  toolenv::Resolution r = toolenv::Resolve(program);
  if (r.Found()) return r.Path;
  return base::Fail(base::Error(std::string(program) + " isn't on the PATH"));
}

void App::Open(std::string_view path_in) {
  assertUI();
  // 1.
  std::string path(text::TrimSpace(path_in));
  if (path.empty() || !Opening.empty()) return;
  // 2. The parked project's folder, however it is spelled, unparks it.
  if (parked_ && sameFolder(path, parked_->Root)) {
    Unpark();
    return;
  }
  // 3.
  Opening = path;
  Err.clear();
  ErrDetail.clear();
  ErrFix.clear();
  ErrStays = false;
  ErrAside.clear();
  // 4. The worker; the one before has posted its result already.
  if (opener_.joinable()) opener_.join();
  opener_ = std::jthread([this, path] {
    auto [ctx, cancel] = base::WithTimeout(base::Background(), 120s);
    auto got = openers_.folder(ctx, this, path);
    cancel();
    std::shared_ptr<app::Project> p = got ? *got : nullptr;
    std::optional<base::Error> err;
    if (!got) err = got.error();
    postUI([this, path, p, err]() mutable {
      // 5.
      Opening.clear();
      if (err) {
        if (auto gm = gitMissing(*err)) {
          Err = gm->Words, ErrDetail = gm->Detail, ErrFix = gm->Fix;
        } else if (const Problem* pr = base::As<Problem>(*err)) {
          Err = pr->Words, ErrDetail = pr->Detail, ErrFix = pr->Fix, ErrAside = pr->Aside;
          asideFolder_ = path;
        } else {
          Err = base::Sprintf("Couldn't open %s: %v", paths::Base(path), *err);
        }
        // The log keeps the technical line the person's words stand for.
        if (!ErrDetail.empty()) base::Log("app", "open %s: %v (%s)", path, *err, ErrDetail);
        else base::Log("app", "open %s: %v", path, *err);
        return;
      }
      install(std::move(p));
    });
  });
}

void App::StartAfresh() {
  assertUI();
  if (ErrAside.empty() || !Opening.empty()) return;
  const std::time_t secs = std::chrono::system_clock::to_time_t(clock_->Now());
  std::tm tm{};
  ::gmtime_r(&secs, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &tm);
  auto moved = moveAside(ErrAside, stamp);
  if (!moved) {
    // The damaged file stays where it is; the person may try again.
    Err = "Couldn't move the damaged file aside.";
    ErrDetail = moved.error().Message();
    base::Log("app", "move aside %s: %v", ErrAside, moved.error());
    return;
  }
  base::Log("app", "moved the damaged %s aside (.damaged-%s)", ErrAside, stamp);
  AsideKept = *moved;
  ErrAside.clear();
  Open(asideFolder_);
}

void App::install(std::shared_ptr<app::Project> p) {
  CloseProject();
  project_ = p;
  remember(p->Root, p->Name, p->RootCommit);
  p->start();
}

void App::CloseProject() {
  assertUI();
  for (auto* slot : {&project_, &parked_}) {
    if (*slot) (*slot)->close();
  }
  project_.reset();
  parked_.reset();
}

void App::Unpark() {
  assertUI();
  if (!parked_) return;
  if (project_) project_->close();
  project_ = std::move(parked_);
  parked_.reset();
}

void App::Shutdown(const base::Context& ctx) {
  closeOnce_.Do([&] {
    // 1. The open project, then the parked one.
    for (auto* slot : {&project_, &parked_}) {
      if (!*slot) continue;
      app::Project& p = **slot;
      p.close();
      // The capture and the agent runs may finish.
      p.eachTopic([&](Topic& t) { t.quitting(ctx); });
      if (p.shut_) base::Select({p.shut_->Case(), ctx.Case()});
    }
    // 2. Every project still closing, also those closed long before.
    waitClosing(ctx);
    // 3, 4.
    sup_->Shutdown(ctx);
    waitSaves(ctx);
  });
}

void App::closingAdd(int n) {
  std::lock_guard lock(closingMu_);
  closingLeft_ += n;
  if (closingLeft_ == 0 && closingWait_) {
    closingWait_->Raise();
    closingWait_.reset();
  }
}

void App::waitClosing(const base::Context& ctx) {
  base::Signal wait;
  {
    std::lock_guard lock(closingMu_);
    if (closingLeft_ == 0) return;
    if (!closingWait_) closingWait_ = base::Signal();
    wait = *closingWait_;
  }
  base::Select({wait.Case(), ctx.Case()});
}

void App::remember(std::string_view path, std::string_view name, std::string_view root_commit) {
  recents_ = rememberIn(recents_, path, name, root_commit, clock_->Now());
  saveRecents(dataFile("recents.json"), recents_);
  if (opts_.OnRecents) opts_.OnRecents();
}

void App::ForgetRecent(std::string_view path) {
  assertUI();
  size_t before = recents_.size();
  std::erase_if(recents_, [&](const Recent& r) { return r.Path == path; });
  if (recents_.size() == before) return;
  saveRecents(dataFile("recents.json"), recents_);
  if (opts_.OnRecents) opts_.OnRecents();
}

void App::ClearRecents() {
  assertUI();
  recents_.clear();
  saveRecents(dataFile("recents.json"), recents_);
  if (opts_.OnRecents) opts_.OnRecents();
}

void App::work(std::function<void()> fn) { workers_.start(std::move(fn)); }

Settings App::settingsOf(std::string_view key) const {
  for (const auto* slot : {&project_, &parked_}) {
    if (*slot && (*slot)->RootCommit == key) return (*slot)->settings;
  }
  return loadSettings(key);
}

void App::editSettings(std::string_view key, const std::function<void(Settings&)>& edit) {
  assertUI();
  for (const auto* slot : {&project_, &parked_}) {
    // A joined copy of the project keeps its settings in memory whoever
    // writes them (saveSettings leaves its file alone): the file is the
    // person's own project's, which the session's settings never reach.
    if (*slot && (*slot)->RootCommit == key) {
      edit((*slot)->settings);
      (*slot)->saveSettings();
      return;
    }
  }
  if (!validProjectKey(key)) return;
  editFile(settingsFile(key), "settings", [&](std::optional<std::string> content) -> std::optional<std::string> {
    Settings s;
    if (content) (void)base::FromJson(*content, s);  // whatever decoded stays
    edit(s);
    auto text = base::ToJsonIndent(s, "", "  ");
    if (!text) {
      base::Log("app", "settings: %v", text.error());
      return std::nullopt;
    }
    return std::move(*text);
  });
}

}  // namespace tandrel::app
