// Hostile run folders: every fault a folder can hold becomes exactly the
// stored issue its kind names, nothing outside the folder is opened, and
// folders ingested twice, at once or after a kill land every row once.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <filesystem>
#include <functional>
#include <thread>

#include "base/testing/programs.h"
#include "ingest/run.h"
#include "ingest/testing/fixture.h"
#include "store/capture/ingest.h"
#include "store/capture/runs.h"
#include "store/testing/raw_access.h"

namespace tandrel::ingest {
namespace {

using namespace ingesttest;

// The file outside the run folder is a real picture, so a path wrongly followed there would find
// something readable and land without the expected issue, rather than fail as missing.
class HostileTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    outside_ = tmp_ / "outside";
    WriteFile(outside_ + "/secret.png", PNG(8, 8, 9));
  }
  std::string outside_;
};

// Whether text matches a pattern in which each "*" stands for any run of characters.
bool matches(std::string_view text, std::string_view pattern) {
  size_t star = pattern.find('*');
  if (star == std::string_view::npos) return text == pattern;
  // The text before the first star must match literally; the rest of the pattern is then tried
  // against each remaining suffix by recursion.
  if (!text.starts_with(pattern.substr(0, star))) return false;
  text.remove_prefix(star);
  pattern.remove_prefix(star + 1);
  // The bound includes text.size(), so a star can swallow everything. For "a: got" against "a: *"
  // the remaining pattern is empty and matches only the empty suffix at the end.
  for (size_t i = 0; i <= text.size(); ++i) {
    if (matches(text.substr(i), pattern)) return true;
  }
  return false;
}

// "kind: detail", each "*" of a wanted detail matching any text.
::testing::AssertionResult sameIssues(const std::vector<store::Issue>& got,
                                      const std::vector<std::string>& want) {
  std::string all;
  for (const auto& i : got) all += "\n  " + i.Kind + ": " + i.Detail;
  // Issues are compared by position, so both their number and their order must be right. The whole
  // list is printed on any mismatch.
  if (got.size() != want.size()) return ::testing::AssertionFailure() << "got" << all;
  for (size_t k = 0; k < want.size(); ++k) {
    std::string text = got[k].Kind + ": " + got[k].Detail;
    if (!matches(text, want[k])) return ::testing::AssertionFailure() << "want " << want[k] << ", got" << all;
  }
  return ::testing::AssertionSuccess();
}

// One step naming the artifact, then an end record.
void oneStep(Folder& f, std::vector<trace::Artifact> artifacts) {
  // The records take fixed lines: meta 1, journey 2, step 3 and end 4. Every case built this way
  // has a run named "r" and a step "s1", which the shared checks look up.
  f.meta(Meta("r")).journey("j1").step(Step("s1", 1, "j1", std::move(artifacts))).end().write();
}

// Each case builds one folder, ingests it into a store of its own and compares the issues twice,
// as returned and as stored. The ingest itself must succeed in every case: a fault in the folder
// is recorded as an issue and never fails the call.
TEST_F(HostileTest, EveryFaultIsItsIssue) {
  struct Case {
    std::string_view name;
    std::function<void(Folder& f, const std::string& outside)> build;
    std::vector<std::string> want;
    // The status the run must end with; cases that leave it out expect the "passed" of a plain end
    // record.
    std::string status = "passed";
  };
  // A well-formed digest of bytes that no file here holds, so the cases using it test the
  // comparison and not the digest's format.
  const std::string other = sha256("other bytes");
  const std::vector<Case> cases = {
      {"dot-dot", [](Folder& f, auto&) { oneStep(f, {Art("screenshot", "", "../outside/secret.png")}); },
       {"artifact-unsafe: ../outside/secret.png: path leaves the run folder"}},
      {"absolute", [](Folder& f, const std::string& out) {
         oneStep(f, {Art("screenshot", "", out + "/secret.png")}); },
       {"artifact-unsafe: *: path leaves the run folder"}},
      {"drive letter", [](Folder& f, auto&) { oneStep(f, {Art("screenshot", "", "C:/x.png")}); },
       {"artifact-unsafe: C:/x.png: path leaves the run folder"}},
      {"reserved name", [](Folder& f, auto&) { oneStep(f, {Art("screenshot", "", "shots/NUL.png")}); },
       {"artifact-unsafe: shots/NUL.png: path leaves the run folder"}},
      {"link out", [](Folder& f, const std::string& out) {
         std::filesystem::create_directories(f.path("shots"));
         // The link's target exists, so the issue comes from the entry being a link and not from a
         // missing file.
         std::filesystem::create_symlink(out + "/secret.png", f.path("shots/a.png"));
         oneStep(f, {Art("screenshot", "", "shots/a.png")}); },
       {"artifact-unsafe: shots/a.png: not a plain file"}},
      {"folder link out", [](Folder& f, const std::string& out) {
         std::filesystem::create_directories(f.dir());
         // Here the link is a folder in the middle of the path, not its last part, so the refusal
         // comes from resolving the path and has a different detail from the case above.
         std::filesystem::create_symlink(out, f.path("sub"));
         oneStep(f, {Art("screenshot", "", "sub/secret.png")}); },
       {"artifact-unsafe: sub/secret.png: lstat sub/secret.png: path escapes from parent"}},
      {"relative link out", [](Folder& f, auto&) {
         std::filesystem::create_directories(f.dir());
         std::filesystem::create_symlink("../outside", f.path("up"));
         oneStep(f, {Art("screenshot", "", "up/secret.png")}); },
       {"artifact-unsafe: up/secret.png: lstat up/secret.png: path escapes from parent"}},
      {"link inside", [](Folder& f, auto&) {
         auto a = f.shot("real/a.png", 1);
         // A link that stays inside the run folder is allowed: alias/a.png resolves to real/a.png
         // and lands without an issue.
         std::filesystem::create_symlink("real", f.path("alias"));
         a.Path = "alias/a.png";
         oneStep(f, {a}); },
       {}},
      {"fifo", [](Folder& f, auto&) {
         std::filesystem::create_directories(f.path("shots"));
         // Opening a FIFO to read blocks until something writes to it, so an ingest that opened
         // this one before checking its type could hang.
         ASSERT_EQ(::mkfifo(f.path("shots/p.png").c_str(), 0644), 0);
         oneStep(f, {Art("screenshot", "", "shots/p.png")}); },
       {"artifact-unsafe: shots/p.png: not a plain file"}},
      {"folder", [](Folder& f, auto&) {
         std::filesystem::create_directories(f.path("shots/d.png"));
         oneStep(f, {Art("screenshot", "", "shots/d.png")}); },
       {"artifact-unsafe: shots/d.png: not a plain file"}},
      {"the trace", [](Folder& f, auto&) {
         // Both spellings lead to the same file, so comparing the raw path with "trace.ndjson"
         // would catch only the first. Each issue keeps the spelling the record used.
         oneStep(f, {Art("tree", "", "trace.ndjson"), Art("tree", "", "./trace.ndjson")}); },
       {"artifact-unsafe: trace.ndjson: names the trace itself",
        "artifact-unsafe: ./trace.ndjson: names the trace itself"}},
      {"wrong sha256", [&](Folder& f, auto&) {
         auto a = f.shot("shots/a.png", 1);
         std::string got = a.SHA256;
         a.SHA256 = other;
         oneStep(f, {a}); },
       {"sha256-mismatch: shots/a.png: store: content does not match its declared sha256: declared " +
        other + ", got *"}},
      {"upper-case sha256", [](Folder& f, auto&) {
         auto a = f.shot("shots/a.png", 1);
         // Hex digits in either case stand for the same digest, so this must land without an
         // issue.
         for (char& c : a.SHA256) c = static_cast<char>(std::toupper(c));
         oneStep(f, {a}); },
       {}},
      {"missing", [&](Folder& f, auto&) {
         // The second artifact also declares a digest; a file that isn't there is still reported
         // as missing, not as a mismatch.
         oneStep(f, {Art("screenshot", "", "shots/gone.png"),
                     Art("screenshot", "before", "shots/gone2.png", other)}); },
       {"artifact-missing: shots/gone.png: not found", "artifact-missing: shots/gone2.png: not found"}},
      {"not a picture", [](Folder& f, auto&) {
         f.file("shots/x.png", "hello, not a picture");
         oneStep(f, {Art("screenshot", "", "shots/x.png")}); },
       {"image-unreadable: shots/x.png: *"}},
      {"bad tree", [](Folder& f, auto&) {
         f.file("trees/t.json", R"({"schema":"other.tree/1"})");
         // The first tree is valid JSON with a foreign schema and the second is cut-off JSON. Both
         // become the same kind of issue, and only the parser's own wording is left to the star.
         f.file("trees/u.json", "{");
         oneStep(f, {Art("tree", "", "trees/t.json"), Art("tree", "before", "trees/u.json")}); },
       {"tree-unparsed: trees/t.json: tree: unsupported schema \"other.tree/1\", want \"tandrel.tree/1\"",
        "tree-unparsed: trees/u.json: tree: *"}},
      {"masks of another schema", [](Folder& f, auto&) {
         f.file("m.json", R"({"schema":"other.masks/1","masks":[]})");
         // The picture is good and only the masks are refused, so there is one issue and the step
         // still lands.
         oneStep(f, {f.shot("a.png", 1), Art("masks", "", "m.json")}); },
       {"bad-record: m.json: masks not read (schema \"other.masks/1\" is not tandrel.masks/1); kept "
        "as evidence, and the frame records none from it"}},
      {"scene without its tile", [](Folder& f, auto&) {
         // The scene names its tile by digest, and the step has no scene-tile artifact with that
         // digest.
         std::string tile = sha256("no such tile");
         f.file("scene.json", base::Sprintf(
             R"({"schema":"tandrel.ui-scene/1","viewport":{"w":100,"h":100},"layers":[{"id":"root","box":{"x":0,"y":0,"w":100,"h":100},"content":{"w":100,"h":100},"scroll":{"x":0,"y":0},"tiles":[{"sha256":"%s","x":0,"y":0,"w":100,"h":100}]}]})",
             tile));
         oneStep(f, {Art("scene", "", "scene.json")}); },
       {"scene-unread: scene.json: its picture * is no scene-tile of this step"}},
      {"invalid JSON line", [](Folder& f, auto&) {
         f.meta(Meta("r")).journey("j1").raw("{\"type\":\"step\",\n").step(Step("s1", 1)).end().write(); },
       {"bad-record: line 3: *"}},
      {"over-long line", [](Folder& f, auto&) {
         f.meta(Meta("r")).raw(std::string((64 << 20) + 10, 'x') + "\n").step(Step("s1", 1)).end().write(); },
       {"bad-record: line 2: trace: line over 64 MB"}},
      {"second meta", [](Folder& f, auto&) {
         // The issues are later looked up under "r", so the second meta must not rename the run.
         f.meta(Meta("r")).meta(Meta("other")).step(Step("s1", 1)).end().write(); },
       {"bad-record: line 2: trace: a second meta record; the first stands (it names run \"other\")"}},
      {"duplicate ids", [](Folder& f, auto&) {
         f.meta(Meta("r")).step(Step("s1", 1)).step(Step("s1", 2)).attribution("s1")
             .step(Step("s1", 3)).attribution("s1").end().write(); },
       {"duplicate-step: seq 2 repeats an id; the first one stands, and this one's files aren't taken",
        "duplicate-step: seq 3 repeats an id; the first one stands, and this one's files aren't "
        "taken, nor the attributions after it"}},
      {"orphan attribution", [](Folder& f, auto&) {
         // The attribution to "ghost" comes first in the trace, yet its issue is listed after the
         // bad record's.
         f.meta(Meta("r")).step(Step("s1", 1)).attribution("ghost").attribution("s1", "a.ts", "x")
             .end().write(); },
       {"bad-record: trace: *", "orphan-attribution: attributions name a step the trace doesn't have"}},
      {"end says running", [](Folder& f, auto&) { f.meta(Meta("r")).end("running").write(); },
       {"bad-record: the end record says the run is still running"}, "ended"},
      {"end with an error", [](Folder& f, auto&) { f.meta(Meta("r")).end("failed", "it broke").write(); },
       {"run-error: it broke"}, "failed"},
      {"no end record", [](Folder& f, auto&) { f.meta(Meta("r")).step(Step("s1", 1)).write(); },
       {}, "crashed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share the run id "r", so a common store would mix their rows or take a later
    // folder for a run already landed.
    TempDir store_dir;
    auto st = store::Store::OpenAt(kBg, store_dir / "p.db", store_dir / "blobs");
    ASSERT_TRUE(st);
    Folder f(runDir(c.name));
    c.build(f, outside_);
    auto [res, err] = RunWith(kBg, **st, f.dir(), {.KeepSource = true});
    ASSERT_TRUE(err) << err.error().Message();
    EXPECT_EQ(res.Status, c.status);
    EXPECT_TRUE(sameIssues(res.Issues, c.want));
    auto stored = store::ListIssues(kBg, **st, "r");
    ASSERT_TRUE(stored);
    EXPECT_TRUE(sameIssues(*stored, c.want));
    // The step is still landed, whatever its artifacts held.
    EXPECT_EQ(store::storetest::QueryInt(**st, "SELECT count(*) FROM steps WHERE id = 'r/s1'").value_or(-1),
              f.lines().find("\"s1\"") != std::string::npos ? 1 : 0);
    (void)(*st)->Close();
  }
}

TEST_F(HostileTest, ADeviceNamedAsAnArtifactIsNotOpened) {
  Folder f(runDir("dev"));
  std::filesystem::create_directories(f.dir());
  // Making a device node usually needs privileges the test may not have, so a refusal skips the
  // test instead of failing it.
  if (::mknod(f.path("zero.png").c_str(), S_IFCHR | 0644, makedev(1, 5)) != 0) {
    GTEST_SKIP() << "no device nodes here: " << std::strerror(errno);
  }
  oneStep(f, {Art("screenshot", "", "zero.png")});
  auto [res, err] = RunWith(kBg, *st_, f.dir(), {.KeepSource = true});
  ASSERT_TRUE(err) << err.error().Message();
  EXPECT_TRUE(sameIssues(res.Issues, {"artifact-unsafe: zero.png: not a plain file"}));
}

TEST_F(HostileTest, NothingOutsideTheFolderIsOpened) {
  // The stored issues alone can't show that a refused file was never opened, so the ingest runs in
  // a peer process under strace and its open calls are searched.
  if (!base::testing::HaveProgram("strace")) GTEST_SKIP() << "strace is not installed";
  Folder f(runDir("strace"));
  std::filesystem::create_directories(f.path("shots"));
  std::filesystem::create_symlink(outside_ + "/secret.png", f.path("shots/link.png"));
  std::filesystem::create_symlink(outside_, f.path("sub"));
  std::filesystem::create_symlink("../outside", f.path("up"));
  ASSERT_EQ(::mkfifo(f.path("shots/p.png").c_str(), 0644), 0);
  // Seven artifacts are named and only shots/ok.png is good. It shows that the ingest really got
  // as far as taking files, and the other six must each give one issue, in this order.
  f.meta(Meta("r"))
      .step(Step("s1", 1, "j1",
                 {Art("screenshot", "", "../outside/secret.png"),
                  Art("screenshot", "", outside_ + "/secret.png"),
                  Art("screenshot", "", "shots/link.png"), Art("screenshot", "", "sub/secret.png"),
                  Art("screenshot", "", "up/secret.png"), Art("screenshot", "", "shots/p.png"),
                  f.shot("shots/ok.png", 1)}))
      .end()
      .write();
  std::string log = tmp_ / "strace.log";
  // LeakSanitizer cannot run under ptrace; the sanitizer build's peer goes without it.
  Child c({"/usr/bin/strace", "-f", "-y", "-qq", "-o", log, "-e", "trace=open,openat,openat2",
           "-E", "ASAN_OPTIONS=detect_leaks=0",
           INGEST_PEER, "run", db(), blobs(), f.dir(), "--keep"});
  // The output is read to its end before the wait, since a child that fills its pipe would block
  // and never exit.
  std::string out = c.ReadRest();
  ASSERT_EQ(c.Wait(), 0) << out;
  EXPECT_NE(out.find("\nok\n"), std::string::npos) << out;
  std::string trace = ReadFile(log);
  ASSERT_NE(trace.find("trace.ndjson"), std::string::npos);  // the log is the ingest's
  // The -y option prints the path behind each descriptor, so an open through a link or a "../"
  // path would show the outside folder's full path even though the call named another one.
  EXPECT_EQ(trace.find(outside_), std::string::npos) << trace;
  // Only the FIFO's path contains "p.png"; "ok.png" and "link.png" don't.
  EXPECT_EQ(trace.find("p.png"), std::string::npos);

  // The peer wrote these rows from its own process, and they are read here through the test's own
  // handle on the same database.
  auto issues = store::ListIssues(kBg, *st_, "r");
  ASSERT_TRUE(issues);
  EXPECT_TRUE(sameIssues(*issues, {"artifact-unsafe: ../outside/secret.png: path leaves the run folder",
                                   "artifact-unsafe: *: path leaves the run folder",
                                   "artifact-unsafe: shots/link.png: not a plain file",
                                   "artifact-unsafe: sub/secret.png: *path escapes from parent",
                                   "artifact-unsafe: up/secret.png: *path escapes from parent",
                                   "artifact-unsafe: shots/p.png: not a plain file"}));
}

// A folder for the multi-process cases: 12 steps with pictures, trees and attributions.
void bigFolder(Folder& f) {
  f.meta(Meta("big")).journey("j1").journey("j2");
  for (int i = 1; i <= 12; ++i) {
    std::string j = i <= 6 ? "j1" : "j2";
    // The picture and the tree text change with i, so the steps give 24 different contents and the
    // blob count can't shrink through equal files.
    f.step(Step(base::Sprintf("s%d", i), i, j,
                {f.shot(base::Sprintf("shots/%d.png", i), static_cast<uint32_t>(i)),
                 f.tree(base::Sprintf("trees/%d.json", i), {"row", base::Sprintf("item %d", i)})}));
    f.attribution(base::Sprintf("s%d", i));
  }
  // The broken line comes after all 12 steps and is the only fault in the folder, which gives the
  // single run_issues row.
  f.raw("{broken\n").end().write();
}

void expectLandedOnce(StoreTest* t, std::function<int64_t(const std::string&)> rows) {
  (void)t;
  // The counts cover whole tables, so a row landed twice by a second ingest would show up here.
  EXPECT_EQ(rows("runs"), 1);
  EXPECT_EQ(rows("journeys"), 2);
  EXPECT_EQ(rows("steps"), 12);
  EXPECT_EQ(rows("frames"), 12);
  EXPECT_EQ(rows("attributions"), 12);
  EXPECT_EQ(rows("run_issues"), 1);  // the broken line, once
  EXPECT_EQ(rows("blobs"), 12 * 2 + 1);
}

// Three peers ingest one folder into one database. Batches of 2 split the 12 steps over several
// commits, which gives the peers many chances to collide, and --keep stops one peer from removing
// files another still has to read.
TEST_F(HostileTest, TwoIngestsAtOnceLandEveryRowOnce) {
  Folder f(runDir("big"));
  bigFolder(f);
  std::vector<std::unique_ptr<Child>> peers;
  for (int i = 0; i < 3; ++i) {
    peers.push_back(std::make_unique<Child>(std::vector<std::string>{
        INGEST_PEER, "run", db(), blobs(), f.dir(), "--keep", "--batch", "2"}));
  }
  for (auto& p : peers) {
    std::string out = p->ReadRest();
    // Losing a race is no failure: every peer must exit with 0 and report ok, whichever of them
    // landed the rows.
    EXPECT_EQ(p->Wait(), 0) << out;
    EXPECT_NE(out.find("\nok\n"), std::string::npos) << out;
  }
  expectLandedOnce(this, [&](const std::string& t) { return rows(t); });
  auto state = store::GetIngestState(kBg, *st_, "big");
  ASSERT_TRUE(state);
  EXPECT_TRUE(state->Ended);
  EXPECT_EQ(state->Done.Steps, 12);
}

TEST_F(HostileTest, AKilledIngestIsFinishedByTheNextOne) {
  Folder f(runDir("big"));
  bigFolder(f);
  {
    // The peer prints the running step count after each batch and then pauses. The kill follows
    // the "batch 4" line, within the pause, so two batches of 2 steps are landed and the third is
    // not.
    Child p({INGEST_PEER, "run", db(), blobs(), f.dir(), "--batch", "2", "--pause", "500"});
    EXPECT_EQ(p.ReadLine(), "batch 2");
    EXPECT_EQ(p.ReadLine(), "batch 4");
    p.Send(SIGKILL);
    int status = p.Wait();
    // Confirms that the signal ended the peer and that it didn't finish by itself first.
    EXPECT_TRUE(WIFSIGNALED(status));
  }
  EXPECT_EQ(rows("steps"), 4);
  // Removed as their batches landed.
  EXPECT_FALSE(std::filesystem::exists(f.path("shots/1.png")));
  // Step 12 wasn't landed yet, so its picture must still be there for the next ingest; a source
  // file may go only after its batch is stored.
  EXPECT_TRUE(std::filesystem::exists(f.path("shots/12.png")));

  auto [res, err] = RunWith(kBg, *st_, f.dir(), {});
  ASSERT_TRUE(err) << err.error().Message();
  EXPECT_TRUE(res.Resumed);
  EXPECT_EQ(res.Status, "passed");
  // 12 steps less the 4 already landed leaves 8 for this ingest.
  EXPECT_EQ(res.Steps, 8);
  // This result lists no issue; the broken line's one row is checked in the store by the call
  // below.
  EXPECT_TRUE(res.Issues.empty());
  expectLandedOnce(this, [&](const std::string& t) { return rows(t); });
  EXPECT_TRUE(res.SourcesLeft.empty());
  // Every source file went once stored, and the emptied folders with them.
  EXPECT_FALSE(std::filesystem::exists(f.path("shots")));
  EXPECT_FALSE(std::filesystem::exists(f.path("trees")));
  EXPECT_TRUE(std::filesystem::exists(f.path("trace.ndjson")));
  for (int i = 1; i <= 12; ++i) {
    auto frame = store::GetFrame(kBg, *st_, base::Sprintf("big/s%d/after", i));
    ASSERT_TRUE(frame) << i;
    // The source files are gone by now, so each frame must have its picture and tree in the store,
    // including those of the 4 steps landed by the killed peer.
    EXPECT_TRUE(frame->Image && frame->Tree) << i;
  }
}

}  // namespace
}  // namespace tandrel::ingest
