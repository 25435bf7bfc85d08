// The set-up panel, the walk choosers and the plan listing are described
// twice over; this renders the cases of both descriptions and checks that
// every word they give appears as written (as text, tooltip, reason or
// accessibility description).
#include <gtest/gtest.h>

#include "ui/fw/testing/harness.h"
#include "ui/sheets/capture.h"
#include "ui/sheets/testing/questions.h"

namespace tandrel::ui::sheets {
namespace {

using fw::testing::Harness;
namespace fx = testing;

bool shows(const fw::Tree& tree, std::string_view words) {
  bool found = false;
  tree.ForEach([&](const fw::Node& n, int) {
    found = found || n.text == words || n.tooltip == words || n.description == words || n.label == words ||
            n.disabled_reason == words;
  });
  return found;
}

TEST(BothDescriptions, AgreeOnTheWords) {
  // The panel: budgeted fixtures walk, flows, a walk by hand, a real walk, a lacking folder.
  CaptureQuestion q = fx::PickerQuestion();
  q.Walks[0].Budgeted = true;
  q.Walks[3].Kept = true;
  q.Walks[0].Needs = {{"coreRepo", "folder", "The core's own repository", "", ""}};
  CaptureSheet panel = fx::SheetFor(q);
  panel.Open = false;
  panel.Kinds = {"crawl", "shards", "devices", "browser"};
  panel.Settings.Crawl = {20, 120};  // custom: out of bounds shows the range once focused
  panel.Settings.Shards = 3;
  Harness hp([&](fw::Ui& ui) { panel.Panel(ui, {}); }, {700, 900});
  hp.Step(2);
  ASSERT_TRUE(hp.Click("capture-commit-choice"));  // its list shows the choices' helps
  hp.Step(1);
  // Two whole-app rows of different data kinds: the shards row needs a whole, unbudgeted walk.
  CaptureSheet shards = fx::SheetFor(fx::ReadyQuestion());
  shards.Open = false;
  shards.Kinds = {"shards"};
  shards.Settings.Shards = 3;
  Harness hs([&](fw::Ui& ui) { shards.Panel(ui, {}); }, {700, 600});
  hs.Step(2);
  // The plan listing.
  CaptureSheet plan = fx::SheetFor(fx::LockedPlanQuestion());
  plan.WhatRuns = true;
  Harness hl([&](fw::Ui& ui) { plan.View(ui, {}); }, {1000, 3000});
  hl.Step(2);

  struct Case {
    const char* parts;
    Harness* h;
    std::string words;
  } cases[] = {
      {"budget, both", &hp, "Default"},
      {"budget, both", &hp, "Thorough"},
      {"budget, both", &hp, "Custom"},
      {"budget help, both", &hp, "8 taps deep, 600 taps."},
      {"budget tooltip, both", &hp, "Exploration stops once it hits the depth or action limit."},
      {"depth help, both", &hp, "Steps from the starting screen."},
      {"taps help, both", &hp, "Maximum total actions (back navigation isn't counted)."},
      {"number tooltip, both", &hp, "From 1 to 12"},
      {"appearance help, both", &hp, "Light, unless the project specifies otherwise."},
      {"devices tooltip, both", &hp,
       "Each checked device runs a separate capture. The first is the default device shown on the map."},
      {"shards cost, both", &hs, "3 JVMs, up to 9 GB of heap"},
      {"shards help, both", &hs, "3 JVMs, up to 9 GB of heap."},
      {"shards tooltip, both", &hs, "Runs the capture across multiple JVMs in parallel. Each shard uses up to 3 GB of heap."},
      {"data terms, both", &hp, "Local test data. Fast, no server required."},
      {"data terms, both", &hp, "The real app running against a server."},
      {"scope terms, both", &hp, "Captures all reachable flows and replaces the map."},
      {"scope terms, both", &hp, "Interact with the app on an emulator to record a journey."},
      {"folder row, both", &hp, "Core folder"},
      {"folder row, both", &hp, "Required for this capture."},
      {"folder row, both", &hp, "Select…"},
      {"commit help, both", &hp, "A branch or an older commit"},
      {"locked steps, both", &hl, "Steps 1–2 and 4 run under the network lock."},
      {"sections, both", &hl, "Commands"},
      {"sections, both", &hl, "Shared environment"},
      {"sections, both", &hl, "Databases (dropped afterwards)"},
      {"sections, both", &hl, "Network"},
      {"sections, both", &hl, "Reads"},
      {"sections, both", &hl, "Writes"},
      {"sections, both", &hl, "Afterwards"},
      {"teardown, both", &hl, "• Stop the server"},
      {"named, both", &hl, "It also sets SECRET_KEY_BASE."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.parts) + ": " + c.words);
    EXPECT_TRUE(shows(c.h->tree(), c.words));
  }
}

}  // namespace
}  // namespace tandrel::ui::sheets
