// The gc command: its text report, its JSON, its command line and how it
// ends when its output breaks or it is interrupted.
#include "cli/gc.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "base/json.h"
#include "base/testing/golden.h"
#include "base/testing/child.h"
#include "base/testing/programs.h"
#include "base/testing/temp_dir.h"
#include "cli/output.h"
#include "cli/testing/program.h"
#include "coreproc/trust_store.h"
#include "gitx/testing/test_repo.h"
#include "ingest/testing/fixture.h"
#include "paths/paths.h"
#include "paths/testing/env_var.h"
#include "upkeep/testing/fixture.h"
#include "store/blobs.h"
#include "store/store.h"

namespace tandrel::cli {
namespace {

namespace fs = std::filesystem;

upkeep::GCReport sample(bool dry) {
  upkeep::GCReport r;
  r.DataDir = "/d/Tandrel";
  r.CacheDir = "/c/tandrel";
  r.DryRun = dry;
  r.DataBytesBefore = 2500000;
  r.DataBytesAfter = dry ? 2500000 : 1200000;
  r.CacheBytesBefore = 5000;
  r.CacheBytesAfter = dry ? 5000 : 1000;
  r.AuthorKeyMigrated = true;
  r.LegacyRemoved = {{"/d/Tandrel/rigs", "legacy-rigs", 1500}};
  r.StrayProjects = {{"/d/x", "stray-project-dir", 10}, {"/d/y", "stray-project-file", 20}};
  r.Runs = {2, 1, 3000};
  if (!dry) {
    r.Thumbs = {3, 400};
    r.Components = {1, 40};
  }
  r.Grants = {1, 2, 0};
  upkeep::ProjectGC shop;
  shop.ID = "0123456789abcdef0123456789abcdef01234567";
  shop.Name = "Shop";
  shop.BytesBefore = 2000000;
  shop.BytesAfter = 900000;
  shop.SweptBlobs = 4;
  shop.AnchorBlobs = 1;
  shop.Vacuumed = true;
  if (dry) shop.Skipped = "dry-run";
  upkeep::ProjectGC live;
  live.ID = "fedcba9876543210fedcba9876543210fedcba98";
  live.BytesBefore = live.BytesAfter = 400000;
  live.Skipped = dry ? "dry-run" : "capture in progress";
  upkeep::ProjectGC gone;
  gone.ID = "demo";
  gone.Name = "A\x1b[31m";
  gone.BytesBefore = 100;
  gone.RemovedEmpty = true;
  r.Projects = {shop, live, gone};
  r.FreedBytes = dry ? 4530 : 1304970;
  r.Warnings = {"keep /d/projects/code: Tandrel did not make it"};
  return r;
}

std::string printed(const upkeep::GCReport& r) {
  StringStream s;
  stickyWriter w(s);
  printGCReport(w, r);
  return s.Text();
}

// The report as gc prints it and as --json writes it, for a real and a dry run.
TEST(GCReport, TextAndJsonEqualTheGoldenFiles) {
  for (const bool dry : {false, true}) {
    const std::string name = dry ? "gc/report.dry" : "gc/report";
    const upkeep::GCReport r = sample(dry);
    base::testing::ExpectGolden(name + ".txt", printed(r));
    StringStream s;
    stickyWriter w(s);
    ASSERT_TRUE(writeJSON(w, r));
    base::testing::ExpectGolden(name + ".json", s.Text());
  }
}

// A data and cache folder of the test's own, holding one legacy folder.
struct Folders {
  base::testing::TempDir dir;
  paths::testing::EnvVar data{"TANDREL_DATA_DIR", dir.Path() + "/data"};
  paths::testing::EnvVar cache{"TANDREL_CACHE_DIR", dir.Path() + "/cache"};
  Folders() {
    fs::create_directories(dir.Path() + "/data/rigs");
    std::ofstream(dir.Path() + "/data/rigs/r.json") << "12345";
    fs::create_directories(dir.Path() + "/cache");
  }
};

struct Closed : Stream {
  base::Result<size_t> Write(std::string_view) override {
    return base::Fail(base::Sentinel("bad file descriptor"));
  }
};

TEST(GCCommand, CommandLineJsonBrokenOutputAndInterrupts) {
  Folders f;
  {
    StringStream out, err;
    EXPECT_EQ(gcCommand(base::Background(), {"x"}, out, err), 2);
    EXPECT_TRUE(err.Text().starts_with("tandrel gc: takes no arguments\n\nusage: tandrel gc [--dry-run]"));
    EXPECT_EQ(out.Text(), "");
    EXPECT_TRUE(fs::exists(f.dir.Path() + "/data/rigs"));
  }
  {
    StringStream out, err;
    EXPECT_EQ(gcCommand(base::Background(), {"--dry-run", "--json"}, out, err), 0);
    auto doc = base::ParseJson<base::JsonValue>(out.Text());
    ASSERT_TRUE(doc) << out.Text();
    const std::string& t = out.Text();
    EXPECT_LT(t.find("\"dryRun\": true"), t.find("\"legacyRemoved\""));
    EXPECT_LT(t.find("\"legacyRemoved\""), t.find("\"legacyJoined\""));
    EXPECT_EQ(t.find("\"projects\""), std::string::npos);
    EXPECT_EQ(t.find("\"warnings\""), std::string::npos);
    EXPECT_TRUE(fs::exists(f.dir.Path() + "/data/rigs"));
  }
  {
    Closed out;
    StringStream err;
    EXPECT_EQ(gcCommand(base::Background(), {}, out, err), 1);
    EXPECT_FALSE(fs::exists(f.dir.Path() + "/data/rigs"));  // the collection still ran
  }
  {
    auto [ctx, cancel] = base::WithCancel(base::Background());
    cancel();
    StringStream out, err;
    EXPECT_EQ(gcCommand(ctx, {}, out, err), 1);
    EXPECT_TRUE(out.Text().starts_with("Data folder:   "));
    EXPECT_EQ(err.Text(), "tandrel gc: context canceled\n");
  }
}

// The built program over data and cache folders of the test's own, with
// stores made by the store package and by the ingest command.
class GCProgram : public ::testing::Test {
 protected:
  testing::Ran run(std::vector<std::string> args) const { return testing::Run(TANDREL_PROGRAM, std::move(args)); }
  std::string projectDir(const std::string& id) const { return data_ + "/projects/" + id; }
  std::string blobFile(const std::string& id, const std::string& hash) const {
    return paths::BlobPath(projectDir(id) + "/blobs/sha256", hash);
  }
  // The sqlite3 shell's answer on a project's store.
  std::string sql(const std::string& id, const std::string& query) const {
    return base::testing::Output("sqlite3 -readonly " + base::testing::ShellQuote(projectDir(id) + "/project.db") +
                                 " " + base::testing::ShellQuote(query))
        .value_or("sqlite3 failed");
  }
  std::string hasRow(const std::string& id, const std::string& hash) const {
    return sql(id, "SELECT count(*) FROM blobs WHERE hash = '" + hash + "'");
  }
  // Adds a blob nothing refers to (large enough to be a file) to a project's store.
  std::string deadBlob(const std::string& id, char fill) const {
    auto s = store::Store::OpenAt(base::Background(), projectDir(id) + "/project.db", projectDir(id) + "/blobs/sha256");
    EXPECT_TRUE(s) << s.error().Message();
    if (!s) return "";
    auto b = store::PutBlob(base::Background(), **s, store::BytesReader(std::string(200000, fill)));
    EXPECT_TRUE(b) << b.error().Message();
    EXPECT_TRUE((*s)->Close());
    return b ? b->Hash : "";
  }
  // Every regular file below dir with its size and modification time, but
  // those named in leave_out.
  static std::string files(const std::string& dir, const std::vector<std::string>& leave_out = {}) {
    auto listing = base::testing::Output("find " + base::testing::ShellQuote(dir) +
                                         " -type f -printf '%P %s %T@\\n' | sort");
    if (!listing) return "find failed";
    std::string out;
    std::istringstream lines(*listing);
    for (std::string line; std::getline(lines, line);) {
      if (std::ranges::find(leave_out, line.substr(0, line.find(' '))) == leave_out.end()) out += line + "\n";
    }
    return out;
  }

  base::testing::TempDir tmp_;
  std::string data_ = tmp_ / "data";
  std::string cache_ = tmp_ / "cache";
  paths::testing::EnvVar dataVar_{"TANDREL_DATA_DIR", data_};
  paths::testing::EnvVar cacheVar_{"TANDREL_CACHE_DIR", cache_};
};

TEST_F(GCProgram, IngestedStoresKeepEverythingTheirRunsUse) {
  if (!base::testing::HaveProgram("sqlite3")) GTEST_SKIP() << "sqlite3 is not installed";
  namespace it = ingest::ingesttest;
  const std::string repo = tmp_ / "shop";
  fs::create_directories(repo);
  gitx::testing::InitRepo(repo);
  const std::string root = gitx::testing::ShOut(repo, "git rev-list --max-parents=0 HEAD");
  std::vector<std::string> args = {"ingest", "--project", repo};
  std::set<std::string> gone;  // what nothing needs: the finished runs' raw traces, and a dead blob
  for (uint32_t i = 1; i <= 2; ++i) {
    it::Folder f(tmp_ / ("run" + std::to_string(i)));
    // A small picture stays inline in its row; a noisy one is a blob file.
    const std::string big = f.file("shots/big.png", it::PNG(400, 300, i, true));
    f.meta(it::Meta("r" + std::to_string(i)))
        .journey("j1")
        .step(it::Step("s1", 1, "j1", {f.shot("shots/1.png", i), f.tree("t/1.json", {"Pay"})}))
        .step(it::Step("s2", 2, "j1", {it::Art("screenshot", "after", "shots/big.png", big)}))
        .attribution("s1")
        .end("passed")
        .write();
    args.push_back(f.dir());
    gone.insert(it::sha256(base::testing::ReadFile(f.path("trace.ndjson"))));
  }
  testing::Ran ingested = run(args);
  ASSERT_EQ(ingested.status, 0) << ingested.err;
  gone.insert(deadBlob(root, 'd'));
  std::string live, everyBlob = sql(root, "SELECT hash FROM blobs ORDER BY hash");
  std::istringstream hashes(everyBlob);
  for (std::string h; std::getline(hashes, h);) {
    if (!gone.contains(h)) live += h + "\n";
    // A thumbnail folder and a crop for every blob.
    upkeep::testing::Put(cache_ + "/thumbs/" + h + "/135.jpg", "thumb");
    upkeep::testing::Age(cache_ + "/thumbs/" + h, std::chrono::hours(2));
    upkeep::testing::Put(cache_ + "/components/" + h.substr(0, 2) + "/" + h + "-0-0-1-1.png", "crop");
  }
  for (const std::string& h : gone) ASSERT_NE(everyBlob.find(h), std::string::npos) << h;
  ASSERT_GE(std::count(live.begin(), live.end(), '\n'), 5) << live;  // 4 pictures and the tree both runs show
  // Old enough that the sweep's guard for files just written protects none of them.
  for (const auto& e : fs::recursive_directory_iterator(projectDir(root) + "/blobs")) {
    if (e.is_regular_file()) upkeep::testing::Age(e.path(), std::chrono::hours(2));
  }
  const std::string counts = "SELECT (SELECT count(*) FROM runs), (SELECT count(*) FROM steps), "
                             "(SELECT count(*) FROM frames), (SELECT count(*) FROM attributions)";
  const std::string rows = sql(root, counts);
  std::vector<std::string> goneFiles;
  for (const std::string& h : gone) goneFiles.push_back(blobFile(root, h).substr(projectDir(root).size() + 7));
  const std::string blobFiles = files(projectDir(root) + "/blobs", goneFiles);
  ASSERT_NE(files(projectDir(root) + "/blobs"), blobFiles);  // the dead blob is a file

  testing::Ran gc = run({"gc", "--json"});
  ASSERT_EQ(gc.status, 0) << gc.err;
  const auto report = base::JsonValue::parse(gc.out);
  ASSERT_EQ(report["projects"].size(), 1u) << gc.out;
  EXPECT_EQ(report["projects"][0]["id"], root);
  EXPECT_EQ(report["projects"][0]["sweptBlobs"], gone.size());
  EXPECT_FALSE(report["projects"][0].contains("skipped"));
  EXPECT_EQ(report["thumbs"]["count"], gone.size());
  EXPECT_EQ(report["components"]["count"], gone.size());
  EXPECT_FALSE(report.contains("warnings")) << gc.out;

  // Every row, blob file, thumbnail and crop the runs use is there as it was.
  EXPECT_EQ(sql(root, "SELECT hash FROM blobs ORDER BY hash"), live);
  EXPECT_EQ(sql(root, counts), rows);
  EXPECT_EQ(files(projectDir(root) + "/blobs"), blobFiles);
  std::istringstream every(everyBlob);
  for (std::string h; std::getline(every, h);) {
    EXPECT_EQ(fs::exists(cache_ + "/thumbs/" + h), !gone.contains(h)) << h;
    EXPECT_EQ(fs::exists(cache_ + "/components/" + h.substr(0, 2) + "/" + h + "-0-0-1-1.png"), !gone.contains(h)) << h;
  }
}

// Holds the write lock of a store until its standard input closes.
constexpr std::string_view kHoldWriteLock = R"(
import sqlite3, sys
db = sqlite3.connect(sys.argv[1], isolation_level=None)
db.execute("BEGIN IMMEDIATE")
print("locked", flush=True)
sys.stdin.read()
db.execute("ROLLBACK")
)";

// Whether pid holds path open, within a few seconds.
bool opens(pid_t pid, const std::string& path) {
  for (int i = 0; i < 1000; ++i) {
    std::error_code ec;
    for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
      if (fs::read_symlink(fd.path(), ec) == path) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// gc is held in the first project's sweep by another writer of that store,
// and interrupted there: once, it finishes that project whole, reports what
// it did and stops; twice, it exits at once, the sweep never begun.
TEST_F(GCProgram, AnInterruptMidSweepStopsBetweenProjectsAndHalfRemovesNothing) {
  if (!base::testing::HaveProgram("python3") || !base::testing::HaveProgram("sqlite3")) {
    GTEST_SKIP() << "python3 or sqlite3 is not installed";
  }
  struct Case {
    std::string_view name;
    int interrupts;
    int status;
    bool firstSwept;
  };
  for (const Case c : {Case{"one interrupt", 1, 1, true}, Case{"two interrupts", 2, 130, false}}) {
    SCOPED_TRACE(c.name);
    fs::remove_all(data_);
    fs::remove_all(cache_);
    const std::string first(40, '1'), second(40, '9');
    const std::string firstDead = deadBlob(first, 'a'), secondDead = deadBlob(second, 'b');
    // Old enough that the sweep's guard for files just written does not keep them.
    upkeep::testing::Age(blobFile(first, firstDead), std::chrono::hours(2));
    upkeep::testing::Age(blobFile(second, secondDead), std::chrono::hours(2));
    upkeep::testing::Put(data_ + "/rigs/rig.json", "0123456789");
    upkeep::testing::Put(cache_ + "/runs/old/run/trace.ndjson", "{}\n", std::chrono::hours(9 * 24));
    upkeep::testing::Age(cache_ + "/runs/old/run", std::chrono::hours(9 * 24));
    upkeep::testing::Age(cache_ + "/runs/old", std::chrono::hours(9 * 24));
    upkeep::testing::Put(cache_ + "/thumbs/" + std::string(64, 'f') + "/135.jpg", "thumb");
    upkeep::testing::Age(cache_ + "/thumbs/" + std::string(64, 'f'), std::chrono::hours(2));
    const std::string cacheBefore = files(cache_);

    base::testing::Child holder({"python3", "-c", std::string(kHoldWriteLock), projectDir(first) + "/project.db"},
                                {.in = true, .out = true});
    ASSERT_EQ(holder.ReadLine(), "locked");
    base::testing::Child gc({"/bin/sh", "-c",
                             "exec " + base::testing::ShellQuote(TANDREL_PROGRAM) + " gc 2>" +
                                 base::testing::ShellQuote(tmp_ / "err")});
    ASSERT_TRUE(opens(gc.Pid(), projectDir(first) + "/project.db"));
    // Each interrupt is taken, one after the other, while the store is still held.
    for (int i = 0; i < c.interrupts; ++i) {
      gc.Send(SIGINT);
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    holder.CloseInput();
    EXPECT_EQ(holder.Wait(), 0);
    const std::string out = gc.ReadRest();
    const int status = gc.Wait();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), c.status) << out;

    if (c.firstSwept) {
      EXPECT_EQ(testing::readAll(tmp_ / "err"), "tandrel gc: context canceled\n");
      EXPECT_TRUE(out.starts_with("Data folder:   ")) << out;
      EXPECT_NE(out.find("Legacy dirs:   1 (10 bytes)\n"), std::string::npos) << out;
      EXPECT_NE(out.find("\nProjects:\n  111111111111 "), std::string::npos) << out;
      EXPECT_NE(out.find(" (1 blobs, 0 anchor blobs)\n"), std::string::npos) << out;
      EXPECT_EQ(out.find("999999999999"), std::string::npos) << out;
      EXPECT_NE(out.find("\nReclaimed "), std::string::npos) << out;
    } else {
      EXPECT_EQ(out, "");
    }
    // Each blob went with its row, or both stayed; the second project and
    // the steps after the projects were never begun.
    EXPECT_EQ(hasRow(first, firstDead), c.firstSwept ? "0\n" : "1\n");
    EXPECT_EQ(fs::exists(blobFile(first, firstDead)), !c.firstSwept);
    EXPECT_EQ(hasRow(second, secondDead), "1\n");
    EXPECT_TRUE(fs::exists(blobFile(second, secondDead)));
    EXPECT_EQ(files(cache_), cacheBefore);
    EXPECT_FALSE(fs::exists(data_ + "/rigs"));  // the step before the projects
  }
}

TEST_F(GCProgram, PruneGrantsRemovesDeadGrantsAndKeepsRevokedOnes) {
  using coreproc::Request;
  coreproc::TrustStore trust(data_ + "/trust");
  auto install = [](std::string version, std::string sum) {
    Request r;
    r.Gate = "install-core";
    r.Core = coreproc::CoreSubject{"web", std::move(version), "", "", std::move(sum)};
    return r;
  };
  auto runIn = [](std::string project) {
    Request r;
    r.Gate = "run-project";
    r.Core = coreproc::CoreSubject{"web", "2.0", "", "", "h2"};
    r.Project = std::move(project);
    r.Argv = {"serve"};
    return r;
  };
  Request rig;
  rig.Gate = "install-rig";
  rig.Rig = coreproc::RigSubject{"rails", "", "s"};
  const std::string gone = tmp_ / "gone", here = tmp_ / "here";
  fs::create_directories(gone);
  fs::create_directories(here);
  const Request older = install("0.9", "h0");
  // Granted one after another, as the person allowed them: 2.0 supersedes 1.0.
  for (const Request& r : {older, install("1.0", "h1"), install("2.0", "h2"), rig, runIn(gone), runIn(here)}) {
    ASSERT_TRUE(trust.Allow(r, "person:Ann"));
  }
  ASSERT_TRUE(trust.Revoke(older.Key()));
  fs::remove_all(gone);
  const std::string granted = base::testing::ReadFile(trust.Path());

  // Without the option, and in a dry run, the grants file stays as it was.
  ASSERT_EQ(run({"gc"}).status, 0);
  EXPECT_EQ(base::testing::ReadFile(trust.Path()), granted);
  testing::Ran dry = run({"gc", "--dry-run", "--prune-grants", "--json"});
  ASSERT_EQ(dry.status, 0) << dry.err;
  EXPECT_EQ(base::JsonValue::parse(dry.out)["grants"],
            base::JsonValue::parse(R"({"Superseded":1,"LegacyRigs":1,"MissingProject":1})"));
  EXPECT_EQ(base::testing::ReadFile(trust.Path()), granted);

  testing::Ran real = run({"gc", "--prune-grants"});
  ASSERT_EQ(real.status, 0) << real.err;
  EXPECT_NE(real.out.find("\nTrust grants:  3 pruned (1 superseded, 1 legacy rig, 1 missing project)\n"),
            std::string::npos)
      << real.out;
  const auto left = trust.List();
  ASSERT_TRUE(left) << left.error().Message();
  std::vector<std::string> kept;
  for (const coreproc::Grant& g : *left) kept.push_back(g.Key);
  EXPECT_EQ(kept, (std::vector<std::string>{older.Key(), install("2.0", "h2").Key(), runIn(here).Key()}));
  EXPECT_FALSE(left->front().InForce());
}

}  // namespace
}  // namespace tandrel::cli
