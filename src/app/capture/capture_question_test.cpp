/*
 * Checks how a capture question is assembled and read: which walks it lists, why one can't run,
 * what trust is still needed and how long a capture takes. The CaptureWalks, WalkSheet and
 * CaptureTargets tests call pure functions with hand-built values, mostly as tables of cases. The
 * QuestionTest cases, built only with TANDREL_CORES, open a real git repository with a fixture
 * core installed. Each of them then asks through PrepareCapture or calls the capturing steps
 * directly. Calls the fixture core receives land in a log file, so a test can also prove that a
 * call was never made. Several tests ask twice: the first question names the grants, TrustAll
 * allows them, and the second question is built under that trust.
 */
#include "app/capture/capture_question.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/capture/capturing.h"
#include "app/capture/walk_sheet.h"
#include "app/root/app.h"
#include "app/root/problem.h"
#include "app/root/proof_words.h"
#include "app/testing/cores.h"
#include "app/testing/fixtures.h"
#include "base/testing/programs.h"
#include "paths/paths.h"

namespace tandrel::app {
namespace {

using namespace std::chrono_literals;
using testing::ModelTest;
namespace fs = std::filesystem;

// Sets only the three numbers that budgeted reads from a walk; a seconds value of 0 stands for a
// walk that is no crawl.
coreproto::Walk crawlWalk(int64_t seconds, int64_t steps, double step_seconds) {
  coreproto::Walk w;
  w.BudgetSeconds = seconds;
  w.BudgetSteps = steps;
  w.StepSeconds = step_seconds;
  return w;
}

// The expected time is the walk's seconds, less its own crawl budget, plus the budget in force.
// The budget in force is the smaller of the crawl seconds and the steps times the step seconds,
// with each option replacing the walk's own number.
TEST(CaptureWalks, BudgetedTakesThePersonsCrawlBudget) {
  struct Case {
    std::string_view name;
    coreproto::Walk w;
    std::optional<OptionMap> options;
    int64_t seconds;
    int64_t want;
  };
  // For the step bound: 1000 steps of 3 s give 3000 s, less than 28800, so 900 - 600 + 3000 =
  // 3300. For the seconds: 300 is less than 200 * 3 = 600, so 900 - 600 + 300 = 600. Without step
  // seconds only the 28800 counts: 900 - 600 + 28800 = 29100. A step of 1e308 overflows to
  // infinity when multiplied, so it must lose to the seconds and not reach the integer result.
  const Case cases[] = {
      {"no crawl options", crawlWalk(600, 200, 3), std::nullopt, 900, 900},
      {"the step bound decides", crawlWalk(600, 200, 3), OptionMap{{"crawlSeconds", "28800"}, {"crawlSteps", "1000"}}, 900, 3300},
      {"the seconds decide", crawlWalk(600, 200, 3), OptionMap{{"crawlSeconds", "300"}}, 900, 600},
      {"no step seconds", crawlWalk(600, 200, 0), OptionMap{{"crawlSeconds", "28800"}}, 900, 29100},
      {"not a crawl", crawlWalk(0, 200, 3), OptionMap{{"crawlSeconds", "28800"}}, 900, 900},
      {"nothing to replace", crawlWalk(600, 200, 3), OptionMap{{"crawlSeconds", "28800"}}, 0, 0},
      {"negative seconds", crawlWalk(600, 200, 3), std::nullopt, -5, -5},
      {"not whole numbers count as missing", crawlWalk(600, 200, 3), OptionMap{{"crawlSeconds", "1.5"}, {"crawlSteps", "x"}}, 900, 900},
      {"a huge step", crawlWalk(600, 200, 1e308), OptionMap{{"crawlSeconds", "28800"}}, 900, 29100},
      {"huge seconds saturate", crawlWalk(1, 0, 0), OptionMap{{"crawlSeconds", "9223372036854775807"}}, 9223372036854775807, 9223372036854775807},
  };
  // The trace names the case in a failure, since all cases share the one EXPECT line.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(budgeted(c.seconds, c.options, c.w), c.want);
  }
}

// The help text compares rounded minutes, not seconds: 620 s is 10.33 min and reads the same as
// 600 s, so nothing is said. A first argument of 0 also gives no text, however long the first
// capture takes.
TEST(CaptureWalks, Words) {
  EXPECT_EQ(TakesHelp(600, 620), "");  // both "10 min"
  EXPECT_EQ(TakesHelp(600, 630), "First capture of a commit builds the app: ~11 min.");  // 10.5 rounds up
  EXPECT_EQ(TakesHelp(600, 900), "First capture of a commit builds the app: ~15 min.");
  EXPECT_EQ(TakesHelp(0, 900), "");
  // Platforms are compared by the words they show, so "web" and "Web" count as one. An empty
  // platform still gets a word, and one without a known word, such as "watch", is shown as it
  // came.
  EXPECT_EQ(walkOn("Browser", {"web", "", "android", "Web", "web", "watch"}),
            "Browser \u00b7 Web \u00b7 Platform unknown \u00b7 Android \u00b7 watch");
  // A platform whose word equals the leading text is not repeated.
  EXPECT_EQ(walkOn("Web", {"web"}), "Web");

  // A walk with no proof or data source of its own falls back to the target's badge.
  CaptureTarget t;
  t.Proof = "rendered-fixture";
  t.Badge = "Fixture";
  coreproto::Walk w;
  EXPECT_EQ(walkBadge(w, t), "Fixture");
  // Once the walk states its own proof and data, these decide the badge in place of the target's.
  // The same walk is reused below, so "staging" stays set for the later badges.
  w.DataSource = "staging";
  w.Proof = "server-asserted";
  EXPECT_EQ(walkBadge(w, t), StepProofWords("native-tap", "staging", "", ""));
  w.Proof = "typed-only";
  EXPECT_EQ(walkBadge(w, t), "Logic only");
  w.Proof = "rendered-fixture";
  EXPECT_EQ(walkBadge(w, t), "Fixture");
}

// Options come in layers: the person's settings filtered by what the walk can use, then folders
// chosen for its needs, then the trust flags that its plan calls for. Each layer is checked
// without the later ones first.
TEST(CaptureWalks, OptionLayers) {
  const OptionMap settings{{"viewportWidth", "390"}, {"viewportHeight", "844"}, {"deviceScaleFactor", "3"},
                           {"touch", "true"}, {"foldState", "flat"}, {"crawlSeconds", "28800"},
                           {"shards", "2"}};
  // A whole walk that is neither budgeted nor on its own device passes every setting through
  // unchanged. Missing settings stay std::nullopt and do not become an empty map.
  CaptureWalk whole;
  whole.Whole = true;
  EXPECT_EQ(whole.own(settings), settings);
  EXPECT_EQ(whole.own(std::nullopt), std::nullopt);
  // A walk that brings its own device must not receive the viewport, scale, touch or fold
  // settings. Settings that don't describe a device, here crawlSeconds and shards, still go
  // through.
  CaptureWalk own_device = whole;
  own_device.OwnDevice = true;
  EXPECT_EQ(own_device.own(settings), (OptionMap{{"crawlSeconds", "28800"}, {"shards", "2"}}));
  // Shards go only to a whole walk that is not budgeted; either condition failing drops the
  // option.
  CaptureWalk crawl = whole;
  crawl.Budgeted = true;
  EXPECT_FALSE(crawl.own(settings)->contains("shards"));
  CaptureWalk part;
  EXPECT_FALSE(part.own(settings)->contains("shards"));

  CaptureWalk w;
  EXPECT_EQ(w.options(), std::nullopt);
  EXPECT_EQ(w.captureOptions(), std::nullopt);
  // The plan's first project names an option, which becomes "coreRepoTrusted"; the second names
  // none and so adds nothing. The flag appears in captureOptions only, which is why options()
  // below doesn't have it.
  w.Plan = coreproto::CapturePlan{};
  w.Plan->Projects = {{"rails", "/srv/api", "", "coreRepo"}, {"rails", "/srv/b", "", ""}};
  EXPECT_EQ(w.captureOptions(), (OptionMap{{"coreRepoTrusted", "true"}}));
  // The folder chosen for a need replaces the same key in the settings: "/seed" wins over "/old".
  // The "token" need has no value, so it adds no key at all.
  w.settings = OptionMap{{"harnessRepo", "/old"}};
  w.Needs = {{{"harnessRepo", "folder", "", ""}, "/seed"}, {{"token", "text", "", ""}, ""}};
  EXPECT_EQ(w.options(), (OptionMap{{"harnessRepo", "/seed"}}));
  EXPECT_EQ(w.captureOptions(), (OptionMap{{"coreRepoTrusted", "true"}, {"harnessRepo", "/seed"}}));
  // Only a need of kind "folder" counts as asking for one, so the text need is left out here and
  // in Folders().
  EXPECT_TRUE(w.AsksFolder("harnessRepo"));
  EXPECT_FALSE(w.AsksFolder("token"));
  EXPECT_EQ(w.Folders().size(), 1u);
}

// Builds a walk from just the fields that the choosing and trust tests look at. The five flags are
// positional, in the order ready, default, whole, budgeted, mirror; a swapped pair still compiles.
CaptureWalk walk(std::string id, std::string target, bool ready, bool def, bool whole, bool budgeted, bool mirror,
                 std::vector<std::string> draws = {}) {
  CaptureWalk w;
  w.ID = std::move(id);
  w.Target = std::move(target);
  w.Ready = ready;
  w.Default = def;
  w.Whole = whole;
  w.Budgeted = budgeted;
  w.Mirror = mirror;
  w.Draws = std::move(draws);
  return w;
}

// Covers how a sheet turns one core walk and one target into a CaptureWalk: readiness and its
// reason, the times over the chosen devices, and the fields taken from either side.
TEST(WalkSheet, OneWalkOfAPair) {
  std::vector<devices::Device> two(devices::Presets().begin(), devices::Presets().begin() + 2);
  std::vector<devices::Device> three(devices::Presets().begin(), devices::Presets().begin() + 3);
  CaptureTarget a;
  a.ID = "a";
  a.Words = "Browser";
  a.Platform = "web";
  a.Input = "native-tap";
  a.Ready = true;
  // A target that isn't ready brings its own reason, which must survive whatever the walk lacks.
  CaptureTarget sick = a;
  sick.Ready = false;
  sick.Missing = "Chrome missing";
  const coreproto::WalkNeed seed{"harnessRepo", "folder", "Choose the seed.", ""};
  const coreproto::WalkNeed core{"coreRepo", "folder", "Choose the core.", ""};
  // Starts each case from the same walk on targets "a" and "b", so that a case shows only what it
  // changes.
  auto walkOf = [](auto&& edit) {
    coreproto::Walk w;
    w.ID = "w";
    w.Targets = {"a", "b"};
    edit(w);
    return w;
  };
  struct Case {
    std::string_view name;
    coreproto::Walk w;
    const CaptureTarget* t;
    std::vector<devices::Device> devices;
    OptionMap folders;
    bool ready;
    std::string missing, help, takes, takes_help;
  };
  // With 300 s per device and 900 s for the first, three devices take 3 * 300 = 900 s, or 15 min.
  // A commit's first capture takes 900 + 2 * 300 = 1500 s, or 25 min, because only the first
  // device pays for the build. The entry for "b" must not count on target "a". When several
  // reasons apply, the target's comes first, then a folder without a value, then the single-device
  // limit of a crawl.
  const Case cases[] = {
      {"three devices", walkOf([](coreproto::Walk& w) { w.Takes = {{"a", 300, 900}, {"b", 5, 5}}; }), &a, three, {},
       true, "", "", "~15 min \u00b7 3 devices", "First capture of a commit builds the app: ~25 min."},
      {"no seconds on two devices", walkOf([](coreproto::Walk& w) { w.Takes = {{"a", 0, 0}}; }), &a, two, {}, true,
       "", "", " \u00b7 2 devices", ""},
      {"the last matching entry decides", walkOf([](coreproto::Walk& w) { w.Takes = {{"a", 300, 0}, {"a", 60, 0}}; }),
       &a, {}, {}, true, "", "", "~60 s", ""},
      {"a crawl on two devices", walkOf([](coreproto::Walk& w) { w.BudgetSteps = 10; }), &a, two, {}, false,
       "Single device only", "Discovery runs on one device at a time. Select a single device.", "", ""},
      {"a crawl on two devices lacking a folder", walkOf([&](coreproto::Walk& w) {
         // A step budget alone makes this walk a crawl, so both the device limit and the missing
         // folder apply, and the folder is the one reported.
         w.BudgetSteps = 10;
         w.Needs = {seed};
       }),
       &a, two, {}, false, "Needs Seed folder", "Choose the seed.", "", ""},
      {"the target's words stay", walkOf([&](coreproto::Walk& w) { w.Needs = {seed}; }), &sick, {}, {}, false,
       "Chrome missing", "", "", ""},
      {"the first folder without a value", walkOf([&](coreproto::Walk& w) { w.Needs = {seed, core}; }), &a, {},
       {{"harnessRepo", "/seed"}}, false, "Needs Core folder", "Choose the core.", "", ""},
      {"every folder chosen", walkOf([&](coreproto::Walk& w) { w.Needs = {seed, core}; }), &a, {},
       {{"harnessRepo", "/seed"}, {"coreRepo", "/core"}}, true, "", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new sheet for each case keeps folders and devices from carrying over.
    walkSheet sh;
    sh.trusted = true;
    sh.devices = c.devices;
    sh.folders = c.folders;
    CaptureWalk w = sh.choice(c.w, *c.t);
    EXPECT_EQ(w.Ready, c.ready);
    EXPECT_EQ(w.Missing, c.missing);
    EXPECT_EQ(w.MissingHelp, c.help);
    EXPECT_EQ(w.Takes, c.takes);
    EXPECT_EQ(w.TakesHelp, c.takes_help);
  }

  // Default on the walk's first target only; taps from the target without input of its own.
  walkSheet sh;
  // The walk offers "a" before "b", and "b" is listed as having its own device, so the two choices
  // below differ in their default flag, drawing order and devices.
  coreproto::Walk w = walkOf([](coreproto::Walk& w) {
    w.Default = true;
    w.Platforms = {"web", "android"};
    w.OwnDevice = {"b"};
  });
  CaptureTarget b = a;
  b.ID = "b";
  b.Platform = "android";
  sh.devices = two;
  CaptureWalk on_a = sh.choice(w, a), on_b = sh.choice(w, b);
  EXPECT_TRUE(on_a.Default);
  EXPECT_FALSE(on_b.Default);
  EXPECT_EQ(on_a.ID, "w@a");
  EXPECT_EQ(on_a.Taps, TapsShort("native-tap"));
  // The target's own platform is moved to the front and the walk's others follow, so the same walk
  // gives a different order on each target.
  EXPECT_EQ(on_a.Draws, (std::vector<std::string>{"web", "android"}));
  EXPECT_EQ(on_b.Draws, (std::vector<std::string>{"android", "web"}));
  EXPECT_EQ(on_a.Devices.size(), 2u);
  // A walk on its own device ignores the sheet's two devices; listing them would promise captures
  // at sizes the walk doesn't use.
  EXPECT_TRUE(on_b.OwnDevice);
  EXPECT_TRUE(on_b.Devices.empty());
  // A walk that names no data source counts as running on fixture data.
  EXPECT_EQ(on_a.Data, "fixture");
}

// A walk by hand is made from a target alone: it takes the target's ID, readiness and missing
// words, while its name and time texts are fixed.
TEST(CaptureWalks, WalkByHand) {
  struct Case {
    std::string_view name;
    std::string platform;
    std::string on;
    std::vector<std::string> draws;
  };
  // Without a platform the place still reads as the Android emulator, but nothing is listed as
  // drawn.
  const Case cases[] = {
      {"ios", "ios", "iOS simulator", {"ios"}},
      {"android", "android", "Android emulator", {"android"}},
      {"no platform", "", "Android emulator", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CaptureTarget t;
    t.ID = "m";
    t.Platform = c.platform;
    t.Input = "native-tap";
    t.Ready = false;
    t.Missing = "adb missing";
    CaptureWalk w = walkByHand(t);
    EXPECT_EQ(w.ID, "m");
    EXPECT_EQ(w.Name, "Record by hand");
    EXPECT_EQ(w.On, c.on);
    EXPECT_EQ(w.Draws, c.draws);
    EXPECT_EQ(w.Takes, "\u2013");
    EXPECT_EQ(w.TakesHelp, "Manual session.");
    EXPECT_EQ(w.Taps, TapsShort("native-tap"));
    EXPECT_TRUE(w.Mirror);
    EXPECT_FALSE(w.Ready);
    EXPECT_EQ(w.Missing, "adb missing");
  }
}

// Pins the order in which a starting walk is picked. Walks that aren't ready are passed over, even
// default ones, and an empty ID means that nothing can run.
TEST(CaptureWalks, FirstWalk) {
  struct Case {
    std::string_view name;
    std::vector<CaptureWalk> walks;
    std::string want;
  };
  // The order these cases fix is: a default whole walk, then the first whole walk without a
  // budget, then a default one, then another ready core walk, and last a walk by hand. List
  // position decides only within a step, so "b" wins the first three cases although "a" is ready
  // and stands earlier.
  const Case cases[] = {
      {"a default whole walk over an earlier whole one",
       {walk("a", "t", true, false, true, false, false), walk("b", "t", true, true, true, false, false)}, "b"},
      {"the first ready whole walk that is not budgeted",
       {walk("a", "t", true, false, true, true, false), walk("b", "t", true, false, true, false, false)}, "b"},
      {"a default ready walk",
       {walk("a", "t", true, false, false, false, false), walk("b", "t", true, true, false, false, false)}, "b"},
      {"a walk by hand only when no core walk is ready",
       {walk("a", "t", false, true, true, false, false), walk("m", "m", true, false, false, false, true)}, "m"},
      {"a core walk before a walk by hand",
       {walk("a", "t", true, false, false, false, false), walk("m", "m", true, false, false, false, true)}, "a"},
      {"none ready", {walk("a", "t", false, true, true, false, false)}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(firstWalk(c.walks), c.want);
  }
}

// Follows one question through a chain of choices; each step starts from the walk and target the
// step before left behind, so the order of the lines matters.
TEST(CaptureWalks, QuestionChoices) {
  CaptureQuestion q;
  q.Tools.Ran = true;
  q.Tools.Scope = "question";
  CaptureTarget t1;
  t1.ID = "t1";
  t1.Words = "One";
  t1.Ready = true;
  CaptureTarget t2;
  t2.ID = "t2";
  t2.Words = "Two";
  t2.Missing = "Android SDK missing";
  // Only t2 has a check that ran, which lets the scopes below show whether the target's check or
  // the question's own was used.
  t2.Tools.Ran = true;
  t2.Tools.Scope = "t2";
  q.Targets = {t1, t2};
  // The walk by hand stands first, is ready and draws Android, yet it must not be picked by
  // drawing. Walk "a" draws it too but isn't ready, which leaves "b".
  q.Walks = {walk("m", "t1", true, false, false, false, true, {"android"}),
             walk("a", "t1", false, false, false, false, false, {"android"}),
             walk("b", "t2", true, false, false, false, false, {"android", "web"}),
             walk("c", "t1", false, false, false, false, false, {"ios"})};

  EXPECT_EQ(q.WalkTools().Scope, "question");  // no walk, a target without a check
  EXPECT_TRUE(q.ChooseDrawing("android"));
  EXPECT_EQ(q.Walk, "b");
  // Choosing a walk moves the target along with it, so the tool check shown belongs to where the
  // walk runs.
  EXPECT_EQ(q.Target, "t2");
  EXPECT_EQ(q.WalkTools().Scope, "t2");
  EXPECT_TRUE(q.ChooseDrawing("ios"));  // none ready: the first drawing it
  EXPECT_EQ(q.Walk, "c");
  EXPECT_EQ(q.WalkTools().Scope, "question");
  // A drawing that no walk offers returns false and leaves the earlier choice standing.
  EXPECT_FALSE(q.ChooseDrawing("watch"));
  EXPECT_EQ(q.Walk, "c");
  EXPECT_FALSE(q.ShowWalk("zzz"));
  EXPECT_TRUE(q.ShowWalk("m"));
  EXPECT_EQ(q.ChosenWalk()->ID, "m");

  // Choosing by target, unlike choosing by drawing, refuses a target that isn't ready and says
  // why. An unknown ID gets a different message, and both failures keep the earlier target.
  EXPECT_TRUE(q.Choose("t1"));
  EXPECT_EQ(q.Target, "t1");
  base::Status st = q.Choose("t2");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "Two can't be captured here: Android SDK missing");
  st = q.Choose("t9");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "the core offers no target \"t9\"");
  EXPECT_EQ(q.Target, "t1");
  EXPECT_EQ(q.TargetTools("t2").Scope, "t2");
  EXPECT_EQ(q.TargetTools("t1").Scope, "question");
}

// A question is trusted when no grants are left and no host awaits approval. The grants are those
// of the question plus those of the chosen walk, unless the question is a look with a way.
TEST(CaptureWalks, TrustedAndGrants) {
  coreproc::Request run;
  run.Gate = "run-project";
  // Same gate as the first request but for a named project, so the "both" case holds two distinct
  // grants.
  coreproc::Request other;
  other.Gate = "run-project";
  other.Project = "/srv/api";
  struct Case {
    std::string_view name;
    std::vector<coreproc::Request> needed;
    bool walk_grants;
    bool look_with_way;
    std::vector<std::string> hosts;
    bool trusted;
    size_t grants;
  };
  // The host case shows that the two conditions are separate: there are 0 grants to allow, yet the
  // question isn't trusted.
  const Case cases[] = {
      {"nothing needed", {}, false, false, {}, true, 0},
      {"needed", {run}, false, false, {}, false, 1},
      {"the chosen walk's grants", {}, true, false, {}, false, 1},
      {"a look with a way ignores them", {}, true, true, {}, true, 0},
      {"an unapproved host", {}, false, false, {"api.example.com"}, false, 0},
      {"both", {run}, true, false, {}, false, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CaptureQuestion q;
    q.Needed = c.needed;
    q.Walks = {walk("w", "t", true, false, false, false, false)};
    if (c.walk_grants) q.Walks[0].Grants = {other};
    // The walk's grants count because it is the chosen one, so the ID here must match the walk
    // built above.
    q.Walk = "w";
    q.lookWithWay = c.look_with_way;
    q.UnapprovedHosts = c.hosts;
    EXPECT_EQ(q.Trusted(), c.trusted);
    EXPECT_EQ(q.Grants().size(), c.grants);
  }
}

// Checks how a target's words come from the kind passed in and from the manifest's entry, which
// may be null when the core lists no such target.
TEST(CaptureTargets, DescribeTarget) {
  coreproc::Target browser{"b", "Chrome", "browser", "local-core", "native-tap", {}};
  // Offers two kinds of input joined by "+"; the real taps among them are enough for the
  // native-tap proof.
  coreproc::Target emulator{"e", "", "emulator", "local-core", "native-tap+typed-dispatch", {}};
  coreproc::Target mac{"m", "", "mac", "local-core", "native-tap", {}};
  coreproc::Target fixture{"f", "", "emulator", "fixture", "", {}};
  coreproc::Target typed{"t", "", "emulator", "local-core", "typed-dispatch", {}};
  struct Case {
    std::string_view name;
    std::string_view kind;
    const coreproc::Target* m;
    std::string words, proof, badge, proof_words;
    bool mirror;
  };
  // A name in the manifest beats the fallback "Phone", but a listed mirror is always called
  // "Record by hand". An unlisted one has no entry to go by, so it stays "Phone" and isn't marked
  // as a mirror. In the listed mirror case the proof sentence still speaks of an emulator, since
  // it follows the entry's kind and not the argument.
  const Case cases[] = {
      {"unlisted", "mirror", nullptr, "Phone", "", "Proof unknown",
       "The core doesn't say what a capture here proves. Each screen's badge will.", false},
      {"a browser", "browser", &browser, "Chrome", "native-tap", "Real input",
       "The real app on a headless browser, with real taps.", false},
      {"an emulator", "emulator", &emulator, "Phone", "native-tap", "Real input",
       "The real app on an emulator, with real taps.", false},
      {"another device", "", &mac, "Phone", "native-tap", "Real input",
       "The real app on this computer, with real taps.", false},
      {"a listed mirror", "mirror", &emulator, "Record by hand", "native-tap", "Real input",
       "The real app on an emulator, with real taps.", true},
      {"fixture data", "", &fixture, "Phone", "rendered-fixture", StepProofWords("rendered-fixture", "fixture", "emulator", ""),
       FrameMeaning("rendered-fixture", "emulator", "", ""), false},
      {"no real taps", "", &typed, "Phone", "", "Proof unknown",
       "Each journey and each screen's badge says what it proves.", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CaptureTarget t = describeTarget("id", "Phone", "android", c.kind, c.m);
    EXPECT_EQ(t.Words, c.words);
    EXPECT_EQ(t.Proof, c.proof);
    EXPECT_EQ(t.Badge, c.badge);
    EXPECT_EQ(t.ProofWords, c.proof_words);
    EXPECT_EQ(t.Mirror, c.mirror);
  }
}

// The command's first word is joined to the core's folder only if it is a relative path; the other
// arguments are never changed.
TEST(CaptureQuestion, AbsCommand) {
  struct Case {
    std::string_view name;
    coreproc::Argv command;
    std::map<std::string, coreproc::Argv> platforms;
    coreproc::Argv want;
  };
  // A slash is what makes a word a path: "bin/core" is joined, while "node" stays a bare program
  // name and a backslash doesn't count. The linux-amd64 entry is taken as this platform's, and
  // "./run" is cleaned to "/cores/x/run". An empty entry falls back to the general command, so
  // there is always a program to run.
  const Case cases[] = {
      {"a bare program", {"node", "main.js"}, {}, {"node", "main.js"}},
      {"a relative path", {"bin/core", "-v"}, {}, {"/cores/x/bin/core", "-v"}},
      {"an absolute path", {"/usr/bin/core"}, {}, {"/usr/bin/core"}},
      {"backslashes only", {"bin\\core.exe"}, {}, {"bin\\core.exe"}},
      {"this platform's entry", {"node"}, {{"linux-amd64", {"./run"}}}, {"/cores/x/run"}},
      {"an empty entry", {"node"}, {{"linux-amd64", {}}}, {"node"}},
      {"another platform's", {"node"}, {{"windows-amd64", {"core.exe"}}}, {"node"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto m = std::make_shared<coreproc::Manifest>();
    m->Run.Command = c.command;
    m->Run.Platforms = c.platforms;
    coreproc::Core core{"/cores/x", "bundled", m};
    EXPECT_EQ(absCommand(core), c.want);
  }
}

#if defined(TANDREL_CORES)

// A model over a repository the scenario core detects.
class QuestionTest : public ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    // The fixture cores need node; a skip raised in SetUp also keeps the test body from running.
    if (!base::testing::HaveProgram("node")) GTEST_SKIP() << "node is not installed";
  }
  // installed: the core lies in the data folder (it then needs the
  // install-core grant), else among the application's resources.
  Project& Open(bool installed, std::string_view fixture = "scenario", std::string_view marker = "build.gradle") {
    repo_ = tmp_ / "app";
    testing::MakeRepo(repo_);
    // The marker file is what the fixture core recognizes, and it is committed so that HEAD holds
    // it. The repository then has two commits, "first" and "marker".
    gitx::testing::Sh(repo_, "touch " + std::string(marker) + " && git add -A && git commit -qm marker");
    log_ = tmp_ / "calls.log";
    std::string cores = installed ? paths::Join(paths::DataDir(), "cores") : std::string(tmp_ / "resources/cores");
    core_dir_ = testing::InstallCore(fixture, cores, log_);
    Options opts;
    if (!installed) opts.Resources = tmp_ / "resources";
    // Stands in for the real tool check, so results don't depend on what the machine has
    // installed. Only the iOS scope returns rows and is counted, which lets a test prove that a
    // check was shared.
    opts.Doctor = [this](std::string_view scope, std::string_view root) {
      toolenv::Report r;
      r.Scope = std::string(scope);
      r.ProjectRoot = std::string(root);
      r.OK = true;
      if (scope == "ios") {
        ++ios_checks_;
        for (const char* id : {"xcode", "adb", "emulator"}) {
          toolenv::Check c;
          c.ID = id;
          c.Status = "ok";
          r.Checks.push_back(c);
        }
      }
      return r;
    };
    NewApp(std::move(opts));
    Project* p = OpenDetected(repo_);
    return *p;
  }
  // Asks on the UI thread and waits for the answer.
  std::pair<std::shared_ptr<CaptureQuestion>, base::Status> Ask(Project& p, std::string_view commit = "") {
    // Empty until the callback runs, which tells "no answer yet" apart from an answer that failed.
    std::optional<std::pair<std::shared_ptr<CaptureQuestion>, base::Status>> got;
    p.capturing().PrepareCapture(commit, [&](std::shared_ptr<CaptureQuestion> q, base::Status st) { got.emplace(q, st); });
    EXPECT_TRUE(loop_.RunUntil([&] { return got.has_value(); }, "the question", 60s));
    // After a timeout the test is already marked as failed, and the caller gets a null question.
    return got.value_or(std::pair<std::shared_ptr<CaptureQuestion>, base::Status>{});
  }
  // Allows exactly what the question asks for. It doesn't alter the question itself; a new Ask is
  // needed to see the effect.
  void TrustAll(const CaptureQuestion& q) {
    for (const coreproc::Request& r : q.Grants()) ASSERT_TRUE(app_->trust()->Allow(r, "person:test"));
  }
  // The pointer refers into q.Walks, so the question must outlive it. A missing ID is reported
  // here and gives null, which callers check before reading fields.
  const CaptureWalk* WalkOf(const CaptureQuestion& q, std::string_view id) {
    for (const CaptureWalk& w : q.Walks) {
      if (w.ID == id) return &w;
    }
    ADD_FAILURE() << "no walk " << id;
    return nullptr;
  }
  std::string repo_, log_, core_dir_;
  // Atomic because the doctor function may run on a worker while the test reads the count.
  std::atomic<int> ios_checks_{0};
};

// A core in the data folder needs a grant for itself and one to run on the project. Until both are
// given it isn't asked to detect anything, so targets and walks stay empty and a note explains
// why.
TEST_F(QuestionTest, BeforeTrustAnInstalledCoreNeedsBothGrants) {
  Project& p = Open(true);
  ASSERT_NE(p.Core, nullptr);
  auto [q, st] = Ask(p);
  ASSERT_TRUE(st) << st.error().Message();
  ASSERT_EQ(q->Needed.size(), 2u);
  EXPECT_EQ(q->Needed[0].Gate, "install-core");
  EXPECT_EQ(q->Needed[1].Gate, "run-project");
  EXPECT_FALSE(q->Trusted());
  // The command and folder shown to the person are those of the run-project request, the second
  // one, and not those of the install.
  EXPECT_EQ(q->Argv, q->Needed[1].Argv);
  EXPECT_EQ(q->Cwd, q->Needed[1].Cwd);
  EXPECT_EQ(q->TargetsNote, "Walks show once you trust this project.");
  EXPECT_TRUE(q->Targets.empty());
  EXPECT_TRUE(q->Walks.empty());
  EXPECT_EQ(q->Core, "Scenario");
  EXPECT_EQ(q->Commit, gitx::testing::ShOut(repo_, "git rev-parse HEAD"));
  EXPECT_EQ(q->Subject, "marker");
  EXPECT_EQ(q->Notice, kCaptureNotice);
  EXPECT_EQ(q->RunDir, paths::Join(paths::CacheDir(), "runs"));
  // This core's copy lies in a folder named by the core alone; the level-1 core further down gets
  // one per commit.
  EXPECT_EQ(q->Copy, paths::Join(paths::CacheDir(), "core-cache", "scenario"));
  EXPECT_EQ(q->CoreID(), "scenario");
  EXPECT_EQ(testing::CallsOf(testing::CoreCalls(log_), "detect"), 0);
}

// A core among the application's resources needs no install grant and may be asked for a static
// discovery before trust. Walks that come with a plan can already be chosen; the others wait.
TEST_F(QuestionTest, BeforeTrustAStaticDiscoveryListsWalks) {
  Project& p = Open(false);
  auto [q, st] = Ask(p);
  ASSERT_TRUE(st) << st.error().Message();
  ASSERT_EQ(q->Needed.size(), 1u);
  EXPECT_EQ(q->Needed[0].Gate, "run-project");
  EXPECT_EQ(q->TargetsNote, "Walk by hand shows once you trust this project.");
  ASSERT_EQ(q->Targets.size(), 1u);
  EXPECT_EQ(q->Targets[0].Words, "Headless browser");
  ASSERT_EQ(q->Walks.size(), 2u);
  const CaptureWalk* home = WalkOf(*q, "home@browser");
  // The plan came with the discovery: the log below shows no capture/plan call, and
  // planBeforeTrust records that.
  ASSERT_TRUE(home && home->Plan);
  EXPECT_TRUE(home->planBeforeTrust);
  EXPECT_TRUE(home->Ready);
  const CaptureWalk* seed = WalkOf(*q, "seed@browser");
  ASSERT_TRUE(seed);
  EXPECT_FALSE(seed->Ready);
  EXPECT_TRUE(seed->AwaitsTrust);
  EXPECT_EQ(seed->Missing, "Opens once this project is trusted");
  EXPECT_EQ(seed->MissingHelp, "Your first capture of another walk trusts it.");
  EXPECT_EQ(q->Walk, "home@browser");
  auto calls = testing::CoreCalls(log_);
  // Before trust the discovery is the one call made of these three, and its mode must be "static";
  // a detect or a plan here would run ahead of the person's consent.
  EXPECT_EQ(testing::CallsOf(calls, "capture/plan"), 0);
  EXPECT_EQ(testing::CallsOf(calls, "detect"), 0);
  ASSERT_EQ(testing::CallsOf(calls, "discover"), 1);
  for (const auto& c : calls) {
    if (c["method"] == "discover") {
      EXPECT_EQ(c["params"]["mode"], "static");
    }
  }
}

TEST_F(QuestionTest, AfterTrustEveryWalkIsBuiltFromTheCore) {
  Project& p = Open(false);
  auto first = Ask(p);
  ASSERT_TRUE(first.second) << first.second.error().Message();
  TrustAll(*first.first);
  // Three devices; the harness folder is not chosen yet.
  app::CaptureSettings s;
  // Three devices are chosen so that the times multiply and the crawl is refused for having more
  // than one.
  for (const devices::Device& d : devices::Presets()) {
    if (s.Devices.size() < 3) s.Devices.push_back(d.ID);
  }
  app_->SetCaptureSettings(p.RootCommit, s);
  // Drops the calls of the first question, so the counts at the end belong to the second one
  // alone.
  fs::remove(log_);

  auto [q, st] = Ask(p);
  ASSERT_TRUE(st) << st.error().Message();
  EXPECT_TRUE(q->Needed.empty());
  // Being fully trusted isn't certain yet: the chosen walk's plan may name further projects that
  // need a grant of their own.
  EXPECT_TRUE(q->Trusted() || !q->ChosenWalk()->Grants.empty());
  EXPECT_EQ(q->TargetsNote, "");
  EXPECT_FALSE(q->Argv.empty());
  EXPECT_EQ(q->Cwd, p.Root);
  // The order is part of the check: core walks in the core's order, each split by target, and the
  // walk by hand last.
  std::vector<std::string> ids;
  for (const CaptureWalk& w : q->Walks) ids.push_back(w.ID);
  EXPECT_EQ(ids, (std::vector<std::string>{"home@browser", "home@emulator", "crawl@browser", "seed@browser",
                                           "orders@browser", "api@browser", "phone-mirror"}));
  struct Want {
    std::string_view id;
    bool ready;
    std::string_view missing;
  };
  for (const Want& w : std::initializer_list<Want>{{"home@browser", true, ""},
                                                   {"crawl@browser", false, "Single device only"},
                                                   {"seed@browser", false, "Needs Seed folder"},
                                                   {"orders@browser", false, "PostgreSQL isn't running"},
                                                   {"api@browser", false, "Missing Rails core"},
                                                   {"phone-mirror", true, ""}}) {
    SCOPED_TRACE(w.id);
    const CaptureWalk* got = WalkOf(*q, w.id);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->Ready, w.ready);
    EXPECT_EQ(got->Missing, w.missing);
  }
  const CaptureWalk* home = WalkOf(*q, "home@browser");
  // These are times over all three devices; the build is counted once, in the help text.
  EXPECT_EQ(home->Takes, "~15 min \u00b7 3 devices");
  EXPECT_EQ(home->TakesHelp, "First capture of a commit builds the app: ~25 min.");
  EXPECT_EQ(home->Devices.size(), 3u);
  ASSERT_TRUE(home->Plan);
  // The plan now comes from a capture/plan call made under trust, not from the static discovery.
  EXPECT_FALSE(home->planBeforeTrust);
  EXPECT_EQ(WalkOf(*q, "seed@browser")->MissingHelp, "Choose the seed harness folder.");
  EXPECT_EQ(WalkOf(*q, "api@browser")->MissingHelp,
            "This walk runs Core's code through a core this app doesn't have.");
  EXPECT_EQ(WalkOf(*q, "phone-mirror")->Name, "Record by hand");
  EXPECT_EQ(q->Walk, "home@browser");
  EXPECT_EQ(q->Target, "browser");

  auto calls = testing::CoreCalls(log_);
  EXPECT_EQ(testing::CallsOf(calls, "capture/plan"), 6);  // one per core walk and target
  // Sets of the dumped parameters show that no call was repeated: as many different requests as
  // calls.
  std::set<std::string> plans, doctors;
  int doctor_calls = 0;
  for (const auto& c : calls) {
    if (c["method"] == "capture/plan") plans.insert(c["params"].dump());
    if (c["method"] == "doctor") {
      ++doctor_calls;
      doctors.insert(c["params"].dump());
    }
  }
  EXPECT_EQ(plans.size(), 6u);
  EXPECT_EQ(doctor_calls, 3);  // server for home (two targets, one ask), server for crawl, db
  EXPECT_EQ(doctors.size(), 3u);

  // A folder chosen for the need goes to the core under its option.
  ASSERT_TRUE(p.capturing().SetWalkFolder("harnessRepo", repo_));
  auto again = Ask(p);
  ASSERT_TRUE(again.second);
  const CaptureWalk* seed = WalkOf(*again.first, "seed@browser");
  ASSERT_TRUE(seed);
  // The seed walk was refused above only for its folder, so choosing one is enough to make it
  // ready even with three devices.
  EXPECT_TRUE(seed->Ready);
  EXPECT_EQ(seed->options().value_or(OptionMap{})["harnessRepo"], repo_);
}

// A bad commit name, a missing core and a broken capture.json must each end the question with
// plain words before the core is started.
TEST_F(QuestionTest, ProblemsBeforeAnyCoreCall) {
  Project& p = Open(false);
  struct Case {
    std::string_view name;
    std::string commit;
    std::string want;
  };
  // The names include a git option, a shell substitution and an object that is a tree, and all
  // must be reported as unknown commits. The long name is cut to 79 characters and an ellipsis, 80
  // in all, so that the message stays readable.
  const Case cases[] = {
      {"empty", "", "No commit named \"\" in this repository."},
      {"nope", "nope", "No commit named \"nope\" in this repository."},
      {"an option", "--output=x", "No commit named \"--output=x\" in this repository."},
      {"a tree", "HEAD^{tree}", "No commit named \"HEAD^{tree}\" in this repository."},
      {"a blank", "a b", "No commit named \"a b\" in this repository."},
      {"a shell", "$(touch x)", "No commit named \"$(touch x)\" in this repository."},
      {"5,000 characters", std::string(5000, 'c'), "No commit named \"" + std::string(79, 'c') + "…\" in this repository."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Called directly, without the UI loop, so the error can be read from the result at once.
    auto q = p.capturing().prepareCapture(base::Background(), p.Core, c.commit, {});
    ASSERT_FALSE(q);
    EXPECT_EQ(PlainError(q.error()), c.want);
  }
  // Either file would mean that a name had acted as a git option or been run by a shell; the
  // repository and the working directory are both looked at because either could be the current
  // folder.
  EXPECT_FALSE(fs::exists(fs::path(repo_) / "x"));
  EXPECT_FALSE(fs::exists("x"));

  auto none = p.capturing().prepareCapture(base::Background(), nullptr, "HEAD", {});
  ASSERT_FALSE(none);
  EXPECT_EQ(PlainError(none.error()), kNoCaptureSetup);

  // The commit is a valid one here, so the question gets as far as reading the settings file.
  gitx::testing::WriteFile(repo_ + "/.tandrel/capture.json", "{");
  auto broken = p.capturing().prepareCapture(base::Background(), p.Core, "HEAD", {});
  ASSERT_FALSE(broken);
  EXPECT_TRUE(PlainError(broken.error()).starts_with("Invalid capture.json: ")) << PlainError(broken.error());
  EXPECT_FALSE(fs::exists(log_));  // the core never ran
}

// Without a choice the question is about HEAD. A saved commit replaces it, the Latest setting
// brings HEAD back, and a commit passed with the request beats them all.
TEST_F(QuestionTest, TheCommitAskedFor) {
  Project& p = Open(false);
  const std::string first = gitx::testing::ShOut(repo_, "git rev-list --max-parents=0 HEAD");
  const std::string head = gitx::testing::ShOut(repo_, "git rev-parse HEAD");
  EXPECT_EQ(Ask(p).first->Commit, head);
  app_->SetCaptureCommit(p.RootCommit, first);
  EXPECT_EQ(Ask(p).first->Commit, first);
  EXPECT_EQ(Ask(p).first->Subject, "first");
  app::CaptureSettings s;
  s.Latest = true;
  app_->SetCaptureSettings(p.RootCommit, s);
  EXPECT_EQ(Ask(p).first->Commit, head);
  EXPECT_EQ(Ask(p, first).first->Commit, first);
}

// The usual grants aren't enough for this kind of core: detect and doctor each run a command of
// their own, which has to be allowed before walks can be listed.
TEST_F(QuestionTest, ALevelOneCoreDetectsAndChecksByCommand) {
  if (!base::testing::HaveProgram("python3")) GTEST_SKIP() << "python3 is not installed";
  Project& p = Open(false, "pyone", "setup.py");
  ASSERT_NE(p.Core, nullptr);
  auto first = Ask(p);
  ASSERT_TRUE(first.second) << first.second.error().Message();
  EXPECT_EQ(first.first->TargetsNote, "Walks show once you trust this project.");
  TrustAll(*first.first);
  // A level-1 core's commands are trusted one by one.
  auto s = app_->supervisor()->Session(*p.Core, corehost::Project{p.Root, "", nullptr, std::nullopt});
  ASSERT_TRUE(s);
  for (const char* verb : {"detect", "doctor"}) {
    auto needed = (*s)->TrustNeeded(verb, {});
    ASSERT_TRUE(needed) << needed.error().Message();
    for (const auto& r : *needed) ASSERT_TRUE(app_->trust()->Allow(r, "person:test"));
  }
  auto [q, st] = Ask(p);
  ASSERT_TRUE(st) << st.error().Message();
  ASSERT_EQ(q->Targets.size(), 3u) << q->TargetsNote;
  EXPECT_TRUE(q->Targets[2].Mirror);
  // This reason can only come from the core's doctor, so it shows that the second command ran as
  // well.
  const CaptureWalk* orders = WalkOf(*q, "orders@browser");
  ASSERT_TRUE(orders);
  EXPECT_EQ(orders->Missing, "PostgreSQL isn't running");
  EXPECT_EQ(q->Walk, "home@browser");
  EXPECT_EQ(q->Walks.back().ID, "phone-mirror");
  EXPECT_EQ(q->Copy, paths::Join(paths::CacheDir(), "captures", q->Commit + "-pyone"));
}

// Odd output or a crash of the core must still give a usable question: Ask succeeds, the walks
// offered stay ready without a plan or a time, and a failure to list them appears as a note.
TEST_F(QuestionTest, ACoreThatMisbehavesGivesReadinessWordsNotErrors) {
  // 10,000 walks with nonsense numbers, naming targets not offered, and a
  // target without an id.
  std::string many = R"({"capabilities":["detect","capture"],"detect":{"targets":[{"id":"browser","platform":"web"},{"name":"no id"}],"walks":[)";
  // Each object is put together around its number, with a comma before all but the first. The
  // targets "browser" and "" match the two detected ones, the second having no ID, while "gone" is
  // dropped; this gives 10,000 * 2 = 20,000 walks.
  for (int i = 0; i < 10000; ++i) {
    many += (i ? "," : "") + std::string(R"({"id":"w)") + std::to_string(i) +
            R"(","targets":["browser","gone",""],"takes":[{"target":"browser","seconds":-5,"firstSeconds":9007199254740991}],"budgetSeconds":1,"stepSeconds":1e308})";
  }
  many += "]}}";
  struct Case {
    std::string_view name;
    std::string scenario;
    size_t walks;
    std::string note;
    // Left empty where the chosen target doesn't matter; only the mirror case sets it.
    std::string target = "";
  };
  // Dying on a plan keeps both walks, only without plans. Dying on detect leaves no walks at all,
  // and the note says that the default one is captured.
  const Case cases[] = {
      {"10,000 walks", many, 20000, ""},
      {"a core that dies on its first plan",
       R"({"capabilities":["detect","capture","capture/plan"],"dieOn":["capture/plan"],"detect":{"targets":[{"id":"browser","platform":"web"}],"walks":[{"id":"a","targets":["browser"]},{"id":"b","targets":["browser"]}]}})",
       2, ""},
      {"a core that dies on detect", R"({"capabilities":["detect","capture"],"dieOn":["detect"]})", 0,
       "Couldn't list the walks, so this captures the default one: "},
      {"only a mirror target is ready",
       R"({"capabilities":["detect","capture"],"detect":{"targets":[{"id":"phone-mirror","platform":"android","kind":"mirror"}],"walks":[{"id":"x","targets":["phone-mirror"]}]}})",
       1, "", "phone-mirror"},
  };
  Project& p = Open(false);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gitx::testing::WriteFile(core_dir_ + "/scenario.json", c.scenario);
    // The core's folder changed, so its grants are asked for again.
    auto asked = Ask(p);
    ASSERT_TRUE(asked.second) << asked.second.error().Message();
    // The second question is asked only if grants were missing; otherwise the first one was
    // already built under trust.
    if (!asked.first->Needed.empty()) {
      TrustAll(*asked.first);
      asked = Ask(p);
      ASSERT_TRUE(asked.second) << asked.second.error().Message();
    }
    const CaptureQuestion& q = *asked.first;
    // Only the start is compared, as the reason after the colon varies. An empty note in the table
    // matches any text.
    EXPECT_TRUE(q.TargetsNote.starts_with(c.note)) << q.TargetsNote;
    ASSERT_EQ(q.Walks.size(), c.walks);
    if (!c.target.empty()) {
      EXPECT_EQ(q.Target, c.target);
    }
    for (const CaptureWalk& w : q.Walks) {
      if (w.Mirror) continue;
      // ASSERT stops at the first wrong walk, which keeps one mistake from printing thousands of
      // failures.
      ASSERT_FALSE(w.Plan) << w.ID;
      ASSERT_EQ(w.Takes, "") << w.ID;
      ASSERT_TRUE(w.Ready) << w.ID;
    }
  }
}

// A worker stuck on a silent core must be ended by closing the project, within the limit, and its
// callback must not run afterwards.
TEST_F(QuestionTest, ClosingTheProjectEndsAQuestionWhoseCoreNeverAnswers) {
  Project& p = Open(false);
  // Written before the first question, because a change in the core's folder would make its grants
  // be asked for again.
  gitx::testing::WriteFile(
      core_dir_ + "/scenario.json",
      R"({"capabilities":["detect","capture","capture/plan"],"hang":["capture/plan"],)"
      R"("detect":{"targets":[{"id":"browser","platform":"web"}],"walks":[{"id":"w","targets":["browser"]}]}})");
  auto first = Ask(p);
  ASSERT_TRUE(first.second) << first.second.error().Message();
  TrustAll(*first.first);
  bool answered = false;
  p.capturing().PrepareCapture("", [&](std::shared_ptr<CaptureQuestion>, base::Status) { answered = true; });
  // The UI thread goes on while the worker waits for the plan.
  ASSERT_TRUE(loop_.RunUntil([&] { return testing::CallsOf(testing::CoreCalls(log_), "capture/plan") == 1; },
                             "the plan call", 30s));
  app_->CloseProject();
  auto [ctx, cancel] = base::WithTimeout(base::Background(), 30s);
  app_->waitClosing(ctx);
  // Must be read before cancel(), which would itself set an error on the context. No error here
  // means the close finished before the 30 s ran out.
  EXPECT_TRUE(ctx.Err()) << "the close waited out its limit";
  cancel();
  // Runs whatever is still queued for the UI thread, so a late answer would show up before the
  // flag is checked.
  loop_.RunUntilIdle();
  EXPECT_FALSE(answered);  // a closed project's answers are dropped
}

// Targets of one platform share a single tool check, and its rows are joined to those of the
// project.
TEST_F(QuestionTest, TwoIOSTargetsShareOneCheckWithoutAndroidRows) {
  Project& p = Open(false);
  ProjectDoctor tools;
  tools.Ran = true;
  tools.OK = true;
  // One row that every target keeps and one that concerns Android only, so the filter can be seen
  // at work on both.
  for (const char* id : {"node", "adb"}) {
    DoctorRow r;
    r.ID = id;
    r.Status = "ok";
    tools.Rows.push_back(r);
  }
  // The names are left empty so that the words have to come from elsewhere.
  auto targets = p.capturing().describeTargets(*p.Core, {{"a", "", "ios", ""}, {"b", "", "ios", ""}, {"browser", "", "web", ""}},
                                   tools);
  EXPECT_EQ(ios_checks_.load(), 1);
  ASSERT_EQ(targets.size(), 3u);
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(targets[i].ID);
    std::vector<std::string> ids;
    for (const DoctorRow& r : targets[i].Tools.Rows) ids.push_back(r.ID);
    // "adb" is dropped from both the project's rows and the iOS check, and "emulator" from the
    // latter; "node" and "xcode" remain.
    EXPECT_EQ(ids, (std::vector<std::string>{"node", "xcode"}));
  }
  EXPECT_EQ(targets[2].Tools.Rows.size(), 2u);
  // The browser gets fixed words for its ID, while an unnamed iOS target falls back to the ID
  // itself.
  EXPECT_EQ(targets[2].Words, "Headless browser");
  EXPECT_EQ(targets[0].Words, "a");
}

TEST_F(QuestionTest, ACoreOfferingNeitherDetectNorDiscover) {
  Project& p = Open(false);
  coreproc::Core bare = *p.Core;
  // The manifest is copied first, since p.Core shares its own through a pointer and must keep its
  // capabilities.
  auto m = std::make_shared<coreproc::Manifest>(*bare.Manifest);
  m->Capabilities.Provides = {"capture"};
  bare.Manifest = m;
  ProjectDoctor tools;
  for (bool trusted : {false, true}) {
    SCOPED_TRACE(trusted);
    // No session is passed, so the result has to follow from the manifest alone. An empty note
    // matters here: offering no list of walks isn't reported as a failure, trusted or not.
    auto found = p.capturing().captureTargets(base::Background(), &bare, nullptr, trusted, tools);
    EXPECT_TRUE(found.targets.empty());
    EXPECT_EQ(found.note, "");
    EXPECT_EQ(p.capturing().discoverWalks(base::Background(), &bare, nullptr, {}), std::nullopt);
  }
}

// Applying a plan sorts its projects into those still to be granted, those already granted and
// those no core here can run, and the last kind makes the walk not ready.
TEST_F(QuestionTest, APlanNamesTheTrustItStillNeeds) {
  Project& p = Open(false);
  const std::string web = tmp_ / "web", api = tmp_ / "api";
  // Allows the second project ahead of the plan. The request is built from the same core, command
  // and folder that the plan's project leads to, so the grant is found again.
  auto req = coreproc::projectRequest(base::Background(), *p.Core, api, absCommand(*p.Core), api);
  ASSERT_TRUE(req);
  ASSERT_TRUE(app_->trust()->Allow(*req, "person:test"));
  // The empty root and "<generated>" name no folder on disk, so they must give no grant of either
  // kind. The last project needs a core that isn't there.
  coreproto::CapturePlan plan;
  plan.Projects = {{"scenario", web, "", ""},
                   {"scenario", api, "", "coreRepo"},
                   {"scenario", "", "", ""},
                   {"scenario", "<generated>", "", ""},
                   {"swift-ui", "/srv/ios-app", "", "seedRepo"}};
  CaptureWalk w;
  w.Ready = true;
  p.capturing().applyPlan(w, plan);
  ASSERT_EQ(w.Grants.size(), 1u);
  EXPECT_EQ(w.Grants[0].Project, web);
  ASSERT_EQ(w.Granted.size(), 1u);
  EXPECT_EQ(w.Granted[0].Root, api);
  EXPECT_FALSE(w.Ready);
  EXPECT_EQ(w.Missing, "Missing Swift-ui core");
  // The project is named by the last part of its path: "/srv/ios-app" reads as "ios-app".
  EXPECT_EQ(w.MissingHelp, "This walk runs ios-app's code through a core this app doesn't have.");
  // The flags follow from the option names in the plan, so seedRepo gets one although its core is
  // missing; the web project names no option and gets none.
  EXPECT_EQ(w.captureOptions(), (OptionMap{{"coreRepoTrusted", "true"}, {"seedRepoTrusted", "true"}}));
}

#endif

}  // namespace
}  // namespace tandrel::app
