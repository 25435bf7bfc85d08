// Play mode driven from the command line: one JSON line per action.
#include "play_actions.h"

#include <chrono>

#include "answers.h"
#include "app/live/live_screens.h"
#include "app/live/play.h"
#include "app/root/project.h"

namespace tandrel::appdrive {

using base::JsonValue;
using namespace std::chrono_literals;

namespace {

JsonValue rectJson(const model::Rect& r) { return JsonValue{{"x", r.X}, {"y", r.Y}, {"w", r.W}, {"h", r.H}}; }

// A transition without a place in its scene has "in" as null. When there is a place but no point
// in it, the "point" key is missing altogether rather than null.
JsonValue transitionJson(const app::Transition& t) {
  JsonValue outcomes = JsonValue::array();
  for (const app::OutcomeView& o : t.Outcomes) {
    outcomes.push_back(JsonValue{{"stepId", o.StepID}, {"frameId", o.FrameID}, {"title", o.Title},
                                 {"journey", o.Journey}, {"match", o.Match}});
  }
  JsonValue in;
  if (t.In) {
    in = JsonValue{{"layer", t.In->Layer}, {"box", rectJson(t.In->Box)}};
    if (t.In->Point) in["point"] = JsonValue{{"x", t.In->Point->X}, {"y", t.In->Point->Y}};
  }
  return JsonValue{{"hot", rectJson(t.Hot)}, {"says", t.Says},           {"in", in},
                   {"scrolled", t.Scrolled}, {"outcomes", outcomes},     {"sceneStep", t.sceneStep},
                   {"sceneFrame", t.sceneFrame}};
}

JsonValue pinJson(const app::MapPin& p) {
  return JsonValue{{"id", p.ID},         {"frame", p.Frame},   {"x", p.X},       {"y", p.Y},
                   {"number", p.Number}, {"status", p.Status}, {"type", p.Type}, {"text", p.Text},
                   {"author", p.Author}};
}

// The frame as the map stores it; pins-on uses this only for a frame that was found.
JsonValue storedJson(const app::MapFrame& f) {
  return JsonValue{{"id", f.ID},         {"frameId", f.FrameID},     {"stepId", f.StepID}, {"title", f.Title},
                   {"journey", f.Journey}, {"proof", f.Proof},       {"data", f.Data},     {"platform", f.Platform},
                   {"image", f.Image},   {"path", f.Path},           {"w", f.W},           {"h", f.H},
                   {"badge", f.Badge},   {"badgeHelp", f.BadgeHelp}};
}

}  // namespace

std::optional<JsonValue> PlayActions::Run(const std::vector<std::string>& act) {
  const std::string& name = act[0];
  // Foreign names leave here first, so the errors below are given only for the two actions handled
  // here. The frame id is checked before the project.
  if (name != "transitions" && name != "pins-on") return std::nullopt;
  if (act.size() < 2) return failed(name, name + " needs a frame id");
  auto p = app_.Project();
  if (!p) return failed(name, "no project is open");
  const std::string& frame = act[1];
  if (name == "transitions") {
    // The transitions come through a callback while the loop runs. The callback sets done last,
    // after the list and the status, and done is what ends the wait.
    bool done = false;
    std::vector<app::Transition> got;
    base::Status err = base::Ok();
    p->live().LoadTransitions(frame, [&](std::vector<app::Transition> list, base::Status st) {
      got = std::move(list);
      err = std::move(st);
      done = true;
    });
    // Two things can fail, each with its own message: the wait, when 60 s pass with no callback,
    // and the load itself, whose status is looked at only after the callback has come.
    if (auto st = loop_.RunUntil([&] { return done; }, "the transitions", 60s); !st) {
      return failed(name, st.error().Message());
    }
    if (!err) return failed(name, err.error().Message());
    // Begins as an empty array, so a frame with no way out answers [] and not null.
    JsonValue list = JsonValue::array();
    for (const app::Transition& t : got) list.push_back(transitionJson(t));
    return JsonValue{{"action", name}, {"ok", true}, {"frame", frame}, {"transitions", std::move(list)}};
  }
  // The frame and its pins are read from one snapshot, so both belong to the same state of the
  // project.
  app::Snapshot s = p->Snapshot();
  // An unknown frame is no failure: the answer says ok with found false and a null frame, and
  // still lists the pins the snapshot gives for that id. A script must look at found, not at ok.
  auto [stored, found] = s.StoredFrame(frame);
  JsonValue pins = JsonValue::array();
  for (const app::MapPin& pin : s.PinsOn(frame)) pins.push_back(pinJson(pin));
  return JsonValue{{"action", name}, {"ok", true},        {"found", found},
                   {"frame", found ? storedJson(stored) : JsonValue()}, {"pins", std::move(pins)}};
}

}  // namespace tandrel::appdrive
