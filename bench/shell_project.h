// A real shell over a landed project for the shell's benchmarks: one
// synthetic run whose steps turn to the next journey every few steps (so
// every journey is walked), over a given number of screens, and comments
// added through the model's writer. Made once per program; it waits until
// the view holds every journey and comment and the map has indexed the
// journeys.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "app/map/journey_index.h"
#include "app/root/project.h"
#include "app/testing/fixtures.h"
#include "project/write_interface.h"
#include "shell_frame_fixture.h"
#include "store/capture/derive.h"
#include "store/capture/testing/capture_fixture.h"
#include "store/store.h"
#include "ui/shell/testing/harness.h"

namespace tandrel::bench {

// Builds the whole project in its constructor, so a benchmark that holds one can start measuring
// at once. The run is first landed and derived straight into the store. The repo is then opened
// through the shell harness, the comments go in through the open project, and frames are pumped
// until one snapshot shows it all. Each stage needs the one before it, and a failure in any of
// them goes to fail(), which does not return.
struct ShellProject {
  struct Shape {
    int journeys = 500;
    int stepsPerJourney = 50;
    int screens = 40;
    int comments = 2000;
  };

  [[noreturn]] static void fail(const std::string& what) { Fail("shell project", what); }

  // Declared before h, so it is destroyed after it: the harness works in this folder until it
  // goes.
  ShellHome home;
  std::unique_ptr<ui::shell::testing::ShellHarness> h;

  // Usable only once h exists and has opened the repo.
  app::Project& project() { return *h->app().ctl().Project(); }

  explicit ShellProject(Shape shape) {
    using Clock = std::chrono::steady_clock;
    std::string repo = home.tmp / "shop";
    const std::string key = app::testing::MakeRepo(repo);
    {
      // This store lives only inside the block and is closed before the harness opens the repo.
      const base::Context bg = base::Background();
      auto s = store::Store::Open(bg, key);
      if (!s) fail(s.error().Message());
      const int steps = shape.journeys * shape.stepsPerJourney;
      auto run = store::storetest::syntheticRun("run1", steps, shape.journeys, shape.screens);
      // Whole division gives each journey one unbroken stretch: at 50 steps, 0 to 49 are j0 and 50
      // to 99 are j1.
      for (int i = 0; i < steps; ++i)
        run.Steps[i].Step.JourneyID = "j" + std::to_string(i / shape.stepsPerJourney);
      auto st = store::storetest::landRun(bg, **s, store::storetest::makeRun("run1", "android", "native-tap"), run);
      if (st) st = store::Derive(bg, **s);
      if (!st) fail(st.error().Message());
      (void)(*s)->Close();
    }
    h = std::make_unique<ui::shell::testing::ShellHarness>(home.tmp);
    if (!h->Open(repo)) fail("the project did not open");
    auto& p = project();
    auto w = p.writes();
    const int frames = shape.journeys * shape.stepsPerJourney;
    for (int i = 0; i < shape.comments; ++i) {
      model::Comment c;
      // Strides of 7 spread the comments over the run. With the default 25,000 frames the last of
      // 2,000 lands on f13993, so no frame gets two. Comments need at least one frame, as the
      // remainder divides by the frame count.
      c.FrameID = "run1/f" + std::to_string((i * 7) % frames);
      c.Text = "The pay button is hard to find, comment " + std::to_string(i + 1);
      c.Author = "Ann";
      c.Pin = {0.5, 0.25};
      if (!w->AddComment(base::Background(), c)) fail("a comment was refused");
    }
    p.reload();
    // Counts alone are not enough: the map must also have been made from this very view, or an
    // index built before the comments came in would pass.
    auto seen = [&] {
      auto snap = p.Snapshot();
      return snap.View && snap.View->Comments.size() == size_t(shape.comments) &&
             snap.View->Journeys.size() == size_t(shape.journeys) && snap.Map && snap.Map->Index &&
             snap.Map->input.View == snap.View && snap.Map->Index->Journeys.size() == size_t(shape.journeys);
    };
    const auto until = Clock::now() + std::chrono::minutes(5);
    while (!seen()) {
      if (Clock::now() > until) {
        auto snap = p.Snapshot();
        fail("the comments, journeys and map did not arrive: " +
             (snap.View ? std::to_string(snap.View->Comments.size()) + " comments, " +
                              std::to_string(snap.View->Journeys.size()) + " journeys, " +
                              (snap.Map && snap.Map->Index ? std::to_string(snap.Map->Index->Journeys.size())
                                                           : std::string("no")) +
                              " indexed"
                        : std::string("no view")));
      }
      // The result of RunUntil is dropped because the loop condition tests seen again.
      h->Frame();
      (void)h->loop().RunUntil(seen, "the project", std::chrono::milliseconds(50));
    }
    h->Frame();
  }
};

}  // namespace tandrel::bench
