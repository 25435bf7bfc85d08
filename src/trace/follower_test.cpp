/*
 * Runs a Follower against traces that grow while they are read, first with a Python child process
 * as the writer, then with files the tests extend themselves. Results are reduced to short words,
 * so an expectation is a plain list of strings and a fault shows up in its place among the
 * records. The tests that read records also compare Offset with the number of bytes in the file,
 * which catches bytes skipped or counted twice even when the records look right.
 */
#include "trace/follower.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/testing/programs.h"
#include "model/testing/golden.h"
#include "trace/errors.h"
#include "trace/testing/support.h"

// POSIX leaves this declaration to the program; it is handed to posix_spawnp so that the child
// runs with the test's own environment.
extern char** environ;

namespace tandrel::trace {
namespace {

using tracetest::TempDir;

// Records handed out until the follower has no complete line, each as a word.
std::vector<std::string> drain(Follower& f) {
  std::vector<std::string> out;
  for (;;) {
    auto r = f.Next();
    if (!r) {
      // Only ErrEOF ends the loop. A faulty line is consumed by the call that reports it, so the
      // next call goes on with the line after it.
      if (base::Is(r.error(), ErrEOF)) return out;
      out.push_back("error: " + r.error().Message());
      continue;
    }
    // Attributions and records of unknown type add no word, so a list compared with drain's result
    // says nothing about them.
    if (r->Meta) out.push_back("meta " + r->Meta->Run);
    if (r->Journey) out.push_back("journey " + r->Journey->ID);
    if (r->Step) out.push_back("step " + r->Step->ID);
    if (r->End) out.push_back("end " + r->End->Status);
  }
}

std::string word(const base::Result<Record>& r) {
  if (!r) return base::Is(r.error(), ErrEOF) ? "EOF" : "error: " + r.error().Message();
  if (r->End) return "end " + r->End->Status;
  if (r->Step) return "step " + r->Step->ID;
  if (r->Meta) return "meta " + r->Meta->Run;
  // Journeys, attributions and unknown types all end up here.
  return "other";
}

int64_t fileSize(const std::string& path) {
  struct stat st;
  // A failed stat gives -1, which no Offset counted up from 0 can equal, so the comparison fails.
  return ::stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

// The Python producer of testdata/trace/slow_writer.py, one chunk per Step().
class PythonWriter {
 public:
  PythonWriter(const std::string& out, const std::string& chunks, bool die) {
    // `in` carries commands to the child's standard input, `back` its answers from standard
    // output. O_CLOEXEC keeps the child from inheriting the original descriptors; a child holding
    // the write end of its own input would never see that input end. The copies made by adddup2
    // stay open across the exec.
    int in[2], back[2];
    EXPECT_EQ(::pipe2(in, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(back, O_CLOEXEC), 0);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, back[1], 1);
    std::string script = modeltest::TestdataPath("trace/slow_writer.py");
    std::vector<std::string> args = {"python3", script, out, chunks};
    if (die) args.push_back("die");
    // These pointers reach into the strings of `args`, so `args` has to be complete, "die"
    // included, before they are taken.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    EXPECT_EQ(::posix_spawnp(&pid_, "python3", &fa, nullptr, argv.data(), environ), 0);
    // The child's pipe ends are closed on this side as well: with no writing end of `back` left
    // here, a read in Step returns 0 once the child is gone instead of blocking.
    posix_spawn_file_actions_destroy(&fa);
    ::close(in[0]);
    ::close(back[1]);
    to_ = in[1];
    from_ = back[0];
  }
  // Reaps the child even when a failed ASSERT leaves the test early; after an explicit Wait it
  // does nothing more.
  ~PythonWriter() { Wait(); }

  // Lets the script append its next chunk and waits until it has.
  bool Step() {
    if (::write(to_, "go\n", 3) != 3) return false;
    char ack[3];
    size_t got = 0;
    // A pipe may deliver fewer bytes than asked for, so the three bytes of the answer are
    // collected in a loop. End of input and a read error both count as failure.
    while (got < sizeof ack) {
      ssize_t n = ::read(from_, ack + got, sizeof ack - got);
      if (n <= 0) return false;
      got += static_cast<size_t>(n);
    }
    return std::string_view(ack, 3) == "ok\n";
  }

  // The script's exit status once it has ended.
  int Wait() {
    // Covers a spawn that failed (-1) and a repeated call, which gets the status kept from the
    // first.
    if (pid_ <= 0) return status_;
    ::close(to_);
    ::close(from_);
    // The command pipe is closed before this wait, so a script still reading commands meets end of
    // input and can end; otherwise both sides could wait for each other.
    int st = 0;
    ::waitpid(pid_, &st, 0);
    pid_ = -1;
    // A child killed by a signal gives -1, distinct from the 0 and 3 the test expects.
    status_ = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return status_;
  }

 private:
  pid_t pid_ = -1;
  int to_ = -1, from_ = -1;
  int status_ = -1;
};

std::string jsonList(const std::vector<std::string>& items) {
  std::string out = "[";
  for (const std::string& s : items) {
    // The opening bracket alone makes the size 1, so a comma goes before each item but the first.
    if (out.size() > 1) out += ',';
    out += base::ToJson(s).value();
  }
  return out + "]";
}

TEST(Follower, TailsATraceAnotherProcessIsWriting) {
  if (!base::testing::HaveProgram("python3")) GTEST_SKIP() << "python3 is not installed";
  struct Chunk {
    std::string bytes;
    std::vector<std::string> records;  // what the follower hands out after it
  };
  struct Case {
    std::string_view name;
    std::vector<Chunk> chunks;
    bool die;
    std::string_view last;  // what Last gives once the writer is gone
  };
  // In the first case chunk 1 ends inside the journey line, so only the meta is due; chunk 2
  // completes the journey. Chunk 3 opens with a blank line, which gives no record, and leaves s2
  // half written. Chunk 4 finishes s2 and adds an end record without a line feed, which stays back
  // for Last.
  const Case cases[] = {
      {"split lines, CRLF, no final line feed",
       {{R"({"type":"meta","schema":"tandrel.trace/1","run":"py"})"
         "\r\n"
         R"({"type":"jour)",
         {"meta py"}},
        {R"(ney","id":"j1","name":"J"})"
         "\r\n",
         {"journey j1"}},
        {"\n"
         R"({"type":"step","id":"s1","status":"passed"})"
         "\n"
         R"({"type":"step","id":"s2",)",
         {"step s1"}},
        {R"("status":"failed"})"
         "\r\n"
         R"({"type":"end","status":"failed"})",
         {"step s2"}}},
       false,
       "end failed"},
      {"a writer that dies mid-line",
       {{R"({"type":"meta","schema":"tandrel.trace/1","run":"py"})"
         "\n",
         {"meta py"}},
        {R"({"type":"step","id":"s1","status":"pa)", {}}},
       true,
       "EOF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::string path = dir / "trace.ndjson";
    // The file has to exist before Follow opens it, which happens before the writer is started.
    tracetest::WriteFile(path, "");
    std::vector<std::string> chunks;
    for (const Chunk& ch : c.chunks) chunks.push_back(ch.bytes);
    tracetest::WriteFile(dir / "chunks.json", jsonList(chunks));

    auto f = Follow(path);
    ASSERT_TRUE(f.has_value()) << f.error().Message();
    PythonWriter writer(path, dir / "chunks.json", c.die);
    EXPECT_EQ(drain(**f), std::vector<std::string>{}) << "nothing written yet";
    for (size_t i = 0; i < c.chunks.size(); ++i) {
      SCOPED_TRACE("after chunk " + std::to_string(i + 1));
      ASSERT_TRUE(writer.Step());
      EXPECT_EQ(drain(**f), c.chunks[i].records);
    }
    EXPECT_EQ(writer.Wait(), c.die ? 3 : 0);
    // The writer's exit alone releases nothing: Next cannot know of it, so the unterminated rest
    // waits for Last.
    EXPECT_EQ(drain(**f), std::vector<std::string>{});
    EXPECT_EQ(word((*f)->Last()), c.last);
    // Last consumes the rest even when it gives EOF, so the offset reaches the file's end in the
    // dying case too.
    EXPECT_EQ((*f)->Offset(), fileSize(path));
    EXPECT_TRUE((*f)->Close().has_value());
  }
}

TEST(Follower, GoesOnAfterLastWhenTheFileGrows) {
  TempDir dir;
  std::string path = dir / "trace.ndjson";
  tracetest::WriteFile(path, R"({"type":"step","id":"s1"})");
  auto f = Follow(path);
  ASSERT_TRUE(f.has_value());
  EXPECT_EQ(word((*f)->Next()), "EOF");
  EXPECT_EQ(word((*f)->Last()), "step s1");
  EXPECT_EQ(word((*f)->Last()), "EOF") << "nothing is left";
  // The line feed appended first now stands alone, because Last already consumed s1; it reads as a
  // blank line and is passed over. The temporary stream is closed at the end of the statement, so
  // the bytes are in the file before Next runs.
  std::ofstream(path, std::ios::app) << "\n"
                                        R"({"type":"end","status":"passed"})"
                                        "\n";
  EXPECT_EQ(word((*f)->Next()), "end passed");
  EXPECT_EQ((*f)->Offset(), fileSize(path));
}

TEST(Follower, LastReportsASecondMetaAndDropsAHalfLine) {
  struct Case {
    std::string_view name;
    std::string bytes;
    std::string_view last;
  };
  const std::string meta = R"({"type":"meta","schema":"tandrel.trace/1","run":"a"})";
  const Case cases[] = {
      {"second meta", meta + "\n" + R"({"type":"meta","schema":"tandrel.trace/1","run":"b"})",
       R"(error: line 2: trace: a second meta record; the first stands (it names run "b"))"},
      {"half a line", meta + "\n" + R"({"type":"end","sta)", "EOF"},
      {"a record of no type", meta + "\n" + R"({"n":1})", "EOF"},
      {"nothing after the last line feed", meta + "\n", "EOF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    tracetest::WriteFile(dir / "trace.ndjson", c.bytes);
    auto f = Follow(dir / "trace.ndjson");
    ASSERT_TRUE(f.has_value());
    // The meta has to be read first, since the parser refuses a second one only after it has seen
    // the first.
    EXPECT_EQ(drain(**f), std::vector<std::string>{"meta a"});
    EXPECT_EQ(word((*f)->Last()), c.last);
    EXPECT_EQ((*f)->Offset(), static_cast<int64_t>(c.bytes.size()));
  }
}

TEST(Follower, LineLimit) {
  TempDir dir;
  std::string path = dir / "trace.ndjson";
  auto journey = [](std::string_view id, size_t n) {
    std::string line = R"({"type":"journey","id":")" + std::string(id) + R"(","name":")";
    // The two bytes held back are the closing quote and brace, so the line is exactly n bytes
    // before its line feed. With n = kMaxLineBytes that is 67108864, the longest accepted; one
    // more is refused.
    line.append(n - line.size() - 2, 'x');
    return line + "\"}\n";
  };
  {
    // Written a piece at a time: the follower meets the long line before its end.
    std::ofstream out(path, std::ios::binary);
    out << journey("at", kMaxLineBytes) << journey("over", kMaxLineBytes + 1)
        << R"({"type":"end","status":"passed"})"
           "\n";
  }
  auto f = Follow(path);
  ASSERT_TRUE(f.has_value());
  EXPECT_EQ(drain(**f), (std::vector<std::string>{
                            "journey at", "error: line 2: trace: line over 64 MB", "end passed"}));
  EXPECT_EQ((*f)->Offset(), fileSize(path));
}

TEST(Follower, LongLineArrivingInPiecesIsDiscarded) {
  TempDir dir;
  std::string path = dir / "trace.ndjson";
  tracetest::WriteFile(path, R"({"type":"journey","id":"long","name":")");
  auto f = Follow(path);
  ASSERT_TRUE(f.has_value());
  EXPECT_EQ(drain(**f), std::vector<std::string>{});
  {
    std::ofstream out(path, std::ios::binary | std::ios::app);
    // With the opening already in the file, this many further bytes put the line over the limit
    // while it still has no line feed.
    out << std::string(kMaxLineBytes, 'x');
  }
  // Over the limit before its line feed came: reported at once, its tail dropped later.
  EXPECT_EQ(drain(**f), std::vector<std::string>{"error: line 1: trace: line over 64 MB"});
  std::ofstream(path, std::ios::binary | std::ios::app) << "more\"}\n"
                                                           R"({"type":"end","status":"passed"})"
                                                           "\n";
  // The tail up to its line feed belongs to the line already reported, so it gives neither a
  // record nor a second error.
  EXPECT_EQ(drain(**f), std::vector<std::string>{"end passed"});
  EXPECT_EQ((*f)->Offset(), fileSize(path));
}

TEST(Follow, RefusesAFifoWithoutWaiting) {
  TempDir dir;
  std::string path = dir / "trace.ndjson";
  // Opening a FIFO for reading normally blocks until a writer opens it. None ever does here, so a
  // blocking open would hang the test.
  ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
  auto f = Follow(path);
  ASSERT_FALSE(f.has_value());
  EXPECT_TRUE(base::Is(f.error(), ErrNotPlainFile)) << f.error().Message();
  EXPECT_EQ(f.error().Message(), "trace: " + path + ": not a plain file");
}

}  // namespace
}  // namespace tandrel::trace
