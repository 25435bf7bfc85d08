// The looks' actions of tandrel-appdrive: the current looks with the map's
// frames in their looks, the look changes and undo, the offered looks, and
// the requests recorded for a step, a core's map routes, the screen pair and
// the demo's slots.
#include "look_actions.h"

#include "answers.h"
#include "app/map/looks.h"
#include "app/capture/map_routes.h"
#include "app/map/map_ops.h"
#include "app/map/pair.h"
#include "app/root/project.h"
#include "app/code/requests.h"
#include "base/json_codec.h"

namespace tandrel::appdrive {

using base::JsonValue;

namespace {

// Both keys are present even when a part is empty, so a look that was never narrowed to a device
// prints its device as "".
JsonValue lookJson(const app::Look& l) { return JsonValue{{"platform", l.Platform}, {"device", l.Device}}; }

// The answer of every look action that has no answer of its own. The looks come from the map's
// model and the frames from the project's snapshot, so the frames show the installed map, which
// may still be the one laid before the latest look change.
JsonValue looksJson(const app::Project& p) {
  auto text = base::ToJson(p.map().Looks());
  // Looks that cannot be turned into JSON print as null, and the rest of the answer still stands.
  JsonValue out{{"looks", text ? JsonValue::parse(*text) : JsonValue()},
                {"name", p.map().MapLook().Name()},
                {"seen", p.map().LooksSeen()},
                {"undos", p.map().lookUndo.size()}};
  // Made before the map is checked, so a project without a map answers with two empty arrays
  // rather than missing keys.
  JsonValue frames = JsonValue::array(), journeys = JsonValue::array();
  auto s = p.Snapshot();
  if (s.Map) {
    for (const app::MapFrame& f : s.Map->Frames) {
      JsonValue j{{"id", f.ID},       {"frameId", f.FrameID}, {"screen", f.Screen}, {"journey", f.Journey},
                  {"title", f.Title}, {"look", lookJson(f.Look)}, {"match", f.Match}, {"base", f.Base}};
      // The card key is there just for frames that have a card; a reader has to test for it.
      if (f.Card) {
        JsonValue lines = JsonValue::array();
        for (const app::CardLine& l : f.Card->Lines) lines.push_back(l.Text);
        j["card"] = JsonValue{{"kind", f.Card->Kind}, {"title", f.Card->Title}, {"help", f.Card->Help},
                              {"lines", std::move(lines)}};
      }
      frames.push_back(std::move(j));
    }
    for (const app::MapJourney& j : s.Map->Journeys) journeys.push_back(JsonValue{{"journey", j.ID}, {"run", j.RunID}});
  }
  out["frames"] = std::move(frames);
  out["journeys"] = std::move(journeys);
  return out;
}

}  // namespace

// Asked by the driver before LookAction. Keep the names in step with the branches there: a name
// listed here without a branch falls through to the end and answers ok with the looks. That is how
// "looks" itself works.
bool IsLookAction(std::string_view name) {
  for (std::string_view a : {"looks", "set-map-look", "apply-look-all", "set-screen-look", "set-item-look",
                             "undo-looks", "offered-looks", "step-requests", "import-routes", "route-reasons", "pair", "demo", "parked",
                             "unpark"}) {
    if (name == a) return true;
  }
  return false;
}

// Reads act[0] unchecked, so act must hold at least the action's name. The actions on the demo and
// the parked project come first because they also work with no project open; the others stop at
// the project check.
JsonValue LookAction(app::App& a, app::testing::Loop& loop, const std::vector<std::string>& act) {
  const std::string& name = act[0];
  // A missing argument reads as empty text, so "set-map-look P" asks for the look with platform P
  // and an empty device.
  auto arg = [&](size_t i) -> std::string { return i < act.size() ? act[i] : ""; };
  JsonValue out{{"action", name}, {"ok", true}};
  // Fills the outer out and returns it. An error of the app is added beside ok, which stays as it
  // was set, so a reader should look at both keys.
  auto slots = [&] {
    auto p = a.Project();
    auto parked = a.Parked();
    out["offered"] = a.Demo();
    out["project"] = p ? JsonValue{{"root", p->Root}, {"rootCommit", p->RootCommit}, {"demo", p->Demo},
                                   {"detecting", p->Detecting}, {"version", p->Version}}
                       : JsonValue();
    out["parked"] = parked ? JsonValue{{"root", parked->Root}} : JsonValue();
    if (!a.Err.empty()) out["error"] = a.Err;
    return out;
  };
  if (name == "demo") {
    a.OpenDemo();
    // The open finishes through work posted to the loop, so the loop has to run here until Opening
    // is empty again. The project is read after that, in slots().
    if (auto st = loop.RunUntil([&] { return a.Opening.empty(); }, "the demo", std::chrono::seconds(130)); !st) {
      return failed(name, st.error().Message());
    }
    return slots();
  }
  if (name == "parked") return slots();
  if (name == "unpark") {
    a.Unpark();
    return slots();
  }
  auto p = a.Project();
  if (!p) return failed(name, "no project is open");
  // The branches that change looks do not return. They run on to the end of the function, so their
  // answer shows the looks as they are after the change.
  if (name == "set-map-look") {
    p->map().SetMapLook(app::Look{arg(1), arg(2)});
  } else if (name == "apply-look-all") {
    p->map().ApplyLookToAll(app::Look{arg(1), arg(2)});
  } else if (name == "set-screen-look") {
    p->map().SetScreenLook(arg(1), app::Look{arg(2), arg(3)});
  } else if (name == "set-item-look") {
    p->map().SetItemLook(arg(1), arg(2), app::Look{arg(3), arg(4)});
  } else if (name == "undo-looks") {
    // Stands next to "undos" in the same answer, which is counted after this undo.
    out["undone"] = p->map().UndoLooks();
  } else if (name == "offered-looks") {
    JsonValue list = JsonValue::array();
    for (const app::OfferedLook& o : p->map().LooksOffered()) {
      list.push_back(JsonValue{{"look", lookJson(o.Look)}, {"name", o.Look.Name()}, {"captured", o.Captured}});
    }
    // A list of looks in this action, while slots() uses the same key for the demo; the action's
    // name tells which is meant.
    out["offered"] = std::move(list);
    return out;
  } else if (name == "import-routes") {
    auto got = app::importMapRoutes(base::Background(), *p->Store(), arg(1), arg(2));
    if (!got) return failed(name, got.error().Message());
    // Read before the reload is asked for, so that any rise counts. With version 7 here, the wait
    // below ends at 8 or higher.
    int64_t before = p->Version;
    p->reload();
    // By now the import has returned its result, so a timeout here reports a reload that did not
    // arrive, not an import that failed.
    if (auto st = loop.RunUntil([&] { return p->Version > before; }, "the reload", std::chrono::seconds(60)); !st) {
      return failed(name, st.error().Message());
    }
    out["routes"] = got->Routes;
    out["unreached"] = got->Unreached;
    out["partial"] = got->Partial;
    return out;
  } else if (name == "pair") {
    // Works on a copy of the view and changes its screen alone, so the query, seed, role and the
    // other choices stay as they were.
    app::MapView v = p->map().MapView();
    v.Screen = arg(1);
    p->map().SetMapView(v);
    // Each check first lets the model keep its map current, then asks for two things: no layout is
    // running, and the installed map was laid for the chosen view. Without the version test, a map
    // laid for view 4 would be taken as the answer while view 5 is still to come.
    auto s = loop.RunUntil([&] {
      p->map().KeepMapCurrent();
      auto snap = p->Snapshot();
      return !p->map().MapLaying() && snap.Map && snap.Map->viewVersion == p->map().maps.chosen().second;
    }, "the pair", std::chrono::seconds(60));
    if (!s) return failed(name, s.error().Message());
    auto m = p->Snapshot().Map;
    // A screen without a pair is a valid answer, ok with found false, and not a failure.
    if (!m->Pair) {
      out["found"] = false;
      return out;
    }
    const app::ScreenPair& pr = *m->Pair;
    JsonValue sides = JsonValue::array(), lacks = JsonValue::array(), frames = JsonValue::array();
    for (const app::PairSide& sd : pr.Sides) {
      sides.push_back(JsonValue{{"frame", sd.Frame}, {"platform", sd.Platform}, {"title", sd.Title},
                                {"match", sd.Match}, {"seed", sd.Seed}, {"step", sd.Step}, {"pairing", sd.Pairing()}});
    }
    for (const app::PairLack& l : pr.Lacks) {
      lacks.push_back(JsonValue{{"platform", l.Platform}, {"words", l.Words}, {"walked", l.Walked}});
    }
    // These are all frames of the map with their places and sizes; the pair's own frames are
    // listed under "frames" inside "pair".
    for (const app::MapFrame& f : m->Frames) {
      frames.push_back(JsonValue{{"id", f.ID}, {"x", f.Rect.X}, {"y", f.Rect.Y}, {"w", f.Rect.W}, {"h", f.Rect.H}});
    }
    out["found"] = true;
    out["pair"] = JsonValue{{"id", pr.ID},       {"key", pr.Key},     {"name", pr.Name},     {"route", pr.Route},
                            {"sides", sides},    {"frames", pr.Frames}, {"seeds", pr.Seeds}, {"seed", pr.Seed},
                            {"roles", pr.Roles}, {"role", pr.Role},   {"missing", pr.Missing}, {"lacks", lacks}};
    out["frames"] = std::move(frames);
    out["bounds"] = JsonValue{{"w", m->Bounds.W}, {"h", m->Bounds.H}};
    return out;
  } else if (name == "route-reasons") {
    JsonValue list = JsonValue::array();
    auto s = p->Snapshot();
    // With no view in the snapshot the answer is an empty list, still ok.
    if (s.View) {
      for (const store::RouteStatus& r : s.View->Routes) {
        list.push_back(JsonValue{{"route", r.Route}, {"source", r.Source}, {"reached", r.Reached},
                                 {"reason", app::RouteReason(r)}});
      }
    }
    out["routes"] = std::move(list);
    return out;
  } else if (name == "step-requests") {
    auto got = app::stepRequests(base::Background(), *p->Store(), arg(1));
    if (!got) return failed(name, got.error().Message());
    JsonValue list = JsonValue::array();
    for (const app::StepRequest& r : *got) {
      // Static, where, ended and bad are worked out by the request's methods; the other keys are
      // its fields as they stand.
      list.push_back(JsonValue{{"url", r.URL},         {"method", r.Method}, {"type", r.Type},
                               {"operations", r.Operations}, {"status", r.Status}, {"failed", r.Failed},
                               {"count", r.Count},     {"static", r.Static()}, {"where", r.Where()},
                               {"ended", r.Ended()},   {"bad", r.Bad()}});
    }
    out["requests"] = std::move(list);
    return out;
  }
  // Adds the looks to what a branch has already put in out. update() replaces equal keys, so a new
  // key in looksJson must not be named action, ok or undone.
  out.update(looksJson(*p));
  return out;
}

}  // namespace tandrel::appdrive
