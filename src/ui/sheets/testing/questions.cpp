// The fixture questions.
#include "ui/sheets/testing/questions.h"

#include <string>

namespace tandrel::ui::sheets::testing {
namespace {

// The common ground of the fixture questions. Walks, targets, tool rows and requests are left
// unset, so each builder adds the ones its case needs.
CaptureQuestion base() {
  CaptureQuestion q;
  q.Commit = "4f2a9c1d8e7b6a5f4e3d2c1b0a9f8e7d6c5b4a39";
  q.Subject = "Checkout keeps the cart";
  q.Core = "Rails";
  q.CoreID = "rails";
  q.Argv = {"bin/tandrel-capture", "--walk", "checkout"};
  q.Cwd = "/home/ana/src/shop";
  q.Copy = "/tmp/tandrel/copy-1";
  q.RunDir = "/home/ana/.cache/tandrel/runs/1";
  // Ready-made display lines: the columns are lined up with spaces and the empty strings stand for
  // blank lines.
  q.Declared = {"core       rails", "name       Rails", "", "permissions:", "  exec       bundle, node",
                "  network    toolchain", "  writes     $OUT, $CACHE", "  secrets    none",
                "  untrusted  limited (what may run before you trust a project)", "", "Trust covers the code."};
  return q;
}

// Defaults to a whole-app walk on the web target, so a caller that wants a single flow has to
// clear Whole, and one on another target has to change both Target and On.
CaptureWalk walk(std::string id, std::string name) {
  CaptureWalk w;
  w.ID = std::move(id);
  w.Name = std::move(name);
  // Reads w.ID because id has been moved from by now.
  w.Journey = w.ID;
  w.Target = "web";
  w.On = "Chromium";
  w.Takes = "about 2 min";
  w.Whole = true;
  return w;
}

DoctorRow tool(std::string id, std::string status, bool blocking, std::string fix) {
  DoctorRow r;
  r.ID = std::move(id);
  r.Status = std::move(status);
  r.Blocking = blocking;
  r.Fix = std::move(fix);
  // Tests r.Status, as status was moved from above. A row gets either a path where the tool was
  // found or the version it requires, not both.
  if (r.Status == "ok") r.Found = "/usr/bin/" + r.ID;
  else r.Required = "3.2 or later";
  return r;
}

// Derives one line per row, so it has to run after the last row is added. It appends, so a second
// call on the same record would repeat the lines.
void addLines(ProjectDoctor& d) {
  d.Ran = true;
  for (const DoctorRow& r : d.Rows) {
    ToolLine l;
    l.Row = r;
    l.Problem = r.Status != "ok";
    l.Blocking = r.Blocking;
    // Every status except "ok" reads as missing, so "warn" and "fail" rows share the wording and
    // differ by Blocking where the row sets it.
    l.Words = r.Status == "ok" ? r.ID + " is ready" : r.ID + " is missing";
    d.Lines.push_back(std::move(l));
  }
}

}  // namespace

// Walk and Target pick entries by ID, so they must match an ID in the lists beside them. Other
// builders start from this question and rely on it having one walk.
CaptureQuestion ReadyQuestion() {
  CaptureQuestion q = base();
  q.Walks = {walk("whole", "Whole app")};
  q.Walk = "whole";
  q.Target = "web";
  q.Targets = {{"web", "Chromium", "", "", false, true, "", {}}};
  return q;
}

CaptureQuestion CoreTrustQuestion() {
  CaptureQuestion q = ReadyQuestion();
  Request core;
  core.Gate = "install-core";
  core.Core = CoreSubject{"rails", "1.4.0", "Tandrel", "/home/ana/.cache/tandrel/cores/rails", std::string(64, 'a')};
  // The second request takes its folder and command from the question itself, so the two can't
  // drift apart when base changes.
  Request own;
  own.Gate = "run-project";
  own.Project = q.Cwd;
  own.Argv = q.Argv;
  own.Cwd = q.Cwd;
  q.Needed = {core, own};
  return q;
}

// With problems at 5, ruby fails and blocks, and bundle, postgres, redis and node only warn. The
// even positions, ruby, postgres and node, carry an install command and the other two have none. A
// ready git row follows, six rows in all.
CaptureQuestion MissingToolsQuestion(int problems) {
  CaptureQuestion q = ReadyQuestion();
  const char* ids[] = {"ruby", "bundle", "postgres", "redis", "node", "java", "git", "psql"};
  // Names repeat after eight, so later rows add their index to stay distinct: position 8 is
  // "ruby8".
  for (int i = 0; i < problems; ++i)
    q.Tools.Rows.push_back(tool(ids[i % 8] + (i >= 8 ? std::to_string(i) : ""), i == 0 ? "fail" : "warn", i == 0,
                                i % 2 == 0 ? "sudo apt-get install " + std::string(ids[i % 8]) : ""));
  q.Tools.Rows.push_back(tool("git", "ok", false, ""));
  addLines(q.Tools);
  // The walk is ready only when problems is 0; the row that is always added has status "ok" and
  // doesn't count against it.
  q.Walks.front().Ready = problems == 0;
  return q;
}

// Built on base and not on ReadyQuestion, so it has no walks and no chosen walk, only a target.
CaptureQuestion MirrorQuestion() {
  CaptureQuestion q = base();
  q.Targets = {{"pixel", "Pixel 8 emulator", "", "", true, true, "", {}}};
  q.Target = "pixel";
  return q;
}

CaptureQuestion LockedPlanQuestion() {
  CaptureQuestion q = ReadyQuestion();
  CapturePlan p;
  const std::vector<std::string> env = {"RAILS_ENV=test", "DATABASE_URL=postgres://localhost/shop_capture"};
  // The last field is true for installing, preparing the database and starting the server, and
  // false for the other two, so the plan mixes both kinds. The server's environment entry is a
  // name without a value, unlike the NAME=value pairs in env.
  p.Commands = {
      {"Install gems", {"bundle", "install"}, "/tmp/tandrel/copy-1", env, true},
      {"Prepare the database", {"bin/rails", "db:prepare"}, "/tmp/tandrel/copy-1", env, true},
      {"Read the seed", {"git", "-c", "core.hooksPath=/dev/null", "show", "HEAD:seed.rb"}, "", {}, false},
      {"Start the server", {"bin/rails", "server", "-p", "3100"}, "/tmp/tandrel/copy-1", {"SECRET_KEY_BASE"}, true},
      {"Walk the app", {"bin/walk"}, "", {}, false},
  };
  p.Databases = {"shop_capture"};
  p.Lock = "allow 127.0.0.1\ndeny all";
  p.LockWords = "Only this computer's own addresses are reachable.";
  p.Writes = {"/home/ana/.cache/tandrel/runs/1", "/tmp/tandrel/copy-1", "/tmp/tandrel/copy-1/log (server logs)"};
  p.Reads = {"/home/ana/src/shop"};
  p.Teardown = {"Stop the server", "Drop shop_capture"};
  p.Notes = {"The seed runs in the copy."};
  q.Walks.front().Plan = p;
  return q;
}

CaptureQuestion LargeQuestion(int walks, int tools, int commands) {
  CaptureQuestion q = LockedPlanQuestion();
  // The plan is copied out before the walks are cleared below, since clearing them destroys the
  // original. Its databases, lock words and folders are kept and only the commands are replaced.
  CapturePlan plan = *q.Walks.front().Plan;
  plan.Commands.clear();
  // Every fourth command has a false last field: steps 3, 7, 11 and so on. STEP cycles through 0,
  // 1 and 2.
  for (int i = 0; i < commands; ++i)
    plan.Commands.push_back({"Step " + std::to_string(i), {"bin/step", std::to_string(i)}, "/tmp/tandrel/copy-1",
                             {"STEP=" + std::to_string(i % 3)}, i % 4 != 3});
  q.Walks.clear();
  for (int i = 0; i < walks; ++i) {
    CaptureWalk w = walk("walk-" + std::to_string(i), "Flow " + std::to_string(i));
    w.Whole = i == 0;
    // Each walk gets its own copy of the plan, so size grows as walks times commands: 100 walks of
    // 20 commands hold 2000.
    w.Plan = plan;
    q.Walks.push_back(std::move(w));
  }
  // Names the first walk made above, so walks must be at least 1 for the choice to exist.
  q.Walk = "walk-0";
  // Every fifth row warns and none blocks: 12 tools give warnings at 0, 5 and 10.
  for (int i = 0; i < tools; ++i)
    q.Tools.Rows.push_back(tool("tool-" + std::to_string(i), i % 5 == 0 ? "warn" : "ok", false, "install it"));
  addLines(q.Tools);
  return q;
}

CaptureQuestion PickerQuestion() {
  CaptureQuestion q = base();
  CaptureWalk fixtures = walk("whole-fixtures", "Whole app");
  fixtures.Data = "fixture";
  CaptureWalk real = walk("whole-real", "Whole app on staging");
  real.Data = "staging";
  real.Journey = "whole-real";
  CaptureWalk a = walk("flow-a", "Flow A");
  a.Whole = false;
  a.Data = "fixture";
  CaptureWalk b = walk("flow-b", "Flow B");
  b.Whole = false;
  b.Data = "fixture";
  // Copied after b is complete, so the phone walk keeps the journey "flow-b" while its ID differs.
  // That gives the picker one flow offered on two targets.
  CaptureWalk b_phone = b;
  b_phone.ID = "flow-b-phone";
  b_phone.Target = "pixel";
  b_phone.On = "Pixel 8";
  CaptureWalk hand = walk("by-hand", "Record by hand");
  hand.Whole = false;
  hand.Mirror = true;
  hand.Data = "fixture";
  q.Walks = {fixtures, real, a, b, b_phone, hand};
  q.Targets = {{"web", "Chromium", "", "", false, true, "", {}}, {"pixel", "Pixel 8", "", "", false, true, "", {}}};
  q.Walk = "whole-fixtures";
  q.Target = "web";
  return q;
}

// Takes the question by value and moves it into shared storage, so a builder's result can be
// passed straight in. Tests and pages get the sheet already open.
CaptureSheet SheetFor(CaptureQuestion q, std::string project) {
  CaptureSheet s;
  s.Open = true;
  s.Project = std::move(project);
  s.Question = std::make_shared<CaptureQuestion>(std::move(q));
  s.CacheDir = "/home/ana/.cache/tandrel";
  return s;
}

}  // namespace tandrel::ui::sheets::testing
