// The code views' actions of tandrel-appdrive: the answer of the code query
// asked last (waiting for it), and the editor focus of a chosen step.
#include "code_actions.h"

#include <algorithm>
#include <chrono>
#include <unordered_set>

#include "app/project.h"
#include "base/json_codec.h"

namespace tandrel::appdrive {

using base::JsonValue;
using namespace std::chrono_literals;

namespace {

JsonValue failed(std::string_view action, std::string_view err) {
  return JsonValue{{"action", action}, {"ok", false}, {"error", err}};
}

std::vector<std::string> sorted(const std::unordered_set<std::string>& set) {
  std::vector<std::string> out(set.begin(), set.end());
  std::sort(out.begin(), out.end());
  return out;
}

// ran: waits until the chosen view holds the answer to the query asked last,
// then prints it with the steps of the installed map's frames it marks.
JsonValue ran(app::Project& p, app::testing::Loop& loop) {
  auto answered = [&] {
    app::MapView v = p.MapView();
    return v.Ran != nullptr && v.Query == p.ranAsked;
  };
  if (p.ranAsked.empty()) return failed("ran", "no code query was asked");
  if (auto st = loop.RunUntil(answered, "the code query's answer", 60s); !st) return failed("ran", st.error().Message());
  app::MapView v = p.MapView();
  const app::Ran& r = *v.Ran;
  JsonValue out{{"action", "ran"},
                {"ok", true},
                {"query", v.Query},
                {"file", r.Query.File},
                {"symbol", r.Query.Symbol},
                {"from", r.Query.From},
                {"to", r.Query.To},
                {"err", r.Err},
                {"near", r.Near},
                {"screens", r.Screens()},
                {"journeys", r.Journeys()},
                {"journeyIds", sorted(r.journeys)},
                {"steps", sorted(r.steps)},
                {"wholeScreens", sorted(r.wholeScreens)}};
  // The steps whose frames the map marks once laid out for this view
  // (reference frames are never marked).
  auto laid = loop.RunUntil(
      [&] {
        p.KeepMapCurrent();
        auto s = p.Snapshot();
        return !p.MapLaying() && s.Map && s.Map->viewVersion == p.maps.chosen().second;
      },
      "the layout", 60s);
  if (!laid) return failed("ran", laid.error().Message());
  std::vector<std::string> marked;
  for (const app::MapFrame& f : p.Snapshot().Map->Frames) {
    if (!f.StepID.empty() && !f.Reference && !f.NotRan) marked.push_back(f.StepID);
  }
  std::sort(marked.begin(), marked.end());
  marked.erase(std::unique(marked.begin(), marked.end()), marked.end());
  out["marked"] = marked;
  return out;
}

}  // namespace

bool IsCodeAction(std::string_view name) { return name == "ran" || name == "choose-step"; }

JsonValue CodeAction(app::App& a, app::testing::Loop& loop, const std::vector<std::string>& act) {
  const std::string& name = act[0];
  auto arg = [&](size_t i) -> std::string { return i < act.size() ? act[i] : ""; };
  auto p = a.Project();
  if (!p) return failed(name, "no project is open");
  if (name == "ran") return ran(*p, loop);
  // choose-step STEP [FRAME]
  p->ChooseStep(arg(1), arg(2));
  return JsonValue{{"action", name}, {"ok", true}, {"chosen", p->chosen}};
}

}  // namespace tandrel::appdrive
