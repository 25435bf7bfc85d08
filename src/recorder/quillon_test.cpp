// The iOS driver behind a scripted command runner that records every call:
// opening on a simulator of its own and removing it, the clean-up of every
// failed step, the operations and their refusals, and the pure helpers. With
// no runner on this host it refuses at once and runs nothing.
#include "recorder/quillon.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "base/join.h"
#include "base/testing/background.h"
#include "base/testing/temp_dir.h"
#include "gitx/testing/test_repo.h"
#include "recorder/open_driver.h"
#include "recorder/testing/fake_driver.h"

namespace tandrel::recorder {
namespace {

namespace fs = std::filesystem;
using gitx::testing::WriteFile;
using Strings = std::vector<std::string>;
using base::testing::kBg;

// Answers by the first reply whose prefix starts the command line; an
// unscripted UI read shows nothing, a launch reports nothing, and other
// commands succeed with no output.
struct fakeRunner {
  // Replies are tried in list order and the first match wins, so a longer prefix must stand before
  // a shorter one that also fits.
  struct reply {
    // Not explicit, so a test can write a reply as a braced list of one to four values; a lone
    // prefix scripts a silent success.
    reply(std::string p, std::string o = "", std::string e = "", bool f = false)
        : prefix(std::move(p)), out(std::move(o)), err(std::move(e)), fails(f) {}
    std::string prefix, out, err;
    bool fails;
  };
  std::vector<reply> replies;
  // Shared with each runner made from this object, so a test that reads or clears the log here
  // sees the calls a driver makes later.
  std::shared_ptr<Strings> calls = std::make_shared<Strings>();

  // Takes a copy of the replies as they are now. A test must fill them before it calls this (or
  // options(), which does); later changes do not reach the runner.
  quillonCmdRunner runner() {
    // The two defaults go behind the scripted replies, so a test's own "quillon ui --json" is
    // found before the general "quillon ui".
    std::vector<reply> all = replies;
    all.emplace_back("quillon ui", "[]");
    all.emplace_back("quillon run", "{}");
    return [replies = std::move(all), calls = calls](const base::Context&, const std::string&, const Strings&,
                                              const std::string& program, const Strings& args) {
      std::string line = program + (args.empty() ? "" : " " + base::Join(args, " "));
      // Logged before any reply is looked up, so failing and unscripted commands are in the log
      // too.
      calls->push_back(line);
      for (const reply& r : replies) {
        // A plain prefix test on the joined line: "... boot" also fits "... bootstatus", while a
        // "... bootstatus" reply leaves the plain boot command to succeed unscripted.
        if (!line.starts_with(r.prefix)) continue;
        // The outputs come back with the failure as well. The text "exit status 1" shows up in a
        // driver error when both outputs are empty.
        return quillonOutput{r.out, r.err, r.fails ? base::Fail(base::Error("exit status 1")) : base::Ok()};
      }
      return quillonOutput{"", "", base::Ok()};
    };
  }
};

// Two usable runtimes, so a correct choice has to compare versions: 18.0 beats 17.5 and brings
// t.16, though 17.5 is listed first. One piece uses the raw-string delimiter j because its text
// holds a bracket followed by a quote, which would end a plain raw string.
const std::string kRuntimes =
    R"({"runtimes":[)"
    R"({"identifier":"com.apple.CoreSimulator.SimRuntime.iOS-17-5","version":"17.5","platform":"iOS","isAvailable":true,)"
    R"j("supportedDeviceTypes":[{"identifier":"t.se","name":"iPhone SE (3rd generation)"},{"identifier":"t.15","name":"iPhone 15"}]},)j"
    R"({"identifier":"com.apple.CoreSimulator.SimRuntime.iOS-18-0","version":"18.0","platform":"iOS","isAvailable":true,)"
    R"("supportedDeviceTypes":[{"identifier":"t.16","name":"iPhone 16"}]}]})";

// googletest builds a new fixture object for each test, so replies, call log and repository do not
// carry over from one test to the next.
class QuillonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    repo_ = dir_ / "repo";
    // Opening needs this file: it marks ios as the project folder.
    WriteFile(repo_ + "/ios/quillon.json", "{}");
  }
  // Calls fake_.runner(), so fake_.replies must be complete by now. A test with a runner of its
  // own replaces cmdRunner afterwards.
  QuillonDriverOptions options() {
    QuillonDriverOptions o;
    o.RepoRoot = repo_;
    o.WorkDir = "ios";
    o.CacheDir = dir_ / "cache";
    o.RunID = "r_1";
    o.cmdRunner = fake_.runner();
    return o;
  }
  // A driver attached to a running app on a named simulator, with no session file.
  std::shared_ptr<QuillonDriver> attached(QuillonDriverOptions o) {
    o.Attach = true;
    // The blanks around both values are deliberate: later commands must show "--set /sets/a" and
    // "U1" without them.
    o.UDID = " U1 ";
    o.DeviceSet = " /sets/a ";
    auto d = OpenQuillonDriver(kBg, o);
    EXPECT_TRUE(d) << d.error().Message();
    // Drops whatever opening ran, so tests on fake_ see just the commands of their own operations.
    // The log of another fakeRunner given in the options is not touched.
    fake_.calls->clear();
    // Null after a failed open, so callers assert on the pointer before they use it.
    return d ? *d : nullptr;
  }
  std::vector<std::string> setFolders() {
    std::vector<std::string> out;
    std::error_code ec;
    // With the error code a missing ios-sets folder gives an empty list instead of an exception;
    // that is the state when no simulator was ever made.
    for (const auto& e : fs::directory_iterator(dir_ / "cache/ios-sets", ec)) out.push_back(e.path().string());
    return out;
  }

  base::testing::TempDir dir_;
  std::string repo_;
  fakeRunner fake_;
};

TEST_F(QuillonTest, WithoutARunnerThisHostRefusesAndRunsNothing) {
  // A quillon and an xcrun first on PATH would leave a marker if anything ran them.
  const std::string bin = dir_ / "bin", marker = dir_ / "marker";
  for (const char* tool : {"quillon", "xcrun"}) {
    WriteFile(bin + "/" + tool, "#!/bin/sh\ntouch " + marker + "\n");
    // The scripts must be executable, or a PATH lookup would not run them and the missing marker
    // would prove nothing.
    fs::permissions(bin + "/" + tool, fs::perms::owner_all);
  }
  // Copied into a string, because the pointer from getenv may no longer hold the old value once
  // setenv has run.
  const std::string old_path = std::getenv("PATH");
  ::setenv("PATH", (bin + ":" + old_path).c_str(), 1);
  QuillonDriverOptions o = options();
  // An unset runner selects the built-in one, which is the path under test here.
  o.cmdRunner = nullptr;
  auto d = OpenQuillonDriver(kBg, o);
  ::setenv("PATH", old_path.c_str(), 1);
  // PATH is put back before this line: a failed ASSERT leaves the test at once and would otherwise
  // hand the changed PATH to later tests.
  ASSERT_FALSE(d);
  EXPECT_EQ(d.error().Message(), "iOS Quillon capture requires macOS with Xcode and quillon installed");
  EXPECT_FALSE(fs::exists(marker));
}

TEST_F(QuillonTest, OpensOnASimulatorOfItsOwnAndRemovesItOnClose) {
  // The launch report leaves udid and device empty, so the driver has to keep the values it
  // learned when it made the simulator.
  fake_.replies = {{"quillon --version", "quillon 2.1.0\n"},
                   {"xcrun simctl list runtimes -j", kRuntimes},
                   {"quillon run --json", R"({"launch":{"udid":"","bundleID":"com.x.app","device":""}})"},
                   {"quillon ui --json", R"([{"label":"Welcome","traits":["header"]}])"}};
  // create answers with the new simulator's id, wherever its set folder is.
  auto o = options();
  auto base_runner = fake_.runner();
  auto calls = fake_.calls;
  // The simulator's set folder has a name the test can't know beforehand, so no fixed prefix
  // matches the create command; this wrapper finds it by position instead.
  o.cmdRunner = [&, base_runner](const base::Context& ctx, const std::string& dir, const Strings& env,
                                 const std::string& program, const Strings& args) {
    // The arguments are simctl, --set, the folder, then the verb, so the verb is at index 3. The
    // size test keeps shorter commands such as "--version" from being read past their end.
    if (args.size() > 3 && args[3] == "create") {
      // base_runner is not reached for this command, so its log entry has to be made here.
      calls->push_back(program + " " + base::Join(args, " "));
      // The id ends in a newline, as a tool prints it; the commands that follow must carry plain
      // SIM-1.
      return quillonOutput{"SIM-1\n", "", base::Ok()};
    }
    return base_runner(ctx, dir, env, program, args);
  };
  auto d = OpenQuillonDriver(kBg, o);
  ASSERT_TRUE(d) << d.error().Message();
  Strings sets = setFolders();
  ASSERT_EQ(sets.size(), 1u);
  const std::string& set = sets.front();
  EXPECT_TRUE(fs::path(set).filename().string().starts_with("sim-"));
  // The order matters: bootstatus waits for the boot before the app is launched, and the UI is
  // read last, once there is a screen to take a title from. Each command after the listing names
  // the driver's own set, since the simulator exists there and not in the default one.
  EXPECT_EQ(*calls, (Strings{"quillon --version", "xcrun simctl list runtimes -j",
                             "xcrun simctl --set " + set + " create Tandrel-r_1 t.16 com.apple.CoreSimulator.SimRuntime.iOS-18-0",
                             "xcrun simctl --set " + set + " boot SIM-1",
                             "xcrun simctl --set " + set + " bootstatus SIM-1 -b",
                             "quillon run --json --udid SIM-1 --device-set " + set, "quillon ui --json"}));
  // "iPhone 16" is the name of the chosen device type, as the launch report gave no device; the
  // version has lost its newline.
  EXPECT_EQ((*d)->SessionMeta(),
            (SessionDriverMeta{"ios", "ios-simulator", "iPhone 16", "tandrel-ios-quillon", "quillon 2.1.0", false}));
  // The host part is the bundle id from the launch report, and the path is the slug of the header
  // "Welcome".
  EXPECT_EQ(*(*d)->URL(kBg), "ios://com.x.app/welcome");

  calls->clear();
  ASSERT_TRUE((*d)->Close());
  // Shutdown comes before delete, and the set folder goes too.
  EXPECT_EQ(*calls, (Strings{"xcrun simctl --set " + set + " shutdown SIM-1", "xcrun simctl --set " + set + " delete SIM-1"}));
  EXPECT_FALSE(fs::exists(set));
  calls->clear();
  // Closing again succeeds and runs no command, so a second caller can't act on a simulator that
  // is already gone.
  EXPECT_TRUE((*d)->Close());
  EXPECT_TRUE(calls->empty());
}

TEST_F(QuillonTest, AFailedStepOfOpeningLeavesNoSimulatorBehind) {
  struct Case {
    std::string name;
    std::vector<fakeRunner::reply> replies;
    std::string error;
    Strings cleanup;  // the clean-up commands, set folder replaced by SET
  };
  const std::vector<fakeRunner::reply> listed = {{"xcrun simctl list runtimes -j", kRuntimes}};
  auto with = [&](std::vector<fakeRunner::reply> more) {
    more.insert(more.end(), listed.begin(), listed.end());
    return more;
  };
  // The clean-up depends on how far opening got: without an id there is nothing to delete, after a
  // failed boot the simulator is deleted without a shutdown, and after a successful boot command
  // it is shut down first. The errors also show where the reason comes from: "no power" is error
  // output, while "stuck" is standard output, used because the error output is empty.
  const Case cases[] = {
      {"blank create", with({{"xcrun simctl --set SET create", "  \n"}}),
       "simctl create returned an empty simulator UDID", {}},
      {"boot", with({{"xcrun simctl --set SET create", "S\n"}, {"xcrun simctl --set SET boot", "", "no power", true}}),
       "boot isolated iOS simulator: no power", {"xcrun simctl --set SET delete S"}},
      {"bootstatus",
       with({{"xcrun simctl --set SET create", "S\n"}, {"xcrun simctl --set SET bootstatus", "stuck", "", true}}),
       "wait for isolated iOS simulator boot: stuck",
       {"xcrun simctl --set SET shutdown S", "xcrun simctl --set SET delete S"}},
      {"launch", with({{"xcrun simctl --set SET create", "S\n"}, {"quillon run", "", "build failed", true}}),
       "quillon run: build failed", {"xcrun simctl --set SET shutdown S", "xcrun simctl --set SET delete S"}},
      {"not JSON", {{"xcrun simctl list runtimes -j", "not json"}}, "parse simctl runtimes: ", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts without set folders, so whatever setFolders() finds later was left by this
    // case.
    fs::remove_all(dir_ / "cache");
    fakeRunner fake;
    fake.replies = c.replies;
    auto inner = fake.runner();
    auto calls = fake.calls;
    QuillonDriverOptions o = options();
    // The set folder is only known once made: SET stands for it in the replies.
    o.cmdRunner = [&](const base::Context& ctx, const std::string& dir, const Strings& env,
                      const std::string& program, const Strings& args) {
      Strings shown = args;
      // Applies to simctl calls, which carry --set at index 1. "quillon run" passes the folder
      // after --device-set and keeps the real path, which is why its reply is scripted by the
      // short prefix alone.
      if (shown.size() > 2 && shown[1] == "--set") shown[2] = "SET";
      return inner(ctx, dir, env, program, shown);
    };
    auto d = OpenQuillonDriver(kBg, o);
    ASSERT_FALSE(d);
    // Compared by its start, because the rest of the parse error is the JSON parser's own wording.
    EXPECT_TRUE(d.error().Message().starts_with(c.error)) << d.error().Message();
    EXPECT_EQ(setFolders(), Strings{});
    // Clean-up commands are the last ones run, so the end of the log is compared. The min keeps
    // the iterator inside the log when fewer calls were made than expected.
    Strings tail(calls->end() - std::min(calls->size(), c.cleanup.size()), calls->end());
    EXPECT_EQ(tail, c.cleanup);
  }
}

TEST_F(QuillonTest, OperationsRunTheirCommandsAndKeepTheirState) {
  fake_.replies = {{"quillon ui --json", R"([{"label":"Settings & Privacy","traits":["text"]},)"
                                         R"({"label":" Save ","identifier":"save","traits":["button","disabled"],)"
                                         R"("frame":[10,20,100,44]},{"value":"v","frame":[1,2,3]},)"
                                         R"({"identifier":"z","frame":[0,0,0,5]}])"}};
  auto d = attached(options());
  ASSERT_TRUE(d);

  // Blanks and a lone slash mean the initial screen: no link is opened, the UI is read once and
  // 200 is returned.
  EXPECT_EQ(*d->Navigate(kBg, "  / "), 200);
  EXPECT_EQ(*fake_.calls, Strings{"quillon ui --json"});
  // No element has the header trait, so the text element gives the title. The blanks and "&"
  // shrink to one dash, and "app" stands in because an attached driver here has no bundle id.
  EXPECT_EQ(*d->URL(kBg), "ios://app/settings-privacy");
  ASSERT_EQ(d->Navigate(kBg, "myapp://orders/1").value_or(0), 200);
  EXPECT_EQ(fake_.calls->back(), "xcrun simctl --set /sets/a openurl U1 myapp://orders/1");
  // After a deep link the URL is the link itself, until an action such as the tap below may have
  // changed the screen.
  EXPECT_EQ(*d->URL(kBg), "myapp://orders/1");

  browser::Selector both;
  // With both fields set the name wins over the text. The tool gets it after "--", which by
  // convention ends the options, so a label that starts with a dash is still taken as a label.
  both.Name = "Save";
  both.Text = "Other";
  ASSERT_TRUE(d->Click(kBg, both));
  EXPECT_EQ(fake_.calls->back(), "quillon tap -- Save");
  EXPECT_EQ(*d->URL(kBg), "ios://app/settings-privacy");  // the link is forgotten, the title read again

  auto elements = d->Elements(kBg);
  ASSERT_TRUE(elements);
  ASSERT_EQ(elements->size(), 4u);
  EXPECT_EQ((*elements)[1], (browser::Element{"button", "Save", 1, true, "", ""}));
  // The name falls back from label to value to identifier: this element has no label, and the next
  // has just an identifier.
  EXPECT_EQ((*elements)[2].Name, "v");
  EXPECT_EQ((*elements)[3].Name, "z");

  // Without a screenshot the tree's size comes from the frames.
  auto tree = d->ExtractTree(kBg);
  ASSERT_TRUE(tree && *tree);
  // The right and lower edges of the one usable frame: 10 + 100 = 110 and 20 + 44 = 64.
  EXPECT_EQ((*tree)->Width, 110);
  EXPECT_EQ((*tree)->Height, 64);
  const auto& kids = (*tree)->Root->Children;
  ASSERT_EQ(kids.size(), 4u);
  EXPECT_EQ(kids[1].Name, "UIButton");
  EXPECT_EQ(kids[1].Label, "Save");
  EXPECT_EQ(kids[1].Bounds, (model::Rect{10, 20, 100, 44}));
  EXPECT_FALSE(kids[2].Bounds.has_value());  // three numbers
  EXPECT_FALSE(kids[3].Bounds.has_value());  // zero width

  struct Refusal {
    std::string url, error;
  };
  // The scheme is compared without regard to case and reported in lower case; the second message
  // quotes the input with its blanks, as given.
  for (const Refusal& r : {Refusal{"FILE:///etc/passwd", "refused unsafe iOS URL scheme \"file\""},
                           Refusal{" orders ", "iOS open expects an empty URL (initial screen) or a deep link with "
                                               "scheme, got \" orders \""}}) {
    auto refused = d->Navigate(kBg, r.url);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().Message(), r.error);
  }
  // Neither CSS nor a role can address an element for a tap, so a selector with just these is
  // refused.
  browser::Selector css;
  css.CSS = "#x";
  css.Role = "button";
  EXPECT_EQ(d->Click(kBg, css).error().Message(), "iOS tap requires selector testId, name, label, or text");
  EXPECT_EQ(d->Back(kBg).error().Message(),
            "iOS Quillon driver does not support generic back navigation; tap the navigation Back button instead");

  // Same fake and log as before; attached() empties the log, so the last check shows that the link
  // was refused before any command ran.
  auto o = options();
  o.Device = true;
  auto device = attached(o);
  ASSERT_TRUE(device);
  auto refused = device->Navigate(kBg, "myapp://x");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Message(), "deep-link navigation via simctl openurl is only supported on the iOS simulator");
  EXPECT_TRUE(fake_.calls->empty());
}

TEST_F(QuillonTest, AFullScreenshotIsReadDeletedAndScalesTheTree) {
  const std::string shot = repo_ + "/ios/.quillon/screens/1.png", kept = dir_ / "kept.png";
  // Three times a 393 by 852 point screen: 393 × 3 = 1179 and 852 × 3 = 2556.
  const std::vector<uint8_t> png = testing::tinyPNG(1179, 2556);
  const std::string bytes(png.begin(), png.end());
  WriteFile(shot, bytes);
  WriteFile(kept, bytes);
  // The path is the last line that isn't blank, so the "saving" line before it and the empty lines
  // after it must be skipped.
  fake_.replies = {{"quillon screenshot --full", "saving\n" + shot + "\n\n"},
                   {"quillon ui --json", R"([{"label":"A","frame":[10,20,100,44]},{"frame":[0,0,393,852]}])"}};
  auto o = options();
  o.FullScreenshot = true;
  auto d = attached(o);
  ASSERT_TRUE(d);
  auto got = d->Screenshot(kBg);
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(*got, png);
  // Deleted after reading because it lies in .quillon/screens under the work folder.
  EXPECT_FALSE(fs::exists(shot));
  // Must follow the screenshot, whose width the driver remembers. 1179 pixels over the widest
  // frame of 393 points gives scale 3, so the frame 10, 20, 100, 44 becomes 30, 60, 300, 132.
  auto tree = d->ExtractTree(kBg);
  ASSERT_TRUE(tree && *tree);
  EXPECT_EQ((*tree)->Width, 1179);
  EXPECT_EQ((*tree)->Root->Children[0].Bounds, (model::Rect{30, 60, 300, 132}));

  // A file outside the tool's screens folder stays.
  fakeRunner outside;
  outside.replies = {{"quillon screenshot", kept + "\n"}};
  o.cmdRunner = outside.runner();
  auto d2 = attached(o);
  ASSERT_TRUE(d2 && d2->Screenshot(kBg));
  EXPECT_TRUE(fs::exists(kept));
}

TEST_F(QuillonTest, ReloadJudgesTheReportBeforeTheExit) {
  struct Case {
    std::string out;
    bool fails;
    std::string error;  // empty: success
  };
  // A status in the report decides, whatever the exit says: "live" with a failing exit is a
  // success, and "compileError" with a clean exit is a failure. The exit counts when there is no
  // report, as the last two cases show.
  const Case cases[] = {
      {R"({"status":"live"})", true, ""},
      {R"({"status":"compileError","errors":["a.swift:1: x","b"]})", false, "swift compile error: a.swift:1: x; b"},
      {R"({"status":"needsRebuild"})", false,
       "layout of a type changed (stored layout); rebuild required (quillon run)"},
      {R"({"status":"odd"})", false, "quillon reload ended with status \"odd\""},
      {"", true, "quillon reload: exit status 1"},
      {"", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.out);
    fakeRunner fake;
    fake.replies = {{"quillon reload", c.out, "", c.fails}};
    auto o = options();
    o.cmdRunner = fake.runner();
    auto d = attached(o);
    ASSERT_TRUE(d);
    // The blank entry is dropped, and the other path is resolved from the repository root, not
    // from the work folder ios.
    base::Status s = d->Reload(kBg, {"ios/App.swift", " "});
    if (c.error.empty()) {
      EXPECT_TRUE(s) << s.error().Message();
      EXPECT_EQ(fake.calls->back(), "quillon reload --no-snapshot --json -- " + repo_ + "/ios/App.swift");
    } else {
      ASSERT_FALSE(s);
      EXPECT_EQ(s.error().Message(), c.error);
    }
  }
  // Both refusals must come before any command: a path that leaves the root, and a list with
  // nothing left once blanks are dropped.
  auto d = attached(options());
  ASSERT_TRUE(d);
  EXPECT_EQ(d->Reload(kBg, {"../x.swift"}).error().Message(), "reload file \"../x.swift\" escapes project root");
  EXPECT_EQ(d->Reload(kBg, {" "}).error().Message(), "reload requires at least one file path");
  EXPECT_TRUE(fake_.calls->empty());
}

TEST_F(QuillonTest, WorkFoldersAndWorkspaces) {
  WriteFile(repo_ + "/file.txt", "x");
  fs::create_directories(repo_ + "/ios/App/Sources");
  struct Case {
    std::string work, want, error;
  };
  // Empty and "." both mean the root. The path outside the repository and the absolute one get the
  // same refusal; an existing file is refused separately, as it is no folder.
  const Case cases[] = {
      {"", repo_, ""},
      {" . ", repo_, ""},
      {"ios/App", repo_ + "/ios/App", ""},
      {"../x", "", "iosWorkDir \"../x\" must stay inside the repository"},
      {"/etc", "", "iosWorkDir \"/etc\" must stay inside the repository"},
      {"file.txt", "", "iosWorkDir \"file.txt\" is not an existing folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.work);
    auto got = resolveIOSWorkDir(repo_, c.work);
    if (c.error.empty()) {
      EXPECT_EQ(got.value_or(""), c.want);
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().Message(), c.error);
    }
  }
  // Starts two levels below the project and climbs from Sources through App to ios, where the file
  // is.
  EXPECT_EQ(findQuillonWorkspace(repo_ + "/ios/App/Sources", repo_), repo_ + "/ios");
  WriteFile(dir_ / "quillon.json", "{}");
  EXPECT_EQ(findQuillonWorkspace(repo_ + "/file-less", repo_), "");  // the one above the root is not seen
  fs::create_directories(repo_ + "/other/quillon.json");
  EXPECT_EQ(findQuillonWorkspace(repo_ + "/other", repo_), "");  // a folder of that name does not count

  auto o = options();
  // The folder other exists, made by the step above, so the work folder resolves and opening fails
  // later, at the search for quillon.json.
  o.WorkDir = "other";
  auto d = OpenQuillonDriver(kBg, o);
  ASSERT_FALSE(d);
  EXPECT_EQ(d.error().Message(), "no quillon.json found in " + repo_ +
                                     "/other; run `quillon init --no-agents` in the iOS project first");
}

TEST_F(QuillonTest, RuntimeChoice) {
  // Builds one runtime entry. The types text is pasted in unchanged, so several device types are
  // given as one comma-separated string; an empty platform leaves the identifier to tell iOS from
  // other systems.
  auto runtime = [](std::string id, std::string version, bool available, std::string types,
                    std::string platform = "iOS") {
    return R"({"identifier":")" + id + R"(","version":")" + version + R"(","platform":")" + platform +
           R"(","isAvailable":)" + (available ? "true" : "false") + R"(,"supportedDeviceTypes":[)" + types + "]}";
  };
  const std::string phone = R"({"identifier":"p","name":"iPhone 15"})";
  struct Case {
    std::string name;
    std::vector<std::string> runtimes;
    std::string runtime, type;  // empty runtime: the no-runtime error
  };
  // Among the phones the first that is not an SE is taken ("a", though "b" is listed later), and
  // with SE models alone the last listed, "se3". Versions 18.0 and 18 count as equal, so the
  // shorter identifier decides.
  const Case cases[] = {
      {"newest", {runtime("x.iOS-17-5", "17.5", true, phone), runtime("x.iOS-18-0", "18.0", true, phone)}, "x.iOS-18-0", "p"},
      {"unavailable", {runtime("x.iOS-17-5", "17.5", true, phone), runtime("x.iOS-18-0", "18.0", false, phone)},
       "x.iOS-17-5", "p"},
      {"identifier names iOS", {runtime("x.iOS-17", "17", true, phone, "")}, "x.iOS-17", "p"},
      {"watchOS", {runtime("x.watchOS-10", "10", true, phone, "")}, "", ""},
      {"SE first",
       {runtime("r", "1", true,
                R"({"identifier":"se","name":"iPhone SE"},{"identifier":"a","name":"iPhone 15"},{"identifier":"b","name":"iPhone 16"})")},
       "r", "a"},
      {"only SE",
       {runtime("r", "1", true, R"j({"identifier":"se2","name":"iPhone SE (2nd)"},{"identifier":"se3","name":"iPhone SE (3rd)"})j")},
       "r", "se3"},
      {"only iPad", {runtime("r", "1", true, R"({"identifier":"i","name":"iPad Pro"})")}, "", ""},
      {"equal versions, shorter id", {runtime("long.iOS-18", "18.0", true, phone), runtime("s.iOS-18", "18", true, phone)},
       "s.iOS-18", "p"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = pickNewestIOSRuntime(R"({"runtimes":[)" + base::Join(c.runtimes, ",") + "]}");
    if (c.runtime.empty()) {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().Message(), "no available iOS simulator runtime with an iPhone device type found in Xcode");
      continue;
    }
    ASSERT_TRUE(got) << got.error().Message();
    EXPECT_EQ(got->RuntimeID, c.runtime);
    EXPECT_EQ(got->DeviceTypeID, c.type);
  }
  EXPECT_EQ(parseDotVersion("18.0.1"), (std::vector<int64_t>{18, 0, 1}));
  // Parsing stops at the first part that is not a number and keeps what came before it.
  EXPECT_EQ(parseDotVersion(" 17.x "), (std::vector<int64_t>{17}));
  EXPECT_EQ(parseDotVersion(""), (std::vector<int64_t>{}));
  // Missing parts count as zero, so 17 equals 17.0, while 18.0.1 is above 18.
  EXPECT_EQ(compareVersionSlices({17, 0}, {17}), 0);
  EXPECT_EQ(compareVersionSlices({17, 5}, {18}), -1);
  EXPECT_EQ(compareVersionSlices({18, 0, 1}, {18}), 1);
}

TEST_F(QuillonTest, TextHelpers) {
  EXPECT_EQ(slugifyIOSScreen("Settings & Privacy"), "settings-privacy");
  // A title without a usable character still needs a path, hence the fixed word.
  EXPECT_EQ(slugifyIOSScreen(" !?. "), "screen");
  // Slugs are cut at 48 characters.
  EXPECT_EQ(slugifyIOSScreen(std::string(100, 'a')), std::string(48, 'a'));
  // The é is not kept; together with the blank after it, it becomes a single dash.
  EXPECT_EQ(slugifyIOSScreen("Café au lait"), "caf-au-lait");
  EXPECT_EQ(lastNonEmptyLine("note\n/tmp/a.png\n \n\n"), "/tmp/a.png");
  EXPECT_EQ(lastNonEmptyLine("  "), "");
  // 1179 pixels over a 393-point frame is 3. Without frames the width alone decides: 700 gives 2,
  // and 0, meaning no screenshot yet, gives 1.
  EXPECT_EQ(inferIOSScale(1179, {{"", "", "", {}, {0, 0, 393, 10}}}), 3);
  EXPECT_EQ(inferIOSScale(700, {}), 2);
  EXPECT_EQ(inferIOSScale(0, {}), 1);
  const base::Status failed = base::Fail(base::Error("exit status 2"));
  // Error output comes first, then standard output, then the status message, each trimmed.
  EXPECT_EQ(formatQuillonFailure(failed, " out ", " err "), "err");
  EXPECT_EQ(formatQuillonFailure(failed, " out ", ""), "out");
  EXPECT_EQ(formatQuillonFailure(failed, "", ""), "exit status 2");
  // Cut at 600 bytes, back to the start of the character the cut falls in.
  EXPECT_EQ(formatQuillonFailure(failed, "", std::string(599, 'x') + "é"), std::string(599, 'x') + "…");
  // The header wins although the button stands before it, and its label is trimmed.
  EXPECT_EQ(deriveIOSTitle({{"Back", "", "", {"button"}, {}}, {" Orders ", "", "", {"header"}, {}}}), "Orders");
}

}  // namespace
}  // namespace tandrel::recorder
