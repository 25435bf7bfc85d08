// The guarded road to git: vetting, forced and pinned settings, filter
// drivers switched off, the child's environment, and how failures read.
#include "gitx/command.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>

#include "base/format.h"
#include "gitx/testing/test_repo.h"

namespace tandrel::gitx {
namespace {

using base::testing::TempDir;
using ::testing::HasSubstr;
using testing::ProgramScope;

// Checks the argument rules and helper functions on their own, then runs commands in temporary
// directories through gitx::Run and detail::stream. Where a test must see the exact command line
// or needs a child that misbehaves, a ProgramScope names a script to run in place of git. Errors
// are matched by identity with base::Is as well as by their text. Several tests set variables of
// the whole process and put them back by hand, so tests in this binary must not run side by side
// in threads.
TEST(CheckRead, AcceptsReadCommandsAndRefusesTheRest) {
  struct Case {
    std::string_view name;
    std::vector<std::string> args;
    bool accepted;
  };
  // git accepts shortened long options, so a refused option is refused in its shortened forms too:
  // --ext for --ext-diff, --out=x for --output, --textc for --textconv. --text is a full option of
  // its own and passes although --textconv begins with it. Nothing after -- or --end-of-options
  // counts as an option, and the short -o is refused for archive but not for log.
  const Case cases[] = {
      {"status alone", {"status"}, true},
      {"status ignoring all submodules", {"status", "--ignore-submodules=all"}, false},
      {"diff --ext abbreviates --ext-diff", {"diff", "--ext"}, false},
      {"diff --text is never an abbreviation", {"diff", "--text"}, true},
      {"diff --textconv", {"diff", "--textconv"}, false},
      {"cat-file --filters", {"cat-file", "--filters", "HEAD:a"}, false},
      {"cat-file --filter=blob:none", {"cat-file", "--filter=blob:none"}, true},
      {"log with --output after --", {"log", "--", "--output"}, true},
      {"log with --output after --end-of-options", {"log", "--end-of-options", "--out=x"}, true},
      {"--out=x spells --output", {"log", "--out=x"}, false},
      {"two bytes spell nothing", {"log", "-o"}, true},
      {"log --remerge-diff", {"log", "--remerge"}, false},
      {"show --diff-merges", {"show", "--diff-merges=on"}, false},
      {"describe --dirty", {"describe", "--dirty"}, false},
      {"blame --textconv", {"blame", "--textc", "a"}, false},
      {"archive tar", {"archive", "--format=tar", "HEAD"}, true},
      {"archive zip", {"archive", "--format=zip", "HEAD"}, true},
      {"archive tgz", {"archive", "--format=tgz", "HEAD"}, false},
      {"archive --format alone", {"archive", "--format", "tar", "HEAD"}, false},
      {"archive -o file", {"archive", "-o", "out.tar", "HEAD"}, false},
      {"archive -oout.tar", {"archive", "-oout.tar", "HEAD"}, false},
      {"archive --remote", {"archive", "--remote=x", "HEAD"}, false},
      {"push", {"push", "origin"}, false},
      {"fetch", {"fetch"}, false},
      {"config is not a read command here", {"config", "--list"}, false},
      {"empty list", {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    base::Status st = detail::checkRead(c.args);
    EXPECT_EQ(st.has_value(), c.accepted);
    if (!st) {
      EXPECT_TRUE(base::Is(st.error(), ErrNotRead));
    }
  }
  EXPECT_EQ(detail::checkRead({"diff", "--ext-diff"}).error().Message(),
            "git: not a read command: git diff --ext-diff");
}

// The refusal must come before any process starts. The repository is set up before the logging
// script takes git's place, so text in the log could only come from Run.
TEST(GitRun, RefusedCommandRunsNothing) {
  TempDir tmp;
  testing::InitRepo(tmp.Path());
  std::string log = tmp / "runs.log";
  ProgramScope program(testing::LoggingGit(tmp, log));
  auto out = gitx::Run(base::Background(), tmp.Path(), {"diff", "--ext", "HEAD"});
  ASSERT_FALSE(out);
  EXPECT_TRUE(base::Is(out.error(), ErrNotRead));
  EXPECT_EQ(out.error().Message(), "git: not a read command: git diff --ext HEAD");
  EXPECT_EQ(testing::ReadFile(log), "");
}

// Reads the logged command lines back to check their order: pinned settings first, then the
// subcommand, then forced options, then the caller's own arguments.
TEST(GitRun, PutsPinnedConfigurationAndForcedOptionsFirst) {
  TempDir tmp;
  testing::InitRepo(tmp.Path());
  std::string log = tmp / "runs.log";
  ProgramScope program(testing::LoggingGit(tmp, log));
  ASSERT_TRUE(gitx::Run(base::Background(), tmp.Path(), {"status", "--short"}));
  ASSERT_TRUE(gitx::Run(base::Background(), tmp.Path(), {"rev-parse", "--abbrev-ref", "HEAD"}));
  std::string pinned;
  for (const auto& a : detail::pinned()) pinned += a + " ";
  std::string runs = testing::ReadFile(log);
  // status is filter-sensitive: one filter query, then the command.
  EXPECT_THAT(runs, HasSubstr(pinned + "config --name-only -z --get-regexp"));
  EXPECT_THAT(runs, HasSubstr(pinned + "status --ignore-submodules=dirty --short\n"));
  EXPECT_THAT(runs, HasSubstr(pinned + "rev-parse --abbrev-ref HEAD\n"));
  EXPECT_EQ(testing::CountLines(runs, "config --name-only"), 1);
  EXPECT_EQ(detail::pinned().size(), 24u);
}

// Each driver found gets all four keys overridden, whichever of them the repository sets: a=b
// defines only smudge, yet clean, process and required are switched off as well. lfs sets four
// keys and still appears once.
TEST(ProgramsOff, SwitchesOffEveryDriverOnce) {
  TempDir tmp;
  testing::InitRepo(tmp.Path());
  testing::Sh(tmp.Path(),
              "git config filter.lfs.clean 'git-lfs clean -- %f'\n"
              "git config filter.lfs.smudge 'git-lfs smudge -- %f'\n"
              "git config filter.lfs.process 'git-lfs filter-process'\n"
              "git config filter.lfs.required true\n"
              "git config 'filter.a=b.smudge' 'cat'\n");
  auto got = detail::programsOff(base::Background(), tmp.Path());
  ASSERT_TRUE(got) << got.error().Message();
  // git splits a -c argument at its first equals sign, so filter.a=b.clean could not be set that
  // way. --config-env splits at the last one and takes the value from the named environment
  // variable, which Env supplies. required must become false, because git fails on a required
  // filter whose command is empty. The drivers come in the order they were configured, lfs before
  // a=b, not sorted.
  std::vector<std::string> want = {"-c",
                                   "filter.lfs.clean=",
                                   "-c",
                                   "filter.lfs.smudge=",
                                   "-c",
                                   "filter.lfs.process=",
                                   "-c",
                                   "filter.lfs.required=false",
                                   "--config-env=filter.a=b.clean=TANDREL_GIT_OFF_EMPTY",
                                   "--config-env=filter.a=b.smudge=TANDREL_GIT_OFF_EMPTY",
                                   "--config-env=filter.a=b.process=TANDREL_GIT_OFF_EMPTY",
                                   "--config-env=filter.a=b.required=TANDREL_GIT_OFF_FALSE"};
  EXPECT_EQ(*got, want);

  TempDir plain;
  testing::InitRepo(plain.Path());
  // git config --get-regexp exits with status 1 when nothing matches; that has to read as an empty
  // list and not as a failure.
  auto none = detail::programsOff(base::Background(), plain.Path());
  ASSERT_TRUE(none) << none.error().Message();
  EXPECT_TRUE(none->empty());
}

// A repository whose own configuration would run a program on every read:
// filter drivers, text conversion, an outside diff, a file-system monitor.
TEST(GitRun, HostileRepositoryConfigurationNeverRuns) {
  TempDir tmp;
  const std::string marker = tmp / "MARKER";
  const std::string repo = tmp / "repo";
  std::filesystem::create_directories(repo);
  // The trailing cat passes the content through, so a driver that did run would still let git
  // succeed and leave the marker as the only trace.
  const std::string touch = "touch " + base::testing::ShellQuote(marker) + "; cat";
  // The commit is made before the drivers are configured, so the setup itself cannot create the
  // marker. Changing a.txt at the end leaves the work tree different from the index, which makes
  // status and diff read the file's content.
  testing::Sh(repo,
              "git init -q .\n"
              "printf '* filter=evil diff=evil\\n' > .gitattributes\n"
              "printf 'one\\n' > a.txt\n"
              "git add . && git commit -qm first\n"
              "git config filter.evil.clean " +
                  base::testing::ShellQuote(touch) +
                  "\n"
                  "git config filter.evil.smudge " +
                  base::testing::ShellQuote(touch) +
                  "\n"
                  "git config filter.evil.process " +
                  base::testing::ShellQuote("touch " + base::testing::ShellQuote(marker)) +
                  "\n"
                  "git config filter.evil.required true\n"
                  "git config diff.evil.textconv " +
                  base::testing::ShellQuote(touch) +
                  "\n"
                  "git config diff.evil.command " +
                  base::testing::ShellQuote(touch) +
                  "\n"
                  "git config diff.external " +
                  base::testing::ShellQuote(touch) +
                  "\n"
                  "git config core.fsmonitor " +
                  base::testing::ShellQuote(touch) +
                  "\n"
                  "printf 'two\\n' >> a.txt\n");
  ::setenv("GIT_EXTERNAL_DIFF", touch.c_str(), 1);
  // HEAD~0 is HEAD itself, so diff-tree compares the commit with itself; the repository has only
  // one commit to offer.
  const std::vector<std::vector<std::string>> reads = {
      {"status", "--short"},
      {"diff"},
      {"diff", "HEAD"},
      {"ls-files", "--modified"},
      {"blame", "a.txt"},
      {"archive", "--format=tar", "HEAD"},
      {"log", "-p", "-n", "1"},
      {"show", "HEAD"},
      {"diff-tree", "-p", "HEAD", "HEAD~0"},
      {"cat-file", "-p", "HEAD:a.txt"},
  };
  for (const auto& args : reads) {
    SCOPED_TRACE(args[0]);
    auto out = gitx::Run(base::Background(), repo, args);
    EXPECT_TRUE(out) << out.error().Message();
    EXPECT_FALSE(std::filesystem::exists(marker));
  }
  ::unsetenv("GIT_EXTERNAL_DIFF");
  // The same repository does run the driver when git is asked plainly.
  testing::Sh(repo, "git status --short >/dev/null 2>&1 || true");
  // This shows the setup is live: without it, the loop above would also pass if the drivers had
  // never been wired up.
  EXPECT_TRUE(std::filesystem::exists(marker));
}

TEST(GitEnv, DropsRelocatingVariablesAndPinsTheRest) {
  ::setenv("GIT_DIR", "/nonexistent", 1);
  ::setenv("GIT_EXTERNAL_DIFF", "/bin/false", 1);
  ::setenv("LC_ALL", "de_DE.UTF-8", 1);
  ::setenv("GIT_TERMINAL_PROMPT", "1", 1);
  ::setenv("TANDREL_KEPT", "yes", 1);
  std::vector<std::string> env = Env();
  ::unsetenv("GIT_DIR");
  ::unsetenv("GIT_EXTERNAL_DIFF");
  ::unsetenv("LC_ALL");
  ::unsetenv("GIT_TERMINAL_PROMPT");
  ::unsetenv("TANDREL_KEPT");
  // Collects every entry of that name instead of the first, so an inherited value left beside a
  // pinned one shows up as two elements and fails the comparison.
  auto named = [&](std::string_view name) {
    std::vector<std::string> out;
    for (const auto& e : env) {
      if (e.substr(0, e.find('=')) == name) out.push_back(e);
    }
    return out;
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(named("GIT_DIR"), V{});
  EXPECT_EQ(named("GIT_EXTERNAL_DIFF"), V{});
  EXPECT_EQ(named("LC_ALL"), V{"LC_ALL=C"});
  EXPECT_EQ(named("GIT_TERMINAL_PROMPT"), V{"GIT_TERMINAL_PROMPT=0"});
  // With optional locks off, a command such as status does not write a refreshed index back; with
  // lazy fetching off, a partial clone does not contact its remote for missing objects.
  EXPECT_EQ(named("GIT_OPTIONAL_LOCKS"), V{"GIT_OPTIONAL_LOCKS=0"});
  EXPECT_EQ(named("GIT_NO_LAZY_FETCH"), V{"GIT_NO_LAZY_FETCH=1"});
  EXPECT_EQ(named("TANDREL_GIT_OFF_EMPTY"), V{"TANDREL_GIT_OFF_EMPTY="});
  EXPECT_EQ(named("TANDREL_GIT_OFF_FALSE"), V{"TANDREL_GIT_OFF_FALSE=false"});
  EXPECT_EQ(named("TANDREL_KEPT"), V{"TANDREL_KEPT=yes"});
}

TEST(GitRun, InheritedGitDirNeverReachesGit) {
  TempDir tmp;
  testing::InitRepo(tmp.Path());
  TempDir other;
  testing::Sh(other.Path(), "git init -q .");
  ::setenv("GIT_DIR", (other / ".git").c_str(), 1);
  auto top = gitx::Run(base::Background(), tmp.Path(), {"rev-parse", "--show-toplevel"});
  ::unsetenv("GIT_DIR");
  ASSERT_TRUE(top) << top.error().Message();
  // git prints the top level with symbolic links resolved, so the temporary path is resolved too.
  // The newline shows that Run hands back the output untrimmed.
  EXPECT_EQ(*top, std::filesystem::canonical(tmp.Path()).string() + "\n");
}

// Standard error is used once trimmed; if nothing is left, standard output takes its place, and if
// that is blank too the message ends after the exit status with no dangling colon.
TEST(GitRunError, WordsTheFailure) {
  const base::Error exit1 = base::Sentinel("exit status 1");
  struct Case {
    std::string_view name;
    std::string err_text, out_text, want;
  };
  const std::string long_out(5000, 'o');
  const Case cases[] = {
      {"standard error trimmed", "  fatal: bad revision 'x'\n", "ignored",
       "git log x: exit status 1: fatal: bad revision 'x'"},
      {"standard output when error is empty", " \n", "  some output\n",
       "git log x: exit status 1: some output"},
      {"output cut to 2000 bytes", "", long_out,
       "git log x: exit status 1: " + std::string(2000, 'o')},
      {"nothing to add", "", " \t\n", "git log x: exit status 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    base::Error e = detail::runError({"log", "x"}, exit1, c.err_text, c.out_text);
    EXPECT_EQ(e.Message(), c.want);
    EXPECT_TRUE(base::Is(e, exit1));
  }
}

TEST(GitRun, FailuresKeepGitsWordsAndExitCode) {
  TempDir tmp;
  auto out = gitx::Run(base::Background(), tmp.Path(), {"rev-parse", "--show-toplevel"});
  ASSERT_FALSE(out);
  EXPECT_THAT(out.error().Message(), HasSubstr("git rev-parse --show-toplevel: exit status 128: "));
  EXPECT_THAT(out.error().Message(), HasSubstr("not a git repository"));
  EXPECT_EQ(detail::exitCode(out.error()), 128);
  // -1 marks an error that did not come from a process exit, so it cannot be mistaken for a real
  // exit code.
  EXPECT_EQ(detail::exitCode(base::Sentinel("other")), -1);

  auto missing = gitx::Run(base::Background(), tmp / "nowhere", {"version"});
  ASSERT_FALSE(missing);
  EXPECT_THAT(missing.error().Message(), HasSubstr("git version: "));
}

TEST(GitRun, GitMissingFromPath) {
  TempDir tmp;
  const char* old = std::getenv("PATH");
  std::string saved = old ? old : "";
  ::setenv("PATH", tmp.Path().c_str(), 1);
  // The result is only checked after PATH is back, because a failing ASSERT returns from the test
  // and would leave later tests without git.
  auto out = gitx::Run(base::Background(), tmp.Path(), {"version"});
  ::setenv("PATH", saved.c_str(), 1);
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().Message(),
            "git version: exec: \"git\": executable file not found in $PATH");
}

// Only root may give files away, so other users skip this. It shows that the pinned settings and
// the child's environment leave git's own ownership check in force.
TEST(GitRun, RepositoryOfAnotherUserIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the repository to another user";
  TempDir tmp;
  testing::InitRepo(tmp.Path());
  ASSERT_EQ(::chown(tmp.Path().c_str(), 12345, 12345), 0);
  testing::Sh(tmp.Path(), "chown -R 12345:12345 .");
  auto out = gitx::Run(base::Background(), tmp.Path(), {"log", "-1", "--format=%s", "HEAD", "--"});
  ASSERT_FALSE(out);
  EXPECT_THAT(out.error().Message(), HasSubstr("dubious ownership"));
  EXPECT_EQ(detail::exitCode(out.error()), 128);
}

// The consumer stops while the child is still writing, so stream has to end the child itself;
// waiting for it would hang the test. The consumer's own error must come back, not the exit status
// of the killed child.
TEST(GitStream, ConsumerErrorStopsGit) {
  // A "git" that never stops writing: only a kill ends it.
  TempDir tmp;
  std::string endless = tmp / "endless-git";
  testing::WriteFile(endless, "#!/bin/sh\nexec yes\n");
  std::filesystem::permissions(endless, std::filesystem::perms::owner_all);
  ProgramScope program(endless);
  const base::Error enough = base::Sentinel("enough");
  size_t seen = 0;
  base::Status st = detail::stream(base::Background(), tmp.Path(),
                                   [&](ByteSource& out) -> base::Status {
                                     char buf[4096];
                                     while (seen < 100000) seen += TRY(out.Read(buf));
                                     return base::Fail(enough);
                                   },
                                   {"rev-list", "HEAD"});
  ASSERT_FALSE(st);
  EXPECT_TRUE(base::Is(st.error(), enough));
  // Reads add up in steps of at most 4096, so the total may pass the mark: with full buffers, 24
  // reads give 98304 and the 25th gives 102400.
  EXPECT_GE(seen, 100000u);
}

TEST(GitRun, EndedContextKillsGit) {
  TempDir tmp;
  std::string stuck = tmp / "stuck-git";
  testing::WriteFile(stuck, "#!/bin/sh\nexec sleep 600\n");
  std::filesystem::permissions(stuck, std::filesystem::perms::owner_all);
  ProgramScope program(stuck);
  auto [ctx, cancel] = base::WithTimeout(base::Background(), std::chrono::milliseconds(100));
  auto out = gitx::Run(ctx, tmp.Path(), {"version"});
  cancel();
  ASSERT_FALSE(out);
  EXPECT_TRUE(base::Is(out.error(), base::ErrDeadlineExceeded)) << out.error().Message();

  // The first context has already ended, so stream gets a fresh one. Its consumer treats the end
  // of output as success, and the deadline must still be reported.
  auto [ctx2, cancel2] = base::WithTimeout(base::Background(), std::chrono::milliseconds(100));
  base::Status st = detail::stream(ctx2, tmp.Path(),
                                   [](ByteSource& out) -> base::Status {
                                     char buf[64];
                                     while (TRY(out.Read(buf)) > 0) {
                                     }
                                     return base::Ok();
                                   },
                                   {"rev-list", "HEAD"});
  cancel2();
  ASSERT_FALSE(st);
  EXPECT_TRUE(base::Is(st.error(), base::ErrDeadlineExceeded)) << st.error().Message();
}

// Each chunk is 99 digits and a newline, 100 bytes, so 200 writes make 20000. As 8192 is no
// multiple of 100, the kept tail starts in the middle of a chunk.
TEST(TailBuffer, KeepsTheLast8192Bytes) {
  detail::TailBuffer tail;
  std::string all;
  for (int i = 0; i < 20000; i += 100) {
    std::string chunk = base::Sprintf("%099d\n", i);
    EXPECT_EQ(tail.Write(chunk), chunk.size());
    all += chunk;
  }
  EXPECT_EQ(tail.String(), all.substr(all.size() - 8192));
  std::string big(10000, 'z');
  tail.Write(big);
  EXPECT_EQ(tail.String(), std::string(8192, 'z'));
}

}  // namespace
}  // namespace tandrel::gitx
