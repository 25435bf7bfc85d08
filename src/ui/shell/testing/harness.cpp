/*
 * Builds a shell over a test loop and a fake clock, and steps it one frame at a time. A frame runs
 * the posted closures, draws, then settles, which waits for work the frame asked for, so a test
 * sees its results without waiting itself. The helpers below make a demo project on disk, isolate
 * each test's folders through the environment, and look up menu rows.
 */
#include "ui/shell/testing/harness.h"

#include <stdlib.h>

#include <filesystem>

#include "app/review/plan_ops.h"
#include "gitx/testing/test_repo.h"
#include "store/capture/runs.h"
#include "store/store.h"
#include "ui/shell/mounts/mounts.h"
#include "ui/fw/overlay/menu.h"

namespace tandrel::ui::shell::testing {

ShellHarness::ShellHarness(const base::testing::TempDir&, Options opts, bool post, fw::Size size) {
  // A caller's own clock is kept, but Advance moves only clock_.
  if (!opts.Clock) opts.Clock = clock_;
  opts.NoDoctor = true;
  auto* self = this;
  auto blur = opts.Blur;
  // Runs the caller's hook first, then drops the framework's focus. The hook exists before ui_
  // does, hence the check.
  opts.Blur = [self, blur] {
    if (blur) blur();
    if (self->ui_) self->ui_->tree().Blur();
  };
  auto a = App::New(std::move(opts), makeMounts);
  if (!a) throw std::runtime_error(a.error().Message());
  app_ = std::move(*a);
  ui_ = std::make_unique<fw::testing::Harness>(
      [this](fw::Ui& ui) {
        building_ = true;
        app_->View(ui);
        building_ = false;
      },
      size);
  if (post) SetPost();
}

// The app shuts down while the loop and the UI still exist. The UI goes before the app because its
// build closure calls into app_.
ShellHarness::~ShellHarness() {
  if (app_) app_->Shutdown();
  loop_.Stop();
  ui_.reset();
  app_.reset();
}

void ShellHarness::Frame() {
  loop_.RunUntilIdle();
  ui_->Step(1, 16);
  settle();
}

void ShellHarness::Advance(std::chrono::milliseconds d) {
  clock_->Advance(d);
  // Closures run after the clock has moved and before the draw, so they see the new time and the
  // frame shows what they did.
  loop_.RunUntilIdle();
  ui_->Step(1, double(d.count()));
  settle();
}

void ShellHarness::settle() {
  // The records made off the UI thread are in by the end of the frame that
  // asked for them, as if made inline; a test that wants one late runs the
  // loop itself.
  if (posting_) {
    EXPECT_TRUE(loop_.RunUntil([&] { return !app_->looksPending(); }, "the offered looks"));
    // The plan's input the frame asked for, gathered on a worker.
    if (auto p = app_->ctl().Project()) {
      EXPECT_TRUE(loop_.RunUntil([&] { return !p->planEdits().KeptGathering(); }, "the plan's input"));
    }
  }
  // Runs what the waits above left behind; its effects are drawn by the next frame.
  loop_.RunUntilIdle();
}

base::Status ShellHarness::Open(const std::string& path) {
  app_->ctl().Open(path);
  // An empty Opening says the open ended, not that it succeeded.
  auto st = loop_.RunUntil([&] { return app_->ctl().Opening.empty(); }, "the open to end");
  if (!st) return st;
  Frame();
  // The second frame draws what settling the first one brought in.
  Frame();
  return base::Ok();
}

std::string DemoResources(const base::testing::TempDir& tmp) {
  std::string res = tmp / "resources";
  std::string data = res + "/demo/data";
  std::filesystem::create_directories(data);
  gitx::testing::Sh(data, "git init -q --bare source.git");
  auto st = store::Store::OpenAt(base::Background(), data + "/project.db", data + "/blobs/sha256");
  if (!st) throw std::runtime_error(st.error().Message());
  model::Project rec;
  rec.ID = rec.RootCommit = "demo-1";
  rec.Name = "Tandrel demo";
  if (!store::PutProject(base::Background(), **st, rec) || !(*st)->Close())
    throw std::runtime_error("the demo store could not be written");
  gitx::testing::WriteFile(res + "/demo/demo.json", R"({"id":"demo-1","version":"1"})");
  return res;
}

void ShellTest::SetUp() {
  gitx::testing::IsolateGit();
  ::setenv("TANDREL_DATA_DIR", (tmp_ / "data").c_str(), 1);
  ::setenv("TANDREL_CACHE_DIR", (tmp_ / "cache").c_str(), 1);
}

void ShellTest::TearDown() {
  ::unsetenv("TANDREL_DATA_DIR");
  ::unsetenv("TANDREL_CACHE_DIR");
}

std::vector<std::string> MenuTitles(const fw::Menu& m) {
  std::vector<std::string> out;
  for (const auto& it : m.items()) out.push_back(it.kind == fw::MenuItem::Kind::Separator ? "—" : it.title);
  return out;
}

// For "A/B/C", menu is "A" and rest "B/C"; the loop finds row B, steps into its Sub and returns
// row C. A part that matches nothing gives null, and separators never match.
const Command* MenuRowAt(const std::vector<Menu>& table, std::string_view path) {
  size_t slash = path.find('/');
  std::string_view menu = path.substr(0, slash), rest = path.substr(slash + 1);
  const std::vector<Command>* rows = nullptr;
  for (const auto& m : table)
    if (m.Title == menu) rows = &m.Items;
  while (rows) {
    size_t s = rest.find('/');
    std::string_view title = rest.substr(0, s);
    const Command* found = nullptr;
    for (const auto& r : *rows)
      if (!r.Separator && r.Title == title) found = &r;
    if (!found || s == std::string_view::npos) return found;
    rows = &found->Sub;
    rest = rest.substr(s + 1);
  }
  return nullptr;
}

}  // namespace tandrel::ui::shell::testing
