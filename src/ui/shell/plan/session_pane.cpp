// The run view turned into the run pane's data: phase, pass words, the ask,
// the reply line's state, the feed with ids unique in the list, and the end
// card with its editor and folder actions.
#include "ui/shell/plan/session_pane.h"

#include <unordered_map>
#include <unordered_set>

#include "app/agents/agent_runs.h"
#include "app/agents/blueprint_runs.h"
#include "app/agents/capture_agents.h"
#include "app/agents/epic_runs.h"
#include "app/agents/setup_run.h"
#include "app/capture/setup.h"
#include "app/review/comments_ops.h"
#include "app/root/problem.h"
#include "base/format.h"
#include "ui/runpane/runpane.h"
#include "ui/shell/plan/plan_panes.h"
#include "ui/shell/plan/tasks_pane.h"
#include "ui/shell/review/threads.h"
#include "ui/shell/window/app.h"
#include "ui/shell/window/pane_titles.h"
#include "ui/shell/window/workspace.h"
#include "ui/theme/kit.h"
#include "ui/theme/words.h"

namespace tandrel::ui::shell {

namespace {

// Writes n in base 36 for the feed's entry ids, sign first: 71 is 1 × 36 + 35 and gives "1z", -1
// gives "-1". Zero returns early, as the digit loop would leave the text empty.
std::string base36(int64_t n) {
  static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  if (n == 0) return "0";
  const bool negative = n < 0;
  // The magnitude is taken in unsigned arithmetic because negating the smallest int64_t would
  // overflow.
  uint64_t u = negative ? uint64_t(0) - uint64_t(n) : uint64_t(n);
  std::string out;
  while (u > 0) {
    out.insert(out.begin(), kDigits[u % 36]);
    u /= 36;
  }
  return negative ? "-" + out : out;
}

// Words without a branch, "asked" and "note" among them, become notes. So sessionOf has to look at
// the log's own Kind to recognise an asked entry.
int entryKind(std::string_view k) {
  if (k == "sent") return runpane::Sent;
  if (k == "said") return runpane::Said;
  if (k == "tool") return runpane::ToolCall;
  if (k == "pass") return runpane::PassStart;
  return runpane::Note;
}

int toolCode(std::string_view k) {
  static const std::pair<std::string_view, int> kTools[] = {{"read", 1},    {"edit", 2},  {"search", 3},
                                                            {"execute", 4}, {"fetch", 5}, {"think", 6}};
  for (const auto& [name, code] : kTools)
    if (k == name) return code;
  return 0;
}

int toolStatus(std::string_view s) {
  if (s == "in_progress") return runpane::InProgress;
  if (s == "completed") return runpane::Done;
  if (s == "failed") return runpane::CallFailed;
  return runpane::Pending;
}

int optionKind(std::string_view k) {
  if (k == "allow_always") return runpane::AllowAlways;
  if (k == "reject_once") return runpane::RejectOnce;
  if (k == "reject_always") return runpane::RejectAlways;
  return runpane::AllowOnce;
}

}  // namespace

// Skips null entries and hands out a shared_ptr, so the run stays alive for the caller even if the
// book drops it meanwhile.
std::shared_ptr<app::Run> runByID(const std::vector<std::shared_ptr<app::Run>>& book, std::string_view id) {
  for (const auto& r : book)
    if (r && r->ID == id) return r;
  return nullptr;
}

// Ids depend on the log alone, so the same log gives the same ids on a rebuild. Output and log
// match one to one in order, which sessionOf relies on when it drops the last entry.
std::vector<runpane::Entry> sessionEntries(const std::vector<app::RunEntry>& log) {
  std::vector<runpane::Entry> out;
  out.reserve(log.size());
  std::unordered_set<std::string> taken;
  taken.reserve(log.size());
  for (const auto& e : log) {
    runpane::Entry r;
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(e.At.time_since_epoch()).count();
    // Two entries at 36 ns get "10" and "10+". base36 never writes a plus sign, so a suffixed id
    // can only clash with entries of the same time.
    r.ID = base36(ns);
    while (taken.contains(r.ID)) r.ID += "+";
    taken.insert(r.ID);
    r.Kind = entryKind(e.Kind);
    r.At = runpane::Time(std::chrono::nanoseconds(ns));
    r.Text = e.Text;
    r.Tool = toolCode(e.ToolKind);
    r.Status = toolStatus(e.Status);
    out.push_back(std::move(r));
  }
  return out;
}

// Picks the route for subtitles, asks and replies: a card run speaks through its comments, the
// other kinds through the run itself.
bool cardRun(const app::Run& run) {
  return !app::IsSetup(&run) && !app::IsCaptureAgent(&run) && !app::IsEpic(&run) && !app::IsBlueprint(&run);
}

std::string cardWords(const app::Snapshot& snap, const app::Run& run) {
  if (run.Comments.size() != 1) return "";
  const auto* c = commentOf(snap, run.Comments.front());
  if (!c) return "";
  std::string plain = theme::PlainParagraphs(c->Text);
  std::string first = plain.substr(0, plain.find('\n'));
  return theme::Clipped(first, 60);
}

// Goes by the order of run.Comments, not the view's, so of several blocked comments the run's
// first is returned. Empty without a view or when none is blocked.
std::string blockedComment(const app::Snapshot& snap, const app::Run& run) {
  if (!snap.View) return "";
  std::unordered_map<std::string_view, std::string_view> status;
  for (const auto& c : snap.View->Comments) status.emplace(c.ID, c.Status);
  for (const auto& id : run.Comments) {
    auto it = status.find(id);
    if (it != status.end() && it->second == "blocked") return id;
  }
  return "";
}

std::string waitingQuestion(const app::Snapshot& snap, const app::Run& run) {
  const auto* c = commentOf(snap, blockedComment(snap, run));
  if (!c) return "Needs your reply";
  return askOf("blocked", "", *c);
}

std::string editorName(int kind) { return editors::Name(kind); }

// Reason, branch and folder are filled before the folder check, so a run without a folder still
// shows why it ended, just without buttons.
runpane::End sessionEnd(const app::Run& run, const std::vector<editors::Editor>& eds) {
  const app::RunView& v = run.RunView;
  runpane::End end;
  end.Why = v.Why;
  end.Branch = v.Branch;
  end.Folder = v.Folder;
  if (v.Folder.empty()) return end;
  // endAction compares these ids letter for letter, such as "editor-1" or "finder" below, so both
  // places must change together.
  for (const auto& e : eds) end.Actions.push_back({"editor-" + std::to_string(e.Kind), "Open in " + editorName(e.Kind)});
  // The folder opens in the desktop's file browser.
  end.Actions.push_back({"finder", "Show in Folder"});
  return end;
}

// Builds the feed before the ask, since the ask may take the last entry back out. Version,
// Spelling and Now are left to sessionData.
runpane::Data sessionOf(const app::Snapshot& snap, const app::Run& run, const std::string& chip,
                        const std::vector<editors::Editor>& eds) {
  const app::RunView& v = run.RunView;
  runpane::Data d;
  d.Chip = chip;
  d.Agent = run.AgentName;
  d.Entries = sessionEntries(v.Log);
  // Waiting is tested before the state, because a waiting run can still be "running" and would get
  // the words below instead. An open question alone keeps those words, as it is answered by an
  // option.
  if (v.Waiting) d.NoReply = "";
  else if (v.State == "queued") d.NoReply = "Queued…";
  else if (v.State == "running") d.NoReply = "Reply available when " + run.AgentName + " asks for input";
  else d.NoReply = "Run ended";
  // A single pass needs no count, and at pass 0 of 3 none has begun, so neither gets words.
  if (v.Passes > 1 && v.Pass > 0) d.Pass = base::Sprintf("Pass %d of %d", v.Pass, v.Passes);
  // A question or a wait changes the phase only while running. A state without a branch, such as
  // "paused", ends as Stopped.
  if (v.State == "queued") d.Phase = runpane::Queued;
  else if (v.State == "completed") d.Phase = runpane::Completed;
  else if (v.State == "failed") d.Phase = runpane::Failed;
  else if (v.State == "running") d.Phase = (v.Question || v.Waiting) ? runpane::NeedsInput : runpane::Running;
  else d.Phase = runpane::Stopped;
  // A question wins over a wait, since it brings options to choose from; the asks below have none.
  if (v.Question) {
    runpane::Ask ask{v.Question->Title, {}};
    for (const auto& o : v.Question->Options) ask.Options.push_back({o.ID, o.Name, optionKind(o.Kind)});
    d.Ask = std::move(ask);
  } else if (v.Waiting && !cardRun(run)) {
    d.Ask = runpane::Ask{v.Line.empty() ? "Needs your reply" : v.Line, {}};
  } else if (v.Waiting) {
    d.Ask = runpane::Ask{waitingQuestion(snap, run), {}};
  }
  // What the run asks is shown once, as the ask: a question, or the line
  // it waits with ("Capture test still failed. Reply to continue.").
  if (d.Ask && !v.Log.empty() && !d.Entries.empty() && v.Log.back().Kind == "asked" &&
      v.Log.back().Text == d.Ask->Title)
    d.Entries.pop_back();
  // Naming the two live states rather than the ended ones gives an unknown state an end card too,
  // in line with its Stopped phase.
  if (v.State != "queued" && v.State != "running") d.End = sessionEnd(run, eds);
  return d;
}

std::string agentChip(const agentcatalog::Catalog& c, std::string_view agent_id) {
  auto [a, ok] = c.Find(agent_id);
  if (!ok) return "";
  auto it = a.Options.find("model");
  if (it == a.Options.end()) return "";
  if (const auto* s = std::get_if<std::string>(&it->second)) return *s;
  return "";
}

sessionTitled sessionTitle(const app::Snapshot& snap, const app::Run* run) {
  if (!run) return {"Run", "", "sparkles"};
  return {run->Label, cardRun(*run) ? cardWords(snap, *run) : "", "sparkles"};
}

}  // namespace tandrel::ui::shell

// The workspace's side: finding and opening a run's pane, its body and the
// run pane's callbacks carried out through the model.
namespace tandrel::ui::shell {

paneTitleWords PlanPanes::sessionPaneTitle(app::Project& p, const std::string& run) {
  // The temporary shared_ptr lives until the whole expression ends, so the raw pointer stays good
  // throughout sessionTitle.
  auto w = sessionTitle(ws.snapOf(p), runByID(p.agents().Runs(), run).get());
  return {std::move(w.title), std::move(w.subtitle), std::move(w.icon)};
}

// Drops the pane's view state and memo together; sessionView makes new ones if the same pane id is
// drawn again.
void PlanPanes::forgetSession(const std::string& pane) { sessions.erase(pane); }

// A pane that already follows the run is revealed with or without force; force only skips the
// check for room. The run isn't looked up here, as sessionView copes with a missing one.
void PlanPanes::openSession(const std::string& run, bool force) {
  for (const auto& id : shell::panes(ws.tiles.Root.get())) {
    auto [s, ok] = ws.tiles.spec(id);
    if (ok && s.Kind == "session" && s.Subject == run) {
      ws.revealPane(id);
      return;
    }
  }
  const std::string l = ws.leadID();
  if (!force) {
    auto it = ws.geo.panes.find(l);
    paneRect r = it == ws.geo.panes.end() ? paneRect{} : it->second;
    if (!ws.canSplit(l, true, r) && !ws.canSplit(l, false, r)) return;
  }
  ws.choosePane(l);
  ws.openInPane({"", "session", run, false});
}

void PlanPanes::showSession(app::Project& p, const std::string& id) {
  if (auto r = p.agents().RunOf(id)) openSession(r->ID, true);
}

std::vector<editors::Editor> PlanPanes::runEditors() const {
  // The host lists its editors by name; the end card knows Zed and VS Code.
  std::vector<editors::Editor> out;
  for (const auto& e : ws.a.editors) {
    if (e.Name == editors::Name(editors::kZed)) out.push_back({editors::kZed, e.Command});
    else if (e.Name == editors::Name(editors::kVSCode)) out.push_back({editors::kVSCode, e.Command});
  }
  return out;
}

// Rebuilds when the run object or the book's RunsSeen differs from the memo's; a fresh memo has a
// null run, so the first call builds. The returned reference points into pane.memo and changes
// with later calls for that pane.
const runpane::Data& PlanPanes::sessionData(app::Project& p, const std::shared_ptr<app::Run>& run, sessionPane& pane) {
  sessionMemo& m = pane.memo;
  if (m.run != run.get() || m.seen != p.agents().RunsSeen()) {
    // Saved first because the next assignment replaces all of data, Version included, and the
    // number must keep rising across rebuilds.
    uint64_t version = m.data.Version;
    m.data = sessionOf(p.Snapshot(), *run, agentChip(ws.a.ctl().Agents(), run->Agent), runEditors());
    // Entries already shown may have changed with a newer view.
    m.data.Version = version + 1;
    m.run = run.get();
    m.seen = p.agents().RunsSeen();
    ++m.builds;
  }
  // Spelling and time can change while the book doesn't, so they are set on each call, outside the
  // memo.
  m.data.Spelling = ws.a.opts().Spelling;
  m.data.Now = runpane::Time(std::chrono::duration_cast<std::chrono::nanoseconds>(ws.a.clock().Now().time_since_epoch()));
  return m.data;
}

// The callbacks keep the run's id, not the run or project, and look both up when they fire. If the
// run is gone by then, they do nothing.
runpane::Actions PlanPanes::sessionActions(app::Project&, const std::string& run) {
  runpane::Actions act;
  auto withRun = [this, run](auto f) {
    ws.withProject([&](app::Project& p) {
      if (auto r = runByID(p.agents().Runs(), run)) f(p, *r);
    });
  };
  act.OnAnswer = [withRun, this](const std::string& option) {
    withRun([&](app::Project& p, app::Run& r) {
      if (auto st = p.agents().AnswerRun(r, option); !st) ws.say("%s", app::PlainError(st));
    });
  };
  act.OnReply = [withRun](const std::string& text) {
    withRun([&](app::Project& p, app::Run& r) {
      if (!cardRun(r)) {
        p.agents().ReplyRun(r, text);
        return;
      }
      // A card run hears replies through its blocked comment's thread.
      if (auto id = blockedComment(p.Snapshot(), r); !id.empty()) p.comments().AddReply(id, text);
    });
  };
  act.OnStop = [withRun] { withRun([](app::Project& p, app::Run& r) { p.agents().StopRun(r); }); };
  act.OnEnd = [this, run](const std::string& id) { ws.withProject([&](app::Project& p) { endAction(p, run, id); }); };
  return act;
}

// Carries out the ids handed out by sessionEnd. One that matches nothing, such as an editor no
// longer listed, is ignored.
void PlanPanes::endAction(app::Project& p, const std::string& run, const std::string& id) {
  auto r = runByID(p.agents().Runs(), run);
  if (!r) return;
  const std::string folder = r->RunView.Folder;
  if (id == "finder") {
    reveal(folder);
    return;
  }
  for (const auto& e : runEditors()) {
    if (id != "editor-" + std::to_string(e.Kind)) continue;
    base::Status st = base::Ok();
    // With a Run hook the command goes through the hook, and a failure to form it becomes a
    // status, so both ways end in the same notice.
    if (ws.a.opts().Run) {
      auto line = e.FolderCommand(folder);
      st = line ? ws.a.opts().Run(*line) : base::Status(std::unexpected(line.error()));
    } else {
      st = e.OpenFolder(folder);
    }
    if (!st) ws.say("Couldn't open in %s: %v", e.Name(), st.error());
    return;
  }
}

// The run is looked up before sessions[pane] is touched, so a missing run adds no pane state.
void PlanPanes::sessionView(fw::Ui& ui, app::Project& p, const std::string& pane, const std::string& run_id) {
  auto run = runByID(p.agents().Runs(), run_id);
  if (!run) {
    theme::Empty(ui, "Run unavailable", "");
    return;
  }
  // Made on the first draw and kept by pane id, so the view state lasts from frame to frame.
  sessionPane& sp = sessions[pane];
  fw::Style box;
  // Zero basis and minimums size the box by its parent rather than by the feed, and clipping keeps
  // a long feed inside.
  box.grow = 1;
  box.basis = 0;
  box.min_width = box.min_height = 0;
  box.clip = true;
  ui.Column("session-box", box, [&] { runpane::View(ui, sp.state, sessionData(p, run, sp), sessionActions(p, run_id)); });
}

}  // namespace tandrel::ui::shell
