// The index command against the built program: its modes, statuses and
// reports, the outline server fed raw requests, and the text report.
#include "cli/index.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "base/json.h"
#include "base/testing/programs.h"
#include "base/testing/temp_dir.h"
#include "cli/testing/program.h"
#include "symbols/indexer/serve.h"

namespace tandrel::cli {
namespace {

using base::testing::ShellQuote;
using base::testing::TempDir;
using testing::Ran;

// Checks the command mostly by starting the built program and comparing its status, output and
// errors; the last test calls printIndexReport directly. index points each run at a data folder,
// so runs given the same TempDir share a graph. serve feeds a whole stream of requests from a file
// and collects the answers, which summary shrinks to one comparable line each. The Python clients
// hold the pipes open instead, to drive the two stdio protocols turn by turn. Tests that depend on
// outside programs, root or the corpus skip themselves when these are absent.
constexpr std::string_view kTS = "export class Greeter {\n  greet() { return 1; }\n}\n";

Ran index(std::vector<std::string> args, const TempDir& data) {
  // args is the function's own copy, so putting the subcommand in front leaves the caller's list
  // alone.
  args.insert(args.begin(), "index");
  return testing::Run(TANDREL_PROGRAM, args, {"TANDREL_DATA_DIR=" + data.Path()});
}

struct served {
  // Stays -1 if the shell never printed its status line, which no expected status equals.
  int status = -1;
  std::vector<std::string> lines;  // the answers, greeting first
  std::string err;
};

// The server fed `input` on its standard input at once.
served serve(const std::string& input, std::vector<std::string> extra = {}) {
  TempDir t;
  const std::string in = t.Write("in", input);
  std::string cmd;
  // These words stand unquoted before the program, so NAME=value is read by the shell as an
  // environment setting for that one command.
  for (const std::string& e : extra) cmd += e + " ";
  // Errors go to a file to keep them out of the answers, and the shell echoes the exit status as a
  // last line of its own on standard output.
  cmd += ShellQuote(TANDREL_PROGRAM) + " index --serve < " + ShellQuote(in) + " 2> " +
         ShellQuote(t / "err") + "; echo \"status $?\"";
  base::testing::Ran ran = base::testing::Run(cmd);
  served s;
  std::string_view rest = ran.Stdout;
  while (!rest.empty()) {
    const size_t nl = rest.find('\n');
    std::string line(rest.substr(0, nl));
    // A last line without a newline takes all that is left; otherwise the newline goes too. Either
    // way the rest shrinks and the loop ends.
    rest.remove_prefix(nl == std::string_view::npos ? rest.size() : nl + 1);
    // Answers are JSON objects and begin with a brace, so they cannot be mistaken for the shell's
    // line.
    if (line.starts_with("status ")) {
      s.status = std::stoi(line.substr(7));
    } else {
      s.lines.push_back(line);
    }
  }
  s.err = testing::readAll(t / "err");
  return s;
}

std::string request(std::string_view path, std::string_view src) {
  // A request is one JSON line and then exactly size raw bytes, with nothing after them. The size
  // counts bytes, and the next request starts right behind the source.
  return base::Sprintf("{\"path\":%q,\"size\":%d}\n", path, src.size()) + std::string(src);
}

// One answer's language, state, symbol count (-1: none), blob mark and error.
std::string summary(const std::string& line) {
  auto v = base::ParseJson<symbols::ServeResponse>(line);
  // Returned as text rather than failing here, so the comparison of answers shows the offending
  // line.
  if (!v) return "<not an answer: " + line + ">";
  std::string out;
  if (const auto& o = v->Outline) {
    // Absent symbols print as -1 and an empty list as 0, which tells a file that was not parsed
    // from one that holds none. An empty Kotlin file gives "kotlin ok symbols=0 blob".
    out += base::Sprintf("%s %s symbols=%d", o->Language, o->Quality.State,
                         o->Symbols ? static_cast<int>(o->Symbols->size()) : -1);
    if (!o->Blob.empty()) out += " blob";
  }
  if (!v->Error.empty()) out += " error=" + v->Error;
  return out;
}

// Each row is a whole input stream for a fresh server. A refused source still gets an answer and
// status 0, while a request that breaks the framing ends the server with status 1, since the start
// of the next one can no longer be found.
TEST(IndexCommand, ServeAnswersInTurnAndEndsOnABrokenRequest) {
  // Above the 4194304 byte limit. The README request behind it is answered only if the server also
  // consumes the 5000000 bytes it refuses.
  const std::string big(5000000, 'a');
  struct row {
    std::string name;
    std::string input;
    int status;
    std::vector<std::string> answers;
    std::string err;
  };
  // The README answer starts with a space because its language is empty. The NUL row gives its
  // length, 7, since a string built from the bare literal would stop after the 5 characters before
  // the NUL.
  const std::vector<row> rows{
      {"empty input", "", 0, {}, ""},
      {"kotlin of size 0", request("A.kt", ""), 0, {"kotlin ok symbols=0 blob"}, ""},
      {"typescript", request("a.ts", kTS), 0, {"typescript ok symbols=2 blob"}, ""},
      {"oversized, then the next request",
       request("big.rb", big) + request("README.md", "# hi\n"),
       0,
       {"ruby too-large symbols=-1 error=5000000 bytes is over the 4194304 limit",
        " ok symbols=-1"},
       ""},
      {"NUL bytes", request("b.ts", std::string("let a\0b", 7)), 0,
       {"typescript binary symbols=-1 blob"}, ""},
      {"not JSON", "nonsense\n", 1, {}, "tandrel index --serve: "},
      {"size -1", "{\"path\":\"a.ts\",\"size\":-1}\n", 1, {},
       "tandrel index --serve: indexer: a request of -1 bytes\n"},
      {"source cut short", "{\"path\":\"a.ts\",\"size\":100}\nabc", 1, {},
       "tandrel index --serve: unexpected EOF\n"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    served s = serve(r.input);
    EXPECT_EQ(s.status, r.status);
    // Must stop the test here, as the next line reads the first element.
    ASSERT_GE(s.lines.size(), 1u);
    EXPECT_TRUE(s.lines[0].starts_with("{\"ready\":true,\"parser\":\"tandrel-ts ")) << s.lines[0];
    std::vector<std::string> answers;
    // Starts at 1 to pass over the greeting.
    for (size_t i = 1; i < s.lines.size(); ++i) answers.push_back(summary(s.lines[i]));
    EXPECT_EQ(answers, r.answers);
    // Only the start is compared, because for input that is not JSON the row leaves the rest of
    // the message open.
    EXPECT_TRUE(s.err.starts_with(r.err)) << s.err;
  }
}

TEST(IndexCommand, ServeWithoutALibrarySaysSoAndEndsWith3) {
  served s = serve(request("a.ts", kTS), {"TANDREL_TS_LIBRARY=/nonexistent/lib.so"});
  EXPECT_EQ(s.status, 3);
  // One line means the failed greeting is all that is written: the request waiting on standard
  // input gets no answer.
  ASSERT_EQ(s.lines.size(), 1u);
  EXPECT_TRUE(s.lines[0].starts_with("{\"ready\":false,\"error\":\"tree-sitter library not found"))
      << s.lines[0];
}

// The server driven in turn, one request answered before the next is sent.
TEST(IndexCommand, ServeAnswersAPythonClientInTurn) {
  if (!base::testing::HaveProgram("python3")) GTEST_SKIP() << "no python3";
  TempDir t;
  // The client sends its second request only after reading the first answer, so a server that held
  // answers back until its input closed would hang here. Input from a file, as serve gives it,
  // could not show that.
  const std::string script = t.Write("client.py", R"(
import json, subprocess, sys
p = subprocess.Popen([sys.argv[1], "index", "--serve"], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
hello = json.loads(p.stdout.readline())
assert hello["ready"], hello
for path, src in [("a.rb", b"class A\n  def b; end\nend\n"), ("x.swift", b"struct S { func f() {} }\n")]:
    p.stdin.write(json.dumps({"path": path, "size": len(src)}).encode() + b"\n" + src)
    p.stdin.flush()
    answer = json.loads(p.stdout.readline())
    print(path, answer["outline"]["quality"]["state"], [s["qualified"] for s in answer["outline"]["symbols"]])
p.stdin.close()
print("status", p.wait())
)");
  auto out = base::testing::Output("python3 " + ShellQuote(script) + " " +
                                   ShellQuote(TANDREL_PROGRAM));
  ASSERT_TRUE(out);
  EXPECT_EQ(*out, "a.rb ok ['A', 'A.b']\nx.swift ok ['S', 'S.f']\nstatus 0\n");
}

// The runs share one data folder and depend on their order: the first parses the file, the second
// finds it unchanged, and --rebuild parses it again.
TEST(IndexCommand, ArgumentsModesAndStatuses) {
  TempDir data, repo;
  repo.Write("src/a.ts", kTS);
  Ran two = index({"a", "b"}, data);
  EXPECT_EQ(two.status, 2);
  EXPECT_EQ(two.err, "tandrel index: unexpected argument \"b\"\n");
  Ran none = index({}, data);
  EXPECT_EQ(none.status, 2);
  EXPECT_TRUE(none.err.starts_with(
      "usage: tandrel index <dir> [--json] [--db file] [--rebuild] [--jobs n]\n  -db file\n"))
      << none.err;
  // The bad value is refused while the flags are parsed, before any graph is made in the data
  // folder.
  Ran jobs = index({"--jobs", "abc", repo.Path()}, data);
  EXPECT_EQ(jobs.status, 2);
  EXPECT_NE(jobs.err.find("invalid value \"abc\" for flag -jobs: parse error"), std::string::npos);
  EXPECT_EQ(index({"--help"}, data).status, 0);

  // The flag stands after the folder here and before it in the next run; both orders must work.
  Ran after = index({repo.Path(), "--json"}, data);
  ASSERT_EQ(after.status, 0) << after.err;
  auto doc = base::ParseJson<symbols::indexer::IndexReport>(after.out);
  ASSERT_TRUE(doc) << after.out;
  EXPECT_EQ(doc->Schema, "tandrel.index/1");
  EXPECT_EQ(doc->Files.Parsed, 1);
  Ran before = index({"--json", repo.Path()}, data);
  ASSERT_EQ(before.status, 0);
  auto again = base::ParseJson<symbols::indexer::IndexReport>(before.out);
  ASSERT_TRUE(again) << before.out;
  EXPECT_EQ(again->Files.Unchanged, 1);

  Ran text = index({repo.Path(), "--rebuild"}, data);
  ASSERT_EQ(text.status, 0);
  EXPECT_TRUE(text.out.starts_with(repo.Path() + "\ngraph: " + data.Path() + "/projects/dir-"))
      << text.out;
  // The reason shows that a graph was there to start again. The two symbols are the class and its
  // method.
  EXPECT_NE(text.out.find("\nstarted the graph again: asked for\nfiles: 1 seen, 1 parsed, 0 "
                          "unchanged, 0 removed, 0 skipped\ngraph: 2 symbols, "),
            std::string::npos)
      << text.out;

  // A failed run with --json reports twice: a JSON document on standard output and the plain
  // message on standard error.
  Ran missing = testing::Run(TANDREL_PROGRAM, {"index", "--json", repo.Path()},
                             {"TANDREL_DATA_DIR=" + data.Path(), "TANDREL_TS_LIBRARY=/nope.so"});
  EXPECT_EQ(missing.status, 3);
  auto failure = base::ParseJson<symbols::indexer::IndexFailure>(missing.out);
  ASSERT_TRUE(failure) << missing.out;
  EXPECT_EQ(failure->Schema, "tandrel.index/1");
  EXPECT_TRUE(missing.out.starts_with("{\n  \"error\": \"tree-sitter library not found"));
  EXPECT_TRUE(missing.err.starts_with("tandrel index: tree-sitter library not found"));
}

// A cold run over a package of the corpus (scripts/corpus), with one job and
// four: no file's parse meets a limit, none waits out the workers' wall clock.
TEST(IndexCommand, AColdRunOverTheCorpusMeetsNoLimit) {
  auto corpus = base::testing::Output(ShellQuote(std::string(TANDREL_SOURCE_DIR) + "/scripts/corpus") +
                                      " --dir");
  if (!corpus) GTEST_SKIP() << "no corpus";
  while (!corpus->empty() && corpus->back() == '\n') corpus->pop_back();
  const std::string dir = *corpus + "/react-native-paper@5.15.3";
  // The marker file must exist too, so a package folder without it is not measured.
  if (!std::filesystem::exists(*corpus + "/react-native-paper@5.15.3/.complete")) {
    GTEST_SKIP() << "no corpus: run scripts/corpus";
  }
  for (const char* jobs : {"1", "4"}) {
    SCOPED_TRACE(jobs);
    // A new data folder for each job count keeps the second run cold; with a shared one its files
    // would come back unchanged and not be parsed.
    TempDir data;
    Ran ran = index({dir, "--json", "--jobs", jobs}, data);
    ASSERT_EQ(ran.status, 0) << ran.err;
    auto report = base::ParseJson<symbols::indexer::IndexReport>(ran.out);
    ASSERT_TRUE(report) << ran.out;
    // Makes the zero counts below mean something, since a run that parsed nothing would meet no
    // limit either.
    EXPECT_GT(report->Files.Parsed, 500);
    EXPECT_EQ(report->Files.HitLimit, 0);
    // A missing field also reads as 0 once parsed, so its absence has to be checked in the raw
    // text.
    EXPECT_EQ(ran.out.find("\"hitLimit\""), std::string::npos) << "left out when 0";
    for (const auto& l : report->Languages) EXPECT_EQ(l.TimedOut, 0) << l.Language;
    for (const auto& s : report->Skipped) {
      EXPECT_NE(s.State, "timed-out") << s.Path;
      EXPECT_NE(s.State, "over-memory") << s.Path;
    }
  }
}

// The worker driven with raw struct headers, as an index run drives it.
TEST(IndexCommand, ParseWorkerServesRawRequests) {
  if (!base::testing::HaveProgram("python3")) GTEST_SKIP() << "no python3";
  TempDir t;
  // A request header is four 64-bit integers in native byte order without padding, 32 bytes: the
  // language, the timeout, a value left 0 here, and the source length. The answer starts with two
  // more, the error's length in bytes and a count of 4-byte words, followed by the error text and
  // the words. ask must read all of it, or the next answer would start in the wrong place. The
  // greeting check pins the indexer number, so it has to change along with it.
  const std::string script = t.Write("worker.py", R"(
import json, struct, subprocess, sys
def start():
    p = subprocess.Popen([sys.argv[1], "index", "--parse-worker"], stdin=subprocess.PIPE,
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    hello = json.loads(p.stdout.readline())
    assert hello["ready"] and hello["parser"].endswith(";indexer=8"), hello
    return p
def ask(p, lang, src, timeout=0):
    p.stdin.write(struct.pack("=qqqq", lang, timeout, 0, len(src)) + src)
    p.stdin.flush()
    err, words = struct.unpack("=qq", p.stdout.read(16))
    text = p.stdout.read(err).decode()
    p.stdout.read(4 * words)
    return err, words > 0, text
p = start()
print("ts", ask(p, 3, b"class A { b() {} }\n"))
print("empty", ask(p, 0, b""))
print("no language", ask(p, 9, b"x")[2])
p.stdin.close()
print("clean close", p.wait())
for name, head in [("size -1", struct.pack("=qqqq", 3, 0, 0, -1)),
                   ("size 2^32-1", struct.pack("=qqqq", 3, 0, 0, 2**32 - 1)),
                   ("cut header", b"\x03\x00\x00")]:
    p = start()
    p.stdin.write(head)
    p.stdin.close()
    print(name, p.wait(), p.stderr.read().decode().strip())
)");
  auto out = base::testing::Output("python3 " + ShellQuote(script) + " " +
                                   ShellQuote(TANDREL_PROGRAM));
  ASSERT_TRUE(out);
  // An unknown language is answered with an error and the worker lives on, closing with 0. A
  // length of -1 or 4294967295, or a header cut after 3 of its 32 bytes, ends it with status 1.
  EXPECT_EQ(*out,
            "ts (0, True, '')\n"
            "empty (0, True, '')\n"
            "no language indexer: no language 9\n"
            "clean close 0\n"
            "size -1 1 tandrel index --parse-worker: indexer: a request of -1 bytes\n"
            "size 2^32-1 1 tandrel index --parse-worker: indexer: a request of 4294967295 bytes\n"
            "cut header 1 tandrel index --parse-worker: unexpected EOF\n");
}

// An interrupt mid-run: the run is cancelled, its workers end with it. The
// run gets a session of its own, so only its own workers are counted.
TEST(IndexCommand, AnInterruptCancelsTheRunAndLeavesNoWorker) {
  if (!base::testing::HaveProgram("pgrep") || !base::testing::HaveProgram("setsid")) {
    GTEST_SKIP() << "no pgrep or setsid";
  }
  TempDir data, repo;
  std::string big;
  // A line is at most 42 bytes, so a file stays below 840000 bytes, under the size limit, and 60
  // such files are meant to keep the run busy past the one second sleep.
  for (int i = 0; i < 20000; ++i) big += base::Sprintf("class C%d { m() { return f(%d); } }\n", i, i);
  for (int i = 0; i < 60; ++i) repo.Write(base::Sprintf("src/f%02d.ts", i), big);
  // A background command of a shell without job control leads no process group, so setsid need not
  // fork and $pid names both the program and its session. Such a shell also starts it with SIGINT
  // ignored, so the program has to set its own handling. The workers get up to 50 waits of 0.1 s
  // to go, and the last count is printed.
  const std::string cmd =
      "TANDREL_DATA_DIR=" + ShellQuote(data.Path()) + " setsid " + ShellQuote(TANDREL_PROGRAM) +
      " index --jobs 2 " + ShellQuote(repo.Path()) + " > /dev/null 2> " + ShellQuote(data / "err") +
      " & pid=$!; sleep 1; kill -INT $pid; wait $pid; echo \"status $?\"; "
      "for i in $(seq 50); do n=$(pgrep -s $pid | wc -l); "
      "[ $n = 0 ] && break; sleep 0.1; done; echo $n";
  auto out = base::testing::Output("bash -c " + ShellQuote(cmd));
  ASSERT_TRUE(out);
  // Status 1 is the program's own exit; death by the signal would have shown as 130.
  EXPECT_EQ(*out, "status 1\n0\n") << testing::readAll(data / "err");
  EXPECT_EQ(testing::readAll(data / "err"), "tandrel index: context canceled\n");
}

// Unreadable folders need an unprivileged run: the tests run as root.
TEST(IndexCommand, AFolderItCannotReadIsReportedAndItsFilesKept) {
  // Root is needed to switch users, and the switch is needed because root reads a folder whatever
  // its mode bits say.
  if (::geteuid() != 0 || !base::testing::HaveProgram("setpriv")) {
    GTEST_SKIP() << "needs root and setpriv to run as an unprivileged user";
  }
  TempDir t;
  ::chmod(t.Path().c_str(), 0755);
  t.Write("repo/open/a.ts", kTS);
  t.Write("repo/shut/b.ts", kTS);
  // Opened to all users along with the root folder, since the second run writes here as user
  // 65534.
  const std::string data = t.Mkdir("data");
  ::chmod(data.c_str(), 0777);
  // Named outright so that both runs use the same graph file.
  const std::string db = data + "/g.db";
  const std::string run = "env TANDREL_DATA_DIR=" + ShellQuote(data) + " " +
                          ShellQuote(TANDREL_PROGRAM) + " index --json --db " + ShellQuote(db) +
                          " " + ShellQuote(t / "repo");
  // Run as root, this stores both files, so the second run already knows the one it can no longer
  // reach.
  ASSERT_TRUE(base::testing::Output(run + " > /dev/null"));
  ::chmod(db.c_str(), 0666);
  // The second user must be able to write the files beside the database as well. Results are
  // ignored, so one that does not exist does no harm.
  for (const char* side : {"-wal", "-shm", ".lock"}) ::chmod((db + side).c_str(), 0666);
  ::chmod((t / "repo/shut").c_str(), 0700);
  auto out = base::testing::Output(
      "setpriv --reuid=65534 --regid=65534 --clear-groups " + run);
  ASSERT_TRUE(out);
  auto report = base::ParseJson<symbols::indexer::IndexReport>(*out);
  ASSERT_TRUE(report) << *out;
  EXPECT_EQ(report->Files.FoldersSkipped, 1);
  ASSERT_EQ(report->Folders.size(), 1u);
  EXPECT_EQ(report->Folders[0].Path, "shut");
  EXPECT_TRUE(report->Folders[0].Unreadable);
  // The known file stays in the graph, stored as what it is now: unreadable.
  EXPECT_EQ(report->Files.Removed, 0);
  // This is open/a.ts. The file in the shut folder counts neither as removed nor as unchanged and
  // turns up among the skipped ones instead.
  EXPECT_EQ(report->Files.Unchanged, 1);
  ASSERT_EQ(report->Skipped.size(), 1u);
  EXPECT_EQ(report->Skipped[0].Path, "shut/b.ts");
  EXPECT_EQ(report->Skipped[0].State, "unreadable");
}

// Fills a report by hand, so counts that a real run would rarely give together can be checked in
// one text.
TEST(IndexCommand, TextReportListsTwentySkippedFilesAndWidensByCharacters) {
  symbols::indexer::IndexReport r;
  r.Dir = "/repo";
  r.DB = "/data/symbols.db";
  r.LoadAverage = "0.52 0.58 0.59";
  r.Files.Seen = 25;
  r.Files.Skipped = 25;
  // More than the single folder listed below, to bring out the "... and 2 more" line.
  r.Files.FoldersSkipped = 3;
  r.Files.HitLimit = 2;
  r.Folders = {{"node_modules", "tool output, by its name", false}};
  r.ByEdge = {{"import", 4}};
  // Values go by field order. The 1 and the later 2 are the two error counters, which the table
  // adds up to 3, and the newline in the file name must come out as \n.
  r.Languages = {{"ruby", 25, 0, 0, 0, 25, 10, 1, 0, 0, 0, 0, 0, 0, 2, 0.5, 0.25, "é\n.rb"}};
  for (int i = 0; i < 25; ++i) {
    r.Skipped.push_back({base::Sprintf("f%02d.rb", i), "binary", "it holds a NUL byte"});
  }
  StringStream s;
  stickyWriter w(s);
  ASSERT_TRUE(printIndexReport(w, r));
  // The whole text is compared, so spacing counts too: "import" is padded to 28 characters before
  // its number, and "score" is widened to the 6 of "0.5000".
  std::string want =
      "/repo\n"
      "graph: /data/symbols.db\n"
      "files: 25 seen, 0 parsed, 0 unchanged, 0 removed, 25 skipped\n"
      "files that met a parse limit (CPU time, memory or wall clock): 2\n"
      "folders not read: 3\n"
      "  node_modules: tool output, by its name\n"
      "  ... and 2 more\n"
      "graph: 0 symbols, 0 references, 0 edges, 0 unresolved\n"
      "  import                       4\n"
      "time: 0.00 s (parsing 0.00 s of worker time, resolving 0.00 s, writing 0.00 s), load "
      "0.52 0.58 0.59\n\n"
      "language  files  clean  with errors  timed out  skipped  bytes  error bytes  score   worst\n"
      "ruby      25     0      0            0          25       10     3            0.5000  "
      "0.2500 é\\n.rb\n"
      "\n25 files have no symbols:\n";
  // Files f00.rb to f19.rb are listed; the other 5 of the 25 are only counted.
  for (int i = 0; i < 20; ++i) {
    want += base::Sprintf("  f%02d.rb: binary it holds a NUL byte\n", i);
  }
  want += "  ... and 5 more\n";
  EXPECT_EQ(s.Text(), want);
}

}  // namespace
}  // namespace tandrel::cli
