// The code views' actions of tandrel-appdrive: the answer of the code query
// asked last (waiting for it), the editor focus of a chosen step, the
// elements under a point of a frame and how an element was activated, and
// the components page with its findings.
#include "code_actions.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <unordered_set>

#include "answers.h"
#include "app/code/code_views.h"
#include "app/code/components_page.h"
#include "app/code/frame_elements.h"
#include "app/map/map_ops.h"
#include "app/review/comments_ops.h"
#include "app/root/project.h"
#include "base/json_codec.h"

namespace tandrel::appdrive {

using base::JsonValue;
using namespace std::chrono_literals;

namespace {

// An unordered set has no fixed order, so a sorted copy keeps the printed arrays the same from run
// to run.
std::vector<std::string> sorted(const std::unordered_set<std::string>& set) {
  std::vector<std::string> out(set.begin(), set.end());
  std::sort(out.begin(), out.end());
  return out;
}

// ran: waits until the chosen view holds the answer to the query asked last,
// then prints it with the steps of the installed map's frames it marks.
JsonValue ran(app::Project& p, app::testing::Loop& loop) {
  // Both tests are needed: the view can still hold the answer to an earlier query, and that must
  // not be printed for the one asked last.
  auto answered = [&] {
    app::MapView v = p.map().MapView();
    return v.Ran != nullptr && v.Query == p.map().ranAsked;
  };
  // Without a query no answer could come, so this fails at once and does not use up the sixty
  // seconds.
  if (p.map().ranAsked.empty()) return failed("ran", "no code query was asked");
  if (auto st = loop.RunUntil(answered, "the code query's answer", 60s); !st) return failed("ran", st.error().Message());
  // The view is taken again after the wait. r refers to what v.Ran points at, so v must stay in
  // scope as long as r is used.
  app::MapView v = p.map().MapView();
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
        // The map is brought up to date on every turn of the wait. A finished layout counts only
        // when its version equals that of the chosen view, so frames laid out for an earlier view
        // are not read.
        p.map().KeepMapCurrent();
        auto s = p.Snapshot();
        return !p.map().MapLaying() && s.Map && s.Map->viewVersion == p.map().maps.chosen().second;
      },
      "the layout", 60s);
  if (!laid) return failed("ran", laid.error().Message());
  std::vector<std::string> marked;
  for (const app::MapFrame& f : p.Snapshot().Map->Frames) {
    // Frames without a step, reference frames and frames flagged as not run are left out.
    if (!f.StepID.empty() && !f.Reference && !f.NotRan) marked.push_back(f.StepID);
  }
  // std::unique removes only equal neighbours, so the sort must come first: b, a, b becomes a, b,
  // b and then a, b. Several frames of one step thus give a single entry.
  std::sort(marked.begin(), marked.end());
  marked.erase(std::unique(marked.begin(), marked.end()), marked.end());
  out["marked"] = marked;
  return out;
}

// The frame's element index, read as the interface reads it.
base::Result<std::shared_ptr<const app::FrameElements>> elementsOf(app::Project& p, app::testing::Loop& loop,
                                                                   const std::string& frame) {
  // The callback's arrival is kept in its own flag because a null index is a valid answer, so fe
  // could not show whether the load has ended.
  bool done = false;
  std::shared_ptr<const app::FrameElements> fe;
  base::Status err = base::Ok();
  p.code().LoadFrameElements(frame, [&](std::shared_ptr<const app::FrameElements> got, base::Status e) {
    fe = std::move(got);
    err = std::move(e);
    done = true;
  });
  // The wait's failure is returned before the load's own status is looked at, since err means
  // nothing until the callback has run.
  TRY_STATUS(loop.RunUntil([&] { return done; }, "the frame's elements", 60s));
  TRY_STATUS(err);
  return fe;
}

// k must be an element of fe, because the node is used without a null check. The box is printed as
// x, y, width and height.
JsonValue nodeJson(const app::FrameElements& fe, int64_t k) {
  const model::TreeNode* n = fe.Elements.Node(k);
  model::Rect b = fe.Box(k);
  return JsonValue{{"element", k},       {"name", n->Name}, {"role", n->Role},       {"label", n->Label},
                   {"file", n->File},    {"line", n->Line}, {"box", {b.X, b.Y, b.W, b.H}}};
}

// frame-elements FRAME X Y (fractions of the frame)
JsonValue frameElements(app::Project& p, app::testing::Loop& loop, const std::vector<std::string>& act) {
  const std::string name = act[0];
  auto fe = elementsOf(p, loop, act.size() > 1 ? act[1] : "");
  // There are two levels here: a false fe is a failed load, while a null *fe is a frame without an
  // index, which succeeds with "indexed" false and no elements.
  if (!fe) return failed(name, fe.error().Message());
  JsonValue out{{"action", name}, {"ok", true}, {"indexed", *fe != nullptr}, {"elements", JsonValue::array()}};
  if (!*fe) return out;
  // A missing coordinate counts as 0, and so does text that is no number. The values are
  // fractions, so 0.5 0.5 is the middle of the frame.
  const double x = act.size() > 2 ? std::strtod(act[2].c_str(), nullptr) : 0;
  const double y = act.size() > 3 ? std::strtod(act[3].c_str(), nullptr) : 0;
  std::vector<int64_t> at = (*fe)->At(x, y);
  for (int64_t k : at) out["elements"].push_back(nodeJson(**fe, k));
  // Ancestors are given for the last element found at the point only. When nothing is there the
  // list is empty, and back() is not called on an empty vector.
  out["ancestors"] = at.empty() ? std::vector<std::string>{} : (*fe)->Ancestors(at.back());
  return out;
}

// activation FRAME ELEMENT
JsonValue activation(app::Project& p, app::testing::Loop& loop, const std::vector<std::string>& act) {
  const std::string name = act[0];
  auto fe = elementsOf(p, loop, act.size() > 1 ? act[1] : "");
  if (!fe) return failed(name, fe.error().Message());
  // A missing element is passed on as -1, which keeps it apart from the 0 that strtoll gives for
  // text without a leading number.
  const int64_t k = act.size() > 2 ? std::strtoll(act[2].c_str(), nullptr, 10) : -1;
  bool done = false;
  base::Status err = base::Ok();
  app::Activation got;
  p.code().ElementActivation(*fe, k, [&](base::Status e, app::Activation a) {
    err = std::move(e);
    got = std::move(a);
    done = true;
  });
  // This failure means that no answer came in time; the next line handles an answer that came with
  // an error.
  if (auto st = loop.RunUntil([&] { return done; }, "the activation", 60s); !st) return failed(name, st.error().Message());
  if (!err) return failed(name, err.error().Message());
  JsonValue handlers = JsonValue::array();
  for (const model::Attribution& h : got.Handlers) handlers.push_back(JsonValue{{"file", h.File}, {"symbol", h.Symbol}});
  // The control can be absent, and its name is then an empty string.
  return JsonValue{{"action", name},         {"ok", true},
                   {"step", got.StepID},     {"says", got.Action},
                   {"elsewhere", got.Elsewhere}, {"sameRun", got.SameRun},
                   {"journey", got.Journey}, {"control", got.Control ? got.Control->Name : ""},
                   {"handlers", handlers},   {"more", got.More}};
}

// set-kind NAME KIND, set-intended KEY REASON: waits for the store's answer.
JsonValue setter(app::Project& p, app::testing::Loop& loop, const std::vector<std::string>& act) {
  const std::string& name = act[0];
  auto arg = [&](size_t i) -> std::string { return i < act.size() ? act[i] : ""; };
  bool done = false;
  base::Status err = base::Ok();
  // Both setters report through this one callback, so the wait and the error handling below serve
  // either of them.
  auto then = [&](base::Status st) {
    err = std::move(st);
    done = true;
  };
  // The other branch takes any other name as set-intended, so callers must pass only these two
  // names, as CodeAction does.
  if (name == "set-kind") {
    p.code().SetComponentKind(arg(1), arg(2), then);
  } else {
    p.code().SetFindIntended(arg(1), arg(2), then);
  }
  if (auto st = loop.RunUntil([&] { return done; }, "the store", 60s); !st) return failed(name, st.error().Message());
  if (!err) return failed(name, err.error().Message());
  return JsonValue{{"action", name}, {"ok", true}};
}

// The page components built last, for components-epic.
std::shared_ptr<const app::Components> lastPage;

// components [--progress]: builds the map look's page and prints its sections,
// rows, cards with their pictures and the work on each finding; with
// --progress also the progress calls that reached the UI thread.
JsonValue componentsPage(app::Project& p, app::testing::Loop& loop, const std::vector<std::string>& act) {
  const bool progress = std::find(act.begin(), act.end(), "--progress") != act.end();
  JsonValue steps = JsonValue::array();
  bool done = false;
  base::Status err = base::Ok();
  std::shared_ptr<const app::Components> got;
  std::function<void(int64_t, int64_t)> tell;
  // Without --progress, tell stays an empty function. With it, each call adds a pair of read and
  // total, so 3 of 10 is stored as [3,10]. The calls come while the loop runs below, so steps is
  // complete only after the wait.
  if (progress) tell = [&](int64_t read, int64_t total) { steps.push_back(JsonValue::array({read, total})); };
  p.code().LoadComponents(tell, [&](std::shared_ptr<const app::Components> c, base::Status st) {
    got = std::move(c);
    err = std::move(st);
    done = true;
  });
  if (auto st = loop.RunUntil([&] { return done; }, "the components page", 900s); !st) {
    return failed("components", st.error().Message());
  }
  if (!err) return failed("components", err.error().Message());
  // The page is stored only once it was built without error, so a failed build leaves the earlier
  // page in place for components-epic.
  lastPage = got;
  const app::Components& c = *got;
  JsonValue sections = JsonValue::array(), rows = JsonValue::array(), cards = JsonValue::array(),
            finds = JsonValue::array();
  for (const app::PageSection& s : c.Page.Sections) sections.push_back(JsonValue{{"kind", s.Kind}, {"title", s.Title}});
  // "frames" lists what FramesOf gives for the row's component, while "boxedFrames" is only the
  // number of entries from BoxesOf.
  for (const app::PageRow& r : c.Page.Rows) {
    rows.push_back(JsonValue{{"id", r.ID},
                             {"title", r.Title},
                             {"detail", r.Detail},
                             {"component", r.Component},
                             {"cards", r.Cards},
                             {"frames", app::FramesOf(&c, r.Component)},
                             {"boxedFrames", static_cast<int64_t>(app::BoxesOf(&c, r.Component).size())}});
  }
  auto picture = [](const app::Picture& pic) {
    return JsonValue{{"key", pic.Key}, {"path", pic.Path}, {"w", pic.W}, {"h", pic.H}};
  };
  for (const app::PageCard& k : c.Page.Cards) {
    cards.push_back(JsonValue{{"id", k.ID}, {"title", k.Title}, {"picture", picture(k.Picture)}});
  }
  // Work, Finds and Pictures belong together by position. The loop stops at the shorter of Work
  // and Finds, so five finds with three work entries print three.
  for (size_t i = 0; i < c.Work.size() && i < c.Index->Finds.size(); ++i) {
    const components::Find& f = c.Index->Finds[i];
    JsonValue pics = JsonValue::array();
    // Pictures may be shorter than the other two; a finding beyond its end gets an empty array.
    if (i < c.Pictures.size()) {
      for (const app::Picture& pic : c.Pictures[i]) pics.push_back(picture(pic));
    }
    finds.push_back(JsonValue{{"what", f.What},
                              {"key", c.Index->FindKey(f)},
                              {"comments", c.Work[i].Comments},
                              {"open", c.Work[i].Open},
                              {"covered", c.Work[i].Covered},
                              {"settled", c.Work[i].Settled(f)},
                              {"pictures", pics}});
  }
  JsonValue out{{"action", "components"}, {"ok", true},     {"platform", c.Look.Platform},
                {"device", c.Look.Device},  {"approximate", c.Approximate}, {"sections", sections},
                {"rows", rows},             {"cards", cards}, {"finds", finds}};
  // The key is present only when progress was asked for, so an empty array means that it was asked
  // for and no call arrived.
  if (progress) out["progress"] = steps;
  return out;
}

// components-epic FIND: the epic of the finding of the page built last.
JsonValue componentsEpic(app::Project& p, app::testing::Loop& loop, const std::vector<std::string>& act) {
  // Without an argument the finding is -1, and EpicFromFind is left to answer for it.
  int64_t find = -1;
  if (act.size() > 1) find = std::strtoll(act[1].c_str(), nullptr, 10);
  bool done = false;
  std::string epic;
  int64_t made = 0;
  base::Status err = base::Ok();
  // lastPage is null until a components action has succeeded in this process, so components must
  // run first for an epic to have a page to come from.
  p.comments().EpicFromFind(lastPage, find, [&](std::string id, int64_t n, base::Status st) {
    epic = std::move(id);
    made = n;
    err = std::move(st);
    done = true;
  });
  if (auto st = loop.RunUntil([&] { return done; }, "the finding's epic", 120s); !st) {
    return failed("components-epic", st.error().Message());
  }
  // A status is true on success, so "ok" comes straight from it. Unlike the other actions, a
  // failure here still prints the epic and the number of comments the callback gave, with the
  // error added.
  JsonValue out{{"action", "components-epic"}, {"ok", bool(err)}, {"epic", epic}, {"comments", made}};
  if (!err) out["error"] = err.error().Message();
  return out;
}

}  // namespace

// This list and the branches of CodeAction must be kept in step. CodeAction treats what it does
// not match as choose-step, so a name added only here would choose a step.
bool IsCodeAction(std::string_view name) {
  return name == "ran" || name == "choose-step" || name == "frame-elements" || name == "activation" ||
         name == "set-kind" || name == "set-intended" || name == "components" || name == "components-epic";
}

// Call this only for names that IsCodeAction accepts: it returns a plain value and has no way to
// say that an action is not one of these.
JsonValue CodeAction(app::App& a, app::testing::Loop& loop, const std::vector<std::string>& act) {
  const std::string& name = act[0];
  auto arg = [&](size_t i) -> std::string { return i < act.size() ? act[i] : ""; };
  // The helpers take the project by reference and run the loop, so this shared pointer must be
  // held until they return.
  auto p = a.Project();
  if (!p) return failed(name, "no project is open");
  if (name == "ran") return ran(*p, loop);
  if (name == "frame-elements") return frameElements(*p, loop, act);
  if (name == "activation") return activation(*p, loop, act);
  if (name == "set-kind" || name == "set-intended") return setter(*p, loop, act);
  if (name == "components") return componentsPage(*p, loop, act);
  if (name == "components-epic") return componentsEpic(*p, loop, act);
  // choose-step STEP [FRAME]
  p->code().ChooseStep(arg(1), arg(2));
  // The answer reads the chosen step back from the project at once, without running the loop.
  return JsonValue{{"action", name}, {"ok", true}, {"chosen", p->code().chosen}};
}

}  // namespace tandrel::appdrive
