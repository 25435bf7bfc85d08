// The window's side of the capture question: asking it for a commit, keeping
// the latest answer in the sheet, starting at once when nothing needs the
// person or else showing the sheet, and what the sheet and the options
// popover do. The model builds the question and runs the capture.
#include "ui/shell/capture/capture.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "app/capture/capture_look.h"
#include "app/capture/capture_question.h"
#include "app/capture/capture_state.h"
#include "app/capture/capture_walks.h"
#include "app/capture/capturing.h"
#include "app/capture/discovery.h"
#include "app/capture/targets.h"
#include "app/root/app.h"
#include "app/root/doctor_report.h"
#include "app/root/problem.h"
#include "app/root/project.h"
#include "base/error.h"
#include "base/format.h"
#include "base/result.h"
#include "coreproc/grant_request.h"
#include "coreproto/messages.h"
#include "lod/thumbs.h"
#include "paths/paths.h"
#include "ui/shell/capture/capture_chrome.h"
#include "ui/shell/map/devices.h"
#include "ui/shell/map/looks.h"
#include "ui/shell/map/map_empty.h"
#include "ui/shell/map/map_panes.h"
#include "ui/shell/window/app.h"
#include "ui/shell/window/capture_words.h"
#include "ui/shell/window/options.h"
#include "ui/shell/window/workspace.h"

namespace tandrel::ui::shell {
namespace {

// Copies one doctor row into the sheet's form. The sheet has a single Fix text where the model has
// two: FixCommand is taken when the row is marked Command and the text isn't empty, otherwise the
// plain Fix. A row marked Command with an empty FixCommand therefore still shows its Fix words.
sheets::DoctorRow rowOf(const app::DoctorRow& r) {
  sheets::DoctorRow o;
  o.ID = r.ID;
  o.Status = r.Status;
  o.Found = r.Found;
  o.Required = r.Required;
  o.Fix = r.Command && !r.FixCommand.empty() ? r.FixCommand : r.Fix;
  o.Disables = r.Disables;
  o.Blocking = r.Blocking;
  return o;
}

// Rows and Lines are two views of the same report: Rows mirrors the model's rows in order, while
// Lines comes from ToolLines() and carries a converted copy of the row behind each line, so a line
// needs no index into Rows.
sheets::ProjectDoctor doctorOf(const app::ProjectDoctor& d) {
  sheets::ProjectDoctor o;
  o.Ran = d.Ran;
  for (const app::DoctorRow& r : d.Rows) o.Rows.push_back(rowOf(r));
  for (const app::ToolLine& l : d.ToolLines()) {
    o.Lines.push_back(sheets::ToolLine{l.Words, l.Problem, l.Blocking, rowOf(l.Row)});
  }
  return o;
}

sheets::Request requestOf(const coreproc::Request& r) {
  sheets::Request o;
  o.Gate = r.Gate;
  // Core is optional in a request; when it is absent the sheet's Core stays unset, so readers must
  // test it first.
  if (r.Core)
    o.Core = sheets::CoreSubject{r.Core->ID, r.Core->Version, r.Core->Publisher, r.Core->Source,
                                 r.Core->SHA256};
  o.Project = r.Project;
  o.Argv = r.Argv;
  o.Cwd = r.Cwd;
  return o;
}

sheets::PlanProject planProjectOf(const coreproto::PlanProject& p) {
  return sheets::PlanProject{p.Core, p.Root, p.Commit, p.Option};
}

sheets::CapturePlan planOf(const coreproto::CapturePlan& p) {
  sheets::CapturePlan o;
  for (const coreproto::PlanCommand& c : p.Commands)
    o.Commands.push_back({c.What, c.Argv, c.Cwd, c.Env, c.Locked});
  o.Databases = p.Databases;
  o.Env = p.Env;
  o.Lock = p.Lock;
  o.LockWords = p.LockWords;
  o.Reads = p.Reads;
  o.Writes = p.Writes;
  o.Teardown = p.Teardown;
  for (const coreproto::PlanProject& pp : p.Projects) o.Projects.push_back(planProjectOf(pp));
  o.Notes = p.Notes;
  return o;
}

// Reads a tap count from text, accepting digits only: "12" goes 1, then 12, while "12+" or "-3"
// gives 0, as does empty text. A result of 0 therefore can't be told apart from text that isn't a
// number.
int tapsOf(std::string_view taps) {
  int n = 0;
  for (char c : taps) {
    if (c < '0' || c > '9') return 0;
    // Capping at every digit, not once at the end, keeps the arithmetic inside int: n is at most
    // 1000000 before a step, so n * 10 + 9 is at most 10000009 however long the text is.
    n = std::min(n * 10 + (c - '0'), 1000000);
  }
  return n;
}

}  // namespace

// Builds a separate record for the sheet, so what the person changes there doesn't touch the
// model's question. Walk and Target are the choices approveCapture later reads back from this
// copy; a field added to the model's question reaches the sheet only if it is copied here too.
std::shared_ptr<sheets::CaptureQuestion> sheetQuestion(const app::CaptureQuestion& q) {
  auto o = std::make_shared<sheets::CaptureQuestion>();
  o->Commit = q.Commit;
  o->Subject = q.Subject;
  o->Core = q.Core;
  o->CoreID = q.CoreID();
  for (const coreproc::Request& r : q.Needed) o->Needed.push_back(requestOf(r));
  o->Argv = q.Argv;
  o->Cwd = q.Cwd;
  o->Copy = q.Copy;
  o->RunDir = q.RunDir;
  o->Declared = q.Declared;
  o->Notice = q.Notice;
  o->Tools = doctorOf(q.Tools);
  for (const app::CaptureTarget& t : q.Targets) {
    sheets::CaptureTarget st;
    st.ID = t.ID;
    st.Words = t.Words;
    st.Badge = t.Badge;
    st.ProofWords = t.ProofWords;
    st.Mirror = t.Mirror;
    st.Ready = t.Ready;
    st.Missing = t.Missing;
    st.Tools = doctorOf(t.Tools);
    o->Targets.push_back(std::move(st));
  }
  o->Target = q.Target;
  o->TargetsNote = q.TargetsNote;
  for (const app::CaptureWalk& w : q.Walks) {
    sheets::CaptureWalk sw;
    sw.ID = w.ID;
    sw.Journey = w.Journey;
    sw.Target = w.Target;
    sw.Name = w.Name;
    sw.On = w.On;
    sw.Intent = w.Intent;
    sw.Draws = w.Draws;
    sw.Whole = w.Whole;
    sw.Budgeted = w.Budgeted;
    sw.Data = w.Data;
    sw.Kept = w.Kept;
    sw.Badge = w.Badge;
    sw.ProofWords = w.ProofWords;
    sw.Taps = tapsOf(w.Taps);
    sw.Takes = w.Takes;
    sw.TakesHelp = w.TakesHelp;
    sw.Mirror = w.Mirror;
    sw.Default = w.Default;
    sw.Ready = w.Ready;
    sw.Missing = w.Missing;
    sw.MissingHelp = w.MissingHelp;
    sw.AwaitsTrust = w.AwaitsTrust;
    sw.Tools = doctorOf(w.Tools);
    // A walk may have no plan; the sheet's Plan is then left as it was constructed.
    if (w.Plan) sw.Plan = planOf(*w.Plan);
    for (const coreproc::Request& r : w.Grants) sw.Grants.push_back(requestOf(r));
    for (const coreproto::PlanProject& pp : w.Granted) sw.Granted.push_back(planProjectOf(pp));
    sw.OwnDevice = w.OwnDevice;
    for (const app::WalkNeed& n : w.Needs)
      sw.Needs.push_back({n.Option, n.Kind, n.Words, n.Commit, n.Value});
    o->Walks.push_back(std::move(sw));
  }
  o->Walk = q.Walk;
  // The sheet learns only whether the project has a capture of its own, not the object behind the
  // pointer.
  o->ProjectCapture = q.ProjectCapture != nullptr;
  o->UnapprovedHosts = q.UnapprovedHosts;
  // Look() gives null when the question isn't for one look, and the sheet's Look then stays unset.
  if (const app::LookCapture* l = q.Look()) {
    o->Look = sheets::LookCapture{l->Look.Platform, l->Look.Device, l->Title, l->Way != nullptr,
                                  l->Commit};
  }
  return o;
}

// Narrows the model's 64-bit numbers to the sheet's int. Clamping before the cast keeps a large or
// negative value from turning into an unrelated one: -5 becomes 0 and 5000000 becomes 1048576 (1
// << 20).
sheets::CaptureSettings sheetSettings(const app::CaptureSettings& s) {
  sheets::CaptureSettings o;
  o.Latest = s.Latest;
  o.Crawl.Depth = int(std::clamp<int64_t>(s.Crawl.Depth, 0, 1 << 20));
  o.Crawl.Steps = int(std::clamp<int64_t>(s.Crawl.Steps, 0, 1 << 20));
  o.Browser.Scheme = s.Browser.Scheme;
  o.Devices = s.Devices;
  o.Shards = int(std::clamp<int64_t>(s.Shards, 0, 1 << 20));
  return o;
}

// Takes base by value and overwrites only the fields the sheet edits, so the caller must pass the
// settings now held, not fresh ones, or the rest would be lost. Numbers that sheetSettings clamped
// come back clamped.
app::CaptureSettings modelSettings(const sheets::CaptureSettings& s, app::CaptureSettings base) {
  base.Latest = s.Latest;
  base.Crawl.Depth = s.Crawl.Depth;
  base.Crawl.Steps = s.Crawl.Steps;
  base.Browser.Scheme = s.Browser.Scheme;
  base.Devices = s.Devices;
  base.Shards = s.Shards;
  return base;
}

std::string platformName(std::string_view id) {
  if (id == "ios") return "iOS app";
  if (id == "web") return "Web";
  if (id == "android") return "Android";
  if (id == "ios-presentation") return "iOS presentation";
  // An id without a name here is shown as it is, so a new platform still gets words.
  return std::string(id);
}

std::string walkFolderName(std::string_view need) {
  if (need == "harnessRepo") return "the seed";
  for (std::string_view end : {"Repo", "Folder", "Dir"}) {
    // The size test is strict, so a need that is nothing but an ending keeps its name:
    // "backendRepo" gives "backend", while "Repo" stays "Repo". At most one ending is removed,
    // since the first match returns.
    if (need.size() > end.size() && need.ends_with(end))
      return std::string(need.substr(0, need.size() - end.size()));
  }
  return std::string(need);
}

// Flows are copied in full, but the denied, left and unreached results are passed on only as
// counts.
std::shared_ptr<sheets::FoundFlows> foundFlowsOf(const app::Discovery& d) {
  auto o = std::make_shared<sheets::FoundFlows>();
  for (const app::FoundFlow& f : d.Flows)
    o->Flows.push_back({f.ID, f.Name, f.Intent, f.Depth, f.Ends, f.Picture, f.Who});
  o->Commit = d.Commit;
  o->Denied = int64_t(d.Denied.size());
  o->Left = int64_t(d.Left.size());
  o->Unreached = int64_t(d.Unreached.size());
  o->Words = d.Words();
  return o;
}

std::string keptWords(int64_t n) {
  if (n == 0) return "No flows kept.";
  if (n == 1) return "Kept 1 flow for future captures.";
  return "Kept " + std::to_string(n) + " flows for future captures.";
}

// The workspace's side.

void CaptureChrome::resetCapture() {
  // Answers still on their way belong to the project that was open.
  cap.captureAsked.ask();
  // A fresh record also closes the sheet if it was open and drops the commit list and settings it
  // held.
  cap.captureSheet = sheets::CaptureSheet{};
  cap.question.reset();
  cap.wantWalk.clear();
  cap.wantPlatform.clear();
  cap.wantLook.reset();
  cap.quick = false;
  cap.captureOpen = false;
  cap.problemOpen = false;
  cap.askedFor = nullptr;
  cap.flowsSheet.Open = false;
  // Minus one marks that no crawl count has been seen yet, so captureSheetView takes the next
  // count as its starting point and doesn't offer flows found earlier.
  cap.foundSeen = -1;
  cap.lineMemo = {};
}

// Fills in the callbacks through which the map's panes ask for a capture. They hold this object by
// plain pointer, so it must outlive the panes' use of them.
void CaptureChrome::captureSeams() {
  ws.mapPanes().looks.quickCapture = [this](const app::LookCapture& look) {
    auto p = ws.project();
    if (!p || p->Demo || p->capturing().Capture.Running) return;
    // The look is copied into shared ownership because the answer arrives later, when the caller's
    // reference may be gone.
    askCapture(*p, true, std::make_shared<app::LookCapture>(look));
  };
  ws.mapPanes().devices.wantPlatform = [this](const std::string& platform) {
    openCapturePanel();
    // Must follow openCapturePanel, since the ask it may make clears wantPlatform. The test skips
    // the wish when the panel isn't open, as for a demo project or a blocked capture.
    if (cap.captureOpen) cap.wantPlatform = platform;
  };
}

void CaptureChrome::openCapturePanel() {
  auto p = ws.project();
  if (!p || p->Demo || !captureBlocked(readinessOf(*p)).empty()) return;
  cap.captureOpen = true;
  // Asking resets the sheet, so no new ask is made while the sheet is open or a quick ask still
  // waits for its answer; the popover then shows what is already there.
  if (!cap.captureSheet.Open && !cap.quick) askCapture(*p, false, nullptr);
  listCommits(*p);
}

// Asks with the quick flag set: the capture starts as soon as the answer shows nothing to approve,
// and otherwise startOrAsk opens the sheet.
void CaptureChrome::captureNow() {
  auto p = ws.project();
  if (!p || p->Demo || p->capturing().Capture.Running) return;
  askCapture(*p, true, nullptr);
}

// Begins a new question from a clean record. The wishes left by an earlier ask are cleared before
// checkCapture, so they can't steer this answer; callers that want a walk or platform set it
// afterwards. Later rechecks from the sheet go straight to checkCapture and so keep the wanted
// look.
void CaptureChrome::askCapture(app::Project& p, bool quick,
                               std::shared_ptr<const app::LookCapture> look) {
  cap.captureSheet.Reset(p.Name);
  cap.captureSheet.CacheDir = paths::CacheDir();
  cap.captureSheet.Other = false;
  cap.captureSheet.entered = false;
  cap.wantWalk.clear();
  cap.wantPlatform.clear();
  cap.wantLook = std::move(look);
  cap.quick = quick;
  checkCapture(p, "");
}

void CaptureChrome::checkCapture(app::Project& p, const std::string& commit) {
  // Taken before anything else, so that an older answer still on its way is dropped even when this
  // call stops early because the project is still being detected.
  auto current = cap.captureAsked.ask();
  sheets::CaptureSheet& sh = cap.captureSheet;
  if (p.Detecting) {
    sh.Busy = false;
    sh.ErrFix.clear();
    sh.Err = "Still checking how this project captures. Try again in a moment.";
    if (cap.quick) {
      // Cleared before startOrAsk, as in answerCapture, so one quick request is acted on once and
      // a later recheck doesn't start a capture by itself.
      cap.quick = false;
      startOrAsk(p);
    }
    return;
  }
  std::string trimmed = commit;
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!trimmed.empty() && blank(trimmed.back())) trimmed.pop_back();
  while (!trimmed.empty() && blank(trimmed.front())) trimmed.erase(trimmed.begin());
  sh.Busy = true;
  sh.Err.clear();
  sh.ErrFix.clear();
  cap.askedFor = &p;
  // The callback holds the project weakly, so a pending answer neither keeps a closed project
  // alive nor reaches a destroyed one.
  std::weak_ptr<app::Project> weak = p.weak_from_this();
  p.capturing().PrepareCapture(trimmed, [this, weak, current, trimmed](std::shared_ptr<app::CaptureQuestion> q,
                                                           base::Status st) {
    auto pp = weak.lock();
    // An answer counts only if no newer ask was made, the project still exists and it is still the
    // one in this window.
    if (!current() || !pp || ws.project() != pp) return;
    answerCapture(*pp, std::move(q), st, trimmed);
  });
}

// Takes the outcome of the latest ask. A failure sets the error but leaves the previous question
// and the wishes in place, so the next check can still honour them; a success uses the wishes up
// and replaces the model's question and the sheet's copy together.
void CaptureChrome::answerCapture(app::Project& p, std::shared_ptr<app::CaptureQuestion> q,
                                  const base::Status& st, const std::string& commit) {
  sheets::CaptureSheet& sh = cap.captureSheet;
  sh.Busy = false;
  if (!st || !q) {
    sh.Err = st ? "Couldn't prepare the capture." : app::PlainError(st);
    // Only an error that is an app::Problem carries a fix to show; for others ErrFix is emptied.
    const app::Problem* pr = st ? nullptr : base::As<app::Problem>(st.error());
    sh.ErrFix = pr ? pr->Fix : "";
  } else {
    // The walk is looked for in this order: one explicitly wanted, the walk of the question held
    // until now, then the one kept for the project. A recheck with another commit thus stays on
    // the walk in use.
    std::string want = cap.wantWalk;
    if (want.empty() && cap.question) want = cap.question->Walk;
    if (want.empty()) want = p.capturing().CaptureWalk();
    bool byPlatform = false;
    if (!cap.wantPlatform.empty()) {
      // A wanted platform outranks the wanted walk. If no walk can draw it, Lacking names the
      // platform and the choice falls back to the walk below.
      byPlatform = q->ChooseDrawing(cap.wantPlatform);
      if (!byPlatform && !q->Walks.empty()) sh.Lacking = platformName(cap.wantPlatform);
    }
    if (!byPlatform && !want.empty()) {
      for (const app::CaptureWalk& w : q->Walks) {
        // Target is set along with Walk so the two stay a pair. If the wanted walk isn't in this
        // answer, the question keeps the choice it came with.
        if (w.ID != want) continue;
        q->Walk = w.ID;
        q->Target = w.Target;
        break;
      }
    }
    cap.wantWalk.clear();
    cap.wantPlatform.clear();
    // Applied after the walk choice, and wantLook isn't cleared, so a recheck of the same ask is
    // shaped for the look again.
    if (cap.wantLook) q->ForLook(*cap.wantLook);
    cap.question = q;
    ws.mapPanes().empty.captureQuestion = q;
    sh.Question = sheetQuestion(*q);
    // Records the trimmed commit this question answers, not whatever the field holds by now.
    sh.Checked = commit;
  }
  if (cap.quick) {
    cap.quick = false;
    startOrAsk(p);
  }
}

// Decides between starting at once and showing the sheet. Starting needs a question the sheet says
// can be captured, with no needed requests, no unapproved hosts and no open grants on the chosen
// walk; otherwise the sheet opens, which is also how a quick ask shows its error.
void CaptureChrome::startOrAsk(app::Project& p) {
  sheets::CaptureSheet& sh = cap.captureSheet;
  auto quickly = [&] {
    if (!sh.CanCapture() || !cap.question) return false;
    const app::CaptureQuestion& q = *cap.question;
    if (!q.Needed.empty() || !q.UnapprovedHosts.empty()) return false;
    // The walk's own grants matter only when that walk is what runs. With lookWithWay or
    // WalksWay() true they are passed over; otherwise a walk with even one grant opens the sheet.
    if (const app::CaptureWalk* w = q.ChosenWalk();
        w && !q.lookWithWay && !q.WalksWay() && !w->Grants.empty())
      return false;
    return true;
  };
  if (quickly()) {
    approveCapture(p);
    return;
  }
  sh.Open = true;
}

// Hands the question to the model with the sheet's choices. The running test is repeated here
// because the sheet may have been open while another capture started.
void CaptureChrome::approveCapture(app::Project& p) {
  if (p.capturing().Capture.Running) {
    ws.say("Another capture is running, so this one didn't start. Capture again once it ends.");
    return;
  }
  if (!cap.question) return;
  // The sheet may have chosen another walk or target than the model's copy.
  auto q = std::make_shared<app::CaptureQuestion>(*cap.question);
  if (const auto& sq = cap.captureSheet.Question) {
    q->Walk = sq->Walk;
    q->Target = sq->Target;
  }
  // The changed copy replaces the question held here, while the map's empty view keeps the object
  // it was given.
  cap.question = q;
  keepWalk(p);
  p.capturing().ApproveCapture(q);
}

// Remembers the sheet's walk as the project's. An empty or unchanged choice is skipped, so nothing
// is set needlessly.
void CaptureChrome::keepWalk(app::Project& p) {
  const auto& sq = cap.captureSheet.Question;
  if (!sq || sq->Walk.empty() || sq->Walk == p.capturing().CaptureWalk()) return;
  p.capturing().SetCaptureWalk(sq->Walk);
}

// Lets the person pick the folder a walk needs, then checks again with it. Without a chooser in
// the options it does nothing.
void CaptureChrome::chooseWalkFolder(app::Project& p, const std::string& need) {
  auto chooser = ws.a.opts().ChooseRepoFolder;
  if (!chooser) return;
  std::string walk;
  if (cap.question) {
    // The first walk asking for this need is noted now, because the question may be replaced while
    // the dialog is open.
    for (const app::CaptureWalk& w : cap.question->Walks) {
      if (w.AsksFolder(need)) {
        walk = w.ID;
        break;
      }
    }
  }
  std::string name = walkFolderName(need);
  std::weak_ptr<app::Project> weak = p.weak_from_this();
  std::string projectName = p.Name;
  ws.a.askDialog([chooser, name] { return chooser(name); },
                 [this, weak, need, walk, name, projectName](std::string path) {
                   auto pp = weak.lock();
                   // The dialog can outlast the project, so its name was copied beforehand for
                   // these words, and the folder is dropped rather than stored for another
                   // project.
                   if (!pp || pp->Closed() || ws.project() != pp) {
                     ws.say("The folder chosen for %s wasn't kept: %s closed while you chose it",
                            name, projectName);
                     return;
                   }
                   if (base::Status st = pp->capturing().SetWalkFolder(need, path); !st) {
                     cap.captureSheet.ErrFix.clear();
                     cap.captureSheet.Err = "Couldn't keep that folder: " + st.error().Message();
                     return;
                   }
                   // Set before the recheck so the new answer lands on the walk the folder was
                   // chosen for. If no walk was found this is empty, and answerCapture falls back
                   // to the current one.
                   cap.wantWalk = walk;
                   checkCapture(*pp, cap.captureSheet.Commit);
                 });
}

void CaptureChrome::listCommits(app::Project& p) {
  std::weak_ptr<app::Project> weak = p.weak_from_this();
  ws.a.ctl().RecentCommits(p.Root, [this, weak](std::vector<app::CommitChoice> got) {
    auto pp = weak.lock();
    if (!pp || ws.project() != pp) return;
    // The list is replaced whole, so reopening the panel doesn't add the same commits twice.
    cap.captureSheet.Commits.clear();
    for (app::CommitChoice& c : got)
      cap.captureSheet.Commits.push_back({std::move(c.SHA), std::move(c.Subject)});
  });
}

// Builds the sheet's callbacks, made anew for each frame the sheet is drawn.
sheets::CaptureFuncs CaptureChrome::captureActions(app::Project& p) {
  std::weak_ptr<app::Project> weak = p.weak_from_this();
  // Wraps an action so that it runs only while the project it was made for is alive and still in
  // this window; a late click is ignored.
  auto on = [this, weak](auto f) {
    return [this, weak, f](auto&&... args) {
      auto pp = weak.lock();
      if (!pp || ws.project() != pp) return;
      f(*pp, args...);
    };
  };
  sheets::CaptureFuncs f;
  f.check = on([this](app::Project& pp, const std::string& commit) { checkCapture(pp, commit); });
  f.approve = on([this](app::Project& pp) { approveCapture(pp); });
  f.chooseFolder =
      on([this](app::Project& pp, const std::string& need) { chooseWalkFolder(pp, need); });
  f.walkChosen = on([this](app::Project& pp) {
    cap.wantWalk.clear();
    cap.wantPlatform.clear();
    keepWalk(pp);
  });
  // Not wrapped, as writing to the clipboard doesn't depend on the project.
  f.copy = [this](const std::string& text) { ws.a.writeClipboard(text); };
  f.saveSettings =
      on([this](app::Project& pp, const std::string& pick, const sheets::CaptureSettings& s) {
        // The held settings are read first so that fields the sheet doesn't show survive the save.
        // The sheet then takes what the setter returns, not what was typed, so both show the same
        // values.
        app::CaptureSettings held = ws.a.ctl().CaptureSettings(pp.RootCommit);
        cap.captureSheet.Settings =
            sheetSettings(ws.a.ctl().SetCaptureSettings(pp.RootCommit, modelSettings(s, held)));
        cap.captureSheet.Pick = pick;
        ws.a.ctl().SetCaptureCommit(pp.RootCommit, pick);
      });
  f.start = on([this](app::Project& pp) {
    cap.captureOpen = false;
    startOrAsk(pp);
  });
  return f;
}

// Opens the Keep Flows sheet for the latest crawl, with the flows already kept passed along. It
// does nothing without a project, a result or at least one flow.
void CaptureChrome::openFlowsSheet(app::Project* p) {
  if (!p || !p->capturing().Found || p->capturing().Found->Flows.empty()) return;
  cap.flowsSheet.Wake = [this] { ws.a.redraw(); };
  cap.flowsSheet.Show(foundFlowsOf(*p->capturing().Found), p->Name,
                      p->capturing().KeptFlows(p->capturing().Found.get()));
}

void CaptureChrome::captureSheetView(fw::Ui& ui) {
  auto p = ws.project();
  if (!p) return;
  // A crawl that found flows offers them once, when no sheet is up.
  if (cap.foundSeen != p->capturing().FoundCount) {
    bool first = cap.foundSeen < 0;
    // Noted before the tests below, so each new count is offered at most once: going from -1 to 3
    // only records it, 3 to 4 opens the sheet, and if another sheet is up at that moment the offer
    // isn't repeated.
    cap.foundSeen = p->capturing().FoundCount;
    if (!first && !ws.a.SheetShowing() && !cap.flowsSheet.Open) openFlowsSheet(p.get());
  }
  if (cap.captureSheet.Open) cap.captureSheet.View(ui, captureActions(*p));
  if (!cap.flowsSheet.Open) return;
  std::weak_ptr<app::Project> weak = p;
  // Shared ownership keeps this result alive for the keep callback even if a newer crawl replaces
  // it in the project.
  std::shared_ptr<const app::Discovery> found = p->capturing().Found;
  auto keep = [this, weak, found](const std::vector<std::string>& ids) -> base::Status {
    auto pp = weak.lock();
    // With the project gone or switched nothing is kept and no error is shown, since the sheet no
    // longer concerns this window.
    if (!pp || ws.project() != pp) return base::Ok();
    base::Status st = pp->capturing().KeepFlows(found.get(), ids);
    if (st) ws.say("%s", keptWords(int64_t(ids.size())));
    return st;
  };
  auto reader = [weak](const std::string& key) -> base::Result<std::string> {
    auto pp = weak.lock();
    if (!pp) return base::Fail(base::Errorf("the project is closed"));
    // Pictures are read from offset 0 with the thumbnail source limit as the bound. Unlike keep,
    // this asks only that the project is still alive.
    return pp->capturing().FlowPicture(key, 0, lod::kMaxThumbSourceBytes);
  };
  cap.flowsSheet.View(ui, keep, reader);
}

}  // namespace tandrel::ui::shell
