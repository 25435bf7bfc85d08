// tandrel-appdrive: runs one application model on its main thread through
// the test loop and prints one JSON line per action, for end-to-end tests
// and developers. Built with everything, never installed.
//
//   tandrel-appdrive [--resources DIR] [--person NAME] [--no-doctor] -- ACTION [-- ACTION]...
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "agent_actions.h"
#include "answers.h"
#include "app/open/compose.h"
#include "app/root/app.h"
#include "app/root/project_settings.h"
#include "app/root/reading.h"
#include "app/root/saves.h"
#include "app/testing/loop.h"
#include "app/testing/write_op.h"
#include "app/root/window.h"
#include "capture.h"
#include "capture_agent_actions.h"
#include "capture_run_actions.h"
#include "code_actions.h"
#include "comment_actions.h"
#include "delete_actions.h"
#include "task_actions.h"
#include "look_actions.h"
#include "server_actions.h"
#include "session_actions.h"
#include "map_actions.h"
#include "play_actions.h"
#include "question_actions.h"
#include "mirror_actions.h"
#include "live_actions.h"
#include "run_actions.h"
#include "epic_actions.h"
#include "setup_actions.h"
#include "base/format.h"
#include "base/json.h"
#include "base/json_codec.h"
#include "store/actors.h"

namespace tandrel::appdrive {
namespace {

using base::JsonValue;
using namespace std::chrono_literals;

// Printed to stderr with exit code 2 when the command line is refused. It is text alone:
// Driver::Run decides by its own comparisons, so a new action has to be added in both places.
constexpr std::string_view kUsage =
    "usage: tandrel-appdrive [--resources DIR] [--person NAME] [--no-doctor] -- ACTION [-- ACTION]...\n"
    "actions: open PATH | start-afresh | snapshot | write OP ARGS | reload | wait-version N [--timeout MS] | recents |\n"
    "  forget PATH | clear-recents | settings | set-panes JSON | window | save-window JSON |\n"
    "  repo-folder NAME [FOLDER] | reading | close | shutdown | sleep MS |\n"
    "  index-search TEXT | under ID | way ID |\n"
    "  map | set-view JSON | search TEXT | show-screen ID | fit W H | wait-layout | listed |\n"
    "  once-card FRAME | ways CARD | once-end JOURNEY | device-stack SCREEN [FRAME] | off-device |\n"
    "  helper | question | answer-secret VALUE | decline-secret | capture-settings |\n"
    "  set-capture-settings JSON | capture-commit [C] | recent-commits | walk-folder OPTION [FOLDER] |\n"
    "  found | kept-flows | keep-flows ID... | flow-picture HASH WIDTH | doctor | refresh-doctor |\n"
    "  project-tools | prepare-capture [COMMIT] | choose-target ID | show-walk ID |\n"
    "  choose-drawing PLATFORM | trusted | grants |\n"
    "  approve [--walk ID] [--target ID] | cancel | wait-capture [--timeout MS] | capture-status | report |\n"
    "  timeline | failed-runs | look-capture FRAME | capture-look PLATFORM DEVICE |\n"
    "  project-capture | approve-hosts HOST... | helper-servers AGENT HOST... |\n"
    "  ran | choose-step STEP [FRAME] | frame-elements FRAME X Y | activation FRAME ELEMENT |\n"
    "  set-kind NAME KIND | set-intended KEY REASON | components [--progress] | components-epic FIND |\n"
    "  server-calls STEP | graphql-ops COMMIT | step-code STEP | show-core on|off | merged-words |\n"
    "  comment-add JSON | reply ID TEXT | comment-status ID STATUS | comment-type TYPE ID... |\n"
    "  last-move ID | anchors ID | links-check [REF] | boards | board-do OP JSON | plan-do OP JSON |\n"
    "  plan-input | columns [CARD] | column-do OP JSON |\n"
    "  share ADDR FINGERPRINT KEY [NAME] | join LINK [NAME] | session | presence JSON |\n"
    "  screenshot HASH TIER | screenshot-paths HASH |\n"
    "  agents | agent-settings [JSON] | give AGENT ID... | approve | add-to-run RUN ID... |\n"
    "  answer RUN OPTION | reply-run RUN TEXT | stop-run RUN | runs | wait-run RUN STATE [--timeout MS] |\n"
    "  registry | plan-install ID | install ID | update ID | remove-agent ID\n"
    "  apply-blueprint AGENT | heal AGENT [folder] | explore AGENT [folder] | approve-capture-agent\n"
    "  (RUN \"last\" is the newest run; STATE \"waiting\" waits until it waits for a reply)\n"
    "  give-epic EPIC AGENT | cards-from-plan EPIC | board-from-path EPIC | epic-giveable EPIC\n"
    "  delete-comments ID... | delete-waits | delete-journeys ID... | store-photos PATH... | paste-photo FILE | photo HASH\n"
    "  transitions FRAME | pins-on FRAME | wait-file PATH [--timeout MS] | touch-file PATH\n"
    "  setup | needs-setup | setup-step S | setup-form JSON | setup-brief [TEXT] | brief | write-setup-task |\n"
    "  skip-setup | resume-setup | check-setup [--wait] | stop-check | prepare-setup AGENT [folder] |\n"
    "  approve-setup | blueprints | import-blueprint PATH | remove-blueprint ID [VERSION] |\n"
    "  attach-blueprint ID [VERSION] [--stacks a,b] [--modules x,y] | detach-blueprint | passes JSON\n"
    "  mirror-open | mirror-start [TARGET] | mirror-stop | mirror-close | mirror | press X Y [KIND] |\n"
    "  type TEXT [--safe] | back\n"
    "  live FRAME [JSON] | live-take | live-send JSON | live-copy [--cut]\n";

// Prints exactly one line for each action, so a reader can match answers to actions by their
// order. An answer that cannot be turned into JSON still gets its line, with a fixed error.
void print(JsonValue v) {
  auto text = base::ToJson(v);
  std::printf("%s\n", text ? text->c_str() : "{\"error\":\"unprintable\"}");
  // Output to a pipe is buffered in blocks, so without the flush a program reading the answers
  // could wait for one that is already made.
  std::fflush(stdout);
}

// Runs the actions of one command line against one app. The action groups are members, so whatever
// they keep lasts from one action to the next. It holds the app and the loop by reference, and
// both must outlive its use.
class Driver {
 public:
  explicit Driver(app::App& a, app::testing::Loop& loop) : app_(a), loop_(loop) {}

  // The first match wins, so order matters. The driver's own names come first, then the groups
  // whose Run returns none for a name that is not theirs, then the groups with a separate name
  // test. act must not be empty; run() drops empty actions before this is called.
  JsonValue Run(const std::vector<std::string>& act) {
    const std::string& name = act[0];
    auto arg = [&](size_t i) -> std::string { return i < act.size() ? act[i] : ""; };
    if (name == "open") return open(arg(1));
    if (name == "start-afresh") {
      // ErrAside is the mark of a store that can be set aside, so this action makes sense only
      // after an open that left it filled.
      if (app_.ErrAside.empty()) return failed(name, "no damaged store to set aside");
      app_.StartAfresh();
      return awaitOpen(name);
    }
    if (name == "snapshot") return snapshot();
    if (name == "write") return write(arg(1), arg(2));
    if (name == "reload") return reload();
    if (name == "wait-version") {
      long timeout = 10000;
      // The flag is looked for in this one place. In "wait-version 5 --timeout 2000" it is
      // argument 2 and its value argument 3; without it the limit is 10 seconds.
      if (arg(2) == "--timeout") timeout = numberAt(act, 3);
      return waitVersion(numberAt(act, 1), std::chrono::milliseconds(timeout));
    }
    if (name == "recents") return recents("recents");
    if (name == "forget") {
      app_.ForgetRecent(arg(1));
      // Answers with the list as it is after the removal, under this action's name.
      return recents("forget");
    }
    if (name == "clear-recents") {
      app_.ClearRecents();
      return recents("clear-recents");
    }
    if (name == "settings") {
      auto p = app_.Project();
      if (!p) return failed(name, "no project is open");
      return JsonValue{{"action", name}, {"ok", true}, {"settings", asJson(p->settings)}};
    }
    if (name == "set-panes") {
      auto p = app_.Project();
      if (!p) return failed(name, "no project is open");
      p->SetPanes(arg(1));
      // The panes are read back from the project, so the answer shows what it now holds rather
      // than what was passed in.
      return JsonValue{{"action", name}, {"ok", true}, {"panes", p->Panes()}};
    }
    if (name == "window") {
      // The window's settings are loaded without the app model, so this works with no project
      // open.
      return JsonValue{{"action", name}, {"ok", true}, {"window", asJson(app::LoadWindowSettings())}};
    }
    if (name == "save-window") {
      app::WindowSettings ws;
      // JSON that does not fit is refused before the save, which leaves the saved settings as they
      // were.
      if (auto st = base::FromJson(arg(1), ws); !st) return failed(name, st.error().Message());
      app::SaveWindowSettings(ws);
      return JsonValue{{"action", name}, {"ok", true}, {"window", asJson(ws)}};
    }
    if (name == "repo-folder") return repoFolder(act);
    if (name == "reading") return reading();
    if (name == "close") {
      app_.CloseProject();
      return JsonValue{{"action", name}, {"ok", true}};
    }
    // Hand-offs with a program driving this one: wait until it made a file
    // (the model's loop runs meanwhile), or make one for it.
    if (name == "wait-file") {
      long timeout = 30000;
      if (arg(2) == "--timeout") timeout = numberAt(act, 3);
      const std::string file = arg(1);
      // Waits for the file to exist, not for its content: the check can hold while the other
      // program is still writing. A program that hands over data this way should make the file
      // last.
      auto st = loop_.RunUntil([&] { return std::filesystem::exists(file); }, "the file " + file,
                               std::chrono::milliseconds(timeout));
      if (!st) return failed(name, st.error().Message());
      return JsonValue{{"action", name}, {"ok", true}};
    }
    if (name == "touch-file") {
      // Opening for output creates the file, and empties one that is already there. The stream is
      // a temporary, so the file is closed before the answer is printed. A path that cannot be
      // opened gives ok false.
      const bool made = static_cast<bool>(std::ofstream(arg(1)));
      return JsonValue{{"action", name}, {"ok", made}};
    }
    if (name == "shutdown") return shutdown();
    if (auto out = runs_.Run(act)) return *out;  // before the capture's "approve"
    // An empty result passes the action on to the next group, so a name known to two groups goes
    // to the earlier one.
    if (auto out = epics_.Run(act)) return *out;
    if (auto out = agents_.Run(act)) return *out;
    if (auto out = setup_.Run(act)) return *out;
    if (auto out = mirrors_.Run(act)) return *out;
    if (auto out = lives_.Run(act)) return *out;
    if (auto out = captureAction(app_, loop_, act)) return *out;
    if (auto out = captureRunAction(app_, loop_, act)) return *out;
    if (auto out = projectCaptureAction(app_, loop_, act)) return *out;
    if (auto out = questions_.Run(act)) return *out;
    if (auto out = deletions_.Run(act)) return *out;
    if (auto out = play_.Run(act)) return *out;
    if (auto out = captureAgents_.Run(act)) return *out;
    // The condition never holds, so the loop runs the model's posted work for the whole time and
    // then times out. That timeout is the expected end and is dropped. Sleeping on the thread
    // instead would hold that work back.
    if (name == "sleep") {
      (void)loop_.RunUntil([] { return false; }, "sleep", std::chrono::milliseconds(numberAt(act, 1)));
      return JsonValue{{"action", name}, {"ok", true}};
    }
    // The name test has to come first here: these functions return an answer, not an optional, so
    // they cannot say that a name is not theirs. LookAction, for one, would answer with the looks.
    if (IsMapAction(name)) return MapAction(app_, loop_, act);
    if (IsCodeAction(name)) return CodeAction(app_, loop_, act);
    if (IsLookAction(name)) return LookAction(app_, loop_, act);
    if (IsCommentAction(name)) return CommentAction(app_, loop_, act);
    if (IsTaskAction(name)) return TaskAction(app_, loop_, act);
    if (IsServerCallAction(name)) return ServerCallAction(app_, loop_, act);
    if (IsSessionAction(name)) return SessionAction(app_, loop_, act);
    return failed(name, "unknown action");
  }

  // Tells run() that an action has already shut the app down, so it does not do so a second time.
  bool ShutDown() const { return shut_; }

 private:
  JsonValue open(const std::string& path) {
    app_.Open(path);
    return awaitOpen("open");
  }

  // Shared by "open" and "start-afresh", which both start an open and let it finish on the loop.
  // It ends when Opening is empty, which says only that the open is over; the error and the
  // project then tell how it went.
  JsonValue awaitOpen(const std::string& action) {
    auto st = loop_.RunUntil([&] { return app_.Opening.empty(); }, "the open", 130s);
    if (!st) return failed(action, st.error().Message());
    // Needs both no error and a project. A failed open is answered here rather than through
    // failed(), so that its detail, its fix and any store to set aside reach the reader too.
    JsonValue out{{"action", action}, {"ok", app_.Err.empty() && app_.Project() != nullptr}};
    if (!app_.Err.empty()) {
      out["error"] = app_.Err;
      out["detail"] = app_.ErrDetail;
      out["fix"] = app_.ErrFix;
      if (!app_.ErrAside.empty()) out["aside"] = app_.ErrAside;
    }
    // Not tied to ok: if a project is open while the app holds an error, both are printed.
    if (auto p = app_.Project()) {
      out["root"] = p->Root;
      out["rootCommit"] = p->RootCommit;
      out["name"] = p->Name;
      out["version"] = p->Version;
    }
    return out;
  }

  // Prints counts instead of contents, which keeps the line short. Before there is a view its five
  // counts are missing, while epics and signals read as 0.
  JsonValue snapshot() {
    auto p = app_.Project();
    if (!p) return failed("snapshot", "no project is open");
    app::Snapshot s = p->Snapshot();
    JsonValue out{{"action", "snapshot"}, {"ok", true}, {"version", p->Version}, {"name", p->Name},
                  {"rootCommit", p->RootCommit}, {"err", p->Err}};
    if (s.View) {
      out["runs"] = s.View->Runs.size();
      out["journeys"] = s.View->Journeys.size();
      out["screens"] = s.View->Screens.size();
      out["frames"] = s.View->Frames.size();
      out["comments"] = s.View->Comments.size();
    }
    out["epics"] = s.Epics ? s.Epics->size() : 0;
    out["signals"] = s.Signals ? s.Signals->size() : 0;
    out["mapCommit"] = p->MapCommit();
    return out;
  }

  // One operation of the write interface on a worker, as the model's edits
  // run, as the person, then a reload. ARGS is one JSON array of the
  // operation's parameters without the actor.
  JsonValue write(const std::string& op, const std::string& args) {
    auto p = app_.Project();
    if (!p) return failed("write", "no project is open");
    store::Actor person{std::string(store::kActorPerson), app_.Person()};
    auto writes = p->writes();
    // A result needs some value before the worker sets it. This error stays only if the worker
    // never assigns its own.
    base::Result<std::string> result = base::Fail(base::Error("not run"));
    std::jthread worker([&] { result = app::testing::ApplyWrite(base::Background(), *writes, op, args, person); });
    // The join makes it sound to read result and to let the worker use op, args and writes by
    // reference. The loop stands still meanwhile, so the write has ended before the reload is
    // asked for.
    worker.join();
    if (!result) return failed("write", app::PlainError(result.error()));
    // Taken before the reload so that the rise can be seen. The wait also ends if the project
    // closes, since its version may then never rise.
    int64_t before = p->Version;
    p->reload();
    (void)loop_.RunUntil([&] { return p->Version > before || p->Closed(); }, "the reload", 70s);
    // The outcome of the wait is dropped because the write itself has succeeded. After a timeout
    // the version printed here is still the old one.
    JsonValue out{{"action", "write"}, {"ok", true}, {"op", op}, {"version", p->Version}};
    // The operation hands back JSON as text. Parsing it puts a real value into the answer instead
    // of a quoted string; an operation that returns nothing gets no value key.
    if (!result->empty()) out["value"] = JsonValue::parse(*result);
    return out;
  }

  JsonValue reload() {
    auto p = app_.Project();
    if (!p) return failed("reload", "no project is open");
    int64_t before = p->Version;
    p->reload();
    // An error on the project ends the wait as well as a new version. It is then answered with ok
    // false and its text in err, while a timeout goes through failed().
    auto st = loop_.RunUntil([&] { return p->Version > before || !p->Err.empty(); }, "the reload", 70s);
    if (!st) return failed("reload", st.error().Message());
    return JsonValue{{"action", "reload"}, {"ok", p->Err.empty()}, {"version", p->Version}, {"err", p->Err}};
  }

  // Any version from n up will do: "wait-version 3" on a project at version 5 holds at the first
  // check. A timeout gives ok false and the version reached, with no error text.
  JsonValue waitVersion(int64_t n, std::chrono::milliseconds limit) {
    auto p = app_.Project();
    if (!p) return failed("wait-version", "no project is open");
    auto st = loop_.RunUntil([&] { return p->Version >= n; }, "the version", limit);
    return JsonValue{{"action", "wait-version"}, {"ok", st.has_value()}, {"version", p->Version}};
  }

  // The answer of three actions, which is why the name is passed in.
  JsonValue recents(std::string_view action) {
    JsonValue list = JsonValue::array();
    for (const app::Recent& r : app_.Recents()) list.push_back(asJson(r));
    return JsonValue{{"action", action}, {"ok", true}, {"recents", list}};
  }

  JsonValue repoFolder(const std::vector<std::string>& act) {
    auto p = app_.Project();
    if (!p) return failed("repo-folder", "no project is open");
    if (act.size() < 2) return failed("repo-folder", "repo-folder needs a NAME");
    // The count of arguments decides between reading and setting, not their text. "repo-folder
    // core" reads the folder, "repo-folder core /src/core" sets it first, and an empty FOLDER
    // still counts as setting.
    if (act.size() >= 3) {
      if (auto st = p->SetRepoFolder(act[1], act[2]); !st) return failed("repo-folder", st.error().Message());
    }
    return JsonValue{{"action", "repo-folder"}, {"ok", true}, {"name", act[1]}, {"folder", p->RepoFolder(act[1])}};
  }

  JsonValue reading() {
    auto p = app_.Project();
    if (!p) return failed("reading", "no project is open");
    // The reading is filled in some time after the open, so the loop runs until it is there.
    auto st = loop_.RunUntil([&] { return p->reading.has_value(); }, "the folder reading", 40s);
    if (!st) return failed("reading", st.error().Message());
    // A reference into the project's optional. It holds because the loop does not run again before
    // the answer is built.
    const app::Reading& r = *p->reading;
    return JsonValue{{"action", "reading"}, {"ok", true}, {"path", r.Path}, {"branch", r.Branch},
                     {"commit", r.Commit}, {"stack", r.Stack}, {"stackFrom", r.StackFrom},
                     {"flows", r.Flows}, {"flowsFrom", r.FlowsFrom}, {"data", r.Data},
                     {"dataFrom", r.DataFrom}, {"where", r.Where()}};
  }

  JsonValue shutdown() {
    auto start = std::chrono::steady_clock::now();
    // Quitting may wait on the UI thread; posts meanwhile queue for later.
    auto [ctx, cancel] = base::WithTimeout(base::Background(), 8s);
    app_.Shutdown(ctx);
    cancel();
    // Set whatever the shutdown did, since it must not be repeated at the end of run().
    shut_ = true;
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    return JsonValue{{"action", "shutdown"}, {"ok", true}, {"ms", ms}};
  }

  // These two must stay above the groups. Members are set up in the order they are declared, and
  // each group below is built from both.
  app::App& app_;
  app::testing::Loop& loop_;
  QuestionActions questions_{app_, loop_};
  RunActions runs_{app_, loop_};
  EpicActions epics_{app_, loop_};
  DeleteActions deletions_{app_, loop_};
  PlayActions play_{app_, loop_};
  AgentActions agents_{app_, loop_};
  SetupActions setup_{app_, loop_};
  MirrorActions mirrors_{app_, loop_};
  LiveActions lives_{app_, loop_};
  CaptureAgentActions captureAgents_{app_, loop_};
  bool shut_ = false;
};

// Why an action's arguments are refused before anything runs: a number
// that is none ("sleep abc"); empty when they may run.
std::string refused(const std::vector<std::string>& act) {
  struct numbered {
    std::string_view action;
    std::vector<size_t> at;  // places of whole-number arguments
  };
  // Places count from the action's name at 0, so the WIDTH of "flow-picture HASH WIDTH" is 2. An
  // action with a new whole-number argument needs a row here to be refused before the app is made.
  static const numbered kNumbers[] = {
      {"sleep", {1}},    {"wait-version", {1}}, {"flow-picture", {2}}, {"activation", {2}},
      {"components-epic", {1}}, {"screenshot", {2}},
  };
  auto bad = [&](size_t i) {
    return base::Sprintf("%s: %s is not a whole number", act[0], base::Quote(act[i]));
  };
  for (const numbered& n : kNumbers) {
    if (act[0] != n.action) continue;
    for (size_t i : n.at) {
      // A missing argument is let through; only one that is given and is no whole number is
      // refused.
      if (i < act.size() && !wholeNumber(act[i])) return bad(i);
    }
  }
  // The size to fit to: two numbers, both needed.
  if (act[0] == "fit") {
    // The count includes the action's name, so 3 means exactly W and H. MapAction parses both
    // without checking and relies on this.
    if (act.size() != 3) return "fit: needs W H";
    for (size_t i : {1, 2}) {
      if (!decimalNumber(act[i])) return base::Sprintf("fit: %s is not a number", base::Quote(act[i]));
    }
  }
  // Looks at every action and every place, so "wait-file F --timeout" and "wait-file F --timeout
  // 5s" are both refused here. A plain text argument that reads --timeout is held to the same
  // rule.
  for (size_t i = 1; i < act.size(); ++i) {
    if (act[i] != "--timeout") continue;
    if (i + 1 >= act.size()) return act[0] + ": --timeout needs MS";
    if (!wholeNumber(act[i + 1])) return bad(i + 1);
  }
  return "";
}

// Works in strict order: flags, actions, checks, then the app. It returns 2 for a refused command
// line, 1 when the app cannot be made and 0 otherwise, even if actions answered ok false, so
// callers must read the lines.
int run(int argc, char** argv) {
  app::Options opts;
  int i = 1;
  for (; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--") break;
    // A flag that is last on the line has no value, fails this test and ends up in the unknown
    // flag branch.
    if (a == "--resources" && i + 1 < argc) {
      opts.Resources = argv[++i];
    } else if (a == "--person" && i + 1 < argc) {
      opts.Person = argv[++i];
    } else if (a == "--no-doctor") {
      opts.NoDoctor = true;
    } else {
      std::fprintf(stderr, "tandrel-appdrive: unknown flag %s\n%s", a.c_str(), std::string(kUsage).c_str());
      return 2;
    }
  }
  std::vector<std::vector<std::string>> actions;
  // i still stands on the first "--", which opens the first action. "-- open P -- snapshot"
  // becomes {open, P} and {snapshot}. Every "--" starts a new action, so it cannot be passed as an
  // argument.
  for (; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--") {
      actions.emplace_back();
    } else if (!actions.empty()) {
      actions.back().push_back(a);
    }
  }
  // Doubled or trailing separators leave empty actions. Dropping them is what lets all later code
  // read act[0].
  std::erase_if(actions, [](const auto& a) { return a.empty(); });
  if (actions.empty()) {
    std::fprintf(stderr, "%s", std::string(kUsage).c_str());
    return 2;
  }
  // All actions are checked before the app is made, so a bad third action keeps the first two from
  // running as well.
  for (const auto& act : actions) {
    if (std::string why = refused(act); !why.empty()) {
      std::fprintf(stderr, "tandrel-appdrive: %s\n%s", why.c_str(), std::string(kUsage).c_str());
      return 2;
    }
  }

  // Declared before the app so that it is destroyed after it: the app posts its work to this loop
  // through opts.Post, which must be set before NewApp takes the options.
  app::testing::Loop loop;
  opts.Post = loop.Poster();
  auto made = app::NewApp(std::move(opts));
  if (!made) {
    std::fprintf(stderr, "tandrel-appdrive: %s\n", made.error().Message().c_str());
    return 1;
  }
  app::App& a = **made;
  Driver d(a, loop);
  // An action that fails does not stop the ones after it; each prints its own line.
  for (const auto& act : actions) print(d.Run(act));
  if (!d.ShutDown()) {
    auto [ctx, cancel] = base::WithTimeout(base::Background(), 8s);
    a.Shutdown(ctx);
    cancel();
  }
  // The order matters. Posts left over from the shutdown run while the app still exists, then the
  // app is destroyed, and the loop it posts to stops last.
  loop.RunUntilIdle();
  made->reset();
  loop.Stop();
  return 0;
}

}  // namespace
}  // namespace tandrel::appdrive

int main(int argc, char** argv) { return tandrel::appdrive::run(argc, argv); }
