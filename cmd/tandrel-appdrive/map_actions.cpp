// The map's actions of tandrel-appdrive: the installed map as JSON, changes
// of the view, waiting for the layouts, and the lookups of the overview and
// the device stack.
#include "map_actions.h"

#include <cmath>

#include "answers.h"
#include "app/map/devices.h"
#include "app/map/journey_index.h"
#include "app/map/map_ops.h"
#include "app/map/once.h"
#include "base/json_codec.h"

namespace tandrel::appdrive {

using base::JsonValue;
using namespace std::chrono_literals;

namespace {

// Strings that are not UTF-8 are printed with replacement characters.
JsonValue printable(const JsonValue& v) {
  // A strict dump throws on bytes that are not UTF-8, and the final print would then have no
  // answer to give. Going through text once with replacement leaves a value that can be dumped
  // normally.
  return JsonValue::parse(v.dump(-1, ' ', false, JsonValue::error_handler_t::replace));
}

// A short form for the once-card lookups; the "map" action prints whole frames through MapJson.
JsonValue frameJson(const app::MapFrame& f) {
  return JsonValue{{"id", f.ID}, {"frameId", f.FrameID}, {"key", f.Key}, {"screen", f.Screen}, {"title", f.Title}};
}

JsonValue viewJson(const app::MapView& v) {
  // "ran" says only whether the view holds a query that was run, not what it was.
  return JsonValue{{"query", v.Query},     {"ran", v.Ran != nullptr}, {"screen", v.Screen}, {"seed", v.Seed},
                   {"role", v.Role},       {"core", v.Core},          {"journey", v.Journey}, {"board", v.Board},
                   {"aspect", v.Aspect},   {"width", v.Width}};
}

// Builds a whole view, not a change to the present one. A key that is missing or of the wrong type
// gives the default: {"screen":"a","width":"300"} sets Screen to "a" and leaves Width at 0,
// because "300" is text.
app::MapView viewOf(const JsonValue& j) {
  app::MapView v;
  auto text = [&](const char* k) { return j.contains(k) && j[k].is_string() ? j[k].get<std::string>() : ""; };
  auto number = [&](const char* k) { return j.contains(k) && j[k].is_number() ? j[k].get<double>() : 0.0; };
  v.Query = text("query");
  v.Screen = text("screen");
  v.Seed = text("seed");
  v.Role = text("role");
  v.Core = j.contains("core") && j["core"].is_boolean() && j["core"].get<bool>();
  v.Journey = text("journey");
  v.Board = text("board");
  v.Aspect = number("aspect");
  v.Width = number("width");
  return v;
}

// Prints what the stack works out, such as single, mixed and each entry's size, beside its plain
// fields, so a test can check both.
JsonValue stackJson(const app::DeviceStack& st) {
  JsonValue entries = JsonValue::array();
  for (const app::DeviceEntry& e : st.Entries) {
    entries.push_back(JsonValue{{"device", e.Device.ID}, {"name", e.Device.Name}, {"frame", e.Frame},
                                {"size", e.Size()}, {"frames", e.Frames}, {"unsized", e.Unsized}, {"commit", e.Commit}});
  }
  return JsonValue{{"id", st.ID},         {"key", st.Key}, {"name", st.Name}, {"route", st.Route},
                   {"platform", st.Platform}, {"platforms", st.Platforms}, {"single", st.Single()},
                   {"mixed", st.Mixed()}, {"entries", std::move(entries)}};
}

}  // namespace

// Keep the names in step with the branches of MapAction. A name listed here without a branch there
// would answer ok with nothing else, or complain of a missing map.
bool IsMapAction(std::string_view name) {
  for (std::string_view a : {"map", "set-view", "search", "show-screen", "fit", "wait-layout", "listed", "once-card",
                             "ways", "once-end", "device-stack", "off-device", "index-search", "under", "way"}) {
    if (name == a) return true;
  }
  return false;
}

// Goes from the least needed to the most: view changes need only a project, "wait-layout" waits
// for a map, and the lookups after it need one installed, except "off-device".
JsonValue MapAction(app::App& a, app::testing::Loop& loop, const std::vector<std::string>& act) {
  const std::string& name = act[0];
  auto arg = [&](size_t i) -> std::string { return i < act.size() ? act[i] : ""; };
  auto p = a.Project();
  if (!p) return failed(name, "no project is open");
  JsonValue out{{"action", name}, {"ok", true}};
  if (name == "set-view" || name == "search" || name == "show-screen" || name == "fit") {
    if (name == "set-view") {
      JsonValue j;
      // parse() throws on bad text. Catching it here turns that into a failed answer, so the
      // actions that follow still run. No argument at all counts as {}, which sets the default
      // view.
      try {
        j = JsonValue::parse(arg(1).empty() ? "{}" : arg(1));
      } catch (const std::exception& e) {
        return failed(name, std::string("the view is not JSON: ") + e.what());
      }
      p->map().SetMapView(viewOf(j));
    } else if (name == "search") {
      p->map().SearchMap(arg(1));
    } else if (name == "show-screen") {
      p->map().ShowScreen(arg(1));
    } else {
      // strtod would turn bad text into 0 without a word; the driver has already refused a "fit"
      // whose two sizes are not numbers.
      double w = std::strtod(arg(1).c_str(), nullptr), h = std::strtod(arg(2).c_str(), nullptr);
      p->map().FitMapTo(w, h);
    }
    // Read after the change, so this is the version to look for in the answer of "wait-layout".
    // The map itself may not be laid for it yet.
    auto [v, version] = p->map().maps.chosen();
    out["view"] = viewJson(v);
    out["viewVersion"] = version;
    return out;
  }
  if (name == "wait-layout") {
    // A map counts as current when no layout is running and its version is that of the chosen
    // view. If the view is at 6 and the installed map at 5, the wait goes on.
    auto current = [&] {
      auto s = p->Snapshot();
      return !p->map().MapLaying() && s.Map && s.Map->viewVersion == p->map().maps.chosen().second;
    };
    auto st = loop.RunUntil(
        [&] {
          // Called at each check, before the test, so the model can start a layout that is due
          // while this action waits.
          p->map().KeepMapCurrent();
          return current();
        },
        "the layout", 60s);
    if (!st) return failed(name, st.error().Message());
    // The map can be read without a test because the wait ends well only with one installed.
    out["viewVersion"] = p->Snapshot().Map->viewVersion;
    out["version"] = p->Version;
    return out;
  }
  // One snapshot serves the whole lookup, so the map, its index and the device all belong to the
  // same state.
  app::Snapshot s = p->Snapshot();
  // Stands before the map check because it works from the snapshot and can answer without a map.
  if (name == "off-device") {
    out["device"] = s.Device;
    out["journeys"] = app::OffDevice(s);
    return printable(out);
  }
  if (!s.Map) return failed(name, "the project has no map yet");
  const app::Map& m = *s.Map;
  if (name == "map") {
    out["viewVersion"] = m.viewVersion;
    out["map"] = app::MapJson(m);
  } else if (name == "listed") {
    // The view comes from the model and the index from the installed map, so run "wait-layout"
    // first when the two should agree.
    out["journeys"] = app::Listed(m.Index.get(), p->map().MapView());
  } else if (name == "once-card" || name == "once-end") {
    auto [f, found] = name == "once-card" ? app::OnceCard(m, arg(1)) : app::OnceEnd(m, arg(1));
    // Nothing found is still ok; the card key is there only when found is true.
    out["found"] = found;
    if (found) out["card"] = frameJson(f);
  } else if (name == "ways") {
    JsonValue ways = JsonValue::array();
    for (const app::Way& w : app::WaysOn(m, arg(1))) {
      ways.push_back(JsonValue{{"says", w.Says}, {"to", w.To}, {"platforms", w.Platforms},
                               {"step", w.Outcome.StepID}, {"frame", w.Outcome.FrameID},
                               {"title", w.Outcome.Title}, {"journey", w.Outcome.Journey}});
    }
    out["ways"] = std::move(ways);
  } else if (name == "index-search" || name == "under" || name == "way") {
    // The index the installed map was built with.
    if (!m.Index) return failed(name, "the map has no journey index");
    const app::MapIndex& idx = *m.Index;
    if (name == "index-search") {
      JsonValue found = JsonValue::array();
      // The search returns places in Journeys, not ids, so they are good only for this same index.
      for (size_t i : idx.Search(arg(1))) {
        const app::IndexJourney& j = idx.Journeys[i];
        found.push_back(JsonValue{{"id", j.ID}, {"name", j.Name}, {"section", j.Section}, {"kind", j.Kind},
                                  {"test", j.Test}, {"testName", j.TestName}});
      }
      out["query"] = arg(1);
      out["found"] = std::move(found);
    } else if (name == "under") {
      // Beneath journeys the map has a walk for.
      auto [under, short_name] = idx.Under(arg(1), [&](const std::string& id) {
        // byID leads from an id to a place in Journeys. An id the index does not know is turned
        // down, and so is a journey without a walk.
        auto at = idx.byID.find(id);
        return at != idx.byID.end() && idx.Journeys[at->second].walk != nullptr;
      });
      out["id"] = arg(1);
      out["under"] = under;
      out["name"] = short_name;
    } else {
      out["id"] = arg(1);
      out["way"] = idx.Way(arg(1));
    }
  } else if (name == "device-stack") {
    // FRAME may be left out and is then passed as empty text. Having no stack is answered with
    // found false, not as a failure.
    auto st = p->map().DevicesOf(arg(1), arg(2));
    out["found"] = st.has_value();
    if (st) out["stack"] = stackJson(*st);
  }
  // The lookups print titles and names taken from the project's data, which may hold bytes that
  // are not UTF-8.
  return printable(out);
}

}  // namespace tandrel::appdrive
