// The Linux engine end to end: a feed and a signed fake installer from a
// loopback HTTPS server, a fake elevation program and a marker program as
// the application started again.
#include "updater/engine_linux.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "base/format.h"
#include "base/testing/child.h"
#include "updater/testing/fixture.h"

namespace tandrel::updater {
namespace {

using namespace std::chrono_literals;

// A file that can't be opened reads as an empty string, because the iterators start at the end of
// a failed stream. A missing file therefore fails the caller's comparison and does not throw.
std::string readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// Polls every 2 ms for up to 2500 rounds, so at least five seconds, then tries once more. The
// tests need it because the detached relauncher finishes its work after Relaunch or the driver has
// returned.
template <class F>
bool eventuallyTrue(F&& pred) {
  for (int i = 0; i < 2500; ++i) {
    if (pred()) return true;
    std::this_thread::sleep_for(2ms);
  }
  return pred();
}

// Member order matters here: keys is built from dir and https from keys. Destruction runs the
// other way, so the server goes before the folder and before the strings and mutex its handlers
// read.
class EngineTest : public ::testing::Test {
 protected:
  // useInstaller has to run before setFeed, which copies the installer's size and signature into
  // the feed text.
  EngineTest() : keys(dir), https(keys.Cert().c_str(), keys.Key().c_str()) {
    useInstaller(VersionTrailer("2.0.0"));
    // Records its arguments, waits half a second and only then runs them. That pause is the window
    // in which a test can replace the staged file after the engine has checked it.
    dir.Write("elevator", "#!/bin/sh\necho \"$@\" > " + (dir / "elevator-args") + "\nsleep 0.5\n\"$@\"\n", 0755);
    // 126 is the status pkexec gives when the user dismisses the password prompt.
    dir.Write("declining", "#!/bin/sh\nexit 126\n", 0755);
    dir.Write("app", "#!/bin/sh\necho relaunched >> " + (dir / "relaunched") + "\n", 0755);
    https.server.Get("/updates/update-linux-amd64.json", [this](const httplib::Request&, httplib::Response& res) {
      // Handlers run on the server's threads while a test may be replacing the feed, so both sides
      // take mu.
      std::lock_guard<std::mutex> lk(mu);
      res.set_content(feed, "application/json");
    });
    https.server.Get("/setup.bin", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(installer, "application/octet-stream");
    });
    https.Start();
    setFeed(true);
  }

  // The signed installer the server hands out, ending with trailer.
  void useInstaller(const std::string& trailer) {
    // When run, the script appends "signed", its first argument and its own path to the file
    // "ran", so the tests can see which copy ran and how. The trailer goes last because the
    // version is read from the installer's final line.
    installer = "#!/bin/sh\necho \"signed $1 $0\" >> " + (dir / "ran") + "\nsleep 0.2\n" + trailer;
    dir.Write("installer.bin", installer);
    // The signature covers the trailer too. A test that calls this again must also call setFeed,
    // or the feed still carries the old size and signature.
    signature = keys.Sign(dir / "installer.bin");
  }

  // Without an installer entry the feed still names a version, which the engine reports as a
  // release to be downloaded by hand.
  void setFeed(bool with_installer, const std::string& version = "2.0.0") {
    std::string f = "{\"version\":\"" + version + "\",\"notes\":\"# Two\",\"date\":\"2026-01-02T03:04:05Z\"";
    if (with_installer) {
      f += ",\"installer\":{\"url\":\"" + https.URL("https", "/setup.bin") + "\",\"size\":" +
           std::to_string(installer.size()) + ",\"signature\":\"" + signature + "\"}";
    }
    // The text is built first and the lock held only to store it, so a request sees either the old
    // feed or the new one, whole.
    std::lock_guard<std::mutex> lk(mu);
    feed = f + "}";
  }

  EngineOptions options() {
    EngineOptions o;
    o.CacheDir = dir / "cache";
    // Set explicitly so that neither the build's flag nor TANDREL_ENV decides the outcome. Feed
    // stays unset, which makes the engine derive the path the fixture's server answers.
    o.Production = true;
    o.Site = https.URL("https", "");
    o.Key = keys.PublicKey;
    o.Elevator = dir / "elevator";
    o.Executable = dir / "app";
    // Counts the calls and lets the test process live on, so a test can assert that quitting
    // happened once or not at all.
    o.Quit = [this] { ++quits; };
    o.Client = Client{keys.CA(), std::chrono::milliseconds(30000)};
    return o;
  }

  // Checks and installs the feed's release.
  Release staged(Engine& e) {
    // 1.0.0 is older than any version the fixture's feeds name, so a release is expected. The
    // checks are EXPECT because gtest's ASSERT macros can't be used in a function that returns a
    // value; a failed check returns an empty Release.
    auto r = e.Check(base::Background(), "1.0.0");
    EXPECT_TRUE(r && *r) << (r ? "no release" : r.error().Message());
    if (!r || !*r) return {};
    auto st = e.Install(base::Background(), **r, nullptr);
    EXPECT_TRUE(st) << st.error().Message();
    return **r;
  }
  // The name is spelled out and not taken from StagedName, so a change to the naming scheme makes
  // these tests fail.
  std::string stagedPath() const { return dir / "cache/updates/tandrel-setup-2.0.0-amd64"; }

  std::string installer, signature, feed;
  std::mutex mu;
  std::atomic<int> quits{0};
  base::testing::TempDir dir;
  testing::Keys keys;
  testing::HTTPS https;
};

TEST_F(EngineTest, ModesAndReleases) {
  EngineOptions off = options();
  off.Production = false;
  auto e = NewPlatformEngine(off);
  EXPECT_EQ(e->Mode(), ModeOff);
  EXPECT_EQ(e->Check(base::Background(), "1.0.0").error().Message(), "updates are not enabled for this build");

  EngineOptions nokey = options();
  nokey.Key = "";
  e = NewPlatformEngine(nokey);
  EXPECT_EQ(e->Mode(), ModeManual);
  EXPECT_EQ(e->ManualReason(), "Download the Linux installer from 127.0.0.1 to update.");

  e = NewPlatformEngine(options());
  EXPECT_EQ(e->Mode(), ModeOnRequest);
  // The feed also says 2.0.0, so Check succeeds but holds no release: "up to date" is an empty
  // optional, not an error.
  auto same = e->Check(base::Background(), "2.0.0");
  ASSERT_TRUE(same);
  EXPECT_FALSE(*same);
  // The same engine now reads a feed without an installer. Check still finds 2.0.0, marked Manual
  // and pointing at the site's root; Install refuses it, so Relaunch has no staged file to find.
  setFeed(false);
  auto manual = e->Check(base::Background(), "1.0.0");
  ASSERT_TRUE(manual && *manual);
  EXPECT_TRUE((*manual)->Manual);
  EXPECT_EQ((*manual)->Date, ParseTime("2026-01-02T03:04:05Z"));
  EXPECT_EQ((*manual)->DownloadURL, https.URL("https", "/"));
  EXPECT_EQ(e->Install(base::Background(), **manual, nullptr).error().Message(),
            "this release has no signed Linux installer; download it from 127.0.0.1");
  EXPECT_EQ(e->Relaunch(**manual).error().Message(), "staged Linux installer not found");
}

TEST_F(EngineTest, RelaunchRunsTheVerifiedCopyThenTheApplication) {
  auto e = NewPlatformEngine(options());
  Release r = staged(*e);
  ASSERT_EQ(readFile(stagedPath()), installer);
  // Bytes put in the staged file's place while the elevation program waits never run.
  std::thread swapper([this] {
    // The elevation program sleeps 500 ms before it runs its argument, so a write at 100 ms lands
    // inside that wait. If the engine passed on the cache path, the word "unsigned" would turn up
    // in "ran".
    std::this_thread::sleep_for(100ms);
    std::ofstream(stagedPath(), std::ios::trunc) << "#!/bin/sh\necho unsigned >> " << (dir / "ran") << "\n";
  });
  auto st = e->Relaunch(r);
  // The join comes before the ASSERT, since an early return with a joinable thread would end the
  // whole process through std::terminate.
  swapper.join();
  ASSERT_TRUE(st) << st.error().Message();
  EXPECT_EQ(quits, 1);
  // The application is started only after the installer is done, so once this marker exists "ran"
  // is complete and can be read.
  ASSERT_TRUE(eventuallyTrue([&] { return std::filesystem::exists(dir / "relaunched"); }));
  std::string ran = readFile(dir / "ran");
  // The script prints $1 and then $0: /S is the argument it was given, and a path under /proc
  // shows that it ran from the memory copy and not from the cache folder.
  EXPECT_TRUE(ran.starts_with("signed /S /proc/")) << ran;
  EXPECT_EQ(ran.find("unsigned"), std::string::npos) << ran;
  std::string args = readFile(dir / "elevator-args");
  EXPECT_TRUE(args.starts_with("/proc/") && args.ends_with(" /S\n")) << args;
}

TEST_F(EngineTest, DeclinedElevationKeepsTheStagedFile) {
  EngineOptions o = options();
  o.Elevator = dir / "declining";
  auto e = NewPlatformEngine(o);
  Release r = staged(*e);
  auto st = e->Relaunch(r);
  ASSERT_FALSE(st);
  // The message names the elevation program by its file name alone, without the folder.
  EXPECT_EQ(st.error().Message(), "starting the Linux installer: declining exited with status 126");
  // Declining says nothing against the file, so the error is not ErrStagedRejected and the staged
  // installer stays for another try.
  EXPECT_FALSE(base::Is(st.error(), ErrStagedRejected));
  EXPECT_EQ(quits, 0);
  EXPECT_EQ(readFile(stagedPath()), installer);
  EXPECT_FALSE(std::filesystem::exists(dir / "ran"));
}

TEST_F(EngineTest, StagedFileThatChangedIsRemovedAndNothingRuns) {
  auto e = NewPlatformEngine(options());
  struct Case {
    std::string name;
    std::function<void(const std::string&)> spoil;
    std::string want;
  };
  const Case cases[] = {
      {"other bytes",
       [&](const std::string& p) {
         std::string bad = installer;
         // One byte near the end changes and the length stays the same, so the size check passes
         // and the signature has to catch it.
         bad[bad.size() - 2] = '3';
         std::ofstream(p, std::ios::trunc) << bad;
       },
       "the update is not signed with Tandrel's key"},
      {"longer", [&](const std::string& p) { std::ofstream(p, std::ios::app) << "#"; },
       base::Sprintf("downloaded %d bytes, expected %d", installer.size() + 1, installer.size())},
      {"link",
       [&](const std::string& p) {
         // The link points to a byte-for-byte copy of the signed installer, so this case fails
         // only because links are not followed.
         std::filesystem::remove(p);
         std::filesystem::create_symlink(dir / "installer.bin", p);
       },
       "the update is not signed with Tandrel's key"},
      {"fifo",
       [&](const std::string& p) {
         // Opening a fifo for reading normally blocks until a writer comes, and there is none
         // here: an engine that opened it that way would hang the test.
         std::filesystem::remove(p);
         ::mkfifo(p.c_str(), 0600);
       },
       "the update is not signed with Tandrel's key"},
      {"gone", [&](const std::string& p) { std::filesystem::remove(p); }, "staged Linux installer not found"},
  };
  for (const Case& c : cases) {
    // Staged anew for each case, because a rejected file is removed.
    Release r = staged(*e);
    c.spoil(stagedPath());
    auto st = e->Relaunch(r);
    ASSERT_FALSE(st) << c.name;
    EXPECT_EQ(st.error().Message(), c.want) << c.name;
    EXPECT_TRUE(base::Is(st.error(), ErrStagedRejected)) << c.name;
    // symlink_status looks at the entry itself. Plain exists(path) would follow a link and could
    // miss one left dangling.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(stagedPath()))) << c.name;
    EXPECT_EQ(e->Relaunch(r).error().Message(), "staged Linux installer not found") << c.name;
  }
  EXPECT_EQ(quits, 0);
  EXPECT_FALSE(std::filesystem::exists(dir / "ran"));
  // No recorded arguments means the elevation program was never started: the rejection comes
  // before the user would be asked for rights.
  EXPECT_FALSE(std::filesystem::exists(dir / "elevator-args"));
}

// Each installer here carries a valid signature and the right size, so the version line alone
// decides. That is the case of an old signed installer offered under a newer label.
TEST_F(EngineTest, AnInstallerThatNamesAnotherVersionThanItsLabelIsRefused) {
  struct Case {
    std::string_view name;
    // trailer becomes part of the signed bytes, label is what the feed claims, and want is the
    // message expected from both Install and CopySealed.
    std::string trailer, label, want;
  };
  const Case cases[] = {
      {"an old installer labelled newer", VersionTrailer("1.0.0"), "3.0.0",
       "the installer is version 1.0.0, not 3.0.0 as the update feed says"},
      {"an installer that names none", "", "2.0.0", "the installer does not name its version"},
      {"a version line that is not the last", VersionTrailer("2.0.0") + "true\n", "2.0.0",
       "the installer does not name its version"},
      {"an invalid version", VersionTrailer("2.0.0;rm"), "2.0.0", "the installer names an invalid version \"2.0.0;rm\""},
  };
  auto e = NewPlatformEngine(options());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    useInstaller(c.trailer);
    setFeed(true, c.label);
    auto r = e->Check(base::Background(), "1.0.0");
    ASSERT_TRUE(r && *r) << (r ? "no release" : r.error().Message());
    auto st = e->Install(base::Background(), **r, nullptr);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().Message(), c.want);
    EXPECT_FALSE(std::filesystem::exists(dir / ("cache/updates/" + StagedName(c.label))));
    EXPECT_EQ(e->Relaunch(**r).error().Message(), "staged Linux installer not found");

    // Checked again on the sealed copy that would run.
    SealedCopy copy;
    // Install leaves nothing staged in these cases, so Relaunch can't reach the second check.
    // CopySealed is called directly on the signed file to show that it refuses the same bytes with
    // the same message.
    auto sealed = CopySealed(dir / "installer.bin", {"", static_cast<int64_t>(installer.size()), signature}, c.label,
                             *ParsePublicKey(keys.PublicKey), copy);
    ASSERT_FALSE(sealed);
    EXPECT_EQ(sealed.error().Message(), c.want);
    EXPECT_TRUE(base::Is(sealed.error(), ErrStagedRejected));
  }
  EXPECT_EQ(quits, 0);
  EXPECT_FALSE(std::filesystem::exists(dir / "ran"));
}

// The driver's lines, and the status of each snapshot among them.
struct Driven {
  std::vector<std::string> lines;
  std::vector<int> statuses;
  bool has(const std::string& text) const {
    for (const auto& l : lines) {
      if (l.find(text) != std::string::npos) return true;
    }
    return false;
  }
  std::string all() const {
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    return out;
  }
};

void record(Driven& d, const std::string& line) {
  d.lines.push_back(line);
  // The prefix is 22 characters long, so atoi starts at the number and stops at the first
  // character that is no digit: a line starting {"snapshot":{"status":3, records 3.
  if (line.starts_with("{\"snapshot\":{\"status\":")) d.statuses.push_back(std::atoi(line.c_str() + 22));
}

// Repeats the engine's scenarios through the driver program in a child process, against the same
// server, keys and fake programs. What the driver prints is the evidence, along with the files
// left in dir.
class DriveTest : public EngineTest {
 protected:
  std::vector<std::string> argv(bool production, bool key, const std::string& elevator = "elevator") {
    std::vector<std::string> a = {UPDATEDRIVE, "--site", https.URL("https", ""), "--ca", keys.CA(), "--version",
                                  "1.0.0", "--cache", dir / "cache", "--data", dir / "data", "--elevator",
                                  dir / elevator, "--executable", dir / "app"};
    if (production) a.push_back("--production");
    if (key) {
      a.push_back("--key");
      a.push_back(keys.PublicKey);
    }
    return a;
  }
  // Each action is one string, split at spaces and introduced by "--": "wait 3 10s" becomes the
  // arguments --, wait, 3, 10s.
  Driven drive(std::vector<std::string> a, const std::vector<std::string>& actions) {
    for (const auto& act : actions) {
      a.push_back("--");
      std::string word;
      // The added space flushes the last word, and empty words are dropped, so doubled spaces do
      // no harm.
      for (char c : act + " ") {
        if (c == ' ') {
          if (!word.empty()) a.push_back(word);
          word.clear();
        } else {
          word += c;
        }
      }
    }
    base::testing::Child child(a);
    Driven d;
    std::string line;
    while (child.ReadLine(line)) record(d, line);
    // Output is read to its end before waiting, so the child can't block on a full pipe. Exit
    // status 0 is expected even when an action fails; failures show in the lines.
    EXPECT_EQ(child.Wait(), 0) << d.all();
    return d;
  }
};

TEST_F(DriveTest, ChecksInstallsAndRelaunches) {
  Driven d = drive(argv(true, true), {"check", "wait 3 10s", "notes", "install", "wait 6 10s", "relaunch"});
  EXPECT_TRUE(d.has("{\"notes\":[{\"kind\":1,\"text\":\"Two\"}]}")) << d.all();
  // Checks only that each status was seen at some point, not the order or how often.
  for (int s : {1, 3, 4, 5, 6}) {
    EXPECT_NE(std::find(d.statuses.begin(), d.statuses.end(), s), d.statuses.end()) << s << "\n" << d.all();
  }
  EXPECT_TRUE(d.has("{\"quit\":true}")) << d.all();
  EXPECT_TRUE(d.has("{\"action\":\"relaunch\",\"ok\":true}")) << d.all();
  EXPECT_EQ(readFile(stagedPath()), installer);
  ASSERT_TRUE(eventuallyTrue([&] { return std::filesystem::exists(dir / "relaunched"); }));
  EXPECT_TRUE(readFile(dir / "ran").starts_with("signed /S /proc/"));

  // A second process with the same data folder: the setting has to reach updater.json, which is
  // then read from outside the driver.
  drive(argv(true, true), {"auto-checks off"});
  if (base::testing::HaveProgram("jq")) {
    EXPECT_EQ(testing::Sh("jq .automaticChecks " + base::testing::ShellQuote(dir / "data/updater.json")), "false\n");
  }
}

TEST_F(DriveTest, UnavailableManualAndDeclined) {
  Driven off = drive(argv(false, true), {"check", "snapshot"});
  EXPECT_EQ(off.statuses.back(), 9) << off.all();

  Driven nokey = drive(argv(true, false), {"check", "wait 7 10s", "snapshot"});
  EXPECT_TRUE(nokey.has("\"manualReason\":\"Download the Linux installer from 127.0.0.1 to update.\"")) << nokey.all();

  // The whole path up to the password prompt. The error is shown, the last status is 8, no quit
  // follows and the download is kept.
  Driven declined = drive(argv(true, true, "declining"), {"check", "wait 3 10s", "install", "wait 6 10s", "relaunch"});
  EXPECT_TRUE(declined.has("\"error\":\"starting the Linux installer: declining exited with status 126\"")) << declined.all();
  EXPECT_EQ(declined.statuses.back(), 8);
  EXPECT_FALSE(declined.has("quit"));
  EXPECT_EQ(readFile(stagedPath()), installer);

  setFeed(false);
  Driven manual = drive(argv(true, true), {"check", "wait 7 10s", "install", "wait 8 10s", "snapshot"});
  EXPECT_TRUE(manual.has("\"err\":\"this release has no signed Linux installer; download it from 127.0.0.1\"")) << manual.all();
}

TEST_F(DriveTest, AnOldInstallerLabelledNewerIsRefused) {
  useInstaller(VersionTrailer("1.0.0"));
  setFeed(true, "3.0.0");
  Driven d = drive(argv(true, true), {"check", "wait 3 10s", "install", "wait 8 10s", "relaunch"});
  EXPECT_TRUE(d.has("\"err\":\"the installer is version 1.0.0, not 3.0.0 as the update feed says\"")) << d.all();
  EXPECT_FALSE(d.has("quit"));
  EXPECT_FALSE(std::filesystem::exists(dir / "cache/updates/tandrel-setup-3.0.0-amd64"));
  EXPECT_FALSE(std::filesystem::exists(dir / "ran"));
}

TEST_F(DriveTest, AlteredStagedFileIsDownloadedAgain) {
  std::vector<std::string> a = argv(true, true);
  for (std::string act : {"check", "wait", "3", "install", "wait", "6", "sleep", "1000", "relaunch", "install", "wait",
                          "6"}) {
    // The words are already split here, so the separator is added in front of each action name,
    // while numbers such as "3" stay arguments of the action before them.
    if (act == "check" || act == "wait" || act == "install" || act == "sleep" || act == "relaunch") a.push_back("--");
    a.push_back(act);
  }
  base::testing::Child child(a);
  Driven d;
  std::string line;
  bool spoiled = false;
  // drive() would return only after the child has ended. The lines are read here as they come,
  // because the file has to change while the driver is still running, during its sleep.
  while (child.ReadLine(line)) {
    record(d, line);
    // The first wait is reported before any install line, so this matches the wait after the
    // install. spoiled keeps the last wait from damaging the fresh download as well.
    if (!spoiled && line == "{\"action\":\"wait\",\"ok\":true}" && d.has("\"action\":\"install\"")) {
      std::ofstream(stagedPath(), std::ios::app) << "# more";
      spoiled = true;
    }
  }
  EXPECT_EQ(child.Wait(), 0);
  // Six bytes were appended, so the size check refuses the file before anything is started.
  EXPECT_TRUE(d.has("{\"action\":\"relaunch\",\"ok\":false,\"error\":\"downloaded ")) << d.all();
  EXPECT_FALSE(d.has("quit"));
  // The second install fetched the file again: the status is back at 6 and the staged bytes equal
  // the signed ones.
  EXPECT_EQ(d.statuses.back(), 6) << d.all();
  EXPECT_EQ(readFile(stagedPath()), installer);
  EXPECT_FALSE(std::filesystem::exists(dir / "ran"));
}

}  // namespace
}  // namespace tandrel::updater
