// Sessions through a driver that records its calls: the run folder and its
// trace, journeys, artifacts, finishing, server attributions, redaction and
// the steps' requirements.
#include "recorder/session.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "base/json_codec.h"
#include "base/testing/background.h"
#include "base/testing/golden.h"
#include "base/testing/temp_dir.h"
#include "recorder/testing/fake_driver.h"
#include "store/testing/test_support.h"

namespace tandrel::recorder {
namespace {

using testing::FakeDriver;
using nlohmann::json;
using namespace std::chrono_literals;

using base::testing::kBg;

using base::testing::ReadFile;

// Parses one JSON value per line, in file order, so index 0 is the meta record. An empty or
// cut-off line makes json::parse throw, which fails the test that reads the trace.
std::vector<json> traceLines(const std::string& run_dir) {
  std::vector<json> out;
  std::istringstream in(ReadFile(run_dir + "/trace.ndjson"));
  for (std::string line; std::getline(in, line);) out.push_back(json::parse(line));
  return out;
}

browser::Selector button(std::string name) {
  browser::Selector s;
  s.Role = "button";
  s.Name = std::move(name);
  return s;
}

model::UITree treeWith(std::string label) {
  model::UITree t;
  t.Root.emplace();
  t.Root->Name = "body";
  t.Root->Label = std::move(label);
  return t;
}

browser::Selector css(std::string value) {
  browser::Selector s;
  s.CSS = std::move(value);
  return s;
}

browser::Element element(std::string role, std::string name) {
  browser::Element e;
  e.Role = std::move(role);
  e.Name = std::move(name);
  return e;
}

// Status 500 makes the request count as failed, so a step reports it under NetworkErrors and not
// just in its events.
NetworkEvent failedGet(std::string url) {
  NetworkEvent n;
  n.URL = std::move(url);
  n.Method = "GET";
  n.Status = 500;
  return n;
}

ServerFileHit hit(std::string file, std::string lines = "") {
  ServerFileHit h;
  h.File = std::move(file);
  h.Lines = std::move(lines);
  return h;
}

StepInput kind(std::string k) {
  StepInput in;
  in.Kind = std::move(k);
  return in;
}

// Each test gets its own temporary folder, repository and fake driver. The session and the fixture
// share the driver, so a test can change what the page returns between two steps and read the
// recorded calls afterwards.
class SessionTest : public ::testing::Test {
 protected:
  // Takes driver_ as it is at the time of the call. A test that swaps in a fresh FakeDriver has to
  // do so before it calls config(), or the session keeps the old one.
  SessionConfig config() {
    SessionConfig cfg;
    cfg.CacheDir = dir_ / "cache";
    cfg.RepoRoot = repo_;
    cfg.BaseURL = "http://127.0.0.1:3000";
    cfg.Commit = "abc123";
    cfg.Driver = driver_;
    return cfg;
  }
  // A failed start is reported and gives nullptr. The streamed message is evaluated only when the
  // expectation fails, so error() is not asked of a successful result.
  std::shared_ptr<Session> start(SessionConfig cfg) {
    auto s = StartSession(kBg, std::move(cfg));
    EXPECT_TRUE(s) << s.error().Message();
    return s ? *s : nullptr;
  }
  // An action that fails still yields a result, with Status "failed", so this helper also serves
  // steps that are meant to fail. It reports an error when Step itself gives up, for example on a
  // closed session or an unwritable record.
  StepResult step(Session& s, const StepInput& in) {
    auto r = s.Step(kBg, in);
    EXPECT_TRUE(r) << r.error().Message();
    return r ? *r : StepResult{};
  }

  base::testing::TempDir dir_;
  // Members are initialised in the order they are declared, so repo_ has to stay below dir_, whose
  // path this initialiser uses.
  std::string repo_ = [this] {
    std::filesystem::create_directories(dir_ / "repo/src");
    return dir_ / "repo";
  }();
  std::shared_ptr<FakeDriver> driver_ = std::make_shared<FakeDriver>();
};

TEST_F(SessionTest, TheRunFolderHoldsTheTraceFromMetaToEndAndPrivateArtifacts) {
  auto s = start(config());
  ASSERT_TRUE(s);
  EXPECT_TRUE(s->RunID().starts_with("r_"));
  EXPECT_EQ(s->RunDir(), dir_ / "cache/runs/" + s->RunID());
  struct stat st {};
  ASSERT_EQ(::stat((s->RunDir() + "/artifacts").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  StepResult r = step(*s, kind("snapshot"));
  EXPECT_EQ(r.JourneyID, "explore");
  EXPECT_EQ(r.StepID, "st_1");
  // Step sets the header before the action and does not take it back, so the id of the last step
  // can still be read here. The attribution test relies on the same wvk_, run id, step id pattern.
  EXPECT_EQ(driver_->Headers().at("X-Request-Id"), "wvk_" + s->RunID() + "_st_1");
  auto fin = s->Finish(kBg, "", "");
  ASSERT_TRUE(fin.Err) << fin.Err.error().Message();
  EXPECT_EQ(driver_->closes, 1);

  std::vector<json> lines = traceLines(s->RunDir());
  // The first Step writes the default journey, so one snapshot gives meta, journey, step and end.
  // Without coverage or server hits no attribution line comes between the step and the end.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0]["type"], "meta");
  // Sessions default to "agent" on purpose; the HTTP service passes "test" itself.
  EXPECT_EQ(lines[0]["source"], "agent");
  EXPECT_EQ(lines[0]["commit"], "abc123");
  EXPECT_EQ(lines[0]["facets"]["deviceModel"], "viewport-1280x800@2x");
  EXPECT_EQ(lines[0]["facets"]["input"], "native-tap");
  EXPECT_EQ(lines[1]["type"], "journey");
  EXPECT_EQ(lines[1]["id"], "explore");
  EXPECT_EQ(lines[1]["name"], "Explore");
  EXPECT_EQ(lines[2]["type"], "step");
  EXPECT_EQ(lines[3]["type"], "end");
  EXPECT_EQ(lines[3]["status"], "passed");
}

TEST_F(SessionTest, StartChecksPlatformBaseURLAndDevice) {
  // The device is matched without regard to case, as "MOBILE" shows, and the unknown name "Phone"
  // starts with the desktop viewport and gives no error. The two failing cases check the whole
  // message, quoted input included.
  struct Case {
    std::string platform, base_url, device;
    std::string error;  // empty: starts
    std::string model;
  } cases[] = {
      {"android", "", "", "unsupported recording platform \"android\" (want web or ios)", ""},
      {"", "localhost:3000", "", "invalid base URL \"localhost:3000\"", ""},
      {"", "", "MOBILE", "", "viewport-393x852@3x-touch"},
      {"", "", "Phone", "", "viewport-1280x800@2x"},
  };
  for (const Case& c : cases) {
    SessionConfig cfg = config();
    cfg.Platform = c.platform;
    cfg.BaseURL = c.base_url;
    cfg.Device = c.device;
    auto s = StartSession(kBg, cfg);
    if (!c.error.empty()) {
      ASSERT_FALSE(s) << c.platform;
      EXPECT_EQ(s.error().Message(), c.error);
      continue;
    }
    ASSERT_TRUE(s) << s.error().Message();
    // The meta record is already in the file when StartSession returns, so it can be read here
    // with no step taken and no Finish.
    EXPECT_EQ(traceLines((*s)->RunDir())[0]["facets"]["deviceModel"], c.model);
  }
  // A cache folder that cannot hold the run folder.
  SessionConfig blocked = config();
  // A regular file stands where the cache folder should be, so no folder can be created beneath
  // it, whichever user runs the test.
  std::ofstream(dir_ / "file") << "x";
  blocked.CacheDir = dir_ / "file";
  // The sessions of the loop above used the same driver, so the count is compared with its value
  // at this point and not with zero.
  const int closes = driver_->closes;
  auto no_folder = StartSession(kBg, blocked);
  ASSERT_FALSE(no_folder);
  EXPECT_TRUE(no_folder.error().Message().starts_with("create run folder: ")) << no_folder.error().Message();
  EXPECT_EQ(driver_->closes, closes);  // the driver was never reached
  // Without a driver of its own, iOS is out of reach on this host.
  SessionConfig ios = config();
  ios.Driver = nullptr;
  // The spaces and capitals are deliberate: the platform has to be trimmed and lowercased before
  // it is compared.
  ios.Platform = " IOS ";
  auto s = StartSession(kBg, ios);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Message(), "iOS Quillon capture requires macOS with Xcode and quillon installed");
}

TEST_F(SessionTest, StepSevenNamesStepSixAsBeforeAndAFailedShotKeepsTheOlderOne) {
  driver_->tree = treeWith("");
  auto s = start(config());
  for (int i = 1; i <= 5; ++i) step(*s, kind("snapshot"));
  // From step 6 on the fake reports this console error, so the steps before it have no events file
  // and the later ones do. Compare the lists expected below for steps 1 and 7.
  driver_->events.Console = {{"error", "boom"}};
  step(*s, kind("snapshot"));
  StepResult seventh = step(*s, kind("snapshot"));
  EXPECT_EQ(seventh.ScreenshotPath, s->RunDir() + "/artifacts/0007.png");
  EXPECT_EQ(seventh.TreePath, s->RunDir() + "/artifacts/0007.tree.json");
  driver_->fail_screenshot = true;
  StepResult eighth = step(*s, kind("snapshot"));
  EXPECT_EQ(eighth.ScreenshotPath, "");
  driver_->fail_screenshot = false;
  step(*s, kind("snapshot"));
  auto fin = s->Finish(kBg, "", "");
  // Nine steps ran and step 8 has no screenshot, so 8 frames are counted.
  EXPECT_EQ(fin.Result.Frames, 8);

  std::vector<json> lines = traceLines(s->RunDir());
  // Returns "phase path" for each artifact of one step in the order the trace lists them, so the
  // comparisons below check the order as well as the names.
  auto artifacts = [&](int seq) {
    std::vector<std::string> out;
    for (const json& l : lines) {
      if (l["type"] != "step" || l["seq"] != seq) continue;
      for (const json& a : l["artifacts"]) out.push_back(a["phase"].get<std::string>() + " " + a["path"].get<std::string>());
    }
    return out;
  };
  EXPECT_EQ(artifacts(7), (std::vector<std::string>{"before artifacts/0006.png", "after artifacts/0007.png",
                                                    "after artifacts/0007.tree.json",
                                                    "after artifacts/0007.events.json"}));
  EXPECT_EQ(artifacts(8), (std::vector<std::string>{"before artifacts/0007.png", "after artifacts/0008.tree.json",
                                                    "after artifacts/0008.events.json"}));
  // Step 8 left no screenshot, so step 9 reaches back to step 7 for its before shot. The
  // screenshot carried forward is the last one that succeeded, not the one numbered seq - 1.
  EXPECT_EQ(artifacts(9)[0], "before artifacts/0007.png");
  EXPECT_EQ(artifacts(1), (std::vector<std::string>{"after artifacts/0001.png", "after artifacts/0001.tree.json"}));

  json shot = lines[8]["artifacts"][1];  // step 7's screenshot
  EXPECT_EQ(shot["w"], 1280);
  EXPECT_EQ(shot["redaction"]["rulesVersion"], "web-recorder-1");
  json events = json::parse(ReadFile(s->RunDir() + "/artifacts/0007.events.json"));
  // Lists without entries are written as null, not as []. The parsed object dumps its keys in
  // alphabetical order, so the comparison does not depend on their order in the file.
  EXPECT_EQ(events.dump(), R"({"console":[{"level":"error","text":"boom"}],"network":null,"refused":null})");
  struct stat st {};
  ASSERT_EQ(::stat((s->RunDir() + "/artifacts/0007.png").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(SessionTest, JourneysAreNumberedAfterTheDefaultAndStartWithoutABeforeShot) {
  auto s = start(config());
  step(*s, kind("snapshot"));
  auto j = s->StartJourney({});
  ASSERT_TRUE(j);
  // The snapshot above opened the default journey, which counts as the first, so the unnamed one
  // becomes number 2.
  EXPECT_EQ(*j, "journey-2");
  StepResult r = step(*s, kind("snapshot"));
  EXPECT_EQ(r.JourneyID, "journey-2");
  JourneyInput checkout;
  // The id is trimmed, and because no name is given the journey record below takes the id as its
  // name.
  checkout.ID = " checkout ";
  EXPECT_EQ(*s->StartJourney(checkout), "checkout");
  s->Finish(kBg, "", "");
  std::vector<json> lines = traceLines(s->RunDir());
  for (const json& l : lines) {
    if (l["type"] == "step" && l["journey"] == "journey-2") {
      // A before shot would be listed first. The previous screenshot belongs to the explore
      // journey, so the new journey has to begin with an after entry.
      EXPECT_EQ(l["artifacts"][0]["phase"], "after");
    }
    if (l["type"] == "journey" && l["id"] == "checkout") {
      EXPECT_EQ(l["name"], "checkout");
    }
  }
  EXPECT_EQ(s->StartJourney({}).error().Message(), "recording session is closed");
  EXPECT_EQ(s->Step(kBg, kind("snapshot")).error().Message(), "recording session is closed");
}

TEST_F(SessionTest, FinishStatusFollowsTheFailedSteps) {
  // With an empty status the outcome is derived: one failed step gives "failed", and the error is
  // the first failure with its journey and step number. A status and error passed by the caller
  // win over the derived ones, as the second case shows.
  struct Case {
    bool failed_step;
    std::string status, error;
    std::string want_status, want_error;
  } cases[] = {
      {true, "", "", "failed", "explore step 1: tap [role=button name=\"Save\"]: no element matches the selector"},
      {true, "aborted", "user stop", "aborted", "user stop"},
      {false, "passed", "", "passed", ""},
  };
  for (const Case& c : cases) {
    driver_ = std::make_shared<FakeDriver>();
    driver_->fail_click = c.failed_step;
    auto s = start(config());
    StepInput tap = kind("tap");
    tap.Selector = button("Save");
    step(*s, tap);
    auto fin = s->Finish(kBg, c.status, c.error);
    EXPECT_EQ(fin.Result.Status, c.want_status);
    std::vector<json> lines = traceLines(s->RunDir());
    EXPECT_EQ(lines.back().value("error", ""), c.want_error);
    EXPECT_EQ(fin.Result.FailedSteps, c.failed_step ? 1 : 0);
  }
}

TEST_F(SessionTest, ConcurrentFinishCallsReturnOneResultAndCloseTheDriverOnce) {
  auto s = start(config());
  step(*s, kind("snapshot"));
  // Sized before the threads start, so each thread writes its own slot and the vector never moves.
  // No lock is needed, and join makes the results visible to the checks.
  std::vector<FinishResult> results(6);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < results.size(); ++i) {
    // Odd threads ask for "aborted" and even ones for the derived status. Which one gets in first
    // is open, so the test demands equal results and does not name the status.
    threads.emplace_back([&, i] { results[i] = s->Finish(kBg, i % 2 ? "aborted" : "", "").Result; });
  }
  for (auto& t : threads) t.join();
  for (const FinishResult& r : results) EXPECT_EQ(r, results[0]);
  EXPECT_EQ(results[0].Steps, 1);
  EXPECT_EQ(driver_->closes, 1);
}

// A driver whose SessionMeta shrinks the largest file the process may write,
// so the meta record cannot be written once the driver is open.
class MetaFailDriver : public FakeDriver, public SessionMetaDriver {
 public:
  SessionDriverMeta SessionMeta() override {
    // Only the soft limit drops to 0. The hard limit stays unlimited, because an ordinary process
    // that lowers it cannot raise it again, and the test has to lift the limit afterwards.
    rlimit lim{0, RLIM_INFINITY};
    ::setrlimit(RLIMIT_FSIZE, &lim);
    return {};
  }
};

// Going past the limit raises SIGXFSZ, which by default ends the process; with the signal ignored
// the write fails with an error the recorder can report. The destructor lifts the limit even when
// an ASSERT leaves the test early.
struct FileSizeLimitGuard {
  FileSizeLimitGuard() { std::signal(SIGXFSZ, SIG_IGN); }
  ~FileSizeLimitGuard() {
    rlimit lim{RLIM_INFINITY, RLIM_INFINITY};
    ::setrlimit(RLIMIT_FSIZE, &lim);
  }
};

TEST_F(SessionTest, AStartThatFailsAfterTheDriverOpenedClosesItOnce) {
  FileSizeLimitGuard guard;
  auto d = std::make_shared<MetaFailDriver>();
  SessionConfig cfg = config();
  cfg.Driver = d;
  auto s = StartSession(kBg, cfg);
  // The limit holds for the whole process, so it is lifted before the checks, ahead of anything
  // else that may write a file.
  rlimit lim{RLIM_INFINITY, RLIM_INFINITY};
  ::setrlimit(RLIMIT_FSIZE, &lim);
  ASSERT_FALSE(s);
  EXPECT_TRUE(s.error().Message().starts_with("write trace meta: ")) << s.error().Message();
  EXPECT_EQ(d->closes, 1);
}

TEST_F(SessionTest, AStepRecordThatCannotBeWrittenFailsTheCallAndLeavesItsArtifacts) {
  FileSizeLimitGuard guard;
  driver_->tree = treeWith("");
  auto s = start(config());
  step(*s, kind("snapshot"));
  // The artifacts are small files; the trace already holds more than the limit.
  rlimit lim{400, RLIM_INFINITY};
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &lim), 0);
  auto r = s->Step(kBg, kind("snapshot"));
  lim = {RLIM_INFINITY, RLIM_INFINITY};
  ::setrlimit(RLIMIT_FSIZE, &lim);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Message().starts_with("write step record: ")) << r.error().Message();
  EXPECT_TRUE(std::filesystem::exists(s->RunDir() + "/artifacts/0002.png"));
  EXPECT_TRUE(std::filesystem::exists(s->RunDir() + "/artifacts/0002.tree.json"));
  StepResult third = step(*s, kind("snapshot"));
  // Step takes its number before it does anything that can fail, so the lost step 2 leaves a gap
  // and its artifact names are not used again.
  EXPECT_EQ(third.Seq, 3);  // the failed step's number stays used
  // The count rises only after a step record is written, so steps 1 and 3 count and step 2 does
  // not.
  EXPECT_EQ(s->Finish(kBg, "", "").Result.Steps, 2);
}

TEST_F(SessionTest, AServerAttributionPostedDuringTheSettleWaitIsRecordedAndALaterOneIsNot) {
  auto s = start(config());
  std::filesystem::create_directories(repo_ + "/app/controllers");
  std::string request;
  // Runs inside Step, which holds the session's main mutex during the settle wait. ActiveRequestID
  // and AttachServerAttribution therefore must not need that mutex: otherwise the posting thread
  // would block and the join below would never return.
  driver_->on_settle = [&] {
    request = s->ActiveRequestID();
    std::thread([&] {
      ServerAttribution a;
      a.RequestID = s->ActiveRequestID();
      a.Method = "POST";
      a.Path = "/orders";
      a.Status = 201;
      a.Controller = "OrdersController";
      a.Action = "create";
      a.Tables = {"orders", "items"};
      a.ServerAsserted = true;
      // Of the three hits one survives: the absolute path inside the repository is cut to its
      // relative form, while the node_modules path and the path outside the repository are
      // dropped.
      a.Files = {hit(repo_ + "/app/controllers/orders_controller.rb", "3F,4F"), hit("node_modules/x/index.js"),
                 hit("/elsewhere/outside.rb")};
      s->AttachServerAttribution(a);
      // Another repository's hits keep their own relative paths.
      ServerAttribution other;
      other.RequestID = a.RequestID;
      other.Repo = "billing";
      // The relative path is kept as it stands. The absolute one is dropped even though it lies
      // under repo_, because hits that name another repository are not measured against this
      // session's root.
      other.Files = {hit("lib/invoice.rb"), hit(repo_ + "/abs/path.rb")};
      s->AttachServerAttribution(other);
    }).join();
  };
  StepResult r = step(*s, kind("snapshot"));
  // Without this the second step would post the same attributions under its own request id and its
  // count could not be 0.
  driver_->on_settle = nullptr;
  EXPECT_EQ(request, "wvk_" + s->RunID() + "_st_1");
  EXPECT_EQ(s->ActiveRequestID(), "");
  // Counts the records written, not the hits posted: five hits came in, and one of each
  // attribution was kept.
  EXPECT_EQ(r.AttributionsCount, 2);
  ServerAttribution late;
  // The id belongs to step 1, which has already collected its attributions. The late post must not
  // be counted for step 2 or raise the run's total.
  late.RequestID = request;
  late.Files = {hit("app/models/order.rb")};
  s->AttachServerAttribution(late);
  StepResult second = step(*s, kind("snapshot"));
  EXPECT_EQ(second.AttributionsCount, 0);
  auto fin = s->Finish(kBg, "", "");
  EXPECT_EQ(fin.Result.Attributions, 2);

  std::vector<json> lines = traceLines(s->RunDir());
  ASSERT_EQ(lines[2]["type"], "step");
  EXPECT_EQ(lines[2]["proofLevel"], "server-asserted");
  EXPECT_EQ(lines[2]["action"]["assertedEvents"][0], "POST /orders 201 OrdersController#create tables:orders,items");
  ASSERT_EQ(lines[3]["type"], "attribution");
  EXPECT_EQ(lines[3]["file"], "app/controllers/orders_controller.rb");
  EXPECT_EQ(lines[3]["tier"], "server");
  EXPECT_EQ(lines[3]["source"], "server-probe");
  ASSERT_EQ(lines[4]["type"], "attribution");
  EXPECT_EQ(lines[4]["file"], "lib/invoice.rb");
  EXPECT_EQ(lines[4]["repo"], "billing");
  EXPECT_FALSE(lines[5].contains("proofLevel"));
}

TEST_F(SessionTest, APrivateTextIsRedactedFromEveryLaterStepAndFile) {
  const std::string secret = "hunter2-correct-horse";  // its first half: "hunter2-co"
  // The page already shows the secret when the first step captures its tree, so the secret has to
  // be known to the redaction before that step's evidence is taken and not just from the next step
  // on.
  driver_->tree = treeWith("typed " + secret);
  auto s = start(config());
  StepInput fill = kind("fill");
  fill.Selector = css("#password");
  fill.Text = secret;
  fill.Private = true;
  StepResult first = step(*s, fill);
  EXPECT_EQ(first.Status, "passed");

  // The page now echoes the secret, whole or only its first half, through the channels a step
  // reads: address, title, elements, console, network and refused requests. Both forms have to
  // come out as [redacted].
  driver_->url = "http://127.0.0.1:3000/welcome/hunter2-co";
  driver_->title = "Hello " + secret;
  driver_->elements = {element("button", "Sign out hunter2-co"), element("heading", "Hi")};
  driver_->events.Console = {{"error", "bad " + secret}};
  driver_->events.Network = {failedGet("http://127.0.0.1:3000/x?p=" + secret)};
  driver_->events.Refused = {"GET http://evil.example/" + secret};
  driver_->fail_click = true;
  StepInput tap = kind("tap");
  // The failure text quotes the selector, so a secret can also get into the error and the recorded
  // action by this way.
  tap.Selector = button("Save " + secret);
  StepResult r = step(*s, tap);
  EXPECT_EQ(r.URL, "http://127.0.0.1:3000/welcome/[redacted]");
  EXPECT_EQ(r.Route, "/welcome/[redacted]");
  EXPECT_EQ(r.Title, "Hello [redacted]");
  ASSERT_EQ(r.Elements.size(), 1u);  // the heading is no interactive element
  EXPECT_EQ(r.Elements[0].Name, "Sign out [redacted]");
  EXPECT_EQ(r.ConsoleErrors[0].Text, "bad [redacted]");
  EXPECT_EQ(r.NetworkErrors[0].URL, "http://127.0.0.1:3000/x?p=[redacted]");
  EXPECT_EQ(r.ProxyRefused[0], "GET http://evil.example/[redacted]");
  EXPECT_EQ(r.Error.find("hunter2"), std::string::npos) << r.Error;
  s->Finish(kBg, "", "");

  // Searches every regular file of the run folder for the half, which is also part of the whole
  // secret, so one search finds both forms in the trace and the artifacts.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(s->RunDir())) {
    if (!entry.is_regular_file()) continue;
    std::string body = ReadFile(entry.path());
    size_t at = body.find("hunter2-co");
    EXPECT_EQ(at, std::string::npos) << entry.path() << ": " << body.substr(at == std::string::npos ? 0 : at - 200, 300);
  }
  std::vector<json> lines = traceLines(s->RunDir());
  EXPECT_EQ(lines[2]["action"]["input"]["textRedacted"], true);
  EXPECT_FALSE(lines[2]["action"]["input"].contains("text"));
}

TEST_F(SessionTest, StepRequirementsFailTheStepWithoutCallingTheDriver) {
  std::filesystem::create_directories(dir_ / "outside");
  std::ofstream(dir_ / "outside/key.pem") << "secret";
  std::ofstream(repo_ + "/src/upload.txt") << "ok";
  // The link lies inside the repository and its target outside, so a check of the unresolved path
  // alone would let it through.
  std::filesystem::create_symlink(dir_ / "outside/key.pem", repo_ + "/src/link.pem");
  // The fifo passes the containment check and has to fail on its file type. Reading a fifo that
  // nobody writes to would block.
  ASSERT_EQ(::mkfifo((repo_ + "/src/fifo").c_str(), 0600), 0);
  const std::string upload_error = "must be a regular file inside the repository or the run folder";
  auto upload = [](std::string file) {
    StepInput in = kind("upload");
    in.Selector = css("input[type=file]");
    in.Files = {std::move(file)};
    return in;
  };
  auto open = [](std::string url) {
    StepInput in = kind("open");
    in.URL = std::move(url);
    return in;
  };
  StepInput scroll = kind("scroll");
  // "//elsewhere.example/x" starts with a slash but names another host, so it must be refused like
  // an absolute URL. "localhost:3000" lacks an http scheme and is invalid, while a loopback
  // address passes on any port. " CLICK " shows that kinds are trimmed and lowercased and that
  // click shares the message of tap.
  struct Case {
    StepInput in;
    std::string error;  // what the failure text holds; empty: passes
  } cases[] = {
      {open("javascript:alert(1)"), "invalid url \"javascript:alert(1)\""},
      {open("//elsewhere.example/x"), "refused navigation to \"elsewhere.example\""},
      {open("localhost:3000"), "invalid url \"localhost:3000\""},
      {open("https://outside.example/"), "refused navigation to \"outside.example\": host is not loopback or approved"},
      {open("/settings"), ""},
      {open("http://127.0.0.1:9999/x"), ""},
      {upload("/etc/passwd"), upload_error},
      {upload("../x"), upload_error},
      {upload("src/link.pem"), upload_error},
      {upload("src/fifo"), upload_error},
      {upload("src/upload.txt"), ""},
      {kind("dance"), "unsupported step kind \"dance\""},
      {kind("tap"), "tap requires a selector"},
      {kind("key"), "key requires a key name"},
      {kind("upload"), "upload requires a selector and files"},
      {scroll, "scroll requires non-zero scrollDx or scrollDy"},
      {kind("reload"), "reload is only supported on iOS Quillon recording sessions"},
      {kind("set_cookie"), "set_cookie requires cookie name"},
      {kind(" CLICK "), "tap requires a selector"},
      {kind("hover"), "hover requires a selector"},
      {kind("clear_cookies"), ""},
  };
  // One session runs all the cases, which also shows that a failed step leaves the session usable
  // for the next.
  auto s = start(config());
  for (Case& c : cases) {
    StepResult r = step(*s, c.in);
    if (c.error.empty()) {
      EXPECT_EQ(r.Status, "passed") << c.in.Kind << " " << c.in.URL << ": " << r.Error;
    } else {
      EXPECT_EQ(r.Status, "failed") << c.in.Kind;
      EXPECT_NE(r.Error.find(c.error), std::string::npos) << r.Error;
    }
  }
  std::vector<std::string> navigated;
  for (const std::string& call : driver_->Calls()) {
    if (call.starts_with("Navigate ")) navigated.push_back(call);
  }
  // Exactly the two accepted addresses reached the driver, the relative one already joined to the
  // base URL. A refused open that navigated before it failed would add an entry here.
  EXPECT_EQ(navigated, (std::vector<std::string>{"Navigate http://127.0.0.1:3000/settings",
                                                 "Navigate http://127.0.0.1:9999/x"}));
  EXPECT_EQ(driver_->Uploaded(), (std::vector<std::string>{repo_ + "/src/upload.txt"}));
  s->Finish(kBg, "", "");
}

TEST_F(SessionTest, ATitleWithInvalidUTF8IsWrittenWithReplacementCharacters) {
  // The byte 0xFF occurs nowhere in valid UTF-8, and nlohmann::json by default throws when it
  // dumps such a string, so the title has to be repaired before the record is written.
  driver_->title = "Bad \xff title";
  auto s = start(config());
  StepResult r = step(*s, kind("snapshot"));
  s->Finish(kBg, "", "");
  std::vector<json> lines = traceLines(s->RunDir());
  ASSERT_EQ(lines[2]["type"], "step");
  // EF BF BD is U+FFFD, the replacement character, in UTF-8. One bad byte becomes one such
  // character and the text around it stays.
  EXPECT_EQ(lines[2]["screen"]["name"], "Bad \xef\xbf\xbd title");
  EXPECT_EQ(base::ToJson(r).value_or("").find("\xff"), std::string::npos);
}

TEST_F(SessionTest, ActionTimeLimitsAndWaits) {
  auto s = start(config());
  StepInput wait = kind("wait");
  wait.WaitMs = 1000;
  wait.TimeoutMs = 50;
  auto t0 = std::chrono::steady_clock::now();
  StepResult r = step(*s, wait);
  // The wait asks for 1000 ms under a limit of 50 ms. The bound of 900 ms leaves room for a slow
  // machine and still proves that the sleep was cut short.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 900ms);
  EXPECT_EQ(r.Status, "failed");
  EXPECT_EQ(r.Error, "context deadline exceeded");
  // An action's own limit is capped at 30 s; without one the step's context rules.
  StepInput tap = kind("tap");
  tap.Selector = button("Go");
  tap.TimeoutMs = 45000;
  // The deadline is set at some moment between before and after. Measured from before it is at
  // least 30 s away and from after at most 30 s, so the two checks pin the cap without any
  // tolerance.
  auto before = base::Clock::now();
  step(*s, tap);
  auto after = base::Clock::now();
  ASSERT_TRUE(driver_->click_deadline);
  EXPECT_GE(*driver_->click_deadline - before, 30s);
  EXPECT_LE(*driver_->click_deadline - after, 30s);
  tap.TimeoutMs = 0;
  step(*s, tap);
  // With no TimeoutMs the action gets the step's own context, and the background context used here
  // has no deadline.
  EXPECT_FALSE(driver_->click_deadline);
  StepInput cookie = kind("set_cookie");
  cookie.Cookie.emplace();
  // The cookie has neither URL nor domain, so the step fills in the session's base URL, which the
  // recorded call below shows.
  cookie.Cookie->Name = "sid";
  EXPECT_EQ(step(*s, cookie).Status, "passed");
  auto calls = driver_->Calls();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "SetCookie http://127.0.0.1:3000"), calls.end()) << ::testing::PrintToString(calls);
  s->Finish(kBg, "", "");
}

TEST_F(SessionTest, AStepWhosePageOpenedTooManyDialogsFails) {
  const std::string flood =
      "the page opened 21 dialogs in this step, more than the 20 a step answers; the rest were dismissed and the "
      "script that kept opening them was stopped";
  struct Case {
    std::string_view name;
    int64_t dialogs;
    bool fail_click;
    std::string want_status, want_error;
  };
  // Exactly the limit still passes and one more fails the step even though the click succeeded.
  // When the click failed too, its error is appended after the text about the dialogs and not
  // lost.
  const Case cases[] = {
      {"as many as a step answers", kMaxStepDialogs, false, "passed", ""},
      {"one more", kMaxStepDialogs + 1, false, "failed", "tap [name=\"Go\"]: " + flood},
      {"one more and the action failed", kMaxStepDialogs + 1, true, "failed",
       "tap [name=\"Go\"]: " + flood + "; the action: no element matches the selector"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    driver_ = std::make_shared<FakeDriver>();
    driver_->events.Dialogs = c.dialogs;
    driver_->fail_click = c.fail_click;
    auto s = start(config());
    StepInput tap = kind("tap");
    tap.Selector.emplace();
    tap.Selector->Name = "Go";
    StepResult r = step(*s, tap);
    EXPECT_EQ(r.Status, c.want_status);
    EXPECT_EQ(r.Error, c.want_error);
    // The next step starts afresh.
    driver_->events.Dialogs = 0;
    driver_->fail_click = false;
    EXPECT_EQ(step(*s, tap).Status, "passed");
    s->Finish(kBg, "", "");
  }
}

TEST_F(SessionTest, CoverageOfTheStepBecomesAttributions) {
  std::ofstream(repo_ + "/src/app.js") << "function a() {}\nfunction b() {}\n";
  ScriptCoverage sc;
  sc.URL = "http://127.0.0.1:3000/src/app.js";
  sc.Source = "function a() {}\nfunction b() {}\n";
  // Each source line is 15 characters and a newline, so the text runs from 0 to 32. The outer
  // range counts the whole script once; the inner one, 16 to 31 with count 0, is function b
  // without its newline.
  sc.Ranges = {{0, 32, 1}, {16, 31, 0}};
  driver_->coverage = {sc};
  auto s = start(config());
  StepResult r = step(*s, kind("snapshot"));
  EXPECT_EQ(r.AttributionsCount, 1);
  s->Finish(kBg, "", "");
  std::vector<json> lines = traceLines(s->RunDir());
  EXPECT_EQ(lines[3]["file"], "src/app.js");
  EXPECT_EQ(lines[3]["lines"], "1F,2P");
  EXPECT_EQ(lines[3]["source"], "v8");
}

class LiveSessionTest : public store::storetest::StoreTest {};

TEST_F(LiveSessionTest, EachStepLandsInTheStoreWhileTheRunIsRecorded) {
  base::testing::TempDir dir;
  auto driver = std::make_shared<FakeDriver>();
  SessionConfig cfg;
  cfg.CacheDir = dir / "cache";
  cfg.BaseURL = "http://127.0.0.1:3000";
  cfg.Commit = "abc123";
  cfg.Driver = driver;
  cfg.Store = store_;
  auto s = StartSession(kBg, cfg);
  ASSERT_TRUE(s) << s.error().Message();
  for (int seq = 1; seq <= 3; ++seq) {
    auto r = (*s)->Step(kBg, kind("snapshot"));
    ASSERT_TRUE(r) << r.error().Message();
    std::string sql = "SELECT count(*) FROM steps WHERE run_id = '" + (*s)->RunID() + "' AND seq = " +
                      std::to_string(seq) + ";";
    // The step may reach the database some time after Step returns, so the test polls for up to 5
    // s. The session is still open during the wait, so the row cannot have come from Finish.
    auto deadline = std::chrono::steady_clock::now() + 5s;
    std::string out;
    while (std::chrono::steady_clock::now() < deadline) {
      out = store::storetest::Shell(dbPath(), sql).Stdout;
      if (out == "1\n") break;
      std::this_thread::sleep_for(50ms);
    }
    EXPECT_EQ(out, "1\n") << "step " << seq;
  }
  auto fin = (*s)->Finish(kBg, "", "");
  ASSERT_TRUE(fin.Err) << fin.Err.error().Message();
  // No polling here: when Finish returns the store has to be complete. A count of exactly 3 also
  // shows that no step was stored a second time at the end.
  EXPECT_EQ(store::storetest::Shell(dbPath(), "SELECT count(*) FROM steps;").Stdout, "3\n");
  EXPECT_EQ(store::storetest::Shell(dbPath(), "SELECT status FROM runs;").Stdout, "passed\n");
}

}  // namespace
}  // namespace tandrel::recorder
