// Helper children and parse workers from the parent's side, against scripted
// workers that crash, hang, greet wrongly or answer absurd counts, inside
// real index runs.
#include "symbols/indexer/worker.h"

#include <fcntl.h>
#include <sys/ioctl.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "base/format.h"
#include "base/testing/programs.h"
#include "base/testing/temp_dir.h"
#include "symbols/helper.h"
#include "symbols/indexer/run.h"
#include "symbols/indexer/test_support.h"

namespace tandrel::symbols::indexer {
namespace {

using namespace std::chrono_literals;
using base::testing::Output;
using base::testing::ShellQuote;
using base::testing::TempDir;

using testing::shell;
const treesitter::Library& realGrammars() { return testing::realLibrary(); }

// A python3 worker that greets, then does `body` with each 32-byte request
// header read into `head` and its source into `src`.
std::string fakeWorker(const TempDir& t, std::string_view name, std::string_view body,
                       std::string_view greeting = R"({"ready":true,"parser":"fake"})") {
  return t.Script(name, base::Sprintf(R"(exec python3 -c '
import os, struct, sys, time
out = sys.stdout.buffer
out.write(b%q + b"\n"); out.flush()
while True:
    head = sys.stdin.buffer.read(32)
    if len(head) < 32: sys.exit(0)
    lang, timeout, mem, size = struct.unpack("=qqqq", head)
    src = sys.stdin.buffer.read(size)
%s
')",
                                      greeting, body));
}

struct workerRepo {
  TempDir dir, data, tools;
  std::string db = data / "symbols.db";
  workerRepo() { dir.Write("a.ts", "export class A { b() {} }\n"); }
  Options options(const std::string& helper) const {
    Options o;
    o.Dir = dir.Path();
    o.DB = db;
    o.Jobs = 1;
    o.Library = &realGrammars();
    o.Helper = helper;
    return o;
  }
};

TEST(ParseWorkers, ACrashingFileIsTriedThreeTimesThenLeftAlone) {
  if (!base::testing::HaveProgram("python3")) GTEST_SKIP() << "no python3";
  workerRepo r;
  const std::string crasher = fakeWorker(
      r.tools, "crasher", "    sys.stderr.write(\"warming up\\nSIGSEGV: segmentation violation\\n\"); sys.exit(2)");
  const Options o = r.options(crasher);
  for (int attempt = 1; attempt <= 3; ++attempt) {
    SCOPED_TRACE(attempt);
    auto [rep, st] = indexer::Run(base::Background(), o);
    ASSERT_TRUE(st) << st.error().Message();
    EXPECT_EQ(rep.Files.Skipped, 1);
    ASSERT_EQ(rep.Skipped.size(), 1u);
    std::string want =
        "the parser crashed on this file: exit status 2: SIGSEGV: segmentation violation";
    if (attempt == 3) {
      want += "; it did this 3 times, so it won't be tried again until it changes or --rebuild";
    }
    EXPECT_EQ(rep.Skipped[0].State, "crashed");
    EXPECT_EQ(rep.Skipped[0].Reason, want);
    EXPECT_EQ(rep.Files.HitLimit, 0) << "a crash is no limit";
    EXPECT_EQ(shell(r.db, "SELECT attempts FROM file"), std::to_string(attempt));
  }
  auto [after, st] = indexer::Run(base::Background(), o);
  ASSERT_TRUE(st);
  EXPECT_EQ(after.Files.Unchanged, 1);
  r.dir.Write("a.ts", "export class A { c() {} }\n");
  auto [changed, st2] = indexer::Run(base::Background(), o);
  ASSERT_TRUE(st2);
  EXPECT_EQ(shell(r.db, "SELECT attempts FROM file"), "1");
}

// Requests follow one another closely on each worker: a crash costs only its
// own file and its worker, the files after it go to a new one, and no task
// ever holds two workers.
TEST(ParseWorkers, ACrashCostsOneFileAndOneWorkerAmongMany) {
  if (!base::testing::HaveProgram("python3")) GTEST_SKIP() << "no python3";
  for (const int jobs : {1, 3}) {
    SCOPED_TRACE(jobs);
    workerRepo r;
    for (int i = 0; i < 12; ++i) {
      r.dir.Write(base::Sprintf("f%02d.ts", i), i == 5 ? "crash\n" : "let x = 1\n");
    }
    const std::string served = r.tools / "served";
    ASSERT_TRUE(Output("mkdir " + ShellQuote(served)));
    const std::string w = fakeWorker(r.tools, "w", base::Sprintf(R"(    open("%s/%%d" %% os.getpid(), "a").close()
    if b"crash" in src: sys.exit(2)
    out.write(struct.pack("=qq", 7, 0) + b"fake: x"); out.flush())", served));
    Options o = r.options(w);
    o.Jobs = jobs;
    auto [rep, st] = indexer::Run(base::Background(), o);
    ASSERT_TRUE(st) << st.error().Message();
    EXPECT_EQ(rep.Files.Skipped, 13);
    EXPECT_EQ(shell(r.db, "SELECT state, count(*) FROM file GROUP BY state ORDER BY state"),
              "crashed|1\nparse-error|12");
    EXPECT_EQ(shell(r.db, "SELECT path FROM file WHERE state = 'crashed'"), "f05.ts");
    const int workers = std::stoi(*Output("ls " + ShellQuote(served) + " | wc -l"));
    EXPECT_GE(workers, 2);
    EXPECT_LE(workers, jobs + 1);
  }
}

// A request written behind another is answered by the same worker after it;
// when the worker dies on the first, the one behind is left without a worker
// so the caller sends it again, and never blamed for the crash.
TEST(ParseWorkers, ARequestBehindAnotherGoesToItsWorkerOrIsLeftToSendAgain) {
  if (!base::testing::HaveProgram("python3")) GTEST_SKIP() << "no python3";
  TempDir tools;
  const std::string w = fakeWorker(tools, "w", R"(    if b"crash" in src: time.sleep(0.3); sys.exit(2)
    t = (src.decode() + " by %d" % os.getpid()).encode()
    out.write(struct.pack("=qq", len(t), 0) + t); out.flush())");
  workerPool pool(base::Background(), w, {"PATH=/usr/bin:/bin"}, 0ns);
  const auto lang = treesitter::Language::kTypeScript;
  for (const bool crash : {false, true}) {
    SCOPED_TRACE(crash);
    auto first = pool.send("a.ts", lang, crash ? "crash" : "a", 0ns, 0);
    ASSERT_TRUE(first) << first.error().Message();
    // Written once the worker has read the first request.
    std::optional<sentParse> behind;
    for (auto until = std::chrono::steady_clock::now() + 10s;
         !behind && std::chrono::steady_clock::now() < until;) {
      behind = pool.sendBehind(*first, "b.ts", lang, "b", 0ns, 0);
    }
    ASSERT_TRUE(behind);
    EXPECT_EQ(behind->worker, nullptr);
    auto a = pool.receive(std::move(*first), *behind);
    ASSERT_FALSE(a);
    if (crash) {
      EXPECT_NE(a.error().Message().find("exit status 2"), std::string::npos) << a.error().Message();
      EXPECT_EQ(behind->worker, nullptr);
      continue;
    }
    ASSERT_NE(behind->worker, nullptr);
    const std::string by = a.error().Message().substr(1);  // " by <pid>"
    auto b = pool.receive(std::move(*behind));
    ASSERT_FALSE(b);
    EXPECT_EQ(b.error().Message(), "b" + by);
  }
}

// Requests queue behind a worker busy on its first until its input pipe is
// full, the last one perhaps only in part, and are then refused at once: a
// write that waited could deadlock with a worker waiting to write its answer.
TEST(ParseWorkers, RequestsGoBehindWhileThePipeHasRoomAndNoWriteWaits) {
  if (!base::testing::HaveProgram("python3")) GTEST_SKIP() << "no python3";
  TempDir tools;
  const std::string w = fakeWorker(tools, "w", R"(    time.sleep(60))");
  workerPool pool(base::Background(), w, {"PATH=/usr/bin:/bin"}, 0ns);
  const auto lang = treesitter::Language::kTypeScript;
  auto first = pool.send("a.ts", lang, "a", 0ns, 0);
  ASSERT_TRUE(first) << first.error().Message();
  const int pipe = ::fcntl(first->worker->proc->In(), F_GETPIPE_SZ);
  ASSERT_GT(pipe, 0);
  const std::string src(static_cast<size_t>(pipe) / 5, 'x');
  int queued = 0;
  for (; queued < 64; ++queued) {
    auto behind = pool.sendBehind(*first, "b.ts", lang, src, 0ns, 0);
    if (!behind) break;
    ASSERT_TRUE(behind->written) << behind->written.error().Message();
  }
  EXPECT_GE(queued, 2);
  EXPECT_LE(static_cast<int64_t>(queued - 1) * static_cast<int64_t>(src.size() + 32), pipe);
  first->worker->proc->Kill();
}

// A worker blocked writing an answer larger than its output pipe reads no
// more requests, while this side fills its input pipe with requests behind
// before it reads that answer. Requests of eight pages and a half each take
// nine of the pipe's pages, which a count of queued bytes misses: the write
// that found room by that count waited forever on the worker.
TEST(ParseWorkers, RequestsBehindAWorkerWritingALargeAnswerNeverWaitForIt) {
  if (!base::testing::HaveProgram("python3")) GTEST_SKIP() << "no python3";
  TempDir tools;
  constexpr int64_t kWords = 600'000;  // 2.4 MB, past the output pipe's megabyte
  const std::string w = fakeWorker(
      tools, "w",
      base::Sprintf(R"(    out.write(struct.pack("=qq", 0, %d) + bytes(4 * %d)); out.flush())",
                    kWords, kWords));
  // A write that waits ends only when the wall clock kills the worker.
  workerPool pool(base::Background(), w, {"PATH=/usr/bin:/bin"}, 60s);
  const auto lang = treesitter::Language::kTypeScript;
  auto first = pool.send("a.ts", lang, "a", 0ns, 0);
  ASSERT_TRUE(first) << first.error().Message();
  const int in = first->worker->proc->In();
  // The worker has the first request, so those behind start on fresh pages.
  int queued = 1;
  for (auto until = std::chrono::steady_clock::now() + 10s;
       queued > 0 && std::chrono::steady_clock::now() < until;) {
    ASSERT_EQ(::ioctl(in, FIONREAD, &queued), 0);
    std::this_thread::yield();
  }
  const std::string src(8 * 4096 + 2100 - sizeof(workerRequest), 'x');
  std::vector<sentParse> sent;
  sent.push_back(std::move(*first));
  while (sent.size() < 32) {
    auto behind = pool.sendBehind(sent.front(), "b.ts", lang, src, 0ns, 0);
    if (!behind) break;
    ASSERT_TRUE(behind->written) << behind->written.error().Message();
    sent.push_back(std::move(*behind));
  }
  // More than the pipe holds went behind: the last one only in part.
  EXPECT_GT(static_cast<int64_t>(sent.size() - 1) * static_cast<int64_t>(src.size() + 32),
            ::fcntl(in, F_GETPIPE_SZ) * 9 / 10);
  for (size_t i = 0; i < sent.size(); ++i) {
    SCOPED_TRACE(i);
    auto words = i + 1 < sent.size() ? pool.receive(std::move(sent[i]), sent[i + 1])
                                     : pool.receive(std::move(sent[i]));
    ASSERT_TRUE(words) << words.error().Message();
    EXPECT_EQ(static_cast<int64_t>(words->size()), kWords);
  }
}

TEST(ParseWorkers, AbsurdAnswerCountsAreACrashNotAnAllocation) {
  if (!base::testing::HaveProgram("python3")) GTEST_SKIP() << "no python3";
  struct row {
    std::string name, answer, reason;
  };
  const std::vector<row> rows{
      {"2^40 words", "0, 1 << 40",
       "the parser crashed on this file: indexer: a bad answer: {ErrorSize:0 Words:1099511627776}"},
      {"negative words", "0, -5",
       "the parser crashed on this file: indexer: a bad answer: {ErrorSize:0 Words:-5}"},
      {"huge error text", "1 << 20, 0",
       "the parser crashed on this file: indexer: a bad answer: {ErrorSize:1048576 Words:0}"},
  };
  for (const row& c : rows) {
    SCOPED_TRACE(c.name);
    workerRepo r;
    const std::string w = fakeWorker(
        r.tools, "w", "    out.write(struct.pack(\"=qq\", " + c.answer + ")); out.flush(); sys.stdin.buffer.read()");
    auto [rep, st] = indexer::Run(base::Background(), r.options(w));
    ASSERT_TRUE(st) << st.error().Message();
    ASSERT_EQ(rep.Skipped.size(), 1u);
    EXPECT_EQ(rep.Skipped[0].State, "crashed");
    EXPECT_EQ(rep.Skipped[0].Reason, c.reason);
  }
}

TEST(ParseWorkers, AnErrorAnswerIsTheFilesParseError) {
  if (!base::testing::HaveProgram("python3")) GTEST_SKIP() << "no python3";
  workerRepo r;
  const std::string w = fakeWorker(
      r.tools, "w", "    out.write(struct.pack(\"=qq\", 25, 0) + b\"treesitter: out of memory\"); out.flush()");
  auto [rep, st] = indexer::Run(base::Background(), r.options(w));
  ASSERT_TRUE(st) << st.error().Message();
  ASSERT_EQ(rep.Skipped.size(), 1u);
  EXPECT_EQ(rep.Skipped[0], (SkippedFile{"a.ts", "parse-error", "treesitter: out of memory"}));
}

// One watch serves request after request: a request that ends in time is
// not killed, a later one that overruns is, and the next one is not.
TEST(ParseWorkers, TheWallWatchFiresOnlyOnTheRequestThatOverruns) {
  wallWatch watch;
  std::atomic<int> fired{0};
  auto kill = [&] { ++fired; };
  for (int i = 0; i < 3; ++i) {
    watch.start(10s, kill);
    EXPECT_FALSE(watch.stop());
  }
  watch.start(20ms, kill);
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(watch.stop());
  EXPECT_EQ(fired.load(), 1);
  watch.start(10s, kill);
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(watch.stop());
  EXPECT_EQ(fired.load(), 1);
}

TEST(ParseWorkers, AWorkerPastItsWallLimitIsATimeOut) {
  if (!base::testing::HaveProgram("python3")) GTEST_SKIP() << "no python3";
  workerRepo r;
  const std::string w = fakeWorker(r.tools, "w", "    time.sleep(30)");
  Options o = r.options(w);
  o.WallLimit = 2s;  // also the greeting's wait: room for python3 to start on a busy machine
  auto [rep, st] = indexer::Run(base::Background(), o);
  ASSERT_TRUE(st) << st.error().Message();
  ASSERT_EQ(rep.Skipped.size(), 1u);
  EXPECT_EQ(rep.Skipped[0].State, "timed-out");
  EXPECT_EQ(rep.Files.HitLimit, 1);
  EXPECT_EQ(shell(r.db, "SELECT attempts FROM file"), "1");
}

// The report counts files that met a limit in the run: here a worker ended by
// its CPU watchdog, one file among two.
TEST(ParseWorkers, FilesThatMeetALimitAreCounted) {
  if (!base::testing::HaveProgram("python3")) GTEST_SKIP() << "no python3";
  workerRepo r;
  r.dir.Write("b.ts", "export const slow = 1;\n");
  const std::string w = fakeWorker(r.tools, "w", R"(    if b"slow" in src: sys.exit(4)
    out.write(struct.pack("=qq", 0, 0)); out.flush())");
  auto [rep, st] = indexer::Run(base::Background(), r.options(w));
  ASSERT_TRUE(st) << st.error().Message();
  ASSERT_EQ(rep.Skipped.size(), 2u);
  EXPECT_EQ(rep.Skipped[1].State, "timed-out");
  EXPECT_EQ(rep.Files.HitLimit, 1);
}

TEST(ParseWorkers, WorkersThatDoNotStartEndTheRun) {
  if (!base::testing::HaveProgram("python3")) GTEST_SKIP() << "no python3";
  workerRepo r;
  const std::string bad = fakeWorker(r.tools, "bad", "    pass", "hello there");
  auto [rep, st] = indexer::Run(base::Background(), r.options(bad));
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().Message().starts_with(
      "start a parser worker: tandrel helper failed during start a parser worker: "))
      << st.error().Message();
  EXPECT_EQ(shell(r.db, "SELECT count(*) FROM file"), "0");

  const std::string silent = r.tools.Script("silent", "exec sleep 30");
  Options o = r.options(silent);
  o.WallLimit = 300ms;
  const auto begin = std::chrono::steady_clock::now();
  auto [rep2, st2] = indexer::Run(base::Background(), o);
  ASSERT_FALSE(st2);
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 10s);
  EXPECT_NE(st2.error().Message().find("no answer from the helper in 300ms"), std::string::npos)
      << st2.error().Message();
}

TEST(HelperProcesses, StartFailuresSayWhatWasBeingDone) {
  auto none = StartHelper(base::Background(), "start a parser worker", "", {}, {}, 1s);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().Message(),
            "tandrel helper failed during start a parser worker: no helper path was given");
  TempDir t;
  const std::string loud = t.Script("loud", "head -c 100000 /dev/zero | tr '\\0' x >&2; exit 2");
  auto failed = StartHelper(base::Background(), "outline a.ts", loud, {}, {}, 5s);
  ASSERT_FALSE(failed);
  const HelperError* h = base::As<HelperError>(failed.error());
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->Exit, "exit status 2");
  EXPECT_EQ(h->Stderr.size(), 32768u);
}

TEST(HelperProcesses, SummaryPicksTheTellingParts) {
  struct row {
    std::string stderr_text;
    std::optional<base::Error> err;
    std::string exit;
    std::string summary;
  };
  const std::vector<row> rows{
      {"warning\npanic: boom\nmore\n", std::nullopt, "", "panic: boom"},
      {"one\ntwo\n", std::nullopt, "", "two"},
      {"a\n   panic: not at the start\nlast", std::nullopt, "", "last"},
      {"fatal error: out of memory\n", ErrEOF, "exit status 2",
       "exit status 2: fatal error: out of memory"},
      {"tandrel: cannot parse\n", base::Error("cannot parse"), "", "tandrel: cannot parse"},
      {"", base::Error("no answer"), "signal: killed", "signal: killed: no answer"},
  };
  for (const row& r : rows) {
    HelperError e{"parse a.ts", "/bin/x", r.exit, r.stderr_text, r.err, false};
    EXPECT_EQ(e.Summary(), r.summary) << r.stderr_text;
  }
  EXPECT_EQ((HelperError{"op", "", "", "", std::nullopt, false}).Error(),
            "tandrel helper failed during op");
}

TEST(HelperProcesses, StopEndsAWellBehavedChildAndExitCodeSettles) {
  TempDir t;
  const std::string greeter = t.Script("g", "echo '{\"ready\":true,\"parser\":\"p\"}'; cat >/dev/null; exit 3");
  auto p = StartHelper(base::Background(), "op", greeter, {}, {}, 5s);
  ASSERT_TRUE(p) << p.error().Message();
  EXPECT_EQ((*p)->Hello().Parser, "p");
  EXPECT_EQ((*p)->ExitCode(), -1);
  (*p)->Stop();
  (*p)->Stop();
  EXPECT_EQ((*p)->ExitCode(), 3);
  EXPECT_FALSE((*p)->WasKilled());
}

}  // namespace
}  // namespace tandrel::symbols::indexer
