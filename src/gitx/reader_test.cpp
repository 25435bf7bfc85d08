// The persistent object reader against scripted repositories and against
// "git" programs that misbehave.
#include "gitx/reader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "gitx/command.h"
#include "gitx/testing/test_repo.h"

namespace tandrel::gitx {
namespace {

using base::testing::TempDir;
using ::testing::HasSubstr;
using testing::ProgramScope;

// Asks a separate git process, so expected ids do not depend on the reader under test.
std::string rev(const std::string& repo, const std::string& name) {
  return testing::ShOut(repo, "git rev-parse " + base::testing::ShellQuote(name));
}

// A repository with a text file, a binary file with CRLF and NUL bytes, a
// folder, a file whose name holds a newline, and an annotated tag.
void makeRepo(const std::string& dir) {
  testing::WriteFile(dir + "/text.txt", "hello\nworld\n");
  // The length is given because the content holds NUL bytes, where a plain literal would end: 8
  // bytes, the first NUL being the fourth.
  testing::WriteFile(dir + "/bin.dat", std::string("a\r\n\0b\0\r\n", 8));
  testing::WriteFile(dir + "/dir/inner.txt", "inner\n");
  testing::WriteFile(dir + "/we\nird", "odd name\n");
  // The tag marks the first commit. The second adds a line to text.txt, so HEAD~ and HEAD hold
  // different content under the same path.
  testing::Sh(dir,
              "git init -q . && git add . && git commit -qm files && git tag -a -m release v1 "
              "&& echo more >> text.txt && git commit -qam second");
}

TEST(ObjectReader, ServesManyReadsWithOneChild) {
  TempDir tmp;
  makeRepo(tmp.Path());
  Reader r(tmp.Path());
  struct Case {
    std::string_view name;
    std::string object;
    std::string type;
    std::string data;  // for blobs; empty: not checked
  };
  const Case cases[] = {
      {"file at a revision", "HEAD~:text.txt", "blob", "hello\nworld\n"},
      {"binary content", "HEAD:bin.dat", "blob", std::string("a\r\n\0b\0\r\n", 8)},
      {"blob by id", rev(tmp.Path(), "HEAD:text.txt"), "blob", "hello\nworld\nmore\n"},
      {"commit", "HEAD", "commit", ""},
      {"tree", "HEAD:dir", "tree", ""},
      {"tag", "v1", "tag", ""},
  };
  // Three rounds of six objects and one miss go through the same pipe. A reply left partly unread
  // would shift the following ones, so the later rounds check that the stream stays in step.
  for (int round = 0; round < 3; ++round) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      auto got = r.Read(base::Background(), c.object);
      ASSERT_TRUE(got) << got.error().Message();
      EXPECT_EQ(got->Type, c.type);
      // Ids in a repository with git's default SHA-1 format have 40 hex digits.
      EXPECT_EQ(got->ID.size(), 40u);
      ASSERT_TRUE(got->Data);
      EXPECT_EQ(got->Size, static_cast<int64_t>(got->Data->size()));
      if (!c.data.empty()) {
        EXPECT_EQ(*got->Data, c.data);
      }
    }
    auto missing = r.Read(base::Background(), "HEAD:no/such/file");
    ASSERT_FALSE(missing);
    EXPECT_TRUE(base::Is(missing.error(), ErrNotFound));
    EXPECT_EQ(missing.error().Message(), "git: not found: HEAD:no/such/file");
  }
  // The misses did not cost a restart either.
  EXPECT_EQ(r.Starts(), 1);
  EXPECT_EQ(*r.Read(base::Background(), "HEAD")->Data,
            testing::ShOut(tmp.Path(), "git cat-file commit HEAD") + "\n");
}

TEST(ObjectReader, ObjectsAboveTheLimitAreSkippedInStep) {
  TempDir tmp;
  // The two sizes sit on either side of the limit of 100: equal is accepted, one more is refused.
  testing::WriteFile(tmp / "exact", std::string(100, 'e'));
  testing::WriteFile(tmp / "over", std::string(101, 'o'));
  testing::Sh(tmp.Path(), "git init -q . && git add . && git commit -qm sizes");
  Reader r(tmp.Path());
  r.MaxBytes = 100;
  auto exact = r.Read(base::Background(), "HEAD:exact");
  ASSERT_TRUE(exact) << exact.error().Message();
  EXPECT_EQ(*exact->Data, std::string(100, 'e'));

  auto over = r.Read(base::Background(), "HEAD:over");
  ASSERT_FALSE(over);
  EXPECT_TRUE(base::Is(over.error(), ErrTooLarge));
  EXPECT_EQ(over.error().Message(),
            "git: object larger than the reader's limit: HEAD:over is 101 bytes");
  const Object* header = base::As<Object>(over.error());
  ASSERT_NE(header, nullptr);
  EXPECT_EQ(header->Size, 101);
  EXPECT_EQ(header->Type, "blob");
  EXPECT_EQ(header->ID, rev(tmp.Path(), "HEAD:over"));
  EXPECT_FALSE(header->Data);

  // ReadPath passes the header on with the error.
  auto path = r.ReadPath(base::Background(), "HEAD", "over");
  ASSERT_FALSE(path);
  ASSERT_NE(base::As<Object>(path.error()), nullptr);

  // Reads again after two skipped objects. Had a skip left the closing newline behind, the next
  // header would be an empty line, the child would be replaced, and Starts() would be 2.
  EXPECT_EQ(*r.Read(base::Background(), "HEAD:exact")->Data, std::string(100, 'e'));
  EXPECT_EQ(r.Starts(), 1);
}

TEST(ObjectReader, NamesOutsideOneLine) {
  TempDir tmp;
  makeRepo(tmp.Path());
  std::string log = tmp / "runs.log";
  // Every git run is logged, so the test can tell which names reached git at all.
  ProgramScope program(testing::LoggingGit(tmp, log));
  Reader r(tmp.Path());
  struct Case {
    std::string_view name;
    std::string object;
  };
  // The explicit length of 6 keeps the NUL and the x after it in the name.
  const Case refused[] = {{"empty", ""}, {"NUL byte", std::string("HEAD\0x", 6)}};
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name);
    auto got = r.Read(base::Background(), c.object);
    ASSERT_FALSE(got);
    EXPECT_TRUE(base::Is(got.error(), ErrNotFound));
    EXPECT_THAT(got.error().Message(), HasSubstr("git: not found: unreadable name \""));
  }
  // Both names are refused before the turn is taken, so neither a batch child nor a rev-parse was
  // run.
  EXPECT_EQ(r.Starts(), 0);
  EXPECT_EQ(testing::ReadFile(log), "");

  // A line break would split the request in two, so this name goes through rev-parse and the batch
  // child is asked for the resulting id.
  auto odd = r.Read(base::Background(), "HEAD:we\nird");
  ASSERT_TRUE(odd) << odd.error().Message();
  EXPECT_EQ(*odd->Data, "odd name\n");
  std::string runs = testing::ReadFile(log);
  // The pattern stops before the name's line break, because the log is counted line by line.
  EXPECT_EQ(testing::CountLines(runs, "rev-parse --verify --quiet --end-of-options HEAD:we"), 1)
      << runs;
  auto missing = r.Read(base::Background(), "HEAD:no\nsuch");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(base::Is(missing.error(), ErrNotFound));
  // The missing name failed in rev-parse, so the only batch child is the one started for the odd
  // name.
  EXPECT_EQ(r.Starts(), 1);
}

TEST(ObjectReader, PathsAndCommits) {
  TempDir tmp;
  makeRepo(tmp.Path());
  Reader r(tmp.Path());
  auto blob = r.ReadPath(base::Background(), "HEAD", "dir/inner.txt");
  ASSERT_TRUE(blob) << blob.error().Message();
  EXPECT_EQ(*blob->Data, "inner\n");
  auto folder = r.ReadPath(base::Background(), "HEAD", "dir");
  ASSERT_FALSE(folder);
  EXPECT_TRUE(base::Is(folder.error(), ErrNotFound));
  // The path exists, but ReadPath turns any type other than a blob into ErrNotFound and names the
  // type.
  EXPECT_EQ(folder.error().Message(), "git: not found: HEAD:dir is a tree");

  auto tagged = r.ResolveCommit(base::Background(), "v1");
  ASSERT_TRUE(tagged) << tagged.error().Message();
  // Equality with the first commit's id shows that the tag was peeled; the tag object has an id of
  // its own.
  EXPECT_EQ(*tagged, rev(tmp.Path(), "HEAD~"));
  EXPECT_EQ(*r.ResolveCommit(base::Background(), "HEAD"), rev(tmp.Path(), "HEAD"));
  EXPECT_TRUE(base::Is(r.ResolveCommit(base::Background(), "nope").error(), ErrNotFound));
  EXPECT_EQ(r.Starts(), 1);
}

TEST(ObjectReader, HungChildIsReplacedOnceThenTheErrorNamesTheFolder) {
  TempDir tmp;
  std::string stuck = tmp / "stuck-git";
  // The script writes its message and then never answers, so only the time limit can end the
  // request. exec puts sleep in the shell's place.
  testing::WriteFile(stuck, "#!/bin/sh\necho 'batch child is stuck' >&2\nexec sleep 600\n");
  std::filesystem::permissions(stuck, std::filesystem::perms::owner_all);
  ProgramScope program(stuck);
  Reader r(tmp.Path());
  r.Timeout = std::chrono::milliseconds(200);
  auto got = r.Read(base::Background(), "HEAD");
  ASSERT_FALSE(got);
  // The timeout belongs to the request and not to the context, so the first child is replaced once
  // before Read gives up.
  EXPECT_EQ(r.Starts(), 2);
  EXPECT_THAT(got.error().Message(),
              ::testing::StartsWith("git cat-file --batch in " + tmp.Path() + ": "));
  // The text comes from the child's stderr, which Read() appends to the error.
  EXPECT_THAT(got.error().Message(), HasSubstr("batch child is stuck"));
  EXPECT_FALSE(base::Is(got.error(), ErrNotFound));
  // The second child was already dropped by abort(), so Close() finds nothing to end.
  EXPECT_TRUE(r.Close());
}

TEST(ObjectReader, NotARepository) {
  TempDir tmp;
  Reader r(tmp.Path());
  auto got = r.Read(base::Background(), "HEAD");
  ASSERT_FALSE(got);
  // Git exits at once outside a repository. Read cannot tell that from a child that died by
  // chance, so it tries a second one before reporting git's message.
  EXPECT_EQ(r.Starts(), 2);
  EXPECT_THAT(got.error().Message(), HasSubstr("not a git repository"));
}

TEST(ObjectReader, ContextEndsWhileWaitingForTheTurn) {
  TempDir tmp;
  std::string stuck = tmp / "stuck-git";
  testing::WriteFile(stuck, "#!/bin/sh\nexec sleep 600\n");
  std::filesystem::permissions(stuck, std::filesystem::perms::owner_all);
  ProgramScope program(stuck);
  Reader r(tmp.Path());

  auto [held_ctx, cancel_held] = base::WithCancel(base::Background());
  base::Result<Object> held = base::Fail(base::Sentinel("not run"));
  // A child is started only while the turn is held, so once Starts() leaves 0 this thread has the
  // turn and keeps it until its context is cancelled or the default 60 s pass.
  std::jthread holder([&, ctx = held_ctx] { held = r.Read(ctx, "HEAD"); });
  while (r.Starts() == 0) std::this_thread::yield();

  auto [waiting_ctx, cancel_waiting] = base::WithCancel(base::Background());
  // Cancelled before the call: the token is away, so the wait can end only through this context.
  cancel_waiting();
  auto waited = r.Read(waiting_ctx, "HEAD");
  ASSERT_FALSE(waited);
  EXPECT_TRUE(base::Is(waited.error(), base::ErrCanceled));
  EXPECT_EQ(waited.error().Message(), "context canceled");
  // The waiting read gave up without touching the holder's child.
  EXPECT_EQ(r.Starts(), 1);

  cancel_held();
  // held is written by the other thread, so it may be read only after the join.
  holder.join();
  ASSERT_FALSE(held);
  EXPECT_TRUE(base::Is(held.error(), base::ErrCanceled)) << held.error().Message();
  // The cancelled context rules out the second attempt that a timeout would have had.
  EXPECT_EQ(r.Starts(), 1);
}

TEST(ObjectReader, ClosedReaderRefusesReads) {
  TempDir tmp;
  makeRepo(tmp.Path());
  Reader r(tmp.Path());
  ASSERT_TRUE(r.Read(base::Background(), "HEAD"));
  // The child is idle, so closing its input is enough for it to exit by itself and Close() reports
  // no error.
  base::Status closed = r.Close();
  EXPECT_TRUE(closed) << closed.error().Message();
  auto after = r.Read(base::Background(), "HEAD");
  ASSERT_FALSE(after);
  EXPECT_TRUE(base::Is(after.error(), ErrReaderClosed));
  EXPECT_EQ(after.error().Message(), "git: reader is closed");
  // The refusal comes from child() before anything is started.
  EXPECT_EQ(r.Starts(), 1);
}

}  // namespace
}  // namespace tandrel::gitx
