// Grant requests, their keys and fingerprints against Python, and the trust
// store on real files: bad grants files, the lock across processes, the
// repository refusal and the prune.
#include "coreproc/trust_store.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "base/format.h"
#include "base/testing/child.h"
#include "base/testing/golden.h"
#include "base/testing/programs.h"
#include "base/testing/temp_dir.h"
#include "paths/files.h"

namespace tandrel::coreproc {
namespace {

using base::testing::ShellQuote;

// HOME, TANDREL_DATA_DIR and TANDREL_CACHE_DIR in a folder of the test's
// own, outside any checkout.
class Trust : public ::testing::Test {
 protected:
  // An unset variable is saved as nullopt, apart from one set to an empty string, so that TearDown
  // can unset it again.
  void SetUp() override {
    for (const char* name : {"HOME", "TANDREL_DATA_DIR", "TANDREL_CACHE_DIR"}) {
      const char* v = std::getenv(name);
      saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
    }
    ::setenv("HOME", home_.Path().c_str(), 1);
    ::setenv("TANDREL_DATA_DIR", (home_.Path() + "/data").c_str(), 1);
    ::setenv("TANDREL_CACHE_DIR", (home_.Path() + "/cache").c_str(), 1);
  }
  // Restoring matters because the environment belongs to the whole process and would otherwise
  // carry over into later tests.
  void TearDown() override {
    for (auto& [name, v] : saved_) {
      if (v) {
        ::setenv(name.c_str(), v->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }
  // The defaults give a request that passes validate(). Tests vary the id to get distinct keys, or
  // the version and hash to get several grants for one core.
  static Request install(std::string id, std::string version = "1.0", std::string sum = "h") {
    Request r;
    r.Gate = "install-core";
    r.Core = CoreSubject{std::move(id), std::move(version), "", "", std::move(sum)};
    return r;
  }

  // Each test gets a fresh folder, so no grants file is left over from another one.
  base::testing::TempDir home_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// The keys are checked against a second implementation, because stored grants are found by key: a
// change in how the text is escaped would change the keys and orphan existing grants.
TEST_F(Trust, KeysEqualPythonsCompactArrays) {
  if (!base::testing::HaveProgram("python3")) GTEST_SKIP() << "python3 is not installed";
  Request run;
  run.Gate = "run-project";
  run.Core = CoreSubject{"web", "2.0", "pub", "/src", "abc"};
  run.Project = "/p/ünï";
  run.ProjectFingerprint = "fp";
  // These strings hold the characters on which JSON writers differ: HTML signs, control characters
  // with and without a short escape, the two Unicode line separators, quotes and backslashes. The
  // project path adds plain non-ASCII letters.
  run.Argv = {"bin/x", "<a & b>", "line\nbreak\ttab\b\f\x01", "\u2028\u2029", "quote\"back\\"};
  // Differs from run only in its rig, so the inequality of the two keys below shows that the rig
  // is part of the key.
  Request rigged = run;
  rigged.Rig = RigSubject{"rig", "", "rs"};
  Request agent;
  agent.Gate = "start-agent";
  agent.Project = "/p";
  agent.Argv = {"claude"};
  Request rig;
  rig.Gate = "install-rig";
  rig.Rig = RigSubject{"r", "/r", "s"};
  // validate() refuses this gate, yet keyText() still gives an array that holds just the gate's
  // name.
  Request odd;
  odd.Gate = "paint-wall";
  const Request requests[] = {install("web", "1.0", "h"), run, rigged, agent, rig, odd};

  std::string lists = "[";
  // The comma goes before each element but the first, which makes the joined key texts one JSON
  // array for Python to load.
  for (size_t i = 0; i < std::size(requests); ++i) lists += (i ? "," : "") + requests[i].keyText();
  lists += "]";
  // Python decodes our arrays and writes each again by its own rules; the
  // key is the SHA-256 of that text.
  std::string script = R"(
import hashlib, json, sys
for arr in json.loads(sys.argv[1]):
    t = json.dumps(arr, separators=(",", ":"), ensure_ascii=False)
    for a, b in (("<", "\\u003c"), (">", "\\u003e"), ("&", "\\u0026"), ("\u2028", "\\u2028"), ("\u2029", "\\u2029")):
        t = t.replace(a, b)
    print(hashlib.sha256(t.encode()).hexdigest())
)";
  std::optional<std::string> out = base::testing::Output("python3 -c " + ShellQuote(script) + " " + ShellQuote(lists));
  ASSERT_TRUE(out.has_value());
  std::string ours;
  // Python's print ends each digest with a newline, so one is added after each key here to make
  // the two texts comparable.
  for (const Request& r : requests) ours += r.Key() + "\n";
  EXPECT_EQ(ours, *out);
  EXPECT_EQ(install("web", "1.0", "h").keyText(), R"(["install-core","web","1.0","h"])");
  EXPECT_EQ(odd.keyText(), R"(["paint-wall"])");
  EXPECT_NE(run.Key(), rigged.Key());

  // Left out of the key: working folder, agent, core version and folder.
  Request same = run;
  same.Cwd = "/elsewhere";
  same.Agent = "a";
  same.Core->Version = "9";
  same.Core->Source = "/other";
  same.Declared = DeclaredPermissions{};
  EXPECT_EQ(same.Key(), run.Key());
  // The command is part of the key: changing only its first word, from bin/x to bin/y, must give a
  // request that needs a new grant.
  same.Argv[0] = "bin/y";
  EXPECT_NE(same.Key(), run.Key());
}

TEST_F(Trust, ValidationAndTheMissingGrantError) {
  struct Case {
    Request r;
    std::string err;
  };
  // The requests up to odd set little more than a gate, so each fails on the parts that its gate
  // requires.
  Request run;
  run.Gate = "run-project";
  Request agent;
  agent.Gate = "start-agent";
  Request rig;
  rig.Gate = "install-rig";
  Request odd;
  // The newline checks that the message quotes the gate: it must appear as the two characters \n
  // and not break the line.
  odd.Gate = "x\ny";
  const Case cases[] = {
      {install("", "1", "h"), "trust: an install grant needs a core and its hash"},
      {rig, "trust: a rig's install grant needs a rig and its hash"},
      {run, "trust: a project grant needs a project, a core and the exact command"},
      {agent, "trust: an agent grant needs a project and the exact command"},
      {odd, "trust: unknown gate \"x\\ny\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    base::Status s = c.r.validate();
    ASSERT_FALSE(s.has_value());
    EXPECT_EQ(s.error().Message(), c.err);
  }
  Request proj;
  proj.Gate = "run-project";
  proj.Project = "/p";
  // The message joins the arguments with single spaces and adds no quotes, so "a b" and "c" read
  // as a b c. The exact list survives only in the error's request, checked below.
  proj.Argv = {"bin/run", "a b", "c"};
  base::Error e = MakeNotTrusted(proj);
  EXPECT_EQ(e.Message(), "running bin/run a b c in /p has no project grant");
  // Wrapping with %w must keep the error recognisable, since callers add their own context to it.
  EXPECT_TRUE(base::Is(base::Errorf("core x: %w", e), ErrNotTrusted));
  ASSERT_NE(base::As<NotTrustedError>(e), nullptr);
  EXPECT_EQ(base::As<NotTrustedError>(e)->request, proj);
  EXPECT_EQ(MakeNotTrusted(install("web", "1.2")).Message(), "core web 1.2 has no install grant for this code");
  // An error is matched by what it wraps and not by its words, so a fresh error with similar text
  // is no match.
  EXPECT_FALSE(base::Is(base::Errorf("not trusted"), ErrNotTrusted));
}

TEST_F(Trust, FingerprintEqualsPython) {
  if (!base::testing::HaveProgram("python3")) GTEST_SKIP() << "python3 is not installed";
  std::string project = home_.Mkdir("project");
  // The script builds one text and hashes it: for each of the three files, in this fixed order, a
  // line with path, size and content hash, or "absent". If gradle is a link, two more lines come
  // before that for each gradle file.
  std::string script = R"(
import hashlib, os, sys
root = sys.argv[1]
out = ""
for f in (".tandrel/project.toml", "gradle/wrapper/gradle-wrapper.jar", "gradle/wrapper/gradle-wrapper.properties"):
    p = os.path.join(root, f)
    if os.path.islink(os.path.join(root, "gradle")) and f.startswith("gradle/"):
        out += '%s link "gradle" "%s"\n' % (f, os.readlink(os.path.join(root, "gradle")))
        out += "%s leaves the project\n" % f
    if os.path.isfile(p):
        data = open(p, "rb").read()
        out += "%s %d %s\n" % (f, len(data), hashlib.sha256(data[:64 << 20]).hexdigest())
    else:
        out += "%s absent\n" % f
print(hashlib.sha256(out.encode()).hexdigest())
)";
  // Cuts the output to the 64 hex digits, without print's newline. If Python fails the result is
  // empty, which matches no fingerprint, so the comparison fails instead of passing by accident.
  auto python = [&] {
    return base::testing::Output("python3 -c " + ShellQuote(script) + " " + ShellQuote(project)).value_or("").substr(0, 64);
  };
  std::string none = projectFingerprint(project);
  EXPECT_EQ(none, python());
  home_.Write("project/.tandrel/project.toml", "");
  // An empty file gives a line with size 0 and the hash of no bytes, while a missing one gives
  // "absent", so the two fingerprints must differ.
  EXPECT_NE(projectFingerprint(project), none) << "an empty project.toml is a change";
  EXPECT_EQ(projectFingerprint(project), python());
  // A gradle folder that is a link out of the project.
  home_.Write("elsewhere/gradle/wrapper/gradle-wrapper.properties", "distributionUrl=x");
  // Both gradle files now get the link line and the "leaves the project" line. After those the jar
  // is absent, while the properties file, reached through the link, is listed with its 17 bytes.
  std::filesystem::create_directory_symlink(home_.Path() + "/elsewhere/gradle", project + "/gradle");
  EXPECT_EQ(projectFingerprint(project), python());
}

TEST_F(Trust, GrantsCheckRevokeAndList) {
  TrustStore store = DefaultTrustStore();
  EXPECT_EQ(store.Path(), home_.Path() + "/data/trust/grants.json");
  Request web = install("web");
  // With no file yet, the three reading calls must succeed and report nothing, and not fail on the
  // missing path.
  EXPECT_FALSE(store.Check(web).value().granted);
  EXPECT_TRUE(store.List().value().empty());
  EXPECT_EQ(store.Prune(true).value(), GrantsPruned{});

  // Revoking with no file writes one whose list is null.
  base::Status none = store.Revoke(web.Key());
  // Revoke reports that nothing matched, but its update still ran to the end, which is why the
  // file exists for the next check.
  ASSERT_FALSE(none);
  EXPECT_TRUE(base::Is(none.error(), ErrNoGrantInForce));
  EXPECT_NE(base::testing::ReadFile(store.Path()).find("\"grants\": null"), std::string::npos);

  Grant g = store.Allow(web, "person:Ann").value();
  EXPECT_EQ(g.Key, web.Key());
  CheckResult c = store.Check(web).value();
  EXPECT_TRUE(c.granted);
  EXPECT_EQ(c.grant.GrantedBy, "person:Ann");
  struct stat st;
  ASSERT_EQ(::stat(store.Path().c_str(), &st), 0);
  // The file holds the person's grants, so only the owner may read or write it; the same goes for
  // entering the folder checked below.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(store.Folder().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  ASSERT_TRUE(store.Revoke(web.Key()));
  EXPECT_FALSE(store.Check(web).value().granted);
  // Revoking marks the record and keeps it in the list, so its time can be read back here.
  std::string revoked_at = store.List().value()[0].RevokedAt;
  EXPECT_FALSE(revoked_at.empty());
  EXPECT_TRUE(base::Is(store.Revoke(web.Key()).error(), ErrNoGrantInForce));
  // The second Revoke skips records no longer in force, so the first revocation time must not
  // move.
  EXPECT_EQ(store.List().value()[0].RevokedAt, revoked_at);

  // Granting again replaces the revoked record.
  store.Allow(install("other"), "").value();
  // web was first in the list. Its revoked record is dropped and the new one appended, so the list
  // becomes other, web, with two entries and not three.
  store.Allow(web, "").value();
  std::vector<Grant> all = store.List().value();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[1].Key, web.Key());
  EXPECT_TRUE(all[1].InForce());
  std::string text = base::testing::ReadFile(store.Path());
  // The exact start and end pin the layout: two-space indent, schema before grants, and a final
  // newline.
  EXPECT_TRUE(text.starts_with("{\n  \"schema\": \"tandrel.trust/1\",\n  \"grants\": [\n"));
  EXPECT_TRUE(text.ends_with("}\n"));
}

TEST_F(Trust, AStoredKeyIsNeverTrusted) {
  TrustStore store = DefaultTrustStore();
  Request a = install("a"), b = install("b");
  store.Allow(b, "").value();
  // Hand-edited: a's key paired with b's request.
  std::string text = base::testing::ReadFile(store.Path());
  // A key is 64 hex digits, so the swap keeps the file well formed and only the pairing of key and
  // request is wrong.
  text.replace(text.find(b.Key()), 64, a.Key());
  std::ofstream(store.Path()) << text;
  // For a the stored key is equal, but it is not the key of the stored request. For b the stored
  // key already differs. Neither may count.
  EXPECT_FALSE(store.Check(a).value().granted);
  EXPECT_FALSE(store.Check(b).value().granted);
  std::vector<Grant> all = store.List().value();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_FALSE(all[0].KeyMatches());
  // Revoke looks only at the stored key, so a mismatched record can still be taken out of force.
  ASSERT_TRUE(store.Revoke(a.Key())) << "revoke still marks it";
}

TEST_F(Trust, AGrantsFileThatCannotBeReadGrantsNothing) {
  TrustStore store = DefaultTrustStore();
  const std::string path = store.Path();
  const std::string dir = store.Folder();
  struct Case {
    std::string_view name;
    std::function<void()> make;
    std::string want;
  };
  // Each case leaves something different at the path, a folder or a link for instance, so the
  // whole trust folder is cleared before the next one.
  auto reset = [&] {
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
  };
  const Case cases[] = {
      {"a folder", [&] { std::filesystem::create_directory(path); },
       "trust: " + path + " is not a regular file, so nothing counts as granted"},
      {"a link to a good file", [&] {
         // The target is a valid file with the current schema, so the refusal can only come from
         // the path being a link.
         std::ofstream(dir + "/real.json") << "{\"schema\":\"tandrel.trust/1\",\"grants\":[]}";
         std::filesystem::create_symlink(dir + "/real.json", path);
       },
       "trust: " + path + " is not a regular file, so nothing counts as granted"},
      {"a FIFO", [&] { ::mkfifo(path.c_str(), 0600); }, "trust: " + path + " is not a regular file, so nothing counts as granted"},
      {"damaged", [&] { std::ofstream(path) << "{\"schema\":"; },
       "trust: " + path + " is damaged, so nothing counts as granted: unexpected end of JSON input"},
      {"another schema", [&] { std::ofstream(path) << "{\"schema\":\"tandrel.trust/2\",\"grants\":[]}"; },
       "trust: " + path + " has schema \"tandrel.trust/2\", want \"tandrel.trust/1\", so nothing counts as granted"},
      {"over 64 MiB", [&] {
         std::ofstream(path) << "{}";
         // Growing the file to 67108865 bytes, one past 64 << 20, tests the limit itself: the size
         // is refused before the content is judged as JSON.
         std::filesystem::resize_file(path, kGrantsLimit + 1);
       },
       "read " + path + ": it is larger than the limit of 67108864 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset();
    c.make();
    base::Result<CheckResult> check = store.Check(install("web"));
    ASSERT_FALSE(check.has_value());
    EXPECT_EQ(check.error().Message(), c.want);
    // The readers and the writers must all fail. For the writers this means that a file they
    // cannot understand is not replaced by a new one, which would lose its grants.
    EXPECT_FALSE(store.List().has_value());
    EXPECT_FALSE(store.Allow(install("web"), "").has_value());
    EXPECT_FALSE(store.Revoke("k").has_value());
    EXPECT_FALSE(store.Prune(false).has_value());
  }
}

TEST_F(Trust, TheOlderSchemaIsReadAndKept) {
  TrustStore store = DefaultTrustStore();
  std::filesystem::create_directories(store.Folder());
  Request web = install("web");
  // The record is written by hand with the right key for its request, so it passes KeyMatches().
  // The extra member checks that unknown names do not make the file count as damaged.
  std::ofstream(store.Path()) << "{\"schema\":\"ostmere.trust/1\",\"grants\":[{\"key\":\"" << web.Key()
                              << "\",\"request\":" << base::ToJson(web).value()
                              << ",\"grantedAt\":\"2025-01-01T00:00:00.000000000Z\",\"extra\":1}]}";
  EXPECT_TRUE(store.Check(web).value().granted);
  // Adding a grant rewrites the whole file from the parsed struct. The schema survives because it
  // is a field there; the extra member has no field and is gone.
  store.Allow(install("b"), "").value();
  std::string text = base::testing::ReadFile(store.Path());
  EXPECT_NE(text.find("\"schema\": \"ostmere.trust/1\""), std::string::npos);
  EXPECT_EQ(text.find("extra"), std::string::npos) << "unknown members are not written back";
}

TEST_F(Trust, NoGrantCountsInsideARepoBelowHome) {
  std::string repo = home_.Mkdir("work/repo");
  home_.Mkdir("work/repo/.git");
  ::setenv("TANDREL_DATA_DIR", (repo + "/data").c_str(), 1);
  TrustStore store = DefaultTrustStore();
  // This install request names no project, so the refusal must come from the .git folder above the
  // data folder.
  base::Result<CheckResult> c = store.Check(install("web"));
  ASSERT_FALSE(c.has_value());
  EXPECT_TRUE(base::Is(c.error(), ErrInsideProject));
  EXPECT_EQ(c.error().Message(), "trust: the app's data folder is inside a project, so no grant can count here");
  EXPECT_TRUE(base::Is(store.Allow(install("web"), "").error(), ErrInsideProject));
  // List() does not ask insideProject(), so the person can still see what is recorded while
  // nothing counts.
  EXPECT_TRUE(store.List().has_value()) << "listing still works";

  // A request whose project holds the data folder is refused too.
  ::setenv("TANDREL_DATA_DIR", (home_.Path() + "/proj/data").c_str(), 1);
  Request run;
  run.Gate = "run-project";
  run.Core = CoreSubject{"c", "1", "", "", "h"};
  // There is no .git here, so only the comparison with the request's own project can refuse it.
  run.Project = home_.Mkdir("proj");
  run.Argv = {"x"};
  EXPECT_TRUE(base::Is(DefaultTrustStore().Check(run).error(), ErrInsideProject));

  // The home folder itself a repository never counts.
  home_.Mkdir(".git");
  ::setenv("TANDREL_DATA_DIR", (home_.Path() + "/data").c_str(), 1);
  // A value here means only that the request was not refused; no grant exists for it, so granted
  // would be false.
  EXPECT_TRUE(DefaultTrustStore().Check(install("web")).has_value());
}

TEST_F(Trust, Prune) {
  TrustStore store = DefaultTrustStore();
  std::filesystem::create_directories(store.Folder());
  // This folder is never made, so the stat in the prune fails with ENOENT.
  std::string gone = home_.Path() + "/gone-project";
  Request old_web = install("web", "1.0", "h1"), new_web = install("web", "2.0", "h2");
  Request rig;
  rig.Gate = "install-rig";
  rig.Rig = RigSubject{"r", "", "s"};
  Request run;
  run.Gate = "run-project";
  run.Core = CoreSubject{"c", "1", "", "", "h"};
  run.Project = gone;
  run.Argv = {"x"};
  // Takes the key from the request, so the records are consistent, and lets the test set the times
  // that Allow() would take from the clock.
  auto grant = [](const Request& r, std::string at, std::string revoked = "") {
    return Grant{r.Key(), r, std::move(at), "", std::move(revoked)};
  };
  // In order: 1.0 is superseded, since 2.0 shares the slot "install:web" and is a day later; 2.0
  // stays; 0.1 stays because it is revoked; the rig grant is a legacy one; the run grant's project
  // is missing. Two of five remain.
  trustFile f{std::string(kTrustSchema),
              std::vector<Grant>{grant(old_web, "2025-01-02T00:00:00.000000000Z"),
                                 grant(new_web, "2025-01-03T00:00:00.000000000Z"),
                                 grant(install("web", "0.1", "h0"), "2025-01-01T00:00:00.000000000Z", "2025-01-01T00:00:01.000000000Z"),
                                 grant(rig, "2025-01-01T00:00:00.000000000Z"),
                                 grant(run, "2025-01-01T00:00:00.000000000Z")}};
  // The file is written directly because Allow() would refuse nothing here but would stamp its own
  // times, and the order of the times decides the winner.
  std::ofstream(store.Path()) << base::ToJsonIndent(f, "", "  ").value() << "\n";
  GrantsPruned want{1, 1, 1};
  EXPECT_EQ(store.Prune(true).value(), want);
  EXPECT_EQ(store.List().value().size(), 5u) << "a dry run writes nothing";
  // The real prune must report the same counts as the dry run, since nothing changed in between.
  EXPECT_EQ(store.Prune(false).value(), want);
  std::vector<Grant> kept = store.List().value();
  ASSERT_EQ(kept.size(), 2u);
  // The kept grants stay in file order, so 2.0 comes before the revoked 0.1.
  EXPECT_EQ(kept[0].Request.Core->Version, "2.0");
  EXPECT_FALSE(kept[1].InForce());
  EXPECT_EQ(want.Total(), 3);
}

// Without one lock around read, change and write, two writers could read the same list and the
// later write would drop the other's grant.
TEST_F(Trust, WritersInTwoProcessesAllLand) {
  TrustStore store = DefaultTrustStore();
  std::vector<pid_t> kids;
  for (int p = 0; p < 2; ++p) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // The child counts its failures and reports them through its exit status, because a gtest
      // failure recorded in the child would not reach the parent. _exit ends it without running
      // the rest of the test.
      int failed = 0;
      for (int i = 0; i < 100; ++i) {
        // The process and loop numbers make each id, and so each key, unique; no grant replaces
        // another.
        if (!store.Allow(install("core-" + std::to_string(p) + "-" + std::to_string(i)), "").has_value()) ++failed;
      }
      ::_exit(failed == 0 ? 0 : 1);
    }
    kids.push_back(pid);
  }
  for (pid_t k : kids) {
    int status = 0;
    ASSERT_EQ(::waitpid(k, &status, 0), k);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  // Two processes with 100 grants each give 200, so one lost update would show as a smaller
  // number.
  EXPECT_EQ(store.List().value().size(), 200u);
}

TEST_F(Trust, AWriterWaitsForTheLockAndAKilledHolderFreesIt) {
  if (!base::testing::HaveProgram("python3")) GTEST_SKIP() << "python3 is not installed";
  TrustStore store = DefaultTrustStore();
  std::filesystem::create_directories(store.Folder());
  const std::string lock = store.Folder() + "/lock";
  const std::string marker = home_.Path() + "/released";
  // The marker is made after the sleep but before the unlock. If it exists when Allow() returns,
  // Allow() must have waited for the holder.
  std::string script =
      "import fcntl, sys, time\n"
      "f = open(sys.argv[1], 'a+')\n"
      "fcntl.lockf(f, fcntl.LOCK_EX)\n"
      "print('held', flush=True)\n"
      "time.sleep(0.5)\n"
      "open(sys.argv[2], 'w').close()\n"
      "fcntl.lockf(f, fcntl.LOCK_UN)\n";
  std::string python = *base::testing::Output("command -v python3");
  // Drops the newline that ends the shell's output, which would otherwise be part of the program's
  // path.
  python.pop_back();
  {
    base::testing::Child holder({python, "-c", script, lock, marker});
    // Waiting for "held" makes sure that the lock is taken before Allow() tries for it; otherwise
    // the grant might land first.
    ASSERT_EQ(holder.ReadLine(), "held");
    ASSERT_TRUE(store.Allow(install("waited"), "").has_value());
    EXPECT_TRUE(std::filesystem::exists(marker)) << "the grant landed only after the lock was let go";
    holder.Wait();
  }
  // A holder killed while it holds the lock leaves nothing behind.
  std::string forever = "import fcntl, sys, time\nf = open(sys.argv[1], 'a+')\nfcntl.lockf(f, fcntl.LOCK_EX)\nprint('held', flush=True)\ntime.sleep(60)\n";
  // This holder would sleep for 60 seconds and has no unlock of its own, so only its death can
  // free the lock in time.
  base::testing::Child killed({python, "-c", forever, lock});
  ASSERT_EQ(killed.ReadLine(), "held");
  killed.Send(SIGKILL);
  // The system drops a process's fcntl locks when it ends, so after this wait the lock is free,
  // although the lock file is still there.
  killed.Wait();
  EXPECT_TRUE(store.Allow(install("after-kill"), "").has_value());
  // The grants from both halves, "waited" and "after-kill", must be present.
  EXPECT_EQ(store.List().value().size(), 2u);
}

}  // namespace
}  // namespace tandrel::coreproc
