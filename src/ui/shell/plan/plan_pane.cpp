// The plan pane's data, memoised per change of the project, its title and
// header tools, opening it, and the note about a screen from a canvas menu.
#include "ui/shell/plan/plan_pane.h"

#include <array>
#include <map>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "app/agents/agent_runs.h"
#include "app/agents/run_book.h"
#include "app/review/plan_ops.h"
#include "app/review/task_ops.h"
#include "app/review/task_read.h"
#include "app/root/clock.h"
#include "app/root/project.h"
#include "base/error.h"
#include "base/result.h"
#include "model/capture.h"
#include "model/collab.h"
#include "plan/inbox.h"
#include "plan/page.h"
#include "store/capture/project_view.h"
#include "store/collab/blueprint.h"
#include "store/collab/epics.h"
#include "store/collab/plan.h"
#include "ui/comments/panel.h"
#include "ui/fw/overlay/menu.h"
#include "ui/fw/text.h"
#include "ui/fw/ui.h"
#include "ui/shell/plan/board.h"
#include "ui/shell/plan/plan_panes.h"
#include "ui/shell/plan/session_pane.h"
#include "ui/shell/plan/tasks_pane.h"
#include "ui/shell/review/review_panes.h"
#include "ui/shell/window/app.h"
#include "ui/shell/window/pane_state.h"
#include "ui/shell/window/pane_titles.h"
#include "ui/shell/window/pane_types.h"
#include "ui/shell/window/tile_layout.h"
#include "ui/shell/window/tiling.h"
#include "ui/shell/window/workspace.h"
#include "ui/sidebar/data.h"
#include "ui/taskpane/board.h"
#include "ui/theme/heads.h"
#include "ui/theme/kit.h"
#include "ui/theme/menus.h"
#include "ui/theme/surfaces.h"
#include "ui/theme/tokens.h"
#include "wording/wording.h"

namespace tandrel::ui::shell {

namespace {

// The image of the first frame of the screen, in its frame order, that has a
// stored picture.
planpane::Picture firstPicture(const store::ProjectView& view, const store::ScreenView& s) {
  for (const auto& id : s.FrameIDs) {
    auto it = view.Frames.find(id);
    // A frame that is missing from the view, null, without an image or with an empty blob is
    // passed over, so the picture may come from a later frame. With frames a, b, c where a is not
    // in the view and b has an empty blob, c's image is returned.
    if (it == view.Frames.end() || !it->second || !it->second->Image ||
        it->second->Image->Blob.empty())
      continue;
    const auto& im = *it->second->Image;
    return {im.Blob, int(im.W), int(im.H)};
  }
  // An empty Picture stands for a screen with no stored image, and for a screen with no frames.
  return {};
}

std::string statusOf(const model::Comment& c, const taskDone& done) {
  // Only an open comment can change here: a finished task file turns it into "needs_review". A
  // comment with no task gives none, which is not the same as false but leaves the status as
  // stored too.
  if (c.Status == "open" && done) {
    auto d = done(c.ID);
    if (d && *d) return "needs_review";
  }
  return c.Status;
}

}  // namespace

std::vector<planpane::Signal> planInbox(const plan::Input& in, const store::ProjectView* view) {
  std::vector<planpane::Signal> out;
  auto list = plan::Inbox(in);
  if (list.empty()) return out;
  // The keys are views into the screens' own strings, so this index must not outlive view. When
  // two screens share a key, emplace keeps the first.
  std::unordered_map<std::string_view, const store::ScreenView*> byKey;
  if (view)
    for (const auto& s : view->Screens)
      if (!s.Identity.Key.empty()) byKey.emplace(s.Identity.Key, &s);
  out.reserve(list.size());
  for (auto& g : list) {
    planpane::Signal s;
    // Moves only the plan::Signal base; Picture belongs to the derived type and stays empty unless
    // the signal names a captured screen.
    static_cast<plan::Signal&>(s) = std::move(g);
    if (!s.Screen.empty())
      if (auto it = byKey.find(s.Screen); it != byKey.end())
        s.Picture = firstPicture(*view, *it->second);
    out.push_back(std::move(s));
  }
  return out;
}

planMemo planFrom(plan::Input in, const store::ProjectView* view, const taskDone& done,
                  bool inbox) {
  planMemo m;
  m.built = true;
  if (view) {
    // The statuses that came with the input are replaced as a whole by those of the view's
    // comments. Without a view they stay as given, and plan::Build works from them.
    in.Statuses.clear();
    in.Statuses.reserve(view->Comments.size());
    for (const auto& c : view->Comments) in.Statuses[c.ID] = statusOf(c, done);
  }
  m.table = plan::Build(in);
  // Waiting epics are counted in every row and column, areas and active only in rows that name an
  // area. Take a row "Shop" with an epic in Now, a row "Profile" with none there, and a nameless
  // row holding one waiting epic: areas is 2, active 1, waiting 1.
  for (const auto& row : m.table.Rows) {
    if (!row.Area.empty()) ++m.areas;
    if (!row.Area.empty() && !row.Cells[size_t(plan::Column::Now)].empty()) ++m.active;
    for (const auto& cell : row.Cells)
      for (const auto& e : cell)
        if (e.Cards.Waiting > 0) ++m.waiting;
  }
  // Counted from the input, not from the built inbox, so the track and the subtitle have their
  // number even while the inbox is still unbuilt.
  for (const auto& g : in.Signals)
    if (g.EpicID.empty()) ++m.signals;
  if (inbox) {
    m.inbox = planInbox(in, view);
    m.inboxBuilt = true;
  }
  // Moved last, since the table, the counts and the inbox above all read it. The memo keeps it
  // because pageFrom and ensureInbox build from it later.
  m.in = std::move(in);
  return m;
}

std::optional<planpane::Page> pageFrom(std::string_view epic, const planMemo& m,
                                       const store::ProjectView* view, const taskDone& done) {
  // Reads the memo's input, not its table: by the time a page is asked for, keepPlan has moved the
  // table out to the widget's data.
  auto built = plan::BuildPage(epic, m.in);
  if (!built) return std::nullopt;
  planpane::Page page;
  static_cast<plan::Page&>(page) = std::move(*built);
  page.Journeys = m.in.Journeys;
  if (!view) return page;
  std::unordered_map<std::string_view, const store::ScreenView*> screens;
  for (const auto& s : view->Screens) screens.emplace(s.ID, &s);
  // The epic's cards in the order of the project's comments.
  std::unordered_set<std::string_view> ids(page.CommentIDs.begin(), page.CommentIDs.end());
  for (const auto& c : view->Comments) {
    if (!ids.contains(c.ID)) continue;
    planpane::Card card{c.ID, c.Number, c.Text, "", statusOf(c, done)};
    std::string_view sid = c.ScreenID;
    // A comment that names no screen takes the screen of the frame it sits on. If that frame or
    // screen is not in the view, the card stays in the list with an empty Screen.
    if (sid.empty())
      if (auto f = view->Frames.find(c.FrameID); f != view->Frames.end() && f->second)
        sid = f->second->ScreenID;
    if (auto s = screens.find(sid); s != screens.end()) card.Screen = s->second->Name;
    page.CardRows.push_back(std::move(card));
  }
  for (const auto& s : view->Screens) {
    // A screen without an identity key is left out of the map, as the key is what each map entry
    // starts from.
    if (s.Identity.Key.empty()) continue;
    page.Map.push_back(
        {s.Identity.Key, s.Name, int64_t(s.Journeys.size()), firstPicture(*view, s)});
  }
  if (page.Today) {
    for (const auto& id : page.Today->Frames) {
      auto f = view->Frames.find(id);
      // A frame that has left the view drops its step. One whose screen is unknown, or that has no
      // image, still gets a step, with the name or the picture left empty.
      if (f == view->Frames.end() || !f->second) continue;
      planpane::Captured step;
      step.Key = id;
      if (auto s = screens.find(f->second->ScreenID); s != screens.end())
        step.Name = s->second->Name;
      if (f->second->Image)
        step.Picture = {f->second->Image->Blob, int(f->second->Image->W), int(f->second->Image->H)};
      page.TodaySteps.push_back(std::move(step));
    }
  }
  return page;
}

std::string needsInput(int64_t waiting) {
  // Only exactly 1 takes the singular, so 0 would read as a plural; both callers ask only when the
  // count is above 0.
  return waiting == 1 ? "1 epic needs input" : wording::Number(waiting) + " epics need input";
}

std::string planButtonLabel(int64_t waiting) {
  return waiting > 0 ? "Plan, " + needsInput(waiting) : "Plan";
}

std::string planSubtitle(const planMemo& m, const planpane::State& s) {
  // The cases are tried in order: the inbox, a plan without areas, the open epic, then the counts.
  // With 1 active and 2 waiting, the last adds " · 1 active" and " · 2 epics need input" after the
  // areas; a zero count adds nothing.
  if (s.Inbox()) return m.signals == 0 ? "" : wording::Number(int64_t(m.signals)) + " unassigned";
  if (m.areas == 0) return "";
  // The memo may still hold the page of an epic opened before, so its id must match the state's.
  // planTitle calls planPage first to bring the two together.
  if (!s.Open().empty() && m.open == s.Open() && m.page) {
    if (m.page->Area.empty()) return m.page->Name;
    return m.page->Area + " \u203a " + m.page->Name;
  }
  std::string out = wording::Count(m.areas, "area");
  if (m.active > 0) out += " \u00b7 " + wording::Number(m.active) + " active";
  if (m.waiting > 0) out += " \u00b7 " + needsInput(m.waiting);
  return out;
}

std::string horizonOf(plan::Column c) {
  switch (c) {
    case plan::Column::Now:
      return "now";
    case plan::Column::Next:
      return "next";
    case plan::Column::Later:
      return "later";
    default:
      return "";
  }
}

// Width 0 is what callers pass when the pane has no geometry yet, and it counts as wide. So 0 and
// 460 show the words, 459 does not.
bool planToolsWide(float width) { return width <= 0 || width >= kPlanToolsWide; }

std::string inboxChoice(std::size_t signals) {
  return signals == 0 ? "Inbox" : "Inbox " + wording::Number(int64_t(signals));
}

planpane::Run runSummary(const runFacts& r) {
  planpane::Run out;
  out.Agent = r.agent;
  // A run is in one of three conditions: waiting, which carries its question in Asks; alive; or
  // over. Ended is set only for a run that is over without having completed: state "failed" with
  // an empty why gives "Stopped", while "completed" leaves Ended unset.
  out.Alive = r.state == "queued" || r.state == "running";
  out.Waiting = r.waiting;
  out.Done = r.done;
  out.Total = r.total;
  out.Line = r.line;
  out.Branch = r.branch;
  if (r.waiting) out.Asks = r.asks;
  if (!r.waiting && !out.Alive && r.end != "completed")
    out.Ended = r.why.empty() ? "Stopped" : r.why;
  return out;
}

// The workspace's side.

planKey PlanPanes::planKeyOf(app::Project& p) const {
  // The map's share of the input moves when the model's worker has gathered
  // it, after the reload: a frame never walks the map for it.
  return {&p, p.Version, p.agents().book().seen, p.tasks().TasksSeen(), p.planEdits().KeptSeen()};
}

planSide& PlanPanes::planned() {
  // Made on first use, so any call after dropPlan starts again with a fresh view state, memo and
  // pictures. Code that must not bring the side into being has to test plan_ or planKept()
  // instead.
  if (!plan_) plan_ = std::make_shared<planSide>();
  return *plan_;
}

int64_t PlanPanes::planWaiting(app::Project& p) {
  if (planKept()) return planShown(p).waiting;
  // With no plan pane kept, the count has a memo of its own, so that drawing the plan button does
  // not create the pane's side. It is built without the inbox, which the count does not need.
  if (!planCount) planCount = std::make_unique<planSide>();
  return keepPlan(*planCount, planKeyOf(p), [&] {
           auto snap = p.Snapshot();
           return planFrom(p.planEdits().KeptInput(), snap.View.get(), taskDoneOf(p), false);
         }).waiting;
}

void PlanPanes::resetPlan() {
  // Clears the board rename, the Tasks pane's state and the sessions. The plan side is not touched
  // here; dropPlan releases that.
  board.rename.reset();
  tasks = tasksSide{};
  sessions.clear();
}

taskDone taskDoneOf(app::Project& p) {
  return [&p](std::string_view id) -> std::optional<bool> {
    auto t = p.tasks().TaskFor(id);
    // None, rather than false, tells statusOf that the comment has no task file at all.
    if (!t) return std::nullopt;
    return t->Done();
  };
}

const planMemo& keepPlan(planSide& side, const planKey& k, const std::function<planMemo()>& build) {
  // A new memo replaces the old one whole, the cached page and its opened flag included, so a
  // moved key also makes keepPage build again. The key is set here, after the build, so build
  // functions need not fill it.
  if (!side.shown.built || side.shown.key != k) {
    side.shown = build();
    side.shown.built = true;
    side.shown.key = k;
    // Moved, not copied: a frame never copies the table.
    side.data.Table = std::move(side.shown.table);
    // From here on shown.table and shown.inbox are moved from: read side.data instead. If the memo
    // was built without its inbox, this empties the widget's inbox until ensureInbox fills it.
    side.data.Inbox = std::move(side.shown.inbox);
  }
  return side.shown;
}

void ensureInbox(planSide& side, const store::ProjectView* view) {
  // Does nothing before there is a memo, so planShown or planPage has to run first. The flag, not
  // the list, marks the work as done, so an empty inbox is not rebuilt each frame.
  if (!side.shown.built || side.shown.inboxBuilt) return;
  side.data.Inbox = planInbox(side.shown.in, view);
  side.shown.inboxBuilt = true;
}

const planpane::Page* keepPage(planMemo& m, const std::string& open,
                               const std::function<std::optional<planpane::Page>()>& build) {
  // A page that was not found is remembered too: opened with no page returns null without calling
  // build again, until another epic is opened or the memo is replaced. The pointer returned leads
  // into the memo and is good only until then.
  if (m.opened && m.open == open) return m.page ? &*m.page : nullptr;
  m.opened = true;
  m.open = open;
  m.page.reset();
  if (open.empty()) return nullptr;
  m.page = build();
  return m.page ? &*m.page : nullptr;
}

const planpane::Data& dataOf(planSide& side, const planpane::Page* page,
                             std::optional<planpane::Run> run,
                             std::chrono::system_clock::time_point now,
                             std::vector<planpane::Agent> agents) {
  planpane::Data& d = side.data;
  // The pointer from the last frame may name a page that the memo has since reset or rebuilt, so
  // it is cleared before anything else.
  d.Page = nullptr;
  if (page) {
    // The run is made afresh each frame; the page is copied only while it has one.
    if (run) {
      // The run goes into a copy, which leaves the memo's page free of it: once the run is gone,
      // the next frame points straight at the memo's page again. The copy lives in the side
      // because d.Page must outlast this call.
      side.withRun = *page;
      side.withRun.Run = std::move(run);
      d.Page = &side.withRun;
    } else {
      d.Page = page;
    }
  }
  d.Pictures = side.pictures.get();
  d.Now = now;
  d.Agents = std::move(agents);
  return d;
}

const planMemo& PlanPanes::planShown(app::Project& p) {
  return keepPlan(planned(), planKeyOf(p), [&] {
    auto snap = p.Snapshot();
    // The inbox is built along with the memo only if it is the view on show. Switching to it later
    // does not move the key, which is why planView calls ensureInbox.
    return planFrom(p.planEdits().KeptInput(), snap.View.get(), taskDoneOf(p), planned().state.Inbox());
  });
}

const planpane::Page* PlanPanes::planPage(app::Project& p) {
  // Must come first: it replaces an outdated memo, and with it the cached page that keepPage would
  // otherwise return.
  planShown(p);
  planMemo& m = planned().shown;
  const std::string want = planned().state.Open();
  return keepPage(m, want, [&]() -> std::optional<planpane::Page> {
    auto snap = p.Snapshot();
    auto page = pageFrom(want, m, snap.View.get(), taskDoneOf(p));
    if (!page) return page;
    // Gives adds up the changed screens that have no cards yet and the epic's items the model says
    // can be given. Two changed screens, one with no cards and one with 3, plus 4 giveable items
    // make 5. It is kept with the page, so it is counted again only when the page is rebuilt.
    int64_t gives = 0;
    for (const auto& sc : page->Screens)
      if (sc.Planned.Kind == "changed" && sc.Cards.All == 0) ++gives;
    gives += int64_t(p.agents().EpicGiveable(want).size());
    page->Gives = gives;
    return page;
  });
}

void PlanPanes::dropPlan() { plan_.reset(); }

bool PlanPanes::planOpenable() {
  auto p = ws.project();
  return p && !p->Demo;
}

void PlanPanes::openPlan() {
  // Returns without a word when there is no project or it is a demo, so a caller that goes on to
  // use the pane must check that it is there, as remarkItem does.
  if (!planOpenable()) return;
  ws.openSingleton(planPane(), true, ws.activeTarget());
}

void PlanPanes::subjectItems(fw::Menu& m, const std::string& id) {
  auto p = ws.project();
  // Looks at plan_ directly, since planned() would create a side just for opening a menu.
  if (id != "plan" || !p || !plan_) return;
  const planpane::State& st = plan_->state;
  if (st.Open().empty() || st.Inbox()) return;
  m.Separator();
  const std::string epic = st.Open();
  // The menu can outlive the project or the open epic. The weak pointer makes a late choice do
  // nothing, and the copied id keeps the choice on the epic the menu was opened for.
  std::weak_ptr<app::Project> weak = p;
  theme::MenuItemDanger(m, "Delete Epic…", "trash").Tooltip("Tasks stay ungrouped.").OnChoose([this, weak, epic] {
    if (auto pp = weak.lock()) ws.reviewPanes().askDeleteEpic(*pp, epic);
  });
}

planToolsShown PlanPanes::planToolsOf(app::Project& p) {
  planSide& side = planned();
  // planKind::toolsVersion mixes these values into its version, so they have to follow the same
  // conditions and width that planTools draws by.
  planToolsShown shown;
  shown.signals = planShown(p).signals;
  float pw = 0;
  if (auto it = ws.geo.panes.find("plan"); it != ws.geo.panes.end()) pw = it->second.W;
  shown.noEpic = side.state.Open().empty();
  shown.inbox = side.state.Inbox();
  shown.wide = planToolsWide(pw);
  return shown;
}

paneTitleWords PlanPanes::planTitle(app::Project& p) {
  const planMemo& m = planShown(p);
  // Called for its effect: it fills the page of the very memo m refers to, which planSubtitle
  // needs to name the open epic.
  planPage(p);
  return {"Plan", planSubtitle(m, planned().state), "tablecells"};
}

std::optional<planpane::Run> PlanPanes::epicRun(app::Project& p, std::string_view epic) {
  auto r = p.agents().EpicRun(epic);
  if (!r) return std::nullopt;
  runFacts f;
  f.agent = r->AgentName;
  f.state = r->RunView.State;
  // State and end come from the same field: runSummary reads it once to see whether the run is
  // alive and once to see how it ended.
  f.end = r->RunView.State;
  f.waiting = r->RunView.Waiting;
  f.done = r->RunView.Done;
  f.total = r->RunView.Total;
  f.line = r->RunView.Line;
  f.branch = r->RunView.Branch;
  f.asks = r->RunView.LastWords;
  f.why = r->RunView.Why;
  return runSummary(f);
}

void PlanPanes::planView(fw::Ui& ui, app::Project& p) {
  planSide& side = planned();
  if (!side.pictures) {
    side.pictures = std::make_unique<theme::Thumbs>();
    side.pictures->Pixels = 232;
    side.pictures->Keep = 120;
    // The reader holds the files weakly, so a picture asked for after they are gone gets an error
    // instead of keeping them alive.
    std::weak_ptr<paneFiles> weak = ws.files;
    side.pictures->Read = [weak](std::string_view name, int64_t most) -> base::Result<std::string> {
      auto f = weak.lock();
      if (!f) return std::unexpected(base::Error("no project is open"));
      return f->screenPicture(name, most);
    };
    side.pictures->Redraw = [this] { ws.a.redraw(); };
  }
  // Refreshes the memo before the rest: ensureInbox builds from its input, and dataOf hands on the
  // table and inbox that it moved into the side.
  const planpane::Page* page = planPage(p);
  if (side.state.Inbox()) ensureInbox(side, p.Snapshot().View.get());
  side.data.Spelling = ws.a.opts().Spelling;
  const planpane::Data& d =
      dataOf(side, page, page ? epicRun(p, page->ID) : std::nullopt, ws.a.clock().Now(),
             planAgents());
  // A zero basis with growth and zero minimums lets the box take the space that is left, whatever
  // its content measures; what does not fit is clipped.
  fw::Style box;
  box.grow = 1;
  box.basis = 0;
  box.min_width = 0;
  box.min_height = 0;
  box.clip = true;
  ui.Column("plan-box", box, [&] { planpane::View(ui, side.state, d, planActions(p)); });
}

void PlanPanes::planTrack(fw::Ui& ui, app::Project& p) {
  planSide& side = planned();
  const planMemo& m = planShown(p);
  int chosen = side.state.Inbox() ? 1 : 0;
  // The track writes the pick into chosen, so a difference from the value before the call means
  // the person switched in this frame.
  const int was = chosen;
  theme::ChoiceTrackOff(ui, "plan-track", "Show", {{"Plan", ""}, {inboxChoice(m.signals), ""}},
                        chosen, {});
  if (chosen != was) {
    ws.choosePane("plan");
    showInbox(chosen == 1);
    // The switch hands the keys to the pane, whose shortcuts hang below it.
    ws.keysTo = "plan";
  }
}

void PlanPanes::showInbox(bool on) {
  planSide& side = planned();
  // Showing the view already on show must not lose what is being typed or filtered, so the reset
  // below happens only on a real switch.
  if (side.state.inbox == on) return;
  side.state.inbox = on;
  side.state.typing.reset();
  side.state.note.reset();
  side.state.picker = planpane::noPicker;
  side.state.filter.clear();
  side.state.focusFilter = false;
}

void PlanPanes::planTool(fw::Ui& ui, std::string_view key, std::string_view symbol,
                         std::string_view label, std::string_view words, std::string_view tip,
                         bool wide, std::function<void()> click) {
  const theme::Tokens& tk = theme::For(ui);
  fw::Style st;
  st.axis = fw::Axis::Row;
  st.height = 28;
  st.radius = 8;
  st.Gap(5);
  st.align_items = fw::Align::Center;
  st.padding = fw::Edges(0, wide ? 8 : 6);
  fw::Node& b = ui.Row(key, st, [&] {
    theme::Icon(ui, symbol, 11, tk.TextMuted);
    if (wide) {
      fw::TextStyle ts;
      ts.size = 12;
      ts.weight = 500;
      ts.color = tk.TextMuted;
      ts.wrap = false;
      // Hidden from accessibility because the button carries its own label, which is there in the
      // narrow form as well.
      ui.Text("words", words, ts).a11y_hidden = true;
    }
  });
  b.As(fw::Role::Button)
      .Label(std::string(label))
      .Tooltip(std::string(tip))
      .OnClick(std::move(click));
  b.focusable = true;
  theme::HoverTint(ui, b, true);
}

void PlanPanes::planTools(fw::Ui& ui, app::Project& p) {
  planSide& side = planned();
  // New Epic and the blueprint belong to the table view, so they go away while an epic or the
  // inbox is open; the track is drawn in every view.
  if (side.state.Open().empty() && !side.state.Inbox()) {
    float w = 0;
    if (auto it = ws.geo.panes.find("plan"); it != ws.geo.panes.end()) w = it->second.W;
    bool wide = planToolsWide(w);
    planTool(ui, "plan-new-epic", "plus", "New Epic", "New Epic", "New epic (N)", wide, newEpicOf(p));
    if (!p.Demo && !p.guest) {
      auto snap = p.Snapshot();
      // An attached blueprint's id serves as the button's words. toolsVersion mixes in the same
      // string under the same demo and guest test.
      std::string words = snap.Blueprint ? snap.Blueprint->BlueprintID : "Blueprint";
      planTool(ui, "plan-blueprint", "square.stack.3d.up", "Project Blueprint", words,
               "Attach or apply a project blueprint", wide, [this] { ws.a.ShowProjectBlueprint(); });
    }
  }
  planTrack(ui, p);
}

std::function<void()> PlanPanes::newEpicOf(app::Project& p) {
  return [this, weak = p.weak_from_this()] {
    auto pp = weak.lock();
    if (!pp) return;
    ws.choosePane("plan");
    // NewEpic works on the side's table, which only keepPlan fills; the pane may have been opened
    // just now and not drawn yet.
    planShown(*pp);
    planned().state.NewEpic(planned().data.Table);
  };
}

void PlanPanes::planToolItems(fw::Menu& m, app::Project& p, const std::vector<std::string>& cut) {
  m.Separator();
  // The keys are the ones planTools gives its buttons and planTrack its track, so a key renamed
  // there has to be renamed here too.
  if (toolCut(cut, "plan-new-epic"))
    theme::MenuItemHelp(m, "New Epic", "plus", "New epic (N)", false).OnChoose(newEpicOf(p));
  if (toolCut(cut, "plan-blueprint"))
    theme::MenuItemHelp(m, "Project Blueprint", "square.stack.3d.up", "Attach or apply a project blueprint", false)
        .OnChoose([this] { ws.a.ShowProjectBlueprint(); });
  if (toolCut(cut, "plan-track")) {
    // Fixed when the menu is built: choosing the item goes to the opposite of what its check mark
    // showed.
    const bool inbox = planned().state.Inbox();
    theme::MenuItemCheck(m, inboxChoice(planShown(p).signals), "tray", "", inbox).OnChoose([this, inbox] {
      ws.choosePane("plan");
      showInbox(!inbox);
      ws.keysTo = "plan";
    });
  }
}

void PlanPanes::planButton(fw::Ui& ui, app::Project& p) {
  const int64_t waiting = planWaiting(p);
  bool on = ws.paneOnShow("plan");
  fw::Style st;
  st.width = st.height = 28;
  st.radius = 14;
  st.align_items = fw::Align::Center;
  st.justify = fw::Justify::Center;
  const theme::Tokens& tk = theme::For(ui);
  // A box, not a stack: a stack would stretch the symbol to its corner.
  fw::Node& b = ui.Box("toggle-plan", st, [&] {
    theme::Icon(ui, "tablecells", 13, on ? tk.Accent : tk.TextMuted);
    if (waiting > 0) {
      fw::Style dot;
      dot.absolute = true;
      dot.top = 3;
      dot.right = 3;
      theme::Dot(ui, 4).style = dot;
    }
  });
  b.As(fw::Role::Button).Label(planButtonLabel(waiting)).Tooltip(on ? "Hide Plan" : "Show Plan");
  b.checked = on;
  b.OnClick([this] { togglePlan(); });
  // Tab reaches it; a click leaves the keys with the pane that had them.
  b.focusable = b.keep_focus_on_press = true;
  theme::HoverTint(ui, b, true);
}

void PlanPanes::togglePlan() {
  if (ws.paneOnShow("plan"))
    ws.closePane("plan");
  else
    openPlan();
}

void PlanPanes::remarkItem(app::Project& p, fw::Menu& m, const std::string& frameId) {
  auto snap = p.Snapshot();
  if (!snap.View) return;
  auto f = snap.View->Frames.find(frameId);
  if (f == snap.View->Frames.end() || !f->second) return;
  const store::ScreenView* screen = nullptr;
  for (const auto& s : snap.View->Screens)
    if (s.ID == f->second->ScreenID) screen = &s;
  // Without an identity key there is nothing to tie the note to, so the menu gets no item.
  if (!screen || screen->Identity.Key.empty()) return;
  // Copied because the snapshot and the screen pointer end with this call, long before the item is
  // chosen.
  std::string key = screen->Identity.Key, name = screen->Name;
  m.Item("Add Note to Plan\u2026").OnChoose([this, key, name] {
    openPlan();
    if (!ws.tiles.has("plan")) return;  // the demo has no plan
    ws.choosePane("plan");
    // Comes before NoteAbout, since a switch to the inbox clears the note.
    showInbox(true);
    planned().state.NoteAbout(key, name);
    // Needed here as well: showInbox returns early when the inbox is already on show and then
    // leaves typing as it was.
    planned().state.typing.reset();
  });
}

std::vector<planpane::Agent> PlanPanes::planAgents() {
  std::vector<planpane::Agent> out;
  // Only the id and the name cross over to the widget's type. planView asks for the list on each
  // draw, and dataOf moves it into the side's data.
  for (auto& ag : taskAgents().first) out.push_back({std::move(ag.ID), std::move(ag.Name)});
  return out;
}

}  // namespace tandrel::ui::shell
