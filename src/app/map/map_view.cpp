// The chosen map view and the background layouts: single-flight relayout,
// maps for other panes, and frame scenes for the canvas.
#include "app/map/map_view.h"

#include <cmath>

#include "app/code/code_query.h"
#include "app/code/code_views.h"
#include "app/map/devices.h"
#include "app/map/map_ops.h"
#include "app/root/app.h"
#include "app/root/pending.h"
#include "app/root/project.h"

namespace tandrel::app {

using namespace std::chrono_literals;

// Turns changes of the chosen view into maps built on worker threads and installed on the UI
// thread. The setters edit a copy of the view and hand it to SetMapView, which stores it, raises
// the version and calls relayout. One layout runs at a time; requests made meanwhile are folded
// into one more, started when its result arrives. Maps for other panes, frame scenes and code
// queries run on the project's map workers instead and post their answers back to the UI thread.
std::pair<MapView, int64_t> mapState::chosen() const {
  std::lock_guard lock(mu);
  return {view, version};
}

Map laidOut(const FrameActions* kinds, const MapInput& in) {
  Map m = buildMap(in);
  labelMap(m, kinds, in);
  return m;
}

namespace {

// Keeps zero, negatives, NaN and infinities out of the divisions and logarithms in fitView.
bool usable(double x) { return std::isfinite(x) && x > 0; }

// A joined project's pictures lie where the current snapshot's table says,
// not where the table the layout was given does: a copy with those paths.
std::shared_ptr<const Map> withPathsOf(std::shared_ptr<const Map> m, const Snapshot& now) {
  // Without a table of paths in the current snapshot there is nothing to swap in, so the map goes
  // back as it came.
  if (!now.Map || !now.Map->input.Paths) return m;
  auto copy = std::make_shared<Map>(*m);
  copy->input.Paths = now.Map->input.Paths;
  for (MapFrame& f : copy->Frames) {
    // A frame whose image the table does not list keeps the path it was laid out with.
    if (auto it = copy->input.Paths->find(f.Image); it != copy->input.Paths->end()) f.Path = it->second;
  }
  return copy;
}

}  // namespace

std::pair<MapView, bool> fitView(const MapView& v, double width, double height) {
  if (!usable(width) || !usable(height)) return {v, false};
  double aspect = usable(v.Aspect) ? v.Aspect : 1.6;
  double was = usable(v.Width) ? v.Width : 720;
  double pane = width / height;
  // Comparing logarithms treats growing and shrinking alike. From a width of 1000, 1100 is a ratio
  // of 1.1 and stays put, while 1200 is 1.2 and moves the view.
  const double step = std::log(1.15);
  if (std::abs(std::log(pane / aspect)) < step && std::abs(std::log(width / was)) < step) return {v, false};
  MapView out = v;
  // Later calls compare with these rounded values: a pane of 1000 by 600 has the shape 1.6667 and
  // is stored as 1.67.
  out.Aspect = std::round(pane * 100) / 100;
  out.Width = std::round(width / 10) * 10;
  return {out, true};
}

app::MapView MapOps::MapView() const { return maps.chosen().first; }

void MapOps::SetMapView(const app::MapView& v) {
  p_.app_->assertUI();
  {
    // The lock must end before relayout, because chosen() takes the same mutex and std::mutex is
    // not recursive.
    std::lock_guard lock(maps.mu);
    maps.view = v;
    // The version rises even when v equals the stored view, so callers that want no needless
    // layout compare first.
    ++maps.version;
  }
  relayout();
}

void MapOps::SearchMap(std::string_view text) {
  p_.app_->assertUI();
  app::MapView v = MapView();
  if (auto [q, is_query] = ParseCodeQuery(text); is_query) {
    // Only an answered query counts as done; repeating one that is still waiting asks the store
    // again.
    if (v.Query == text && v.Ran) return;
    askRan(text, q);
    return;
  }
  ranAsked.clear();  // a late answer to an earlier code query is dropped
  if (v.Query == text) return;
  v.Query = std::string(text);
  v.Ran = nullptr;
  SetMapView(v);
}

void MapOps::ShowScreen(std::string_view screen) {
  app::MapView v = MapView();
  // Choosing the same screen still counts as a change while Core is on, since it switches Core
  // off. An empty screen never touches Core.
  if (v.Screen == screen && (screen.empty() || !v.Core)) return;
  v.Screen = std::string(screen);
  v.Seed.clear();
  v.Role.clear();
  if (!screen.empty()) v.Core = false;
  SetMapView(v);
}

void MapOps::ShowCore(bool on) {
  app::MapView v = MapView();
  if (v.Core == on) return;
  v.Core = on;
  // Together with ShowScreen this keeps Core and a screen from being on at once; SetMapView itself
  // accepts both.
  if (on) v.Screen.clear();
  SetMapView(v);
}

void MapOps::ShowSeed(std::string_view seed) {
  app::MapView v = MapView();
  if (v.Screen.empty() || v.Seed == seed) return;
  v.Seed = std::string(seed);
  SetMapView(v);
}

void MapOps::ShowRole(std::string_view role) {
  app::MapView v = MapView();
  if (v.Screen.empty() || v.Role == role) return;
  v.Role = std::string(role);
  SetMapView(v);
}

void MapOps::FitMapTo(double width, double height) {
  auto [v, moved] = fitView(MapView(), width, height);
  if (moved) SetMapView(v);
}

bool MapOps::MapLaying() const { return maps.laying; }

void MapOps::KeepMapCurrent() {
  p_.app_->assertUI();
  if (maps.laying) return;
  // No map counts as version 0, the version a project starts with, so an untouched view asks for
  // no layout here.
  int64_t installed = p_.snap_.Map ? p_.snap_.Map->viewVersion : 0;
  if (maps.chosen().second != installed) relayout();
}

MapInput MapOps::mapInputNow(const app::MapView& v, int64_t version) const {
  // Starting from the installed map's input carries over the fields not set below.
  MapInput in = p_.snap_.Map ? p_.snap_.Map->input : MapInput{};
  in.View = p_.snap_.View;  // what installing compares with
  in.Choices = choices(p_);
  in.Show = v;
  in.ShowVersion = version;
  in.WaitingNotes = waitingNotes_;
  return in;
}

std::string Project::MapCommit() const {
  // The commit the installed map shows wins; the setting answers only when there is no map or its
  // commit is empty.
  if (snap_.Map && !snap_.Map->Commit.empty()) return snap_.Map->Commit;
  return settings.MapCommit;
}

void MapOps::relayout() {
  p_.app_->assertUI();
  if (p_.closed_ || !p_.snap_.View) return;
  if (maps.laying) {
    // A flag is enough, because the next flight reads the newest view when it starts: after 100
    // changes during one layout only the last is laid out.
    maps.again = true;
    return;
  }
  maps.laying = true;
  auto [v, version] = maps.chosen();
  // The input is gathered here on the UI thread and moved into the worker, which then needs
  // nothing from the project.
  MapInput in = mapInputNow(v, version);
  auto kinds = p_.snap_.kinds;
  // The flight before has posted its result already, so this join is short.
  if (layouter_.joinable()) layouter_.join();
  std::weak_ptr<Project> self = p_.weak_from_this();
  App* app = p_.app_;
  layouter_ = std::jthread([self, app, in = std::move(in), kinds] {
    auto map = std::make_shared<const Map>(laidOut(kinds.get(), in));
    app->postUI([self, map] {
      auto p = self.lock();
      if (!p) return;
      // Cleared before relayout is called below, which would otherwise take this flight for a
      // running one and only set again.
      p->map().maps.laying = false;
      if (p->closed_) return;
      // A reload that replaced the view meanwhile keeps its own map.
      if (p->snap_.View == map->input.View) {
        p->snap_.Map = isGuest(*p) ? withPathsOf(map, p->snap_) : map;
        p->snap_.Device = map->input.Choices.Device;
        ++p->Version;
        if (p->map().thumbs_) {
          for (const MapFrame& f : p->snap_.Map->Frames) askThumbs(*p, f.Image, f.Path);
        }
      }
      // Looked at even when the result was dropped, so a request made during the flight is still
      // served.
      if (p->map().maps.again) {
        p->map().maps.again = false;
        p->map().relayout();
      }
    });
  });
}

void MapOps::MapOf(std::function<void(std::shared_ptr<const app::Map>)> done, const app::MapView& v) {
  p_.app_->assertUI();
  if (p_.closed_ || !p_.snap_.View) return;
  // The version -1 matches no chosen version, as these count up from 0. The map goes only to done
  // and is not installed, so laying and again stay out of it.
  MapInput in = mapInputNow(v, -1);
  auto kinds = p_.snap_.kinds;
  std::weak_ptr<Project> self = p_.weak_from_this();
  App* app = p_.app_;
  p_.startMapWorker([self, app, in = std::move(in), kinds, done = std::move(done)] {
    auto map = std::make_shared<const Map>(laidOut(kinds.get(), in));
    app->postUI([self, map, done] {
      auto p = self.lock();
      // After a close done is not called at all, unlike the callback of LoadFrameScene.
      if (!p || p->closed_) return;
      std::shared_ptr<const Map> shown = isGuest(*p) ? withPathsOf(map, p->snap_) : map;
      if (p->map().thumbs_) {
        for (const MapFrame& f : shown->Frames) askThumbs(*p, f.Image, f.Path);
      }
      done(shown);
    });
  });
}

void MapOps::LoadFrameScene(std::string_view frame_id,
                             std::function<void(std::optional<store::FrameScene>, base::Status)> done) {
  p_.app_->assertUI();
  std::shared_ptr<store::Store> st = p_.st_;
  base::Context ctx = p_.ctx_;
  App* app = p_.app_;
  p_.startMapWorker([st, ctx, app, id = std::string(frame_id), done = std::move(done)] {
    auto [limited, cancel] = base::WithTimeout(ctx, 30s);
    auto got = store::GetFrameScene(limited, *st, id);
    cancel();
    std::optional<store::FrameScene> scene;
    base::Status err = base::Ok();
    if (got) {
      scene = std::move(*got);
    } else {
      err = base::Status(base::Fail(got.error()));
    }
    // Handed on even after the close: the callback learns of the cancellation.
    app->postUI([done, scene = std::move(scene), err = std::move(err)]() mutable {
      done(std::move(scene), std::move(err));
    });
  });
}

void MapOps::AskSceneThumbs(const store::FrameScene* scene) {
  if (!scene) return;
  for (const store::SceneTile& t : scene->Tiles) {
    if (t.Opaque) askThumbs(p_, t.SHA256, t.Path);
  }
}

std::optional<DeviceStack> MapOps::DevicesOf(std::string_view screen, std::string_view frame_id) const {
  if (!p_.snap_.View || !p_.snap_.Map) return std::nullopt;
  return buildDevices(screen, frame_id, p_.snap_.Map->input);
}

bool MapOps::StackHas(std::string_view frame_id) const {
  if (!p_.snap_.View) return false;
  auto it = p_.snap_.View->Frames.find(std::string(frame_id));
  if (it == p_.snap_.View->Frames.end() || !it->second) return false;
  auto st = DevicesOf(it->second->ScreenID, frame_id);
  // The frame's own device alone makes one entry, which is not yet a stack.
  return st && st->Entries.size() > 1;
}

void MapOps::AskStackThumbs(const DeviceStack& stack) {
  for (const DeviceEntry& e : stack.Entries) askThumbs(p_, e.Image, e.Path);
}

void MapOps::askRan(std::string_view text, const store::CodeQuery& q) {
  p_.app_->assertUI();
  // Remembers the latest question; the posted answer compares its own text with this and is
  // dropped when they differ.
  ranAsked = std::string(text);
  std::weak_ptr<Project> weak = p_.weak_from_this();
  std::shared_ptr<store::Store> st = p_.st_;
  base::Context ctx = p_.ctx_;
  p_.startMapWorker([&project = p_, weak, st, ctx, q, asked = ranAsked] {
    auto [limited, cancel] = base::WithTimeout(ctx, 30s);
    auto answer = std::make_shared<app::Ran>();
    answer->Query = q;
    auto impact = store::ScreensRunning(limited, *st, 0, q);
    if (!impact) {
      // A failure travels inside the answer and reaches the view like a result.
      answer->Err = "Couldn't ask the store: " + impact.error().Message();
    } else {
      answer->Impact = std::move(*impact);
      // The project outlives this worker: its destructor joins map workers.
      if (answer->Impact.Screens.empty()) answer->Near = project.code().nearQueries(limited, q);
    }
    answer->fill();
    cancel();
    project.post([weak, asked, answer = std::shared_ptr<const app::Ran>(answer)] {
      auto p = weak.lock();
      if (!p || p->map().ranAsked != asked) return;  // another question, or a plain search, came since
      app::MapView v = p->map().MapView();
      // Text and answer enter the view together, so until then the map keeps showing the former
      // search.
      v.Query = asked;
      v.Ran = answer;
      p->map().SetMapView(v);
    });
  });
}

}  // namespace tandrel::app
