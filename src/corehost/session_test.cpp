// Sessions over the Node fake core: one process for concurrent ensures, the
// back-off and giving up, a permanent protocol error, secrets, the stdout
// gate, shutdown reports, and the supervisor's session table.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "base/json_codec.h"
#include "base/testing/programs.h"
#include "base/testing/temp_dir.h"
#include "corehost/gate.h"
#include "corehost/host.h"
#include "corehost/process.h"
#include "corehost/test_util.h"

namespace tandrel::corehost {
namespace {

using base::testing::TempDir;
using namespace std::chrono_literals;


// Gives a test its own temporary tree with trust store, logs, runs, cache and captures, so nothing
// leaks between tests. The order of the fields matters: store is built from dir, and members are
// destroyed in reverse, so sup goes first, then this hold on the store, and the directory last. A
// Supervisor declared above dir would outlive the folder its logs and runs are in.
struct fixture {
  TempDir dir;
  std::shared_ptr<coreproc::TrustStore> store = std::make_shared<coreproc::TrustStore>(dir / "trust");
  std::unique_ptr<Supervisor> sup;

  // The 5 ms back-off lets a crash loop run to its end within a test. Tests that look at the
  // waiting state itself pass 60000, so that no restart can come between the crash and the checks.
  explicit fixture(std::shared_ptr<Secrets> secrets = nullptr, Duration backoff = Duration(5),
                   Duration init = Duration(5000)) {
    Options o;
    o.Trust = store;
    o.Host.Secrets = std::move(secrets);
    o.LogDir = dir / "logs";
    o.OutRoot = dir / "runs";
    o.CacheRoot = dir / "cache";
    o.CaptureRoot = dir / "captures";
    o.Backoff.Initial = backoff;
    o.ShutdownWait = Duration(500);
    o.InitTimeout = init;
    o.Grace.Kill = Duration(1000);
    sup = std::make_unique<Supervisor>(o);
    // The project root has to exist before a session is asked for it, as session() falls back to
    // this directory.
    std::filesystem::create_directories(dir / "proj");
  }

  // A level-2 core running the fake with flags.
  coreproc::Core core(const std::vector<std::string>& flags, bool limited = false, std::string name = "core") {
    // The manifest goes to a directory named after the core, so a second call with the same name
    // rewrites the first one's file. Tests that need the same core twice keep the returned Core
    // instead.
    dir.Write(name + "/tandrel-core.toml", testing::fakeManifest(flags, limited));
    coreproc::CoreLoad load = coreproc::LoadCore(dir / name, "installed");
    EXPECT_TRUE(load.core.has_value());
    return *load.core;
  }

  // An empty root means the proj directory; the symlink test passes another path to the same
  // place.
  std::shared_ptr<Session> session(const coreproc::Core& c, std::string root = "") {
    auto s = sup->Session(c, Project{root.empty() ? dir / "proj" : root, "", nullptr, std::nullopt});
    EXPECT_TRUE(s) << s.error().Message();
    return *s;
  }

  // Asks the session which requests are still open for the verb and allows exactly those, so it
  // can be called again after a change has opened new ones. With project false the "run-project"
  // request stays open, which is how a test gets a process without the project grant. The ASSERTs
  // end only this helper, not the test that called it.
  void grant(Session& s, std::string_view verb = "echo", bool project = true) {
    auto needed = s.TrustNeeded(verb, {});
    ASSERT_TRUE(needed) << needed.error().Message();
    for (const auto& r : *needed) {
      if (!project && r.Gate == "run-project") continue;
      ASSERT_TRUE(store->Allow(r, "person:test"));
    }
  }
};

// A file that can't be opened reads as an empty string, so the polling loops may call this before
// the log is there.
std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool haveNode() { return base::testing::HaveProgram("node"); }

// The delay doubles from 250 ms and is capped at 30000: six crashes before give 250 * 64 = 16000,
// and seven would give 32000, so the cap applies from there. The rows for 20 and 40 check that a
// long run of crashes stays at the cap.
TEST(Backoff, DelaysOfTheDefaults) {
  Options o;
  o.fill();
  // The delay after a crash with n crashes in a row before it.
  const std::pair<int, int64_t> cases[] = {{0, 250},   {1, 500},   {2, 1000},  {3, 2000},   {4, 4000},
                                           {5, 8000},  {6, 16000}, {7, 30000}, {20, 30000}, {40, 30000}};
  for (auto [n, ms] : cases) EXPECT_EQ(Session::backoffDelay(o.Backoff, n).count(), ms) << n;
}

struct stringSource : coreproto::Source {
  std::string data;
  size_t at = 0;
  size_t chunk = SIZE_MAX;  // the most one read gives
  base::Result<size_t> Read(std::span<char> buf) override {
    // n is at most what is left, so at never passes data.size() and the subtraction can't wrap.
    size_t n = std::min({buf.size(), data.size() - at, chunk});
    std::copy_n(data.data() + at, n, buf.data());
    at += n;
    return n;
  }
};

TEST(StdoutGate, AdmitsJsonRpcNotesTheRestAndGivesUpOnFloods) {
  struct noted {
    std::string line;
    bool junk;
  };
  // Admission and notes are separate results. A message without "jsonrpc" but with an id and a
  // result is let through and still noted, with junk false. One that has "jsonrpc" but neither a
  // method nor an id is dropped as junk, like blank or plain text.
  const struct {
    std::string line;
    bool admitted;
    int notes;
    bool junk;
  } cases[] = {
      {R"({"jsonrpc":"2.0","method":"m","params":{}})", true, 0, false},
      {R"({"jsonrpc":"2.0","id":3,"result":null})", true, 0, false},
      {R"({"jsonrpc":"2.0","result":1})", false, 1, true},
      {R"({"id":1,"result":1})", true, 1, false},
      {"   ", false, 1, true},
      {"plain text", false, 1, true},
      {R"(["jsonrpc"])", false, 1, true},
  };
  for (const auto& c : cases) {
    stringSource src;
    std::vector<noted> notes;
    stdoutGate g(src, [&](std::string_view l, bool j) { notes.push_back({std::string(l), j}); });
    coreproto::Wire w;
    bool decoded = false;
    EXPECT_EQ(g.admit(c.line + "\n", w, decoded), c.admitted) << c.line;
    // Has to stop the test on a mismatch, because notes[0] is read next.
    ASSERT_EQ(static_cast<int>(notes.size()), c.notes) << c.line;
    if (c.notes) {
      EXPECT_EQ(notes[0].junk, c.junk) << c.line;
    }
  }

  // Only admitted lines come through; an unfinished last line never does.
  stringSource src;
  src.data = "junk\n{\"jsonrpc\":\"2.0\",\"method\":\"a\"}\n{\"jsonrpc\":\"2.0\",\"method\":\"b\"}";
  stdoutGate g(src, [](std::string_view, bool) {});
  std::string got;
  // Smaller than any line here, so the gate must keep the rest of an admitted line between reads:
  // the 31 bytes expected below need at least five calls.
  char buf[7];
  for (;;) {
    base::Result<size_t> n = g.Read(buf);
    if (!n || *n == 0) break;
    got.append(buf, *n);
  }
  EXPECT_EQ(got, "{\"jsonrpc\":\"2.0\",\"method\":\"a\"}\n");

  // Samples are cut to 160 characters and marked with three dots, so 200 characters come back as
  // 163.
  EXPECT_EQ(sampleOf(std::string(200, 'x')), std::string(160, 'x') + "...");

  // A line past 64 MiB without a newline.
  stringSource big;
  // Ten bytes over the limit and no newline anywhere: the gate must give up while still looking
  // for the line's end, not wait for it or hand out part of it.
  big.data = std::string(kStdoutLineLimit + 10, 'y');
  stdoutGate g2(big, [](std::string_view, bool) {});
  base::Result<size_t> n = g2.Read(buf);
  ASSERT_FALSE(n);
  EXPECT_EQ(n.error().Message(), "it wrote more than 64 MB on stdout with no newline");
  // The reason stays readable on the gate after the error was returned.
  EXPECT_EQ(g2.fault(), "it wrote more than 64 MB on stdout with no newline");
}

// Follows one envelope from Read to TakeDecoded. It is handed over only when the line was given
// out to its last byte, only for that line's exact text, and only once.
TEST(StdoutGate, HandsOverTheEnvelopeOfTheWholeLineItGaveOutOnce) {
  const std::string a = "{\"jsonrpc\":\"2.0\",\"method\":\"a\",\"params\":{\"k\":[1,2]}}\n";
  const std::string b = "  {\"jsonrpc\":\"2.0\",\"id\":7,\"result\":\"r\"}\n";
  stringSource src;
  src.data = "junk\n" + a + b;
  stdoutGate g(src, [](std::string_view, bool) {});
  coreproto::Wire w;
  char buf[9];
  std::string got;
  // The line has 52 bytes, so with a 9-byte buffer it comes in pieces, and TakeDecoded must refuse
  // before each of them.
  while (got.size() < a.size()) {
    EXPECT_FALSE(g.TakeDecoded(a, w)) << "before the line was given out whole";
    base::Result<size_t> n = g.Read(buf);
    ASSERT_TRUE(n && *n > 0);
    got.append(buf, *n);
  }
  // Equality also shows that a read stops at the newline: with full reads of 9 bytes the sixth has
  // only 7 left of this line, and must not fill up with the start of the next.
  ASSERT_EQ(got, a);
  // Asking with the wrong text must not use up the envelope, which the next line still takes.
  EXPECT_FALSE(g.TakeDecoded(b, w)) << "another line";
  ASSERT_TRUE(g.TakeDecoded(a, w));
  EXPECT_EQ(w.Method, "a");
  EXPECT_EQ(w.Params.text, R"({"k":[1,2]})");
  EXPECT_FALSE(g.TakeDecoded(a, w)) << "a second time";

  // A line with blanks around it: its envelope is that of the untrimmed text.
  char whole[128];
  // This buffer holds the second line whole, so one read is enough to make its envelope available.
  base::Result<size_t> n = g.Read(whole);
  ASSERT_TRUE(n);
  ASSERT_EQ(std::string(whole, *n), b);
  coreproto::Wire wb;
  ASSERT_TRUE(g.TakeDecoded(b, wb));
  EXPECT_EQ(wb.ID.text, "7");
  // Result is kept as raw JSON, so the string still has its quotes.
  EXPECT_EQ(wb.Result.text, "\"r\"");
  EXPECT_TRUE(wb.Method.empty());
}

// The same input is read with chunks of 1 byte, 7 bytes and a full pipe buffer, and must give the
// same three lines each time. ReadLine skips what isn't admitted, here "junk" and an empty line,
// without reporting it to its caller.
TEST(StdoutGate, GivesOutWholeLinesWithTheirEnvelopesHoweverTheReadsCut) {
  const std::string a = "{\"jsonrpc\":\"2.0\",\"method\":\"a\",\"params\":{\"jobId\":\"j\",\"k\":[1]}}\n";
  // The result alone is as long as the pipe buffer, so this line can't arrive in one chunk and has
  // to be put together from several.
  const std::string b = " {\"jsonrpc\":\"2.0\",\"id\":7,\"result\":\"" + std::string(kPipeBuffer, 'r') + "\"}\n";
  // Declined by the quick reader (an escaped key), read by the full rules.
  const std::string c = "{\"jsonrpc\":\"2.0\",\"meth\\u006fd\":\"c\"}\n";
  for (size_t chunk : {size_t{1}, size_t{7}, kPipeBuffer}) {
    stringSource src;
    src.chunk = chunk;
    src.data = "junk\n" + a + "\n" + b + c + "{\"jsonrpc\":\"2.0\",\"method\":\"unfinished\"}";
    stdoutGate g(src, [](std::string_view, bool) {});
    coreproto::Wire w;
    bool decoded = false;
    base::Result<std::string_view> line = g.ReadLine(w, decoded);
    ASSERT_TRUE(line) << chunk;
    EXPECT_EQ(*line, a) << chunk;
    ASSERT_TRUE(decoded);
    EXPECT_EQ(w.Method, "a");
    EXPECT_EQ(w.Params.text, R"({"jobId":"j","k":[1]})");
    EXPECT_EQ(w.ParamsJobID, "j");

    // A fresh envelope for each line, so that a field checked below can't be left over from the
    // line before.
    w = {};
    line = g.ReadLine(w, decoded);
    ASSERT_TRUE(line) << chunk;
    EXPECT_EQ(*line, b) << chunk;
    ASSERT_TRUE(decoded);
    EXPECT_EQ(w.ID.text, "7");
    // The two extra bytes are the quotes around the string.
    EXPECT_EQ(w.Result.text.size(), kPipeBuffer + 2);

    w = {};
    line = g.ReadLine(w, decoded);
    ASSERT_TRUE(line) << chunk;
    EXPECT_EQ(*line, c) << chunk;
    // The line is still returned when the quick reader declines it; decoded false tells the caller
    // to parse the text itself and not to use w.
    EXPECT_FALSE(decoded);

    line = g.ReadLine(w, decoded);
    ASSERT_FALSE(line) << chunk;
    // The last line has no newline, so the end of input is reported as ErrEOF and the unfinished
    // text is not given out.
    EXPECT_TRUE(base::Is(line.error(), coreproto::ErrEOF)) << line.error().Message();
  }
}

// Takes one session through its whole life: two racing starts, calls, shutdown, and the refusal of
// new sessions afterwards.
TEST(Session, ConcurrentEnsuresStartOneProcessAndAShutdownIsClean) {
  if (!haveNode()) GTEST_SKIP() << "node is not installed";
  fixture f;
  auto s = f.session(f.core({}));
  f.grant(*s);
  // The async policy forces real threads; with the default policy both calls could run one after
  // the other inside get() and never race.
  auto a = std::async(std::launch::async, [&] { return s->ensure(base::Background(), true); });
  auto b = std::async(std::launch::async, [&] { return s->ensure(base::Background(), true); });
  auto pa = a.get(), pb = b.get();
  ASSERT_TRUE(pa) << pa.error().Message();
  ASSERT_TRUE(pb) << pb.error().Message();
  // Both callers must hold the same process. Starts is checked as well, since a second process
  // that was started and dropped would not show here.
  EXPECT_EQ(pa->get(), pb->get());
  SessionStatus st = s->Status();
  EXPECT_EQ(st.State, "ready");
  EXPECT_EQ(st.Starts, 1);
  EXPECT_GT(st.Pid, 0);

  base::Result<base::RawJson> echo = s->Call(base::Background(), "echo", base::RawJson{R"({"x":[1,2]})"});
  ASSERT_TRUE(echo) << echo.error().Message();
  EXPECT_EQ(nlohmann::json::parse(echo->text), nlohmann::json::parse(R"({"x":[1,2]})"));
  base::Result<base::RawJson> env = s->Call(base::Background(), "env", base::RawJson{R"({"name":"TANDREL_PROJECT_ROOT"})"});
  ASSERT_TRUE(env);
  EXPECT_EQ(nlohmann::json::parse(env->text)["value"], f.dir / "proj");
  // A verb the core doesn't offer fails with an error that names the core and the verb.
  base::Result<base::RawJson> none = s->Call(base::Background(), "teleport", {});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().Message(), "core fake does not offer teleport");

  // A clean report here means that the core left by itself with status 0 and that no signal was
  // sent to it.
  std::vector<ShutdownReport> reports = f.sup->Shutdown(base::Background());
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_TRUE(reports[0].Clean) << reports[0].AnswerError;
  EXPECT_EQ(reports[0].Exit, "exited with status 0");
  EXPECT_TRUE(reports[0].Signals.empty());
  EXPECT_EQ(s->Status().State, "stopped");
  // Shutdown is final for the supervisor: even the core and project it served before are refused.
  auto after = f.sup->Session(f.core({}), Project{f.dir / "proj", "", nullptr, std::nullopt});
  ASSERT_FALSE(after);
  EXPECT_EQ(after.error().Message(), "coreproc: shut down");
}

// The first part holds the session in its first back-off to look at one crash; the second lets the
// loop run out.
TEST(Session, ACrashLoopBacksOffThenFailsAfterTheSeventhCrash) {
  if (!haveNode()) GTEST_SKIP() << "node is not installed";
  {
    // A minute of back-off, so the session is still waiting when its status is read and Crashes is
    // still 1.
    fixture slow(nullptr, Duration(60000));
    auto s = slow.session(slow.core({"--crash"}));
    slow.grant(*s);
    // The caller gets the crash as an error at once and isn't kept waiting for a restart.
    auto first = s->Capabilities(base::Background());
    ASSERT_FALSE(first);
    EXPECT_NE(first.error().Message().find("core fake: initialize: core exited before answering"), std::string::npos)
        << first.error().Message();
    SessionStatus st = s->Status();
    EXPECT_EQ(st.State, "backoff");
    EXPECT_EQ(st.Crashes, 1);
    EXPECT_FALSE(st.NextRestart.empty());
    EXPECT_EQ(st.LastExit, "exited with status 3");
    EXPECT_EQ(st.LastError, "core exited with status 3");
  }
  fixture f;
  auto s = f.session(f.core({"--crash"}));
  f.grant(*s);
  (void)s->Capabilities(base::Background());
  SessionStatus st;
  // Only the status is read in this loop, so the restarts must go on without further calls. It
  // waits up to 300 * 50 ms = 15 s, as seven starts of node take far longer than the short
  // back-offs.
  for (int i = 0; i < 300; ++i) {
    st = s->Status();
    if (st.State == "failed") break;
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_EQ(st.State, "failed");
  EXPECT_EQ(st.Crashes, 7);
  EXPECT_EQ(st.Starts, 7);
  // The first start is no restart, so seven starts make six.
  EXPECT_EQ(st.Restarts, 6);
}

TEST(Session, ProtocolTwoStaysFailedUntilACoreFileChanges) {
  if (!haveNode()) GTEST_SKIP() << "node is not installed";
  fixture f;
  coreproc::Core c = f.core({"--protocol", "2"});
  auto s = f.session(c);
  f.grant(*s);
  // The second round must get the same error without a new process, which the single start checked
  // below confirms. The failure counts as no crash, so no back-off begins either.
  for (int i = 0; i < 2; ++i) {
    auto caps = s->Capabilities(base::Background());
    ASSERT_FALSE(caps);
    EXPECT_EQ(caps.error().Message(), "core fake speaks protocol 2, and this app speaks 1");
  }
  EXPECT_EQ(s->Status().State, "failed");
  EXPECT_EQ(s->Status().Starts, 1);
  EXPECT_EQ(s->Status().Crashes, 0);

  // A changed file changes the tree hash: a grant is needed again, then one more start.
  f.dir.Write("core/notes.txt", "changed");
  auto again = s->Capabilities(base::Background());
  ASSERT_FALSE(again);
  EXPECT_TRUE(base::Is(again.error(), coreproc::ErrNotTrusted)) << again.error().Message();
  f.grant(*s);
  (void)s->Capabilities(base::Background());
  EXPECT_EQ(s->Status().Starts, 2);
}

// Answers by name: "many" is held back to fill the places, "token" has a value, and any other name
// is denied. Calls overlap, so the counter is atomic. It is never lowered and thus counts
// arrivals, which is enough because "many" is asked for in one block only.
class heldSecrets : public Secrets {
 public:
  std::atomic<int> waiting{0};
  base::Result<std::string> Secret(const base::Context&, const SecretRequest& req) override {
    if (req.Name == "many") {
      waiting++;
      // Every place stays taken long enough for the last call to find none.
      for (int i = 0; i < 400 && waiting.load() < kSecretPlaces; ++i) std::this_thread::sleep_for(10ms);
      // Goes on holding the places after the last one was taken, so that the call over the limit
      // arrives while all are in use.
      std::this_thread::sleep_for(500ms);
      return std::string("v");
    }
    if (req.Name == "token") return std::string("s3cret-value");
    return base::Fail(ErrSecretDenied);
  }
};

// Makes the fake core ask for a secret and returns the status, found and fix of its first check.
// When the secret is refused, the callers expect the error code in found and the message in fix. A
// failed call gives an empty list, which equals none of the expected ones.
std::vector<std::string> doctorSecret(Session& s, const std::string& name) {
  auto r = s.Call(base::Background(), "doctor", base::RawJson{R"({"secret":")" + name + R"("})"});
  EXPECT_TRUE(r) << r.error().Message();
  if (!r) return {};
  auto check = nlohmann::json::parse(r->text)["checks"][0];
  return {check["status"], check.value("found", ""), check.value("fix", "")};
}

TEST(Session, SecretsAnsweredLimitedDeclinedWithoutProviderAndPastTheLimit) {
  if (!haveNode()) GTEST_SKIP() << "node is not installed";
  auto provider = std::make_shared<heldSecrets>();
  {
    fixture f(provider);
    auto s = f.session(f.core({}));
    f.grant(*s);
    EXPECT_EQ(doctorSecret(*s, "token"), (std::vector<std::string>{"ok", "s3cret-value", ""}));
    EXPECT_EQ(doctorSecret(*s, "other"), (std::vector<std::string>{"error", "-32001", "the person declined"}));
    // One call more than the 256 places, so exactly one must be refused and the other 256
    // answered.
    auto many = s->Call(base::Background(), "askSecret", base::RawJson{R"({"name":"many","count":257})"});
    ASSERT_TRUE(many) << many.error().Message();
    int refused = 0;
    const nlohmann::json answers = nlohmann::json::parse(many->text)["answers"];
    ASSERT_EQ(answers.size(), 257u);
    for (const auto& a : answers) {
      if (a.contains("code")) {
        EXPECT_EQ(a["code"], -32603);
        EXPECT_EQ(a["message"], "too many calls at once: the limit is 256");
        refused++;
      }
    }
    EXPECT_EQ(refused, 1);
    // The value went to the core above, and must not have reached the session's log on the way.
    EXPECT_EQ(readFile(s->LogPath()).find("s3cret-value"), std::string::npos);
  }
  {
    // A limited process, started for the doctor without the project grant.
    fixture f(provider);
    // The provider would answer "token", as the first block shows, so the refusal here comes from
    // the missing project grant and not from the provider.
    auto s = f.session(f.core({}, true));
    f.grant(*s, "doctor", false);
    EXPECT_EQ(doctorSecret(*s, "token"),
              (std::vector<std::string>{"error", "-32001", "the person has not trusted this project"}));
  }
  {
    // No provider at all: the core still gets an answer, and its message differs from the one for
    // a refusal by the person.
    fixture f;
    auto s = f.session(f.core({}));
    f.grant(*s);
    EXPECT_EQ(doctorSecret(*s, "token"),
              (std::vector<std::string>{"error", "-32001", "this app has no secrets to offer"}));
  }
}

TEST(Session, StrayStdoutIsCountedAndAFloodStopsTheCore) {
  if (!haveNode()) GTEST_SKIP() << "node is not installed";
  {
    fixture f;
    auto s = f.session(f.core({"--noise", "7"}));
    f.grant(*s);
    ASSERT_TRUE(s->Capabilities(base::Background()));
    SessionStatus st = s->Status();
    // All seven lines are counted, the first is kept as the sample, and only the first five, 0 to
    // 4, are written to the log.
    EXPECT_EQ(st.StdoutJunk, 7);
    EXPECT_EQ(st.StdoutSample, "hello from the core 0");
    // The log's lines may land a moment after the answer that counted them.
    std::string log = readFile(s->LogPath());
    for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
         log.find("hello from the core 4") == std::string::npos && std::chrono::steady_clock::now() < end;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      log = readFile(s->LogPath());
    }
    EXPECT_NE(log.find("on stdout, and not JSON-RPC 2.0: hello from the core 4"), std::string::npos);
    EXPECT_EQ(log.find("on stdout, and not JSON-RPC 2.0: hello from the core 5"), std::string::npos);
  }
  fixture f(nullptr, Duration(60000));
  // 65 MB of junk in many lines. Unlike the missing newline in the gate's own test, it is the
  // total of refused output that passes the limit here, hence the other wording of the error. The
  // count of more than 60000 lines below confirms that the flood came in separate lines.
  auto s = f.session(f.core({"--junk-mb", "65"}));
  f.grant(*s);
  auto caps = s->Capabilities(base::Background());
  ASSERT_FALSE(caps);
  EXPECT_NE(caps.error().Message().find(
                "\nreading its stdout was given up, because it wrote more than 64 MB on stdout that isn't JSON-RPC"),
            std::string::npos)
      << caps.error().Message();
  EXPECT_NE(readFile(s->LogPath()).find("stopping the core: it wrote more than 64 MB on stdout that isn't JSON-RPC"),
            std::string::npos);
  EXPECT_GT(s->Status().StdoutJunk, 60000);
}

TEST(Session, ACoreThatNeverInitializesOrClosesItsStdoutIsStoppedAsACrash) {
  if (!haveNode()) GTEST_SKIP() << "node is not installed";
  {
    // The start may take only 300 ms, so the test doesn't wait out the fixture's usual 5 s.
    fixture f(nullptr, Duration(60000), Duration(300));
    auto s = f.session(f.core({"--never-init"}));
    f.grant(*s);
    auto caps = s->Capabilities(base::Background());
    ASSERT_FALSE(caps);
    EXPECT_TRUE(caps.error().Message().starts_with(
        "core fake: initialize: initialize took longer than the start allows"))
        << caps.error().Message();
    EXPECT_NE(s->Status().State, "ready");
  }
  fixture f(nullptr, Duration(60000));
  auto s = f.session(f.core({"--close-stdout"}));
  f.grant(*s);
  // The core must answer first and be in use; losing its stdout afterwards is a crash of a running
  // core, not a failed start.
  ASSERT_TRUE(s->Capabilities(base::Background()));
  SessionStatus st;
  // The crash is noticed in the background, so the status is polled for up to 200 * 20 ms = 4 s.
  for (int i = 0; i < 200; ++i) {
    st = s->Status();
    if (st.Crashes > 0) break;
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_EQ(st.Crashes, 1);
  EXPECT_EQ(st.State, "backoff");
  EXPECT_NE(readFile(s->LogPath()).find("closed its stdout and kept running; stopping it"), std::string::npos);
}

// The session table goes by the project's real directory and by the core's manifest: a link leads
// to the same session, while a new version retires the old session and gets one of its own.
TEST(Supervisor, OneSessionThroughALinkAndRetirementOnAChangedManifest) {
  if (!haveNode()) GTEST_SKIP() << "node is not installed";
  fixture f;
  std::filesystem::create_symlink(f.dir / "proj", f.dir / "link");
  coreproc::Core c = f.core({});
  auto a = f.session(c);
  auto b = f.session(c, f.dir / "link");
  EXPECT_EQ(a.get(), b.get());
  f.grant(*a);
  ASSERT_TRUE(a->Capabilities(base::Background()));

  coreproc::Core changed = c;
  // The manifest is copied before the change because Core holds it by pointer; editing it in place
  // would change c as well, and there would be no difference to find.
  auto m = std::make_shared<coreproc::Manifest>(*c.Manifest);
  m->Version = "0.2.0";
  changed.Manifest = m;
  auto next = f.session(changed);
  EXPECT_NE(next.get(), a.get());
  // The grants given to the old session don't cover the changed manifest, so the new one is
  // granted by itself.
  f.grant(*next);
  ASSERT_TRUE(next->Capabilities(base::Background()));
  // The successor started only after its predecessor stopped.
  EXPECT_EQ(a->Status().State, "stopped");
  std::vector<ShutdownReport> reports = f.sup->Shutdown(base::Background());
  ASSERT_GE(reports.size(), 1u);
  EXPECT_TRUE(reports[0].Clean);
}

}  // namespace
}  // namespace tandrel::corehost

namespace tandrel::corehost {
namespace {

// Covers the two steps from a call's params to a command line: argvVars turns them into text, and
// expandArgv puts that text into the arguments.
TEST(CommandVerbs, PlaceholdersAndNumbersFillTheCommandLine) {
  fixture f;
  f.dir.Script("l1/doctor.sh", "echo '{}'");
  f.dir.Write("l1/tandrel-core.toml", testing::shellManifest("level = 1\n[commands]\ndoctor = [\"doctor.sh\"]\n"));
  coreproc::CoreLoad load = coreproc::LoadCore(f.dir / "l1", "installed");
  ASSERT_TRUE(load.core);
  auto s = f.session(*load.core);
  // Numbers are written out without an exponent, so 1e21 becomes a 1 with 21 zeros. The boolean
  // gets no variable, and root and core are added from the session.
  auto vars = s->argvVars(base::RawJson{R"({"line":12,"scale":0.0000001,"big":1e21,"path":"a b","flag":true})"}, "");
  EXPECT_EQ(vars["line"], "12");
  EXPECT_EQ(vars["scale"], "0.0000001");
  EXPECT_EQ(vars["big"], "1000000000000000000000");
  EXPECT_EQ(vars["path"], "a b");
  EXPECT_FALSE(vars.contains("flag"));
  EXPECT_EQ(vars["root"], f.dir / "proj");
  EXPECT_EQ(vars["core"], f.dir / "l1");
  coreproc::Argv argv = Session::expandArgv({"{path}", "--at={file}:{line}", "{Nope}", "{scope}", "{root}x"}, vars);
  // A known placeholder without a value, such as {file} or {scope}, becomes empty, and its
  // argument stays in the list as an empty one. Other names are left as written, even {path}, for
  // which vars does hold a value. The space in that value therefore never gets into the command
  // line.
  EXPECT_EQ(argv, (coreproc::Argv{"{path}", "--at=:12", "{Nope}", "", f.dir / "proj" + "x"}));
  // The params come as a single variable of compact JSON with sorted keys, whatever the order and
  // spacing of the input.
  EXPECT_EQ(Session::paramEnv(base::RawJson{R"({"b": 1, "a": "x"})"}),
            (std::vector<std::string>{R"(TANDREL_PARAMS={"a":"x","b":1})"}));
}

// These verbs are plain shell scripts, so the test runs without node. Each script takes one
// ending: an answer, a failing exit status, and output that is no JSON.
TEST(CommandVerbs, ALevelOneVerbAnswersFailsWithItsTailAndCutsAFlood) {
  fixture f;
  f.dir.Script("l1/doctor.sh", R"(printf '{"checks":[{"name":"sh","status":"ok","found":"%s"}]}' "$1")");
  f.dir.Script("l1/detect.sh", "echo 'no such stack' >&2; exit 2");
  // 20 MiB of the letter x, ending in a parse error and not in an answer.
  f.dir.Script("l1/discover.sh", "head -c 20971520 /dev/zero | tr '\\0' 'x'");
  f.dir.Write("l1/tandrel-core.toml", testing::shellManifest("level = 1\n[commands]\ndoctor = [\"doctor.sh\", "
                                                               "\"{scope}\"]\ndetect = [\"detect.sh\"]\n"
                                                               "discover = [\"discover.sh\"]\n"));
  coreproc::CoreLoad load = coreproc::LoadCore(f.dir / "l1", "installed");
  ASSERT_TRUE(load.core);
  auto s = f.session(*load.core);
  for (const char* verb : {"doctor", "detect", "discover"}) f.grant(*s, verb);

  auto doctor = s->Call(base::Background(), "doctor", base::RawJson{R"({"scope":"all"})"});
  ASSERT_TRUE(doctor) << doctor.error().Message();
  EXPECT_EQ(nlohmann::json::parse(doctor->text)["checks"][0]["found"], "all");

  auto detect = s->Call(base::Background(), "detect", {});
  ASSERT_FALSE(detect);
  EXPECT_TRUE(detect.error().Message().starts_with("core shell: detect: exited with status 2\nits stderr ends with:\n"))
      << detect.error().Message();
  EXPECT_NE(detect.error().Message().find("no such stack"), std::string::npos);

  auto flood = s->Call(base::Background(), "discover", {});
  ASSERT_FALSE(flood);
  EXPECT_TRUE(flood.error().Message().starts_with("core shell: discover: stdout is not the JSON expected: "))
      << flood.error().Message().substr(0, 200);

  auto none = s->Call(base::Background(), "open", {});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().Message(), "core shell does not offer open");
}

}  // namespace
}  // namespace tandrel::corehost

namespace tandrel::corehost {
namespace {

// Collects a job's events as short labels, to compare their order. The subscriber keeps a pointer
// to this object, so it must stay alive while events can still come, and the lock is needed
// because they are delivered off the test's thread.
struct collected {
  std::mutex mu;
  std::vector<std::string> events;
  corejob::Subscriber subscriber() {
    return [this](const corejob::Event& ev) {
      std::lock_guard lock(mu);
      // The label is the kind, with " record" added when the event carries one, so a captured step
      // reads "record record".
      std::string d = ev.Kind;
      if (ev.Record) d += " record";
      events.push_back(d);
    };
  }
};

coreproto::JobParams jobParams(coreproto::StringMap options) {
  coreproto::JobParams p;
  p.Options = std::move(options);
  return p;
}

TEST(Level2Jobs, AStepNotesJobIdIsReadAsTheFullParserReadsIt) {
  const std::pair<std::string, std::string> cases[] = {
      {R"({"type":"step","jobId":"j1","id":"s1"})", "j1"},
      {R"( { "jobId" : "j 2" } )", "j 2"},
      {R"({"action":{"jobId":"inner"},"id":"x"})", ""},
      {R"({"label":"a\"jobId\":\"no\"","jobId":"yes"})", "yes"},
      {R"({"jobId":"a\u0062"})", "ab"},
      {R"({"jobId":"first","jobId":"last"})", "last"},
      {R"({"jobId":7})", ""},
      {R"({"list":[1,{"jobId":"x"}],"jobId":"top"})", "top"},
      {R"({})", ""},
      {R"([])", ""},
  };
  for (const auto& [params, want] : cases) {
    EXPECT_EQ(noteJobID(params, true), want) << params;
    EXPECT_EQ(noteJobID(params, false), want) << params;
  }
}

TEST(Level2Jobs, EarlyProgressComesFirstAndAStepWithoutIdFindsTheOneCaptureJob) {
  if (!haveNode()) GTEST_SKIP() << "node is not installed";
  fixture f;
  auto s = f.session(f.core({}));
  f.grant(*s, "capture");
  collected c;
  // With anon the steps name no job. As this is the only capture job running, both of them must
  // still reach it.
  auto job = s->StartJob(base::Background(), "capture", jobParams({{"early", "1"}, {"steps", "2"}, {"anon", "1"}}),
                         c.subscriber());
  ASSERT_TRUE(job) << job.error().Message();
  auto outcome = (*job)->Wait(base::Background());
  ASSERT_TRUE(outcome);
  EXPECT_EQ((*job)->ID(), "job-1");
  // The job is done, but events is shared with the delivering side, so it is read under the lock
  // too.
  std::lock_guard lock(c.mu);
  ASSERT_FALSE(c.events.empty());
  EXPECT_EQ(c.events.front(), "progress");
  EXPECT_EQ(std::count(c.events.begin(), c.events.end(), "record record"), 2) << ::testing::PrintToString(c.events);
  EXPECT_EQ(outcome->StreamRecords, 2);
}

TEST(Level2Jobs, EventsKeepTheOrderSentWhetherTheCoreFinishesOrExits) {
  if (!haveNode()) GTEST_SKIP() << "node is not installed";
  // The steps are parsed off the reading thread, the logs are not: they must
  // still come in the order sent, also from a core that exits right after
  // its notes.
  struct ending {
    std::string exit;
    std::string status;
  };
  // The same notes with two endings: the core finishes the job, or exits with status 3. Even the
  // crashed job must have all 3000 records, so what was sent before the exit is still read and
  // delivered before the outcome is set.
  for (const ending& e : {ending{"", "passed"}, ending{"3", "crashed"}}) {
    fixture f;
    auto s = f.session(f.core({}));
    f.grant(*s, "capture");
    collected c;
    coreproto::StringMap o{{"steps", "3000"}, {"logEvery", "500"}};
    if (!e.exit.empty()) o["exit"] = e.exit;
    auto job = s->StartJob(base::Background(), "capture", jobParams(o), c.subscriber());
    ASSERT_TRUE(job) << job.error().Message();
    auto outcome = (*job)->Wait(base::Background());
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->Status, e.status);
    EXPECT_EQ(outcome->StreamRecords, 3000);
    // The expected list has a log after each 500th step, six in all. A job that finishes has one
    // more log before "finished", which makes 3008 events; after an exit there are 3007.
    std::vector<std::string> want;
    for (int i = 1; i <= 3000; ++i) {
      want.push_back("record record");
      if (i % 500 == 0) want.push_back("log");
    }
    if (e.exit.empty()) want.push_back("log");
    want.push_back("finished");
    std::lock_guard lock(c.mu);
    EXPECT_EQ(c.events, want) << "with exit " << e.exit;
  }
}

TEST(Level2Jobs, AStepWithoutIdIsDroppedWhenTwoCaptureJobsRun) {
  if (!haveNode()) GTEST_SKIP() << "node is not installed";
  fixture f;
  auto s = f.session(f.core({}));
  f.grant(*s, "capture");
  collected c;
  // This job never finishes by itself, so it is still running when the second one's steps arrive.
  auto first = s->StartJob(base::Background(), "capture", jobParams({{"finish", "no"}}), c.subscriber());
  ASSERT_TRUE(first) << first.error().Message();
  // The steps wait 300 ms so that both jobs are known by then. Sent at once, they could arrive
  // while the first was still the only capture job and be given to it.
  auto second = s->StartJob(base::Background(), "capture", jobParams({{"steps", "3"}, {"anon", "1"}, {"stepsAfterMs", "300"}}), nullptr);
  ASSERT_TRUE(second) << second.error().Message();
  auto outcome = (*second)->Wait(base::Background());
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->StreamRecords, 0);
  // Ends the job that would go on running, and its outcome shows that the dropped steps weren't
  // given to it either.
  auto cancelled = s->Cancel(base::Background(), *first);
  ASSERT_TRUE(cancelled);
  EXPECT_EQ(cancelled->Status, "cancelled");
  EXPECT_EQ(cancelled->StreamRecords, 0);
}

TEST(Level2Jobs, StartsWithoutIdWithATakenIdOrGivenUpAreRefused) {
  if (!haveNode()) GTEST_SKIP() << "node is not installed";
  fixture f;
  auto s = f.session(f.core({}));
  f.grant(*s, "capture");
  collected c;
  auto none = s->StartJob(base::Background(), "capture", jobParams({{"id", "none"}}), c.subscriber());
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().Message(), "core fake: capture answered with no jobId");

  auto first = s->StartJob(base::Background(), "capture", jobParams({{"id", "dup"}, {"finish", "no"}}), c.subscriber());
  ASSERT_TRUE(first) << first.error().Message();
  auto second = s->StartJob(base::Background(), "capture", jobParams({{"id", "dup"}}), c.subscriber());
  // The streamed text dereferences second, which is fine because it is evaluated only when the
  // assertion fails, that is, when second holds a job.
  ASSERT_FALSE(second) << (*second)->ID() << " first done " << (*first)->Done().Raised() << " "
                       << (*first)->Outcome().Status << " " << (*first)->Outcome().Error;
  EXPECT_EQ(second.error().Message(),
            "core fake: capture answered with job id \"dup\", which another running job already has. Give each "
            "running job an id of its own");
  // Refusing the duplicate must leave the job that had the id first untouched.
  EXPECT_FALSE((*first)->Done().Raised());
  auto cancelled = s->Cancel(base::Background(), *first);
  ASSERT_TRUE(cancelled) << cancelled.error().Message();

  // The caller gives up after 200 ms and the core answers after 600, so the job begins with nobody
  // waiting for it. It has no end of its own, so the session has to cancel it; the log line
  // awaited below is the sign of that.
  auto [ctx, cancel] = base::WithTimeout(base::Background(), Duration(200));
  auto late = s->StartJob(ctx, "capture", jobParams({{"id", "late"}, {"lateMs", "600"}, {"finish", "no"}}),
                          c.subscriber());
  cancel();
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().Message(), "core fake: capture: context deadline exceeded");
  std::string log;
  for (int i = 0; i < 100; ++i) {
    log = readFile(s->LogPath());
    if (log.find("capture answered with job late after its caller gave up; cancelling it") != std::string::npos) break;
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_NE(log.find("capture answered with job late after its caller gave up; cancelling it"), std::string::npos);
  // A verb the core doesn't offer as a job is refused as well.
  EXPECT_FALSE(s->StartJob(base::Background(), "open", {}, c.subscriber()));
}

}  // namespace
}  // namespace tandrel::corehost

namespace tandrel::corehost {
namespace {

// Trust is checked on each call and not only at the start: the process is already running when the
// grant is taken away.
TEST(Gates, ARevokedProjectGrantRefusesTheCallAndStopsTheTrustedProcess) {
  if (!haveNode()) GTEST_SKIP() << "node is not installed";
  fixture f;
  auto s = f.session(f.core({}));
  f.grant(*s);
  ASSERT_TRUE(s->Call(base::Background(), "echo", base::RawJson{"{}"}));
  auto grants = f.store->List();
  ASSERT_TRUE(grants);
  // Only the project grant goes; the install grant has to stay for the last check, which expects a
  // single open request.
  for (const auto& g : *grants) {
    if (g.Request.Gate == "run-project") {
      ASSERT_TRUE(f.store->Revoke(g.Key));
    }
  }
  auto refused = s->Call(base::Background(), "echo", base::RawJson{"{}"});
  ASSERT_FALSE(refused);
  // The error carries the request that is missing, so a caller can tell which grant to ask for.
  const auto* nt = base::As<coreproc::NotTrustedError>(refused.error());
  ASSERT_NE(nt, nullptr) << refused.error().Message();
  EXPECT_EQ(nt->request.Gate, "run-project");
  SessionStatus st;
  // The process is stopped in the background, so the state is polled for up to 2 s. It must end as
  // "idle" with no crash counted, since the stop was wanted and must not lead to a back-off.
  for (int i = 0; i < 100; ++i) {
    st = s->Status();
    if (st.State == "idle") break;
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_EQ(st.State, "idle");
  EXPECT_EQ(st.Crashes, 0);
  // The install grant alone: one request left, the project one.
  auto needed = s->TrustNeeded("echo", {});
  ASSERT_TRUE(needed);
  ASSERT_EQ(needed->size(), 1u);
  EXPECT_EQ((*needed)[0].Gate, "run-project");
}

}  // namespace
}  // namespace tandrel::corehost
