// Project views made in memory for the map's tests and benchmarks: runs,
// screens, frames and journeys whose walks reach the frames given.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "store/capture/project_view.h"

namespace tandrel::app::testing {

// Builds one view from the inside out: screens first, then the frames that name them, then steps,
// walks and journeys. Ids are joined by text alone, so a run or screen that was never made raises
// no error. The view is shared and can be read at any point while it is being filled.
class ViewMaker {
 public:
  std::shared_ptr<store::ProjectView> view = std::make_shared<store::ProjectView>();

  // The reference points into the view's list, so finish with it before adding another run, which
  // may move the elements.
  model::Run& Run(const std::string& id, const std::string& commit, const std::string& platform = "android") {
    model::Run r;
    r.ID = id;
    r.Commit = commit;
    r.Facets.Platform = platform;
    r.Status = "passed";
    view->Runs.push_back(std::move(r));
    return view->Runs.back();
  }

  // Without a key the id serves as one, so screens with different ids keep different identities.
  // Making an id twice adds a second screen, and later frames go to the newer one.
  store::ScreenView& Screen(const std::string& id, const std::string& name, const std::string& surface = "screen",
                            const std::string& key = "") {
    store::ScreenView s;
    s.ID = id;
    s.Name = name;
    s.Surface = surface;
    s.Identity.Key = key.empty() ? id : key;
    screenAt_[id] = view->Screens.size();
    view->Screens.push_back(std::move(s));
    return view->Screens.back();
  }

  // A frame of the screen taken after step in run; a picture of w × h.
  std::shared_ptr<store::FrameView> Frame(const std::string& id, const std::string& screen, const std::string& run,
                                          const std::string& step, const std::string& platform = "android",
                                          int64_t w = 1080, int64_t h = 2400) {
    auto f = std::make_shared<store::FrameView>();
    f->ID = id;
    f->ScreenID = screen;
    f->RunID = run;
    f->StepID = step;
    f->Phase = "after";
    f->Platform = platform;
    f->ProofLevel = "native-tap";
    // The picture is left out only when neither side is positive: 0 × 0 gives a frame without an
    // image, while 0 × 2400 still gets one.
    if (w > 0 || h > 0) f->Image = model::ImageRef{id + "-blob", w, h, 0, false};
    view->Frames[id] = f;
    // A frame whose screen was not made beforehand is still stored in Frames, but no screen lists
    // it.
    if (auto it = screenAt_.find(screen); it != screenAt_.end()) view->Screens[it->second].FrameIDs.push_back(id);
    return f;
  }

  static store::StepView Step(const std::string& id, std::shared_ptr<store::FrameView> after,
                              const std::string& group = "", std::shared_ptr<store::FrameView> before = nullptr,
                              const std::string& kind = "tap") {
    store::StepView s;
    s.ID = id;
    s.Group = group;
    s.After = std::move(after);
    s.Before = std::move(before);
    // An empty kind makes a step without an action, for tests that need one.
    if (!kind.empty()) {
      model::Action a;
      a.Kind = kind;
      s.Action = a;
    }
    return s;
  }

  static store::Walk Walk(const std::string& run, const std::string& platform, std::vector<store::StepView> steps) {
    store::Walk w;
    w.RunID = run;
    w.Status = "passed";
    w.ProofLevel = "native-tap";
    w.Facets.Platform = platform;
    w.Steps = std::move(steps);
    return w;
  }

  store::JourneyView& Journey(const std::string& id, const std::string& name, const std::string& section,
                              std::vector<store::Walk> walks) {
    store::JourneyView j;
    j.ID = id;
    j.Name = name;
    j.Section = section;
    j.Walks = std::move(walks);
    // The walks learn their journey here, because Walk builds them before the journey's id is
    // known.
    for (store::Walk& w : j.Walks) w.JourneyID = id;
    view->Journeys.push_back(std::move(j));
    return view->Journeys.back();
  }

  // A journey of n steps through screens of its own ("<id>-s<i>"), run at commit.
  store::JourneyView& Straight(const std::string& id, int n, const std::string& run, const std::string& platform = "android") {
    std::vector<store::StepView> steps;
    std::shared_ptr<store::FrameView> before;
    for (int i = 0; i < n; ++i) {
      std::string screen = id + "-s" + std::to_string(i);
      Screen(screen, "Screen " + screen);
      auto f = Frame(id + "-f" + std::to_string(i), screen, run, id + "/st_" + std::to_string(i), platform);
      steps.push_back(Step(id + "/st_" + std::to_string(i), f, "", before));
      // Each step starts on the very frame the last one ended on. Straight("j", 2, "r") makes
      // frames j-f0 and j-f1; step j/st_0 has no before, and j/st_1 has j-f0.
      before = f;
    }
    // The run is named by its id only and no entry is added to Runs; a test that needs one calls
    // Run itself.
    return Journey(id, "Journey " + id, "Section", {Walk(run, platform, std::move(steps))});
  }

 private:
  // Screen id to its position in view->Screens; a position stays right when the list grows, where
  // a pointer might not.
  std::unordered_map<std::string, size_t> screenAt_;
};

}  // namespace tandrel::app::testing
