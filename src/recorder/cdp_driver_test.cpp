// The Chromium driver in Debian's chromium: a recorded journey landing live
// in a store, masking, events, refusals, coverage, the tree page script's
// sources, and settling on a page that never goes quiet.
#include "base/testing/background.h"
#include "base/testing/golden.h"
#include "recorder/cdp_driver.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <png.h>

#include <atomic>
#include <filesystem>
#include <set>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "base/testing/child.h"
#include "base/testing/temp_dir.h"
#include "ingest/follow.h"
#include "recorder/page_text.h"
#include "recorder/session.h"
#include "store/testing/test_support.h"
#include "toolenv/resolution.h"

namespace tandrel::recorder {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

using base::testing::kBg;

// Without TANDREL_TESTDATA the path is relative, so the tests then depend on the working directory
// they are started from.
std::string testdata() {
  const char* data = std::getenv("TANDREL_TESTDATA");
  return std::string(data ? data : "testdata") + "/recorder";
}

using base::testing::ReadFile;

// The fixture's pages on 127.0.0.1: the files of testdata/recorder, the
// orders route answered by the app page, an event stream that never ends
// and an answer that takes its time.
class Site {
 public:
  // The routes are registered and the port bound before the listening thread starts, so port_ is
  // written once, ahead of any request. The constructor returns only when the server reports that
  // it runs, so a browser opened right afterwards is not refused.
  Site() {
    server_.set_mount_point("/", testdata());
    // Any numeric id gets the same page with status 200, so the journey can open /orders/123
    // without a fixture file of that name.
    server_.Get(R"(/orders/(\d+))", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(ReadFile(testdata() + "/app.html"), "text/html");
    });
    // The provider sends an 8-byte comment line every 100 ms and keeps the response open, which
    // leaves a request in flight for as long as the page stays. It ends when the client is gone
    // and the write fails, or when stopping_ is set.
    server_.Get("/events", [this](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("text/event-stream", [this](size_t, httplib::DataSink& sink) {
        while (!stopping_) {
          if (!sink.write(": ping\n\n", 8)) return false;
          std::this_thread::sleep_for(100ms);
        }
        return false;
      });
    });
    // The target is an ordinary map in the fixture, so the redirect is the one thing that can make
    // the driver turn it down.
    server_.Get("/moved.map", [](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("/assets/bundle.js.map");
    });
    server_.Get("/huge.map", [](const httplib::Request&, httplib::Response& res) {
      // 33 << 20 is 34,603,008, so the body is 34,603,009 bytes, one more than 33 MiB. It is all
      // spaces, so there is no map in it to read either.
      res.set_content(std::string((33 << 20) + 1, ' '), "application/json");
    });
    server_.Get("/slow", [](const httplib::Request&, httplib::Response& res) {
      std::this_thread::sleep_for(100ms);
      res.set_content("ok", "text/plain");
    });
    // The system picks a free port, so several test processes can run side by side.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(1ms);
  }
  // stopping_ has to be set first: an open event stream holds one of the server's workers, and the
  // join would wait for it without end. With the flag set, the stream's loop leaves after its
  // current 100 ms sleep.
  ~Site() {
    stopping_ = true;
    server_.stop();
    thread_.join();
  }
  std::string Base() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  // Written by the thread that destroys the site and read by the server's workers, hence atomic.
  std::atomic<bool> stopping_{false};
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

// Channels run from 0 to 255; the default value is the black that pixelAt returns on failure.
struct Pixel {
  int r = 0, g = 0, b = 0;
};

// The RGB of one pixel of a PNG file; black when it does not decode.
Pixel pixelAt(const std::string& png_path, int x, int y) {
  // libpng's simplified reader needs a zeroed struct with its version set before the first call.
  // Asking for the RGB format afterwards fixes three bytes a pixel, whatever the file itself
  // stores.
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, png_path.c_str())) return {};
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> buf(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, buf.data(), 0, nullptr)) return {};
  // Rows are packed without padding, so the pixel at (4, 2) of an image 100 wide starts at byte (2
  // * 100 + 4) * 3 = 612. x must be below the width, since a larger one would land in the next
  // row; an offset past the buffer gives black.
  size_t at = (static_cast<size_t>(y) * image.width + static_cast<size_t>(x)) * 3;
  if (at + 2 >= buf.size()) return {};
  return {buf[at], buf[at + 1], buf[at + 2]};
}

// Searches depth first, parent before children, and returns the first match. The pointer leads
// into the caller's tree, so it is good only while that tree lives and its child lists are not
// changed.
const model::TreeNode* findByID(const model::TreeNode& n, std::string_view id) {
  if (n.ID == id) return &n;
  for (const model::TreeNode& c : n.Children) {
    if (const model::TreeNode* f = findByID(c, id)) return f;
  }
  return nullptr;
}

// Walks in document order, parent before children, and the tests compare the list by position. An
// entry reads "src/ui/list.ts:12 section"; a node without a file is left out, and one without a
// name ends after its line number.
void collectFiles(const model::TreeNode& n, std::vector<std::string>* out) {
  if (!n.File.empty()) out->push_back(n.File + ":" + std::to_string(n.Line) + (n.Name.empty() ? "" : " " + n.Name));
  for (const model::TreeNode& c : n.Children) collectFiles(c, out);
}

// Keeps the coverage ranges each take returned, for checks against the page.
class KeepingDriver : public Driver {
 public:
  // Shares ownership of the real driver and forwards each call unchanged; only TakeCoverage does
  // more. The wrapper is a plain Driver, so the cookie clearing and hovering that CDPDriver adds
  // cannot be reached through it.
  explicit KeepingDriver(std::shared_ptr<CDPDriver> d) : d_(std::move(d)) {}
  std::vector<std::vector<ScriptCoverage>> taken;

  base::Status Back(const base::Context& c) override { return d_->Back(c); }
  base::Status Click(const base::Context& c, const browser::Selector& s) override { return d_->Click(c, s); }
  base::Status Close() override { return d_->Close(); }
  base::Result<std::vector<browser::Element>> Elements(const base::Context& c) override { return d_->Elements(c); }
  base::Result<std::optional<model::UITree>> ExtractTree(const base::Context& c) override { return d_->ExtractTree(c); }
  base::Status Fill(const base::Context& c, const browser::Selector& s, const std::string& t) override {
    return d_->Fill(c, s, t);
  }
  base::Status Key(const base::Context& c, const std::string& k) override { return d_->Key(c, k); }
  base::Result<int64_t> Navigate(const base::Context& c, const std::string& u) override { return d_->Navigate(c, u); }
  base::Status RegisterSecret(const base::Context& c, const std::string& t) override { return d_->RegisterSecret(c, t); }
  base::Result<std::vector<uint8_t>> Screenshot(const base::Context& c) override { return d_->Screenshot(c); }
  base::Status Scroll(const base::Context& c, double x, double y) override { return d_->Scroll(c, x, y); }
  base::Status Select(const base::Context& c, const browser::Selector& s, const std::string& v) override {
    return d_->Select(c, s, v);
  }
  base::Status SetCookie(const base::Context& c, const CookieSpec& k) override { return d_->SetCookie(c, k); }
  base::Status SetExtraHeaders(const base::Context& c, const std::map<std::string, std::string>& h) override {
    return d_->SetExtraHeaders(c, h);
  }
  base::Result<std::vector<ScriptCoverage>> TakeCoverage(const base::Context& c) override {
    // Only successful takes are kept, so an index into taken counts those and not calls. The
    // caller still gets the result as it came, failed or not.
    auto r = d_->TakeCoverage(c);
    if (r) taken.push_back(*r);
    return r;
  }
  DriverEvents TakeEvents() override { return d_->TakeEvents(); }
  base::Result<std::string> Title(const base::Context& c) override { return d_->Title(c); }
  base::Result<std::string> URL(const base::Context& c) override { return d_->URL(c); }
  base::Status Upload(const base::Context& c, const browser::Selector& s, const std::vector<std::string>& f) override {
    return d_->Upload(c, s, f);
  }
  base::Status WaitSettled(const base::Context& c, std::chrono::milliseconds l) override {
    return d_->WaitSettled(c, l);
  }

 private:
  std::shared_ptr<CDPDriver> d_;
};

// googletest builds a new fixture object for each test, so every test has its own server, port,
// browser folder and profile folder, and nothing carries over between them.
class ChromiumTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // An empty path means the program was not found. The skip returns from this function alone, so
    // a derived SetUp has to ask IsSkipped() before it goes on.
    exec_ = toolenv::LookPath("chromium", "/usr/bin:/bin");
    if (exec_.empty()) GTEST_SKIP() << "chromium is not installed (scripts/setup installs it)";
  }
  CDPDriverOptions options() {
    CDPDriverOptions o;
    o.BaseURL = site_.Base();
    o.BrowserPath = exec_;
    o.BrowserDir = dir_ / "browser";
    o.ProfileRoot = dir_ / "profiles";
    return o;
  }
  // Returns null after recording the failure, since a helper that returns a value cannot use the
  // ASSERT macros. Callers check the pointer before they use it.
  std::shared_ptr<CDPDriver> open() {
    auto d = OpenCDPDriver(kBg, options());
    EXPECT_TRUE(d) << d.error().Message();
    return d ? *d : nullptr;
  }

  std::string exec_;
  base::testing::TempDir dir_;
  Site site_;
};

// Adds a real store and a git repository to the browser fixture, so that a recording can be
// followed from the page into database rows.
class JourneyTest : public ChromiumTest {
 protected:
  void SetUp() override {
    ChromiumTest::SetUp();
    // Without this return a skipped test would still open a store.
    if (IsSkipped()) return;
    auto opened = store::Store::OpenAt(kBg, dir_ / "project.db", dir_ / "blobs");
    ASSERT_TRUE(opened) << opened.error().Message();
    store_ = *opened;
    repo_ = dir_ / "repo";
  }
  // A fresh git repository holding the app's files; prepare runs in it first.
  void makeRepo(const std::string& from, const std::string& prepare = "") {
    // The ASSERT macros here leave only this helper, so a caller that must not go on after a
    // failed build checks HasFatalFailure() itself.
    fs::create_directories(repo_);
    fs::copy(from, repo_, fs::copy_options::recursive);
    std::string cd = "cd " + repo_ + " && ";
    if (!prepare.empty()) {
      ASSERT_EQ(std::system((cd + prepare).c_str()), 0) << prepare;
    }
    // The commit identity is passed on the command line because git refuses to commit without one,
    // and a test machine may have none configured. Whatever prepare produced is committed too,
    // unless .gitignore names it.
    ASSERT_EQ(std::system((cd + "git init -q && git add -A && git -c user.name=t -c user.email=t@t commit -qm fixture")
                              .c_str()),
              0);
  }

  // Filled at the very end of recordJourney. After a fatal failure there it is still empty, so
  // callers test HasFatalFailure() before they index into results.
  struct Recorded {
    std::string run_dir;
    std::vector<StepResult> results;
    std::vector<json> lines;
    std::shared_ptr<KeepingDriver> keeping;
  };
  // Records the journey both apps share and checks what does not depend on
  // how the app was built; the tree must carry `location`.
  void recordJourney(const std::string& base_url, const std::string& app_path, const std::string& upload_file,
                     const std::string& location, Recorded* out);
  // googletest runs TearDown even when SetUp skipped or failed, so the store may never have been
  // opened.
  void TearDown() override {
    if (store_) {
      EXPECT_TRUE(store_->Close());
    }
  }
  // Reads the database file from outside store_, so it sees what has been committed and not what
  // the store still holds in memory. The output keeps its newline, which is why the checks compare
  // with "1\n".
  std::string sql(const std::string& q) { return store::storetest::Shell(dir_ / "project.db", q).Stdout; }

  std::shared_ptr<store::Store> store_;
  std::string repo_;
};

// An empty css leaves the selector unset rather than set to an empty string; steps such as open
// and assert go out without one.
StepInput stepOf(std::string kind, std::string css = "", std::string text = "") {
  StepInput in;
  in.Kind = std::move(kind);
  if (!css.empty()) {
    in.Selector.emplace();
    in.Selector->CSS = std::move(css);
  }
  in.Text = std::move(text);
  return in;
}

void JourneyTest::recordJourney(const std::string& base_url, const std::string& app_path,
                                const std::string& upload_file, const std::string& location, Recorded* out) {
  const std::string secret = "Tr0ub4dor&3-horse";  // first half: "Tr0ub4do"
  auto cdp = open();
  ASSERT_TRUE(cdp);
  // The session talks to the wrapper, which lets a test look at the coverage of each take after
  // the session has finished.
  auto keeping = std::make_shared<KeepingDriver>(cdp);
  SessionConfig cfg;
  cfg.RepoRoot = repo_;
  cfg.Store = store_;
  cfg.CacheDir = dir_ / "cache";
  cfg.BaseURL = base_url;
  cfg.Driver = keeping;
  auto started = StartSession(kBg, cfg);
  ASSERT_TRUE(started) << started.error().Message();
  Session& s = **started;

  StepInput open_app = stepOf("open");
  open_app.URL = app_path;
  StepInput password = stepOf("fill", "#password", secret);
  password.Private = true;
  StepInput sign_in = stepOf("tap");
  // stepOf was given no css, so the selector has to be created before its fields can be set. This
  // step finds the button by role and accessible name instead.
  sign_in.Selector.emplace();
  sign_in.Selector->Role = "button";
  sign_in.Selector->Name = "Sign in";
  StepInput orders = stepOf("open");
  orders.URL = "/orders/123";
  StepInput upload = stepOf("upload", "#file");
  upload.Files = {upload_file};
  // The checks below and in both journey tests pick results by position, counted from 0: 0 opens
  // the app, 3 signs in, 4 opens the order, 5 taps "#add" and 7 taps "#delete". A step put in
  // between shifts them all.
  std::vector<StepInput> steps = {open_app,
                                  stepOf("fill", "#email", "ann@example.com"),
                                  password,
                                  sign_in,
                                  orders,
                                  stepOf("tap", "#add"),
                                  upload,
                                  stepOf("tap", "#delete"),
                                  stepOf("assert")};
  std::vector<StepResult> results;
  for (const StepInput& in : steps) {
    auto r = s.Step(kBg, in);
    ASSERT_TRUE(r) << r.error().Message();
    EXPECT_EQ(r->Status, "passed") << in.Kind << ": " << r->Error << " at " << r->URL << " titled " << r->Title;
    results.push_back(*r);
    // Landing happens beside the recording, so the row may come a little after Step returns. The
    // query is repeated every 50 ms for up to 5 seconds, and a step that never lands fails the
    // check without ending the journey.
    std::string q = "SELECT count(*) FROM steps WHERE run_id = '" + s.RunID() + "' AND seq = " +
                    std::to_string(r->Seq) + ";";
    std::string seen;
    for (auto until = std::chrono::steady_clock::now() + 5s; std::chrono::steady_clock::now() < until;) {
      if ((seen = sql(q)) == "1\n") break;
      std::this_thread::sleep_for(50ms);
    }
    EXPECT_EQ(seen, "1\n") << "step " << r->Seq << " did not land";
  }
  auto fin = s.Finish(kBg, "", "");
  ASSERT_TRUE(fin.Err) << fin.Err.error().Message();
  EXPECT_EQ(fin.Result.Status, "passed");
  // The counts need no run id, because the store is new for this test and holds this one run.
  EXPECT_EQ(sql("SELECT count(*) FROM steps;"), std::to_string(fin.Result.Steps) + "\n");
  EXPECT_EQ(sql("SELECT count(*) FROM attributions;"), std::to_string(fin.Result.Attributions) + "\n");
  // Every step saved its screenshot; the store keeps a frame per step and phase.
  EXPECT_EQ(sql("SELECT count(DISTINCT step_id) FROM frames;"), std::to_string(fin.Result.Frames) + "\n");
  // Landed live, so a later ingest of the folder has nothing to do.
  ingest::Options keep;
  // The checks further down still read the run folder, so it has to survive this ingest.
  keep.KeepSource = true;
  auto again = ingest::Follow(kBg, *store_, s.RunDir(), keep, 10ms, std::nullopt);
  ASSERT_TRUE(again.Err) << again.Err.error().Message();
  EXPECT_TRUE(again.Result.Skipped);

  // The load's own events: the console error, the exception and the refused fetch.
  const StepResult& first = results[0];
  EXPECT_EQ(first.HTTPStatus, 200);
  // The file is searched as text and not parsed, so quotes inside its JSON strings appear with
  // their backslashes, as in the pattern below.
  std::string events = ReadFile(s.RunDir() + "/artifacts/0001.events.json");
  // A string argument keeps its JSON quotes.
  EXPECT_NE(events.find(R"(\"boot error\" 7)"), std::string::npos) << events;
  EXPECT_NE(events.find("late failure"), std::string::npos) << events;
  EXPECT_NE(events.find("outside.example"), std::string::npos) << events;
  // Chromium's own background requests may be refused beside the page's.
  EXPECT_TRUE(std::any_of(first.ProxyRefused.begin(), first.ProxyRefused.end(),
                          [](const std::string& r) { return r.find("outside.example") != std::string::npos; }))
      << ::testing::PrintToString(first.ProxyRefused);

  // Signing in put the secret's first half in the URL and the title.
  const StepResult& signed_in = results[3];
  // The secret never appears whole here: the page shows only its first 8 characters, so masking
  // the full text alone would let them through.
  EXPECT_EQ(signed_in.Route, "/welcome/[redacted]");
  EXPECT_EQ(signed_in.Title, "Welcome [redacted]");
  EXPECT_EQ(results[4].Route, "/orders/:id");
  EXPECT_EQ(results[7].Title, "Deleted true");  // the confirm() was accepted

  // The password field's box is masked inside its border.
  ASSERT_FALSE(signed_in.TreePath.empty());
  auto tree = model::ParseUITree(ReadFile(signed_in.TreePath));
  ASSERT_TRUE(tree);
  const model::TreeNode* pw = findByID(*tree->Root, "password");
  ASSERT_NE(pw, nullptr);
  ASSERT_TRUE(pw->Bounds);
  // The field was filled two steps before the taps that follow sign-in, so an empty label shows
  // that its value did not become its name in the tree.
  EXPECT_EQ(pw->Label, "");
  Pixel p = pixelAt(signed_in.ScreenshotPath, static_cast<int>(pw->Bounds->X + pw->Bounds->W / 2),
                    static_cast<int>(pw->Bounds->Y + pw->Bounds->H / 2));
  // This is the grey (212, 212, 216) of the mask. pixelAt gives black when the screenshot cannot
  // be read, so that case fails here as well.
  EXPECT_EQ((std::vector<int>{p.r, p.g, p.b}), (std::vector<int>{0xd4, 0xd4, 0xd8}));
  std::vector<std::string> files;
  collectFiles(*tree->Root, &files);
  EXPECT_NE(std::find(files.begin(), files.end(), location), files.end())
      << ::testing::PrintToString(files);

  // Neither the secret nor its first half is in the run folder or the store.
  const std::string half = secret.substr(0, secret.size() / 2);
  // Looking for the half is enough, since any text that holds the whole secret holds its first
  // half too. The secret has 17 characters, so the half is the first 8.
  for (const auto& entry : fs::recursive_directory_iterator(s.RunDir())) {
    if (entry.is_regular_file()) {
      EXPECT_EQ(ReadFile(entry.path()).find(half), std::string::npos) << entry.path();
    }
  }
  // The dump prints the tables' rows as SQL, so one search covers all text columns without naming
  // them.
  std::string dump = store::storetest::Shell(dir_ / "project.db", ".dump").Stdout;
  EXPECT_EQ(dump.find(half), std::string::npos);
  out->run_dir = s.RunDir();
  out->results = results;
  out->keeping = keeping;
  // The trace holds one JSON value a line. A line that does not parse throws, which ends the test
  // as a failure.
  std::istringstream in(ReadFile(s.RunDir() + "/trace.ndjson"));
  for (std::string l; std::getline(in, l);) out->lines.push_back(json::parse(l));
}

// The lines an attribution of the step lists for the file, one item each.
std::set<std::string> listedLines(const std::vector<json>& lines, const std::string& step, const std::string& file) {
  // A lines value such as "1F,5F" becomes the set {"1F", "5F"}. Items keep their letter, and items
  // named by several attributions of the step appear once.
  std::set<std::string> listed;
  for (const json& l : lines) {
    // The type is tested first on purpose: indexing a const json object with an absent key is
    // undefined, and lines of other types need not have a step or file.
    if (l["type"] != "attribution" || l["step"] != step || l["file"] != file) continue;
    std::istringstream split(l["lines"].get<std::string>());
    for (std::string item; std::getline(split, item, ',');) listed.insert(item);
  }
  return listed;
}

// The repository is a copy of the folder the site serves, so script addresses match repository
// paths directly and no build is involved.
TEST_F(JourneyTest, AJourneyThroughTheAppLandsLiveWithItsEvidence) {
  makeRepo(testdata());
  Recorded rec;
  recordJourney(site_.Base(), "/app.html", "src/ui/list.js", "src/ui/list.ts:12 section", &rec);
  if (HasFatalFailure()) return;
  // The tap on "Add item" ran its handler and not the function never called.
  std::set<std::string> listed = listedLines(rec.lines, rec.results[5].StepID, "src/ui/list.js");
  EXPECT_TRUE(listed.contains("12F")) << ::testing::PrintToString(listed);
  for (const char* never : {"3F", "3P"}) EXPECT_FALSE(listed.contains(never));
  // The bundle's map, fetched from the loopback server, names its source relative to itself.
  EXPECT_EQ(listedLines(rec.lines, rec.results[0].StepID, "src/ui/cart.ts"), (std::set<std::string>{"1F", "5F"}));
}

// Runs the same journey against a bundled and minified build, where coverage can reach the sources
// only through the production source map.
TEST_F(JourneyTest, TheViteBuildOfTheAppMapsCoverageOntoItsSources) {
  const std::string app = WEBAPP_DIR;
  if (!fs::exists(app + "/node_modules/vite/bin/vite.js")) {
    GTEST_SKIP() << "the fixture app's packages are not installed (scripts/setup installs them)";
  }
  const std::string copy = dir_ / "app";
  fs::create_directories(copy);
  // Only these entries are copied, which leaves node_modules out of the repository; the build
  // reaches the installed packages through a link instead.
  for (const char* name : {"index.html", "package.json", "vite.config.mjs", "serve.mjs", "src"}) {
    fs::copy(app + "/" + name, copy + "/" + name, fs::copy_options::recursive);
  }
  // The ignore pattern has no trailing slash because node_modules is a symbolic link here, and
  // "node_modules/" would match real directories only. The build runs before the commit, so dist
  // is committed with the sources.
  makeRepo(copy, "ln -s " + app + "/node_modules node_modules && printf 'node_modules\\n' > .gitignore && " +
                     "TANDREL_WEBAPP_OUT=dist node node_modules/vite/bin/vite.js build");
  if (HasFatalFailure()) return;
  base::testing::Child server({"node", repo_ + "/serve.mjs", repo_ + "/dist"});
  // The first line the server prints is its port, which goes into the base URL below.
  std::string port = server.ReadLine();
  ASSERT_FALSE(port.empty());
  Recorded rec;
  recordJourney("http://127.0.0.1:" + port, "/", "src/ui/list.ts", "src/ui/list.ts:8 section", &rec);
  if (HasFatalFailure()) return;

  // The production map names "../../src/ui/list.ts" from dist/assets.
  const StepResult& add = rec.results[5];
  std::set<std::string> listed = listedLines(rec.lines, add.StepID, "src/ui/list.ts");
  for (const char* line : {"11F", "12F", "13F"}) EXPECT_TRUE(listed.contains(line)) << ::testing::PrintToString(listed);
  for (const char* never : {"5F", "5P"}) EXPECT_FALSE(listed.contains(never));

  // source-map-js agrees over the same bundle and the ranges the step took.
  ASSERT_GE(rec.keeping->taken.size(), 12u);
  // taken[11] is the twelfth take. Counted at two takes a step, it is the second one of
  // results[5], the tap on "#add": 2 * 5 + 1 = 11. The pointer leads into the kept list, so it
  // holds as long as rec does.
  const ScriptCoverage* bundle = nullptr;
  for (const ScriptCoverage& sc : rec.keeping->taken[11]) {
    if (sc.URL.find("/assets/index-") != std::string::npos) bundle = &sc;
  }
  ASSERT_NE(bundle, nullptr);
  ASSERT_FALSE(bundle->SourceMap.empty());
  // Each stream is a temporary that is flushed and closed at the end of its statement, so the
  // files are complete before the checking process starts.
  std::ofstream(dir_ / "bundle.js") << bundle->Source;
  std::ofstream(dir_ / "bundle.js.map") << bundle->SourceMap;
  json input = {{"source", dir_ / "bundle.js"}, {"map", dir_ / "bundle.js.map"}, {"file", "src/ui/list.ts"}};
  for (const ByteRange& r : bundle->Ranges) input["ranges"].push_back({r.Start, r.End, r.Count});
  // stoi stops at the first character that is not a digit, so "11F" goes out as 11 and the checker
  // compares bare line numbers.
  for (const std::string& item : listed) input["listed"].push_back(std::stoi(item));
  std::ofstream(dir_ / "check.json") << input.dump();
  base::testing::Child check({"node", app + "/check-coverage.mjs", dir_ / "check.json"});
  // With exceptions turned off, bad or empty output gives a discarded value, which is not an
  // object, so the next check reports it instead of a throw.
  json verdict = json::parse(check.ReadLine(), nullptr, false);
  ASSERT_TRUE(verdict.is_object());
  // Without this an empty comparison, with nothing checked and so nothing missing, would pass.
  EXPECT_GT(verdict["checked"].get<int>(), 0);
  EXPECT_TRUE(verdict["missing"].empty()) << verdict.dump();
}

TEST_F(ChromiumTest, TheTreeScriptReadsEachKindOfSource) {
  auto d = open();
  ASSERT_TRUE(d);
  ASSERT_TRUE(d->Navigate(kBg, site_.Base() + "/sources.html"));
  // Navigate returns with the response; the page is read once it has settled, as a step does.
  ASSERT_TRUE(d->WaitSettled(kBg, 5s));
  auto tree = d->ExtractTree(kBg);
  ASSERT_TRUE(tree) << tree.error().Message();
  // Three things can be absent in turn: the result, the optional tree inside it and the tree's
  // root.
  ASSERT_TRUE(*tree && (*tree)->Root);
  EXPECT_EQ((*tree)->Schema, "tandrel.tree/1");
  std::vector<std::string> files;
  collectFiles(*(*tree)->Root, &files);
  EXPECT_EQ(files, (std::vector<std::string>{"src/Counter.tsx:12 Counter",
                                             "http://127.0.0.1:5173/src/Badge.tsx?t=1:7 Badge",
                                             "src/TodoList.vue:1 TodoList", "src/Nav.svelte:5 div",
                                             "templates/card.html:0 span"}));
  const model::TreeNode* pw = findByID(*(*tree)->Root, "pw");
  ASSERT_NE(pw, nullptr);
  EXPECT_EQ(pw->Label, "");
  // The http location becomes a repository path once the session cleans the tree.
  NormalizeTree(&**tree, "", {});
  files.clear();
  collectFiles(*(*tree)->Root, &files);
  EXPECT_EQ(files[1], "src/Badge.tsx:7 Badge");
  // The second call must succeed as well, so an owner may close the driver without knowing whether
  // someone already did.
  EXPECT_TRUE(d->Close());
  EXPECT_TRUE(d->Close());
}

TEST_F(ChromiumTest, SettlingGivesUpAtItsLimitOnAPageThatNeverGoesQuiet) {
  auto d = open();
  ASSERT_TRUE(d);
  ASSERT_TRUE(d->Navigate(kBg, site_.Base() + "/busy.html"));
  // The clock starts after Navigate, so the time the page takes to load does not count towards the
  // limits below.
  auto t0 = std::chrono::steady_clock::now();
  // Reaching the limit is a success and not an error: the wait must last the full 600 ms but
  // return well before 3 seconds.
  EXPECT_TRUE(d->WaitSettled(kBg, 600ms));
  auto took = std::chrono::steady_clock::now() - t0;
  EXPECT_GE(took, 600ms);
  EXPECT_LT(took, 3s);
  // Secrets registered twice or empty call the page once or not at all.
  EXPECT_TRUE(d->RegisterSecret(kBg, "abc"));
  EXPECT_TRUE(d->RegisterSecret(kBg, "abc"));
  EXPECT_TRUE(d->RegisterSecret(kBg, ""));
  (void)d->TakeEvents();
  EXPECT_TRUE(d->Close());
}

TEST_F(ChromiumTest, MapsOutsideLoopbackRedirectedTooLargeOrNotBase64AreNotTaken) {
  auto d = open();
  ASSERT_TRUE(d);
  // The result is thrown away. Taking once before the page loads leaves the second take with the
  // scripts of maps.html.
  ASSERT_TRUE(d->TakeCoverage(kBg));
  ASSERT_TRUE(d->Navigate(kBg, site_.Base() + "/maps.html"));
  EXPECT_TRUE(d->WaitSettled(kBg, 2s));
  auto cov = d->TakeCoverage(kBg);
  ASSERT_TRUE(cov) << cov.error().Message();
  std::vector<std::string> seen;
  for (const ScriptCoverage& sc : *cov) {
    seen.push_back(sc.URL.substr(sc.URL.rfind('/') + 1));
    // A map that is turned down costs only the map: the script is still reported, with its source.
    EXPECT_EQ(sc.SourceMap, "") << sc.URL;
    EXPECT_FALSE(sc.Source.empty());
  }
  // The order of the scripts is not part of the check, but the exact set is: a missing or an extra
  // script fails it.
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<std::string>{"huge.js", "noinline.js", "outside.js", "redirected.js"}));
  EXPECT_TRUE(d->Close());
}

TEST_F(ChromiumTest, TreesAndSummariesAreCappedAndDialogLoopsAreAnswered) {
  auto cdp = open();
  ASSERT_TRUE(cdp);
  SessionConfig cfg;
  cfg.CacheDir = dir_ / "cache";
  cfg.BaseURL = site_.Base();
  // This session has no store and no repository root, so the commit is given outright.
  cfg.Commit = "c";
  cfg.Driver = cdp;
  auto s = StartSession(kBg, cfg);
  ASSERT_TRUE(s) << s.error().Message();
  StepInput in = stepOf("open");
  in.URL = "/caps.html";
  auto r = (*s)->Step(kBg, in);
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(r->Status, "passed") << r->Error;
  EXPECT_EQ(r->Elements.size(), 80u);
  auto tree = model::ParseUITree(ReadFile(r->TreePath));
  ASSERT_TRUE(tree) << tree.error().Message();
  // 3000 nodes are emitted below the cap, then only the ancestors still open.
  EXPECT_GE(tree->Root->Count(), 3000);
  EXPECT_LE(tree->Root->Count(), 3010);
  // The chain of labelled levels stops 40 levels below the root (the body):
  // "#deep" sits at level 1, so 39 of its 45 nested levels are kept.
  const model::TreeNode* deep = findByID(*tree->Root, "deep");
  ASSERT_NE(deep, nullptr);
  // Starts at -1 because the loop also counts "#deep" itself: 40 nodes on the chain give 39 nested
  // levels.
  int levels = -1;
  for (const model::TreeNode* n = deep; n != nullptr; ++levels) {
    const model::TreeNode* next = nullptr;
    for (const model::TreeNode& c : n->Children) {
      // Follows only labelled levels, so other children of a level do not lengthen the chain.
      if (c.Label.starts_with("level ")) next = &c;
    }
    n = next;
  }
  EXPECT_EQ(levels, 39);
  // The alerts of the loop were accepted, so the page can still be inspected.
  auto inspected = (*s)->Inspect(kBg, true);
  ASSERT_TRUE(inspected) << inspected.error().Message();
  EXPECT_EQ(inspected->Title, "Caps");
  EXPECT_TRUE(fs::exists((*s)->RunDir() + "/inspect.png"));
  auto fin = (*s)->Finish(kBg, "", "");
  EXPECT_TRUE(fin.Err) << fin.Err.error().Message();
}

// Opens one session per test without a store. Finishing it in TearDown means that a test which
// stops early still ends its recording and has that ending checked.
class ChromiumSessionTest : public ChromiumTest {
 protected:
  void SetUp() override {
    ChromiumTest::SetUp();
    if (IsSkipped()) return;
    auto cdp = open();
    ASSERT_TRUE(cdp);
    SessionConfig cfg;
    cfg.CacheDir = dir_ / "cache";
    cfg.BaseURL = site_.Base();
    cfg.Commit = "c";
    cfg.Driver = cdp;
    auto s = StartSession(kBg, cfg);
    ASSERT_TRUE(s) << s.error().Message();
    session_ = *s;
  }
  void TearDown() override {
    // Null when SetUp skipped or failed before the session started.
    if (session_) {
      auto fin = session_->Finish(kBg, "", "");
      EXPECT_TRUE(fin.Err) << fin.Err.error().Message();
    }
  }
  // A step that returns an error is recorded as a failure and gives an empty result, so the
  // caller's own checks then fail too rather than read a missing value.
  StepResult step(const StepInput& in) {
    auto r = session_->Step(kBg, in);
    EXPECT_TRUE(r) << r.error().Message();
    return r.value_or(StepResult{});
  }
  StepInput openPage(const std::string& path) {
    StepInput in = stepOf("open");
    in.URL = path;
    return in;
  }

  std::shared_ptr<Session> session_;
};

TEST_F(ChromiumSessionTest, ThePagesOwnRequestsAreTheOnlyRefusedOnes) {
  // Signing in draws the browser's autofill and account lookups; none is the app's.
  const StepInput steps[] = {openPage("/quiet.html"), stepOf("fill", "#email", "ann@example.com"),
                             stepOf("fill", "#password", "Tr0ub4dor&3"), stepOf("tap", "#go")};
  // Refusals are checked after each step, so the failure message names the step that drew them.
  for (const StepInput& in : steps) {
    StepResult r = step(in);
    EXPECT_EQ(r.Status, "passed") << in.Kind << ": " << r.Error;
    EXPECT_TRUE(r.ProxyRefused.empty()) << in.Kind << ": " << ::testing::PrintToString(r.ProxyRefused);
  }
  EXPECT_EQ(step(stepOf("assert")).Title, "Signed in");

  // A worker's request is the page's own, though no frame sent it.
  std::vector<std::string> refused;
  StepResult opened = step(openPage("/worker.html"));
  refused = opened.ProxyRefused;
  // The worker runs on its own time, so its request may be refused during the open step or only
  // later. If the title does not yet say it is done, one 500 ms wait step follows and the refusals
  // of both are joined; exactly one is expected in total.
  if (opened.Title != "Worker done") {
    StepInput wait = stepOf("wait");
    wait.WaitMs = 500;
    StepResult waited = step(wait);
    refused.insert(refused.end(), waited.ProxyRefused.begin(), waited.ProxyRefused.end());
  }
  EXPECT_EQ(refused, std::vector<std::string>{"GET http://worker-outside.example/beacon"});
}

TEST_F(ChromiumSessionTest, APageThatLoopsOnDialogsFailsItsStepAndTheNextStepWorks) {
  ASSERT_EQ(step(openPage("/dialogs.html")).Status, "passed");
  struct Case {
    std::string_view name;
    std::string loop;
  };
  // One loop ends once its confirm is dismissed; the other only when stopped.
  const Case cases[] = {{"confirm until dismissed", "#until"}, {"alert forever", "#forever"}};
  // The page is not reloaded between the cases, so its counter runs on: the titles are "Clicked 1"
  // and then "Clicked 2". A reload to break the loop would reset the count and fail the second
  // case.
  int clicks = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StepResult looped = step(stepOf("tap", c.loop));
    EXPECT_EQ(looped.Status, "failed");
    EXPECT_NE(looped.Error.find("more than the 20 a step answers"), std::string::npos) << looped.Error;
    // The failed step must not leave a dialog open, because an open one blocks the page and this
    // tap would not get through.
    StepResult counted = step(stepOf("tap", "#count"));
    EXPECT_EQ(counted.Status, "passed") << counted.Error;
    EXPECT_EQ(counted.Title, "Clicked " + std::to_string(++clicks));
  }
}

}  // namespace
}  // namespace tandrel::recorder
