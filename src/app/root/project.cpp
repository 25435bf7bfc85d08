// The open project: its snapshot, the single-flight reload, detection and
// the small reads of both.
#include "app/root/project.h"

#include <algorithm>
#include <cassert>

#include "app/root/app.h"
#include "app/root/repos.h"
#include "base/context.h"
#include "base/format.h"
#include "base/log.h"
#include "recorder/config.h"
#include "rooms/guest/guest.h"

namespace tandrel::app {

using namespace std::chrono_literals;

// The pointer leads into View, so it is good only while some copy of the snapshot still holds that
// view.
const model::Run* Snapshot::Run(std::string_view run_id) const {
  if (!View) return nullptr;
  for (const model::Run& r : View->Runs) {
    if (r.ID == run_id) return &r;
  }
  return nullptr;
}

const store::JourneyView* Snapshot::Journey(std::string_view journey_id) const {
  if (!View || journey_id.empty()) return nullptr;
  for (const store::JourneyView& j : View->Journeys) {
    if (j.ID == journey_id) return &j;
  }
  return nullptr;
}

// Returns a copy whose tables are shared, so a caller keeps one consistent state even after
// loaded() replaces snap_.
app::Snapshot Project::Snapshot() const {
  app_->assertUI();
  return snap_;
}

std::shared_ptr<project::WriteInterface> Project::writes() {
  if (isGuest(*this)) return guestWrites(*this);
  return writes_;
}

bool isGuest(const Project& p) { return p.guest != nullptr; }

// The aliasing constructor points at the writes but counts references on the guest, so a worker
// holding the result keeps the whole guest alive.
std::shared_ptr<project::WriteInterface> guestWrites(Project& p) {
  if (!p.guest) return nullptr;
  // Shares the guest's life: the writes live inside it.
  return std::shared_ptr<project::WriteInterface>(p.guest, &p.guest->Writes());
}

// Both checks run on the UI thread, just before f, since the project may close while the post is
// queued. The locked pointer lives until f returns, so f may capture a plain this.
void Project::post(std::function<void()> f) {
  std::weak_ptr<Project> self = weak_from_this();
  app_->postUI([self, f = std::move(f)] {
    auto p = self.lock();
    if (!p || p->closed_) return;
    f();
  });
}

void Project::startMapWorker(std::function<void()> work) { mapWorkers_.start(std::move(work)); }

base::Result<app::Snapshot> Project::load(const base::Context& ctx, const std::string& commit_in,
                                          const MapChoices& choices) {
  return loadAs(ctx, commit_in, choices, false);
}

base::Result<app::Snapshot> Project::loadFirst(const base::Context& ctx, const std::string& commit_in,
                                               const MapChoices& choices) {
  return loadAs(ctx, commit_in, choices, true);
}

// loader_ must be installed before the first load: calling an empty std::function throws.
base::Result<app::Snapshot> Project::loadAs(const base::Context& ctx, const std::string& commit_in,
                                            const MapChoices& choices, bool first) {
  return loader_(ctx, *this, commit_in, choices, first);
}

// One load runs at a time. Calls made during a flight only set reloadAgain_, so three of them lead
// to one further load, started by loaded().
void Project::reload() {
  app_->assertUI();
  if (closed_) return;
  if (reloading_) {
    reloadAgain_ = true;
    return;
  }
  reloading_ = true;
  // Choices and commit are copied here on the UI thread, so the worker never reads settings or
  // topic state while they change.
  MapChoices choices;
  eachTopic([&](Topic& t) { t.reloading(choices); });
  std::string commit = settings.MapCommit;
  // The flight before has posted its result already, so this join is short.
  if (reloader_.joinable()) reloader_.join();
  reloader_ = std::jthread([this, choices, commit] {
    auto [ctx, cancel] = base::WithTimeout(ctx_, 60s);
    auto snap = load(ctx, commit, choices);
    cancel();
    std::weak_ptr<Project> self = weak_from_this();
    // A failed load travels as its error beside an empty snapshot, which loaded() does not
    // install.
    base::Status err = snap ? base::Ok() : base::Status(base::Fail(snap.error()));
    app::Snapshot got = snap ? std::move(*snap) : app::Snapshot{};
    // Posted even after the close, so reloading is cleared.
    app_->postUI([self, err = std::move(err), got = std::move(got), choices]() mutable {
      if (auto p = self.lock()) p->loaded(std::move(err), std::move(got), choices);
    });
  });
}

// The flag is cleared before the closed check, so it never stays set after a flight. A failure
// keeps the old snapshot and Version, and a cancelled load leaves Err alone as well.
void Project::loaded(base::Status err, app::Snapshot snap, const MapChoices& choices) {
  app_->assertUI();
  reloading_ = false;
  if (closed_) return;
  if (!err) {
    if (!base::Is(err.error(), base::ErrCanceled)) Err = "Couldn't read the project: " + err.error().Message();
  } else {
    // Topics compare the old and new snapshots here, so this must come before the move that
    // empties snap.
    eachTopic([&](Topic& t) { t.installing(snap_, snap); });
    snap_ = std::move(snap);
    ++Version;
    // The map prunes its looks (not when another load follows at once), asks
    // for thumbnails and lays out again when the choices changed meanwhile;
    // the link keeper follows the map commit. Each starts its own work on
    // its own state, so their order does not matter.
    eachTopic([&](Topic& t) { t.loaded(reloadAgain_, choices); });
  }
  if (reloadAgain_) {
    // Cleared before the call: left set, it would make each finished load start another without
    // end. This runs after a failed load too.
    reloadAgain_ = false;
    reload();
  }
}

// Indexes runs by id, keeps the matching walks, then sorts them by run position. With runs r1 at
// c, r2 at d and r3 at c, walks listed as r3, r2, r1 come out for commit c as r1, r3. The pointers
// lead into the snapshot's view.
std::vector<const store::Walk*> RunsAt(const Snapshot& snap, std::string_view journey_id,
                                       std::string_view commit) {
  std::vector<const store::Walk*> out;
  if (!snap.View) return out;
  const store::ProjectView& v = *snap.View;
  std::unordered_map<std::string, std::pair<std::string, size_t>> runs;  // id: commit, position
  // emplace keeps the first entry, so a repeated run id counts with its earliest commit and
  // position.
  for (size_t i = 0; i < v.Runs.size(); ++i) runs.emplace(v.Runs[i].ID, std::pair{v.Runs[i].Commit, i});
  std::unordered_map<const store::Walk*, size_t> at;
  for (const store::JourneyView& j : v.Journeys) {
    if (j.ID != journey_id) continue;
    for (const store::Walk& w : j.Walks) {
      auto it = runs.find(w.RunID);
      if (it == runs.end() || it->second.first != commit) continue;
      if (snap.Hidden && snap.Hidden->contains(w.RunID)) continue;
      out.push_back(&w);
      at[&w] = it->second.second;
    }
  }
  // Stable, so walks of one run keep their journey's order.
  std::stable_sort(out.begin(), out.end(), [&](const store::Walk* a, const store::Walk* b) { return at[a] < at[b]; });
  return out;
}

// Without cores the config is looked up at once, so topics have it before the worker ends; the
// worker then looks again and tells them a second time. With cores, Detecting stays true until the
// worker's post runs.
void Project::detect() {
  app_->assertUI();
  const auto& cores = app_->cores().Cores;
  auto find_config = [root = Root, key = RootCommit]() -> std::shared_ptr<const recorder::DiscoveredConfig> {
    auto found = recorder::Discover(root, key);
    if (!found || !*found) return nullptr;
    return std::make_shared<const recorder::DiscoveredConfig>(std::move(**found));
  };
  if (cores.empty()) {
    if (auto c = find_config()) eachTopic([&](Topic& t) { t.detected(c); });
  } else {
    Detecting = true;
  }
  detector_ = std::jthread([this, find_config, with_cores = !cores.empty()] {
    auto [ctx, cancel] = base::WithTimeout(ctx_, 30s);
    std::vector<coreproc::Detection> detections;
    const coreproc::Core* core = nullptr;
    if (with_cores) {
      detections = coreproc::DetectCores(ctx, app_->cores().Cores, Root);
      // The first match in the order DetectCores returns wins; core stays null when none matches.
      for (const auto& d : detections) {
        if (d.Result.Matched) {
          core = d.core;
          break;
        }
      }
    }
    Reading r = ReadFolder(ctx, Root);
    auto config = find_config();
    cancel();
    // All results land in one step on the UI thread, so the interface never sees new Detections
    // beside an old Core.
    post([this, with_cores, detections = std::move(detections), core, r = std::move(r), config]() mutable {
      reading = std::move(r);
      eachTopic([&](Topic& t) { t.detected(config); });
      if (!with_cores) return;
      Detecting = false;
      Detections = std::move(detections);
      Core = core;
    });
  });
}

std::string Project::Panes() const { return settings.Panes.text; }

// Empty bytes are accepted and clear the layout; text that is not JSON is ignored without a word,
// leaving the old layout in place.
void Project::SetPanes(std::string_view bytes) {
  app_->assertUI();
  if (bytes == settings.Panes.text) return;
  if (!bytes.empty() && !base::ValidateJson(bytes)) return;
  settings.Panes.text = std::string(bytes);
  saveSettings();
}

// A joined copy shares the project's root commit, and so its settings file:
// its settings stay in memory.
void Project::saveSettings() {
  if (!guest) saveSettingsOf(RootCommit, settings);
}

std::string Project::RepoFolder(std::string_view name) const { return repoFolderOf(RootCommit, name); }

base::Status Project::SetRepoFolder(std::string_view name, std::string_view folder) {
  return setRepoFolderOf(RootCommit, name, folder);
}

// Nothing here checks that the project still exists, so f must hold a weak pointer and lock it, as
// writeThen does.
void Project::postAfterClose(std::function<void()> f) {
  app_->postUI(std::move(f));
}

// fn runs on a worker, then on the UI thread. The reload only starts before then is called, so
// then still sees the old snapshot. On a closed project reload() returns at once, but then is
// called all the same.
void Project::writeThen(std::function<base::Status(const base::Context&)> fn,
                        std::function<void(const base::Status&)> then) {
  app_->assertUI();
  base::Context ctx = ctx_;
  startMapWorker([this, ctx, fn = std::move(fn), then = std::move(then)] {
    auto [limited, cancel] = base::WithTimeout(ctx, 30s);
    base::Status st = fn(limited);
    cancel();
    postAfterClose([this, st, then, self = weak_from_this()] {
      auto p = self.lock();
      if (!p) return;
      if (!st) Err = st.error().Message();
      reload();
      if (then) then(st);
    });
  });
}

// The steps run in list order, after the reload has been asked for.
void Project::write(std::function<base::Status(const base::Context&)> fn, std::vector<std::function<void()>> after) {
  writeThen(std::move(fn), [after = std::move(after)](const base::Status& st) {
    if (!st) return;
    for (const auto& f : after) f();
  });
}

// Unlike post(), this runs f on a closed project too; only a destroyed one drops it.
void Project::postCapture(std::function<void(Project&)> f) {
  std::weak_ptr<Project> self = weak_from_this();
  app_->postUI([self, f = std::move(f)] {
    if (auto p = self.lock()) f(*p);
  });
}

std::string Project::recentsFile() const { return app_->dataFile("recents.json"); }

}  // namespace tandrel::app
