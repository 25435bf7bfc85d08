// Repository queries and worktrees against scripted repositories.
#include "gitx/repo.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include "gitx/command.h"
#include "gitx/testing/test_repo.h"
#include "paths/paths.h"

namespace tandrel::gitx {
namespace {

using base::testing::TempDir;
using ::testing::HasSubstr;
using testing::ProgramScope;

// Points the data folder (and with it the projects folder) at a temporary one.
struct DataDirScope {
  // The variable belongs to the whole process, so the scope has to open before the test asks paths
  // for a folder and stay open across the call under test.
  explicit DataDirScope(const std::string& dir) { ::setenv("TANDREL_DATA_DIR", dir.c_str(), 1); }
  ~DataDirScope() { ::unsetenv("TANDREL_DATA_DIR"); }
};

std::string resolveRev(const std::string& repo, const std::string& name) {
  // The name goes into the shell command unquoted, so it has to be a plain revision such as
  // "main~3".
  return testing::ShOut(repo, "git rev-parse " + name);
}

// A commit made at a fixed date, so that git lists roots in a known order.
std::string commitAt(const std::string& date, const std::string& message) {
  // Both dates are set because git orders its listings by the commit date, not the author date.
  // The message sits in single quotes and must not contain one.
  return "GIT_AUTHOR_DATE='" + date + "' GIT_COMMITTER_DATE='" + date +
         "' git commit -q --allow-empty -m '" + message + "'\n";
}

// main's own root is R1; an unrelated history with root R2 is merged in;
// then two more first-parent commits C1 and C2 follow.
struct TwoRoots {
  std::string r1, r2, c1, c2;
};

// The flag swaps the dates of the two roots and changes nothing else. It thereby decides which of
// them git lists last among the roots, which is the one RootCommit takes as the oldest.
TwoRoots makeTwoRoots(const std::string& repo, bool merged_root_is_older) {
  const std::string main_date =
      merged_root_is_older ? "2021-01-01T00:00:00Z" : "2020-01-01T00:00:00Z";
  const std::string other_date =
      merged_root_is_older ? "2020-01-01T00:00:00Z" : "2021-01-01T00:00:00Z";
  // --orphan starts a history without a parent, which makes the second root. The merge runs on
  // main, so main's root is its first parent and the other root is reachable through the second
  // parent only.
  testing::Sh(repo,
              "git init -q .\n" + commitAt(main_date, "main root") +
                  "git checkout -q --orphan other\n" + commitAt(other_date, "other root") +
                  "git checkout -q main\n"
                  "GIT_COMMITTER_DATE=2022-01-01T00:00:00Z GIT_AUTHOR_DATE=2022-01-01T00:00:00Z "
                  "git merge -q --allow-unrelated-histories -m merge other\n" +
                  commitAt("2022-02-01T00:00:00Z", "c1") + commitAt("2022-03-01T00:00:00Z", "c2"));
  // Counted back along first parents from main: main is c2, main~ is c1, main~2 is the merge and
  // main~3 is main's root.
  return {resolveRev(repo, "main~3"), resolveRev(repo, "other"), resolveRev(repo, "main~"), resolveRev(repo, "main")};
}

TEST(RootCommit, ChoosesTheCommitThatNamesTheStore) {
  struct Case {
    std::string_view name;
    bool merged_root_is_older;
    std::vector<std::string> folders;  // "r1", "r2", "c1", "c2" or a literal name
    std::string want;                  // "r1", "r2", "c1" or "c2"
    // Tells whether RootCommit got as far as checking candidate ids with git, after both root
    // lookups had failed.
    bool cat_file_runs;
  };
  // In the third case r2 has a folder but is the newer root, so the oldest-root query gives r1
  // again. r2 then passes the cat-file check as a commit, yet the first-parent walk never meets
  // it, and the answer falls back to r1.
  const Case cases[] = {
      {"first-parent root has a folder", true, {"r1", "r2"}, "r1", false},
      {"older merged root has a folder", true, {"r2"}, "r2", false},
      {"first-parent root is the oldest: other root not consulted", false, {"r2"}, "r1", true},
      {"later first-parent commits: the newest wins", true, {"c1", "c2"}, "c2", true},
      {"an older first-parent commit", true, {"c1"}, "c1", true},
      {"no projects folder", true, {}, "r1", false},
      {"only names that are not ids", true, {"notes", "0123"}, "r1", false},
      {"upper-case id is no candidate", true, {"C2"}, "r1", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    std::string repo = tmp / "repo";
    std::filesystem::create_directories(repo);
    TwoRoots roots = makeTwoRoots(repo, c.merged_root_is_older);
    // Turns the short names of the table into the real ids, which differ from run to run. "C2" is
    // the id in upper case, and other names stand for themselves.
    auto id = [&](const std::string& k) {
      if (k == "r1") return roots.r1;
      if (k == "r2") return roots.r2;
      if (k == "c1") return roots.c1;
      if (k == "c2") return roots.c2;
      if (k == "C2") {
        std::string up = roots.c2;
        for (char& ch : up) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        return up;
      }
      return k;
    };
    DataDirScope data(tmp / "data");
    // An empty list leaves the projects folder uncreated, so that opening it fails with "does not
    // exist" and not with an empty listing.
    if (!c.folders.empty() || c.name == std::string_view("only names that are not ids")) {
      std::filesystem::create_directories(paths::ProjectsDir());
    }
    for (const auto& f : c.folders) std::filesystem::create_directories(paths::ProjectDir(id(f)));
    std::string log = tmp / "runs.log";
    // Installed after the repository has been built, so the log holds the git runs of RootCommit
    // alone.
    ProgramScope program(testing::LoggingGit(tmp, log));
    auto got = RootCommit(base::Background(), repo);
    ASSERT_TRUE(got) << got.error().Message();
    EXPECT_EQ(*got, id(c.want));
    std::string runs = testing::ReadFile(log);
    EXPECT_EQ(testing::CountLines(runs, "cat-file --batch-check") > 0, c.cat_file_runs) << runs;
    if (c.name == std::string_view("first-parent root has a folder")) {
      // A single rev-list shows that a folder for the first-parent root ends the search before the
      // other roots are queried.
      EXPECT_EQ(testing::CountLines(runs, "rev-list"), 1) << runs;
    }
  }
}

TEST(RootCommit, RepositoryWithoutCommits) {
  TempDir tmp;
  testing::Sh(tmp.Path(), "git init -q .");
  DataDirScope data(tmp / "data");
  auto got = RootCommit(base::Background(), tmp.Path());
  ASSERT_FALSE(got);
  EXPECT_TRUE(base::Is(got.error(), ErrNotFound));
  // The message is compared whole: it must not carry git's own complaint about HEAD, while the
  // check above still finds ErrNotFound underneath.
  EXPECT_EQ(got.error().Message(), tmp.Path() + " has no commits yet");

  // An empty folder that is no repository makes both the root query and Head fail, but not with
  // ErrNotFound, so git's own message has to come through.
  TempDir not_repo;
  auto none = RootCommit(base::Background(), not_repo.Path());
  ASSERT_FALSE(none);
  EXPECT_FALSE(base::Is(none.error(), ErrNotFound));
  EXPECT_THAT(none.error().Message(), HasSubstr("not a git repository"));
}

TEST(RevParse, ResolvesOrSaysNotFound) {
  TempDir tmp;
  testing::InitRepo(tmp.Path());
  // The tag is made before the second commit, so it points at the commit that is HEAD~ afterwards.
  // Being annotated, it is an object with an id of its own.
  testing::Sh(
      tmp.Path(),
      "git tag -a -m tagged v1 && mkdir d && echo x > d/f && git add d && git commit -qm second");
  const std::string head = resolveRev(tmp.Path(), "HEAD");
  const std::string first = resolveRev(tmp.Path(), "HEAD~");
  struct Case {
    std::string_view name;
    std::string revision;
    std::string want;  // empty: ErrNotFound
  };
  // "--git-dir" and "--all" are options rev-parse would act on and succeed with. Read as revisions
  // they name nothing, which is the expected answer.
  const Case cases[] = {
      {"HEAD", "HEAD", head},
      {"annotated tag to its commit", "v1^{commit}", first},
      {"missing revision", "no-such-branch", ""},
      {"option-looking revision is a revision", "--git-dir", ""},
      {"another option", "--all", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = RevParse(base::Background(), tmp.Path(), c.revision);
    if (c.want.empty()) {
      ASSERT_FALSE(got) << *got;
      EXPECT_TRUE(base::Is(got.error(), ErrNotFound));
      EXPECT_EQ(got.error().Message(), "git: not found: " + c.revision);
    } else {
      ASSERT_TRUE(got) << got.error().Message();
      EXPECT_EQ(*got, c.want);
    }
  }
  EXPECT_EQ(*Head(base::Background(), tmp.Path()), head);
  // The id of the tag object would also be a valid answer to "v1", so this fails if ResolveCommit
  // stops following tags to their commits.
  EXPECT_EQ(*ResolveCommit(base::Background(), tmp.Path(), "v1"), first);
  auto top = TopLevel(base::Background(), tmp / "d");
  ASSERT_TRUE(top) << top.error().Message();
  // git prints the path with symbolic links resolved, and the temporary folder may lie behind one,
  // so the expected path is resolved too.
  EXPECT_EQ(*top, std::filesystem::canonical(tmp.Path()).string());
}

TEST(IsAncestor, AnswersWithoutErrorForUnrelatedCommits) {
  TempDir tmp;
  TwoRoots roots = makeTwoRoots(tmp.Path(), true);
  struct Case {
    std::string_view name;
    std::string ancestor, descendant;
    bool want;
  };
  // r2 is reached through the second parent of the merge, so ancestry is not limited to the
  // first-parent line. r1 and r2 share no commit at all, and that still has to be a plain false.
  const Case cases[] = {
      {"root of the line", roots.r1, roots.c2, true},
      {"merged root", roots.r2, roots.c2, true},
      {"backwards", roots.c2, roots.r1, false},
      {"unrelated roots", roots.r1, roots.r2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = IsAncestor(base::Background(), tmp.Path(), c.ancestor, c.descendant);
    ASSERT_TRUE(got) << got.error().Message();
    EXPECT_EQ(*got, c.want);
  }
  // An unknown revision makes git exit with a code other than 1, so it must come back as an error
  // and not as "no".
  auto bad = IsAncestor(base::Background(), tmp.Path(), "no-such", roots.c2);
  EXPECT_FALSE(bad);
}

TEST(GitLog, ReadsTheHistoryFormat) {
  TempDir dir;
  // The message file lies beside the repository, so "git add" cannot pick it up, and the commit
  // reads it as ../msg.
  testing::WriteFile(dir / "msg", "first subject\n\nsecond paragraph\nwith two lines\n");
  const std::string repo = dir / "repo";
  std::filesystem::create_directories(repo);
  // The first commit has different author and commit dates and a zone other than UTC, so that
  // mixing up the two times or losing the offset would show.
  testing::Sh(
      repo,
      "git init -q .\n"
      "echo a > a && git add a\n"
      "GIT_AUTHOR_NAME='Ann Author' GIT_AUTHOR_EMAIL=ann@example.com "
      "GIT_AUTHOR_DATE='2021-03-04T05:06:07+02:00' GIT_COMMITTER_DATE='2021-03-05T00:00:00Z' "
      "git commit -q -F ../msg\n"
      "echo b > b && git add b && git commit -q -m 'b only'\n"
      "echo a2 >> a && git commit -qam 'a again'");
  // The empty revision stands for HEAD, and the zeros add neither a limit nor a skip.
  auto all = Log(base::Background(), repo, "", 0, 0, false, {});
  ASSERT_TRUE(all) << all.error().Message();
  ASSERT_EQ(all->size(), 3u);
  // The list is newest first, so the first commit made is at index 2.
  const Commit& oldest = (*all)[2];
  EXPECT_EQ(oldest.SHA, resolveRev(repo, "HEAD~2"));
  EXPECT_TRUE(oldest.Parents.empty());
  EXPECT_EQ(oldest.AuthorName, "Ann Author");
  EXPECT_EQ(oldest.AuthorEmail, "ann@example.com");
  EXPECT_EQ(oldest.Subject, "first subject");
  // The blank line, the inner newlines and the final one all have to survive, which they do
  // because fields end at NUL bytes.
  EXPECT_EQ(oldest.Body, "first subject\n\nsecond paragraph\nwith two lines\n");
  EXPECT_EQ(oldest.AuthorTime.offset_seconds, 7200);
  // 05:06:07 at +02:00 is 03:06:07 UTC on 4 March 2021, which is this number of seconds since
  // 1970. The commit time below is midnight UTC on 5 March.
  EXPECT_EQ(std::chrono::system_clock::to_time_t(oldest.AuthorTime.utc), 1614827167);
  EXPECT_EQ(std::chrono::system_clock::to_time_t(oldest.CommitTime.utc), 1614902400);
  EXPECT_EQ((*all)[1].SHA, resolveRev(repo, "HEAD~"));
  EXPECT_EQ((*all)[0].Parents, std::vector<std::string>{resolveRev(repo, "HEAD~")});

  struct Case {
    std::string_view name;
    int limit, skip;
    std::vector<std::string> paths;
    std::vector<std::string> want_subjects;
  };
  // Limiting to "a" drops the commit that touched b alone. "--all" comes after the "--" separator,
  // so it is a path no commit has touched, and the result is an empty list without an error.
  const Case cases[] = {
      {"limit", 1, 0, {}, {"a again"}},
      {"skip", 0, 1, {}, {"b only", "first subject"}},
      {"paths", 0, 0, {"a"}, {"a again", "first subject"}},
      {"option-looking path is a path", 0, 0, {"--all"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The history is a straight line here, so asking for first parents leaves the results as they
    // are.
    auto got = Log(base::Background(), repo, "HEAD", c.limit, c.skip, true, c.paths);
    ASSERT_TRUE(got) << got.error().Message();
    std::vector<std::string> subjects;
    for (const auto& commit : *got) subjects.push_back(commit.Subject);
    EXPECT_EQ(subjects, c.want_subjects);
  }
  // Two of the three commits are asked for, so the oldest one is missing from the answer.
  auto ids = RevList(base::Background(), repo, "HEAD", 2);
  ASSERT_TRUE(ids) << ids.error().Message();
  EXPECT_EQ(*ids, (std::vector<std::string>{resolveRev(repo, "HEAD"), resolveRev(repo, "HEAD~")}));
}

TEST(ParseLog, RefusesMalformedOutput) {
  const std::string good_times = "2021-01-01T00:00:00Z";
  // Builds one record with eight fields: the id, no parents, a name, an e-mail, the two times, a
  // subject and a body. The newline at the end is the one git writes after a record.
  auto record = [&](std::string at, std::string ct) {
    using namespace std::string_literals;
    // The s suffix keeps the NUL bytes inside the string; a plain literal would be cut at the
    // first one.
    return "abc\0\0n\0e\0"s + at + '\0' + ct + "\0s\0b\0\n"s;
  };
  struct Case {
    std::string_view name;
    std::string out;
    std::string want;
  };
  using namespace std::string_literals;
  // Month 13 has the right shape but is no date. "+0200" is five characters long, while parseTime
  // wants "Z" or six characters with a colon. Of each message just the beginning is compared, as
  // the refused text follows it.
  const Case cases[] = {
      {"fields not a multiple of 8", "a\0b\0c\0"s,
       "git log: 3 fields is not a whole number of commits"},
      {"bad author time", record("yesterday", good_times), "git log: author time: "},
      {"bad commit time", record(good_times, "2021-13-01T00:00:00Z"), "git log: commit time: "},
      {"offset without colon", record(good_times, "2021-01-01T00:00:00+0200"),
       "git log: commit time: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = detail::parseLog(c.out);
    ASSERT_FALSE(got);
    EXPECT_THAT(got.error().Message(), ::testing::StartsWith(c.want));
  }
  // Empty text splits into a single empty piece, which counts as 0 fields and so as no commits,
  // not as an error.
  auto empty = detail::parseLog("");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
  auto frac = detail::parseTime("2021-01-01T00:00:00.5-01:30");
  ASSERT_TRUE(frac);
  // -(1 * 3600 + 30 * 60) is -5400. The fraction in front of the zone must not disturb the reading
  // of the offset.
  EXPECT_EQ(frac->offset_seconds, -5400);
}

TEST(LsTree, ListsEveryEntryUnquoted) {
  TempDir tmp;
  // The names with a tab and with a non-ASCII letter are ones git puts in quotes when -z is not
  // given. Mode 160000 records a commit id as a submodule entry, with no second repository needed.
  testing::Sh(tmp.Path(),
              "git init -q .\n"
              "mkdir -p 'dir with space' && printf 'hello' > 'dir with space/a b.txt'\n"
              "printf 'x' > \"$(printf 'tab\\there')\"\n"
              "printf 'xyz' > 'caf\xc3\xa9.txt'\n"
              "git add . && git commit -qm files\n"
              "git update-index --add --cacheinfo 160000,$(git rev-parse HEAD),sub\n"
              "git commit -qm submodule");
  auto got = LsTree(base::Background(), tmp.Path(), "HEAD");
  ASSERT_TRUE(got) << got.error().Message();
  std::map<std::string, TreeEntry> by_path;
  for (const auto& e : *got) by_path[e.Path] = e;
  // Three files and the submodule. The folder "dir with space" is not an entry, because the
  // listing descends into it.
  ASSERT_EQ(by_path.size(), 4u);
  EXPECT_EQ(by_path["dir with space/a b.txt"].Size, 5);
  EXPECT_EQ(by_path["dir with space/a b.txt"].Type, "blob");
  EXPECT_EQ(by_path["dir with space/a b.txt"].Mode, "100644");
  // The tab in this name comes after the one that ends the columns, so it has to stay part of the
  // path.
  EXPECT_EQ(by_path["tab\there"].Size, 1);
  EXPECT_EQ(by_path["caf\xc3\xa9.txt"].Size, 3);
  EXPECT_EQ(by_path["sub"].Type, "commit");
  EXPECT_EQ(by_path["sub"].Size, -1);
  // The entry was given the id HEAD had at that time. The submodule commit came on top, so that
  // commit is now HEAD~.
  EXPECT_EQ(by_path["sub"].ID, resolveRev(tmp.Path(), "HEAD~"));

  auto stored = StoredPath(base::Background(), tmp.Path(), "HEAD", "caf\xc3\xa9.txt");
  ASSERT_TRUE(stored) << stored.error().Message();
  EXPECT_EQ(*stored, "caf\xc3\xa9.txt");
  // Nothing is stored under this name, so the search over the whole tree runs as well, finds no
  // match and ends in ErrNotFound.
  auto missing = StoredPath(base::Background(), tmp.Path(), "HEAD", "nope.txt");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(base::Is(missing.error(), ErrNotFound));
  EXPECT_EQ(missing.error().Message(), "git: not found: HEAD:nope.txt");
}

TEST(StoredPath, FindsADecomposedNameAskedForComposed) {
  TempDir tmp;
  // "e" and a combining acute accent in the tree; the composed form asked.
  const std::string nfd = "de\xcc\x81j/cafe\xcc\x81.txt";
  testing::Sh(tmp.Path(), "git init -q . && mkdir -p 'de\xcc\x81j' && printf 'x\\n' > '" + nfd +
                              "' && git add . && git commit -qm nfd");
  auto stored = StoredPath(base::Background(), tmp.Path(), "HEAD", "d\xc3\xa9j/caf\xc3\xa9.txt");
  ASSERT_TRUE(stored) << stored.error().Message();
  // The answer is the spelling in the tree, not the one asked for, since git looks names up by
  // their bytes.
  EXPECT_EQ(*stored, nfd);
}

TEST(AddWorktree, HostileHooksNeverRun) {
  TempDir tmp;
  const std::string repo = tmp / "repo";
  const std::string marker = tmp / "MARKER";
  std::filesystem::create_directories(repo);
  // The marker's path is absolute and lies outside the repository, so the hook leaves the same
  // trace whichever folder it runs in.
  const std::string hook = "#!/bin/sh\ntouch " + base::testing::ShellQuote(marker) + "\n";
  // The hook is planted twice: here as a committed file in a folder named NUL, and below in the
  // usual hooks folder. core.hooksPath is then set to NUL, so the repository's own settings ask
  // for the committed one.
  testing::WriteFile(repo + "/NUL/post-checkout", hook);
  testing::Sh(repo,
              "git init -q . && chmod +x NUL/post-checkout && git add . && git commit -qm hostile");
  testing::WriteFile(repo + "/.git/hooks/post-checkout", hook);
  testing::Sh(repo, "chmod +x .git/hooks/post-checkout && git config core.hooksPath NUL");

  base::Status st = AddWorktree(base::Background(), repo, tmp / "agent", "agent/run-1", "HEAD");
  ASSERT_TRUE(st) << st.error().Message();
  EXPECT_FALSE(std::filesystem::exists(marker));
  // The hook file itself is checked out into the new folder, so the marker is not missing merely
  // because there was no hook to run.
  EXPECT_TRUE(std::filesystem::exists(tmp / "agent/NUL/post-checkout"));
  EXPECT_EQ(testing::ShOut(tmp / "agent", "git rev-parse --abbrev-ref HEAD"), "agent/run-1");

  // The threat is real: the same command with hooks at "NUL" runs the committed hook.
  testing::Sh(repo, "git -c core.hooksPath=NUL worktree add -q -b plain " +
                        base::testing::ShellQuote(tmp / "plain") + " HEAD");
  // This run has to come last, because it creates the very file whose absence is checked above.
  EXPECT_TRUE(std::filesystem::exists(marker));
}

TEST(RemoveWorktree, TakesTheFolderWithItsChangesAndTheBranch) {
  TempDir tmp;
  const std::string repo = tmp / "repo";
  std::filesystem::create_directories(repo);
  testing::InitRepo(repo);
  const std::string tree = tmp / "trees/agent-run-1";
  ASSERT_TRUE(AddWorktree(base::Background(), repo, tree, "agent/run-1", "HEAD"));
  // An untracked file is enough for git to refuse a removal without --force.
  testing::WriteFile(tree + "/scratch.txt", "half done");
  base::Status st = RemoveWorktree(base::Background(), repo, tree, "agent/run-1");
  ASSERT_TRUE(st) << st.error().Message();
  EXPECT_FALSE(std::filesystem::exists(tree));
  // The folder being gone is not enough: git keeps its own record of worktrees, and an entry left
  // there would still claim the path and the branch.
  EXPECT_EQ(testing::ShOut(repo, "git worktree list --porcelain").find("agent-run-1"), std::string::npos);
  EXPECT_EQ(testing::ShOut(repo, "git branch --list 'agent/*'"), "");
  // The same name is free again.
  EXPECT_TRUE(AddWorktree(base::Background(), repo, tree, "agent/run-1", "HEAD"));
}

TEST(AddWorktree, RefusesBadBranchesAndBases) {
  TempDir tmp;
  const std::string repo = tmp / "repo";
  std::filesystem::create_directories(repo);
  testing::InitRepo(repo);
  std::string log = tmp / "runs.log";
  // Logs the git runs, so that the end of the test can show that no worktree command was started.
  ProgramScope program(testing::LoggingGit(tmp, log));
  struct Case {
    std::string_view name;
    std::string branch, base;
    std::string want_prefix;
  };
  // The missing base shows up with "^{commit}" because AddWorktree appends it before resolving.
  // For the two branch names git's own error follows, so just the start of the message is
  // compared.
  const Case cases[] = {
      {"name git rejects", "bad..name", "HEAD", "worktree: \"bad..name\" is not a branch name: "},
      {"option-looking name", "-f", "HEAD", "worktree: \"-f\" is not a branch name: "},
      {"missing base", "ok", "no-such", "worktree: git: not found: no-such^{commit}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    base::Status st = AddWorktree(base::Background(), repo, tmp / "wt", c.branch, c.base);
    ASSERT_FALSE(st);
    EXPECT_THAT(st.error().Message(), ::testing::StartsWith(c.want_prefix));
  }
  // Both checks come before the command that writes, so none of the three cases may reach it or
  // leave a folder behind.
  EXPECT_EQ(testing::CountLines(testing::ReadFile(log), "worktree"), 0);
  EXPECT_FALSE(std::filesystem::exists(tmp / "wt"));
}

}  // namespace
}  // namespace tandrel::gitx
