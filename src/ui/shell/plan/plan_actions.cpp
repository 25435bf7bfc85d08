// The plan pane's callbacks onto the model, and giving an epic to an agent:
// whole, as one epic run, or as task cards written first and given as one
// card run once the reload shows them in the epic.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/agents/agent_runs.h"
#include "app/agents/run_book.h"
#include "app/review/plan_ops.h"
#include "app/root/problem.h"
#include "app/root/project.h"
#include "base/result.h"
#include "model/capture.h"
#include "plan/table.h"
#include "store/capture/project_view.h"
#include "ui/planpane/pane.h"
#include "ui/shell/plan/plan_pane.h"
#include "ui/shell/plan/plan_panes.h"
#include "ui/shell/review/review_panes.h"
#include "ui/shell/settings/asks.h"
#include "ui/shell/settings/settings_sheets.h"
#include "ui/shell/window/app.h"
#include "ui/shell/window/settings_face.h"
#include "ui/shell/window/tiling.h"
#include "ui/shell/window/workspace.h"

namespace tandrel::ui::shell {

// Builds the callbacks through which the plan pane edits the project, and runs the two ways an
// epic is given to an agent. Most edits go to planEdits with a completion from failedHere, which
// drops the answer unless the project that was asked is still the open one, then passes it to
// boardFailed. giveEpic either prepares a run of the whole epic at once or has cards written and
// parks the request in the plan's giving field. giveWhenRead must then be called again as the
// project reloads, since it is what turns the parked request into a run.
std::function<void(base::Status)> PlanPanes::failedHere(app::Project& p) {
  // An answer that comes back after another project was opened is dropped.
  std::weak_ptr<app::Project> asked = p.weak_from_this();
  return [this, asked](base::Status s) {
    auto now = ws.project();
    if (!now || now != asked.lock()) return;
    boardFailed(s);
  };
}

// Takes successes as well as failures, so it can end any edit: an ok status returns silently and
// only a failure is shown.
void PlanPanes::boardFailed(const base::Status& s) {
  if (s) return;
  // Said where the edit was made, not in the lead map.
  ws.sayHere("%s", app::PlainError(s));
}

// The callbacks hold a bare pointer to p, so they must not be called once that project is gone.
// Work that finishes later is guarded separately, by a weak pointer taken when the callback runs.
planpane::Actions PlanPanes::planActions(app::Project& p) {
  planpane::Actions act;
  app::Project* pp = &p;
  act.OnAspiration = [this, pp](const std::string& text) {
    pp->planEdits().SetAspiration(text, failedHere(*pp));
  };
  act.OnAddArea = [this, pp](const std::string& name) { pp->planEdits().AddArea(name, failedHere(*pp)); };
  act.OnObjective = [this, pp](const std::string& area, const std::string& text) {
    pp->planEdits().SetObjective(area, text, failedHere(*pp));
  };
  act.OnRenameArea = [this, pp](const std::string& area, const std::string& name) {
    pp->planEdits().RenameArea(area, name, failedHere(*pp));
  };
  act.OnDeleteArea = [this, pp](const std::string& area) { pp->planEdits().DeleteArea(area, failedHere(*pp)); };
  act.OnMoveArea = [this, pp](const std::string& area, int step) {
    pp->planEdits().MoveArea(area, step, failedHere(*pp));
  };
  act.OnSetBand = [this, pp](const std::string& area, const std::string& band) {
    pp->planEdits().SetBand(area, band, failedHere(*pp));
  };
  act.OnRenameBand = [this, pp](const std::string& band, const std::string& name) {
    pp->planEdits().RenameBand(band, name, failedHere(*pp));
  };
  // NewPlanEpic answers with a string as well as a status. The string is dropped here and only the
  // status goes on to the shared failure path.
  act.OnNewEpic = [this, pp](const std::string& name, const std::string& area, plan::Column col) {
    auto failed = failedHere(*pp);
    pp->planEdits().NewPlanEpic(name, area, horizonOf(col),
                    [failed](std::string, base::Status s) { failed(s); });
  };
  act.OnPlaceEpic = [this, pp](const std::string& epic, const std::string& area, plan::Column col) {
    pp->planEdits().PlaceEpic(epic, area, horizonOf(col), failedHere(*pp));
  };
  act.OnRenameEpic = [this, pp](const std::string& epic) { askRenameEpic(*pp, epic); };
  act.OnDeleteEpic = [this, pp](const std::string& epic) { ws.reviewPanes().askDeleteEpic(*pp, epic); };
  act.OnEditEpic = [this, pp](const std::string& epic, const store::EpicEdit& edit) {
    pp->planEdits().EditEpic(epic, edit, failedHere(*pp));
  };
  act.OnAddScreen = [this, pp](const std::string& epic, const store::EpicScreen& screen) {
    pp->planEdits().AddEpicScreen(epic, screen, failedHere(*pp));
  };
  act.OnEditScreen = [this, pp](const std::string& screen, const store::ScreenEdit& edit) {
    pp->planEdits().EditEpicScreen(screen, edit, failedHere(*pp));
  };
  act.OnMoveScreen = [this, pp](const std::string& screen, int step) {
    pp->planEdits().MoveEpicScreen(screen, step, failedHere(*pp));
  };
  act.OnRemoveScreen = [this, pp](const std::string& screen) {
    pp->planEdits().RemoveEpicScreen(screen, failedHere(*pp));
  };
  act.OnOpenCard = [this](const std::string& card) {
    paneSpec s;
    s.Kind = "thread";
    s.Subject = card;
    ws.openInPane(s);
  };
  act.OnCopyBrief = [this](const std::string& text) {
    ws.a.writeClipboard(text);
    ws.say("%s", "Epic brief copied");
  };
  act.OnGive = [this, pp](const std::string& epic, const std::string& agent) {
    giveEpic(*pp, epic, agent);
  };
  act.OnOpenBoard = [this, pp](const std::string& epic) {
    std::weak_ptr<app::Project> asked = pp->weak_from_this();
    pp->planEdits().BoardFromPath(epic, [this, asked](std::string board, base::Status s) {
      // The first test matters when the asked project is gone and none is open: both sides of the
      // comparison would then be null and count as equal.
      if (!asked.lock() || ws.project() != asked.lock()) return;
      if (!s) {
        boardFailed(s);
        return;
      }
      // Only the plan's own zoom is ended, and before the board opens; a zoom on another pane is
      // left as it is.
      if (ws.tiles.Zoomed == "plan") ws.zoomPane("plan", false);
      openBoard(board);
    });
  };
  // A reply reaches the run only while it is waiting. With no run for the epic, or one that is not
  // waiting, the text is dropped without a message.
  act.OnReply = [pp](const std::string& epic, const std::string& text) {
    auto r = pp->agents().EpicRun(epic);
    if (!r || !r->RunView.Waiting) return;
    pp->agents().ReplyRun(*r, text);
  };
  act.OnStopRun = [pp](const std::string& epic) {
    if (auto r = pp->agents().EpicRun(epic)) pp->agents().StopRun(*r);
  };
  act.OnOpenSession = [this, pp](const std::string& epic) {
    auto r = pp->agents().EpicRun(epic);
    if (r) openSession(r->ID, false);
  };
  act.OnAddAgent = [this] { ws.a.ShowAddAgent(); };
  act.OnAddSignal = [this, pp](const store::Signal& g) { pp->planEdits().AddSignal(g, failedHere(*pp)); };
  act.OnFileSignal = [this, pp](const std::string& signal, const std::string& epic) {
    pp->planEdits().FileSignal(signal, epic, failedHere(*pp));
  };
  act.OnNewEpicFor = [this, pp](const std::string& signal, const std::string& name,
                                const std::string& area) {
    pp->planEdits().NewEpicForSignal(signal, name, area, failedHere(*pp));
  };
  act.OnIncludeSignal = [this, pp](const std::string& signal, bool on) {
    pp->planEdits().IncludeSignal(signal, on, failedHere(*pp));
  };
  act.OnDeleteSignal = [this, pp](const std::string& signal) {
    pp->planEdits().DeleteSignal(signal, failedHere(*pp));
  };
  // The plan's zoom ends before the lookup, so it ends even when no screen has this key. The first
  // screen that matches wins, and it is opened in the first of its journeys, or with an empty
  // journey when it has none.
  act.OnShowScreen = [this, pp](const std::string& key) {
    if (ws.tiles.Zoomed == "plan") ws.zoomPane("plan", false);
    auto snap = pp->Snapshot();
    if (!snap.View) return;
    for (const auto& s : snap.View->Screens) {
      if (s.Identity.Key != key) continue;
      ws.a.goToScreen(s.ID, s.Journeys.empty() ? "" : s.Journeys.front(), key);
      return;
    }
  };
  return act;
}

// A trusted question is approved at once and nothing is asked; only a refusal is shown. Any other
// is parked with the project's root for the settings sheets, after earlier asks are dropped. q
// must not be null, which giveEpic checks before calling.
void PlanPanes::askGiveOf(app::Project& p, std::shared_ptr<app::GiveQuestion> q) {
  if (q->Trusted) {
    if (auto s = p.agents().ApproveGive(q.get()); !s) ws.say("%s", app::PlainError(s));
    return;
  }
  ws.settings().dropAsks();
  ws.settingsSheets().giving = giveAsk{p.Root, std::move(q)};
}

void PlanPanes::giveEpic(app::Project& p, const std::string& epic, const std::string& agent) {
  std::weak_ptr<app::Project> asked = p.weak_from_this();
  // Gives the project back only if it is still the open one, and null otherwise, so the callbacks
  // below never touch p after a switch.
  auto here = [this, asked]() -> app::Project* {
    auto now = ws.project();
    return now && now == asked.lock() ? now.get() : nullptr;
  };
  // The epic is given whole only when the plan's current page is this epic and its Gives is 0. Any
  // other case, including no plan state at all, takes the card path below.
  const planpane::Page* page = plan_ ? planPage(p) : nullptr;
  if (page && page->ID == epic && page->Gives == 0) {
    p.agents().PrepareEpicGive(epic, agent,
                      [this, here](std::shared_ptr<app::GiveQuestion> q, base::Status s) {
                        app::Project* now = here();
                        if (!now) return;
                        if (!s) {
                          ws.say("%s", app::PlainError(s));
                          return;
                        }
                        if (q) askGiveOf(*now, std::move(q));
                      });
    return;
  }
  p.planEdits().CardsFromPlan(epic,
                  [this, here, epic, agent](std::vector<std::string> written, base::Status s) {
                    if (!here()) return;
                    if (!s) {
                      boardFailed(s);
                      return;
                    }
                    // The plan state may have gone while the cards were being written; the cards
                    // then exist but no run follows from them.
                    if (!plan_) return;
                    // There is room for one parked request, so giving a second epic before the
                    // first is read replaces the first.
                    planned().giving = epicGive{epic, agent, std::move(written)};
                  });
}

void PlanPanes::giveWhenRead(app::Project& p) {
  if (!plan_ || !plan_->giving) return;
  const epicGive& g = *plan_->giving;
  // Until the epic holds the written cards the request stays parked, and the next call tries
  // again.
  if (!p.planEdits().EpicHolds(g.epic, g.written)) return;
  // The request is moved out and cleared before anything is given, so a later call cannot give it
  // twice. From here g refers to a cleared value, and only done may be used.
  epicGive done = std::move(*plan_->giving);
  plan_->giving.reset();
  // What is given is whatever the epic can give now, not the written list: with two cards written
  // and one older card still giveable, all three go into the run.
  auto ids = p.agents().EpicGiveable(done.epic);
  if (ids.empty()) {
    ws.say("%s", "No open tasks to run in this epic.");
    return;
  }
  if (auto refused = giveCards(p, ids, done.agent); !refused.empty()) ws.say("%s", refused);
}

}  // namespace tandrel::ui::shell
