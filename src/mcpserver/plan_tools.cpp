// The plan tools: get_plan, get_epic, create_epic, update_epic,
// add_epic_screen, update_epic_screen, remove_epic_screen and add_signal. An
// agent reads the whole plan, shapes epics and planned screens of its own and
// hands everything else to the person as a signal in the Inbox.
#include <set>
#include <unordered_map>

#include "behavior/index.h"
#include "mcpserver/checks.h"
#include "mcpserver/plain_error.h"
#include "mcpserver/read_common.h"
#include "mcpserver/schema.h"
#include "mcpserver/tool_binding.h"
#include "mcpserver/untrusted.h"
#include "mcpserver/writes.h"
#include "plan/areas.h"
#include "plan/inbox.h"
#include "plan/page.h"
#include "plan/table.h"
#include "store/capture/runs.h"
#include "store/collab/comments.h"
#include "store/collab/epics.h"
#include "store/collab/plan.h"
#include "store/store.h"
#include "text/unicode.h"

namespace tandrel::mcpserver {

// ---- inputs ----

struct GetPlanIn {};
TANDREL_MCP_DECLARE(GetPlanIn);
TANDREL_MCP_DEFINE(GetPlanIn)

struct GetEpicIn {
  std::string id;
};
TANDREL_MCP_DECLARE(GetEpicIn);
TANDREL_MCP_DEFINE(GetEpicIn, (id, "id", 0, "an epic's id, as get_plan or create_epic returned it"))

#define TANDREL_EPIC_IN_FIELDS                                                                   \
  (name, "name", kOmit,                                                                          \
   "the epic's name, up to 120 characters: what is to be built, as 'Report in four steps'"),     \
      (area, "area", kOmit,                                                                      \
       "the area of the app it is in, by a name get_plan lists; an agent can't add an area"),    \
      (horizon, "horizon", kOmit,                                                                \
       "how far off it is: now, next or later; left out, it stands where its stage puts it"),    \
      (why, "why", kOmit, "why it is worth doing, a sentence or two, up to 600 characters"),     \
      (appetite, "appetite", kOmit, "how much it is worth, as '2 days', up to 40 characters"),   \
      (not_doing, "not_doing", kOmit, "what it leaves out, a line each, up to 600 characters"),  \
      (journey, "journey", kOmit,                                                                \
       "the id of the captured journey it reworks, as list_journeys gives it: the way it is "    \
       "today, whose steps the person sees over the planned path")

// The epic's words, shared by create_epic and update_epic.
#define TANDREL_EPIC_IN_MEMBERS std::string name, area, horizon, why, appetite, not_doing, journey

struct EpicIn {
  // The macro expands to plain std::string members whose names must match those in
  // TANDREL_EPIC_IN_FIELDS, so a field added to one macro has to be added to the other.
  // checkEpicIn reads the members by name from both structs that share them.
  TANDREL_EPIC_IN_MEMBERS;
};
TANDREL_MCP_DECLARE(EpicIn);
// The name carries kOmit here because the field list also serves update_epic. What makes a name
// compulsory for a new epic is createEpic, which calls checkEpicIn with name_required true.
TANDREL_MCP_DEFINE(EpicIn, TANDREL_EPIC_IN_FIELDS)

struct UpdateEpicIn {
  std::string id;
  TANDREL_EPIC_IN_MEMBERS;
};
TANDREL_MCP_DECLARE(UpdateEpicIn);
TANDREL_MCP_DEFINE(UpdateEpicIn, (id, "id", 0, "the id of an epic this agent created"),
                   TANDREL_EPIC_IN_FIELDS)

#define TANDREL_EPIC_SCREEN_IN_FIELDS                                                            \
  (name, "name", kOmit,                                                                          \
   "the screen's name, up to 80 characters; a captured screen's own name where left out"),       \
      (change, "change", kOmit, "for a changed screen: what is different on it, in a sentence"), \
      (on, "on", kOmit, "what is on the screen, a line each"),                                   \
      (from, "from", kOmit, "the screen and the press that lead to it"),                         \
      (states, "states", kOmit, "its states, as 'empty, offline, an error'")

// A planned screen's words, shared by add_epic_screen and update_epic_screen.
#define TANDREL_EPIC_SCREEN_IN_MEMBERS std::string name, change, on, from, states

struct AddEpicScreenIn {
  // Which of these go together depends on kind: new forbids screen_id, while changed and kept
  // demand it. addEpicScreen enforces that pairing itself, before it opens the store.
  std::string epic_id, kind, screen_id;
  TANDREL_EPIC_SCREEN_IN_MEMBERS;
};
TANDREL_MCP_DECLARE(AddEpicScreenIn);
TANDREL_MCP_DEFINE(
    AddEpicScreenIn, (epic_id, "epic_id", 0, "the id of an epic this agent created"),
    (kind, "kind", 0,
     "new for a screen to make, changed for a captured screen to change, kept for a captured "
     "screen that stays as it is"),
    (screen_id, "screen_id", kOmit,
     "for changed and kept: the captured screen's id, as list_screens or get_screen gives it"),
    TANDREL_EPIC_SCREEN_IN_FIELDS)

struct UpdateEpicScreenIn {
  // No epic id is asked for. plannedScreen finds the owning epic by searching the screens of the
  // stored epics, and the reply is built from that epic.
  std::string id;
  TANDREL_EPIC_SCREEN_IN_MEMBERS;
};
TANDREL_MCP_DECLARE(UpdateEpicScreenIn);
TANDREL_MCP_DEFINE(UpdateEpicScreenIn,
                   (id, "id", 0,
                    "a planned screen's id, as get_epic or add_epic_screen returned it"),
                   TANDREL_EPIC_SCREEN_IN_FIELDS)

struct RemoveEpicScreenIn {
  std::string id;
};
TANDREL_MCP_DECLARE(RemoveEpicScreenIn);
TANDREL_MCP_DEFINE(RemoveEpicScreenIn,
                   (id, "id", 0,
                    "a planned screen's id, as get_epic or add_epic_screen returned it"))

struct AddSignalIn {
  std::string text, source, ref, screen_id;
};
TANDREL_MCP_DECLARE(AddSignalIn);
TANDREL_MCP_DEFINE(
    AddSignalIn,
    (text, "text", 0, "what you found or what somebody said, word for word, up to 4000 characters"),
    (source, "source", kOmit,
     "where it is from, on one line: the file you were in, the task, or who said it and where, "
     "as '#support, Tovrin'"),
    (ref, "ref", kOmit, "a link to it, where there is one"),
    (screen_id, "screen_id", kOmit,
     "the captured screen it is about, as list_screens or get_screen gives it"))

// ---- replies ----

struct PlanText {
  // The flag stands first in this and the other text structs that carry words people or agents
  // wrote. Several of them are filled by position with true as the first value, so moving the
  // member would shift the others. No code here sets it to false.
  bool untrusted = true;
  std::string aspiration;
};
TANDREL_MCP_DECLARE(PlanText);
TANDREL_MCP_DEFINE(PlanText, (untrusted, "untrusted"), (aspiration, "aspiration", kOmit))

struct PlanEpicText {
  bool untrusted = true;
  std::string name;
  std::string author;
};
TANDREL_MCP_DECLARE(PlanEpicText);
TANDREL_MCP_DEFINE(PlanEpicText, (untrusted, "untrusted"), (name, "name"),
                   (author, "author", kOmit))

struct PlanEpicRow {
  // One epic as both get_plan and get_epic show it, filled by planEpicRow. The ids, words and
  // counts sit outside fromPlan, and free text such as the name sits inside it.
  std::string id;
  std::string column;
  std::string stage;
  int64_t cards = 0;
  int64_t cardsResolved = 0;
  int64_t cardsWaiting = 0;
  int64_t screens = 0;
  int64_t screensCaptured = 0;
  // This stays empty, and yours stays false, when the epic is not found among the stored epics,
  // since the author is known from there alone.
  std::string authorKind;
  bool yours = false;
  PlanEpicText fromPlan;
};
TANDREL_MCP_DECLARE(PlanEpicRow);
TANDREL_MCP_DEFINE(PlanEpicRow, (id, "id"), (column, "column"), (stage, "stage"),
                   (cards, "cards"), (cardsResolved, "cardsResolved"),
                   (cardsWaiting, "cardsWaiting"), (screens, "screens"),
                   (screensCaptured, "screensCaptured"), (authorKind, "authorKind"),
                   (yours, "yours"), (fromPlan, "fromPlan"))

struct PlanAreaText {
  bool untrusted = true;
  std::string name;
  std::string objective;
  std::string band;
};
TANDREL_MCP_DECLARE(PlanAreaText);
TANDREL_MCP_DEFINE(PlanAreaText, (untrusted, "untrusted"), (name, "name"),
                   (objective, "objective", kOmit), (band, "band", kOmit))

struct PlanAreaOut {
  // True when the area is mapped, which planInput works out from the sections of captured
  // journeys. An area without it can still hold epics.
  bool captured = false;
  std::vector<PlanEpicRow> epics;
  PlanAreaText fromPlan;
};
TANDREL_MCP_DECLARE(PlanAreaOut);
TANDREL_MCP_DEFINE(PlanAreaOut, (captured, "captured"), (epics, "epics", kArray),
                   (fromPlan, "fromPlan"))

struct GetPlanOut {
  std::vector<PlanAreaOut> areas;
  int64_t inbox = 0;
  PlanText fromPlan;
};
TANDREL_MCP_DECLARE(GetPlanOut);
TANDREL_MCP_DEFINE(GetPlanOut, (areas, "areas", kArray), (inbox, "inbox"), (fromPlan, "fromPlan"))

struct EpicScreenText {
  bool untrusted = true;
  std::string name;
  std::string change;
  std::vector<std::string> on;
  std::string from;
  std::string states;
};
TANDREL_MCP_DECLARE(EpicScreenText);
TANDREL_MCP_DEFINE(EpicScreenText, (untrusted, "untrusted"), (name, "name"),
                   (change, "change", kOmit), (on, "on", kOmit), (from, "from", kOmit),
                   (states, "states", kOmit))

struct EpicScreenOut {
  std::string id;
  std::string kind;
  std::string state;
  // The id the screen has in the current behavior index, looked up from the identity key the plan
  // holds. It is empty for a planned screen that has no captured counterpart there.
  std::string screenId;
  int64_t comments = 0;
  EpicScreenText fromPlan;
};
TANDREL_MCP_DECLARE(EpicScreenOut);
TANDREL_MCP_DEFINE(EpicScreenOut, (id, "id"), (kind, "kind"), (state, "state"),
                   (screenId, "screenId", kOmit), (comments, "comments"), (fromPlan, "fromPlan"))

struct SignalText {
  bool untrusted = true;
  std::string text;
  std::string source;
  std::string ref;
  std::string author;
};
TANDREL_MCP_DECLARE(SignalText);
TANDREL_MCP_DEFINE(SignalText, (untrusted, "untrusted"), (text, "text"),
                   (source, "source", kOmit), (ref, "ref", kOmit), (author, "author", kOmit))

struct EvidenceOut {
  std::string id;
  std::string authorKind;
  bool yours = false;
  std::string createdAt;
  std::string screenId;
  SignalText fromSignal;
};
TANDREL_MCP_DECLARE(EvidenceOut);
TANDREL_MCP_DEFINE(EvidenceOut, (id, "id"), (authorKind, "authorKind"), (yours, "yours"),
                   (createdAt, "createdAt"), (screenId, "screenId", kOmit),
                   (fromSignal, "fromSignal"))

struct DecisionText {
  bool untrusted = true;
  std::string question;
  std::string answer;
  std::string asker;
  std::string answerer;
};
TANDREL_MCP_DECLARE(DecisionText);
TANDREL_MCP_DEFINE(DecisionText, (untrusted, "untrusted"), (question, "question"),
                   (answer, "answer"), (asker, "asker"), (answerer, "answerer"))

struct DecisionOut {
  // One answered question from a comment thread. epicOut fills it by position, so the order of
  // these members and of those in DecisionText is part of the contract.
  std::string commentId;
  std::string at;
  DecisionText fromThread;
};
TANDREL_MCP_DECLARE(DecisionOut);
TANDREL_MCP_DEFINE(DecisionOut, (commentId, "commentId"), (at, "at", kOmit),
                   (fromThread, "fromThread"))

struct EpicText {
  // epicOut assigns this struct from an eight-value braced list. Most members are strings, so a
  // swapped pair would still compile and put words under the wrong key.
  bool untrusted = true;
  std::string name;
  std::string author;
  std::string area;
  std::string objective;
  std::string why;
  std::string appetite;
  std::vector<std::string> notDoing;
};
TANDREL_MCP_DECLARE(EpicText);
TANDREL_MCP_DEFINE(EpicText, (untrusted, "untrusted"), (name, "name"), (author, "author", kOmit),
                   (area, "area", kOmit), (objective, "objective", kOmit), (why, "why", kOmit),
                   (appetite, "appetite", kOmit), (notDoing, "notDoing", kOmit))

struct GetEpicOut {
  // The reply of get_epic, and also of create_epic and update_epic, so an agent sees the stored
  // result of its change in the shape it reads elsewhere.
  PlanEpicRow epic;
  std::vector<EpicScreenOut> screens;
  std::vector<EvidenceOut> evidence;
  std::vector<std::string> commentIds;
  std::string journey;
  std::vector<DecisionOut> decisions;
  EpicText fromPlan;
};
TANDREL_MCP_DECLARE(GetEpicOut);
TANDREL_MCP_DEFINE(GetEpicOut, (epic, "epic"), (screens, "screens", kArray),
                   (evidence, "evidence", kArray), (commentIds, "commentIds", kArray),
                   (journey, "journey", kOmit), (decisions, "decisions", kArray),
                   (fromPlan, "fromPlan"))

struct EpicScreensOut {
  // The reply shared by the three tools that add, change or remove a planned screen: the epic's
  // whole list after the change, not just the screen touched.
  std::string epicId;
  std::vector<EpicScreenOut> screens;
};
TANDREL_MCP_DECLARE(EpicScreensOut);
TANDREL_MCP_DEFINE(EpicScreensOut, (epicId, "epicId"), (screens, "screens", kArray))

struct AddSignalOut {
  std::string signalId;
  int64_t inbox = 0;
};
TANDREL_MCP_DECLARE(AddSignalOut);
TANDREL_MCP_DEFINE(AddSignalOut, (signalId, "signalId"), (inbox, "inbox"))

namespace {

// Indexed by column number, so the order must follow the plan's columns: column 0 reads as now and
// column 3 as launched. The last word is not a horizon an agent may pass, as horizonOf refuses it.
constexpr std::string_view kColumnWords[] = {"now", "next", "later", "launched"};
// Indexed by the numeric value of plan::Epic's Stage: value 1 reads as shaped. Reordering either
// side without the other changes the meaning of replies without a compile error.
constexpr std::string_view kStageWords[] = {"idea", "shaped", "building", "captured"};
// Indexed by the numeric value of plan::Screen's State, under the same rule of order as the stage
// words.
constexpr std::string_view kStateWords[] = {"unchanged", "draft", "with_agent",
                                            "waits_for_person", "captured"};
// Matched by value and not by position, both for the kind an agent passes to add_epic_screen and
// for the stored kind on its way out.
constexpr std::string_view kScreenKinds[] = {"new", "changed", "kept"};

// An index outside the array yields an empty word instead of a read past its end. The stage table
// has four words, so 3 gives captured, while 4 and -1 both give an empty string.
template <size_t N>
std::string wordAt(const std::string_view (&words)[N], int i) {
  return i >= 0 && static_cast<size_t>(i) < N ? std::string(words[i]) : "";
}

// ---- the plan input ----

struct planData {
  // What the plan is computed from, together with the index it was drawn from. The shared pointer
  // keeps that index alive, so epicOut can turn identity keys back into screen ids against the
  // same index.
  plan::Input in;
  std::shared_ptr<const behavior::Index> idx;
};

// Names the areas that have captured journeys, in the order the journeys first reach them. Two
// sections may lead to one area: if the first and third journeys both give the same area, it is
// listed once, at the first one's place.
std::vector<std::string> mappedAreas(const std::vector<model::Journey>& journeys,
                                     const std::set<std::string>& sections) {
  std::vector<std::string> out;
  for (const model::Journey& j : journeys) {
    // A stored journey whose section does not occur in the behavior index adds no area.
    if (!sections.contains(j.Section)) continue;
    std::string area = plan::AreaOfSection(j.Section);
    if (!area.empty() && std::find(out.begin(), out.end(), area) == out.end()) {
      out.push_back(std::move(area));
    }
  }
  return out;
}

// Screen identity key to the screen's id now; a later screen of a key wins.
std::unordered_map<std::string, std::string> screenIDs(const behavior::Index& idx) {
  std::unordered_map<std::string, std::string> out;
  for (const behavior::ScreenNode& n : idx.Screens) {
    // Screens without an identity key are left out, so a lookup by an empty key finds nothing.
    if (!n.Screen.Identity.Key.empty()) out[n.Screen.Identity.Key] = n.Screen.ID;
  }
  return out;
}

// Gathers what plan::Build, plan::BuildPage and plan::Inbox work from. A failed read ends it at
// once, so callers get a full input or an error and not a plan with parts missing. It reads plan,
// epics, signals, journeys and comments, which is why checkArea calls it only when an area was
// given.
base::Result<planData> planInput(Server& s, const base::Context& ctx, store::Store& st) {
  planData d;
  d.in.Plan = TRY(store::ReadPlan(ctx, st));
  d.in.Epics = TRY(store::ListEpics(ctx, st));
  d.in.Signals = TRY(store::ListSignals(ctx, st));
  d.idx = TRY(s.behaviorIndex(ctx, st));
  const std::vector<model::Journey> journeys = TRY(store::ListJourneys(ctx, st));
  const std::vector<model::Comment> comments = TRY(store::ListComments(ctx, st, {}));
  std::set<std::string> sections;
  // The sections come from the index and the journeys from the store; mappedAreas keeps the
  // journeys whose section is in both.
  for (const behavior::JourneySummary& j : d.idx->Journeys) sections.insert(j.Section);
  d.in.Mapped = mappedAreas(journeys, sections);
  // The reverse of screenIDs. Comments point at a screen by its id while the plan knows screens by
  // identity key, so the ids must be translated before comments can be attached.
  std::unordered_map<std::string, std::string> keys;  // screen id to key
  for (const behavior::ScreenNode& n : d.idx->Screens) {
    // A screen with no key can't be referred to by the plan. It is neither offered as captured nor
    // entered in keys, so comments on it get no place in On.
    if (n.Screen.Identity.Key.empty()) continue;
    keys[n.Screen.ID] = n.Screen.Identity.Key;
    d.in.Captured.push_back({n.Screen.Identity.Key, n.Screen.Name, plan::AreaOfMost(n.Sections)});
  }
  for (const model::Comment& c : comments) {
    // The status is recorded even for a comment whose screen is unknown. The screen key and the
    // thread are added just where they exist, so readers of On and Threads must expect a missing
    // entry.
    d.in.Statuses[c.ID] = c.Status;
    if (auto k = keys.find(c.ScreenID); k != keys.end()) d.in.On[c.ID] = k->second;
    if (!c.Thread.empty()) d.in.Threads[c.ID] = c.Thread;
  }
  return d;
}

// ---- rows ----

const store::Epic* storedEpic(const std::vector<store::Epic>& epics, std::string_view id) {
  for (const store::Epic& e : epics) {
    if (e.ID == id) return &e;
  }
  return nullptr;
}

// Joins two sources: the counts and the stage come from the computed plan, the author from the
// stored epic. The column is a separate argument because getPlan knows it from the cell it is
// walking and epicOut from the page.
PlanEpicRow planEpicRow(const store::Actor& me, int column, const std::vector<store::Epic>& epics,
                        const plan::Epic& e) {
  PlanEpicRow r;
  r.id = outID(e.ID);
  r.column = wordAt(kColumnWords, column);
  r.stage = wordAt(kStageWords, static_cast<int>(e.Stage));
  r.cards = e.Cards.All;
  r.cardsResolved = e.Cards.Resolved;
  r.cardsWaiting = e.Cards.Waiting;
  r.screens = e.Planned.All;
  r.screensCaptured = e.Planned.Captured;
  r.fromPlan.name = clip(e.Name);
  if (const store::Epic* stored = storedEpic(epics, e.ID)) {
    r.authorKind = knownWord(kActorKinds, stored->Author.Kind);
    // Compares the whole actor, not just the name shown. ownEpic and plannedScreen make the same
    // comparison before a change, so this tells an agent which epics it may edit.
    r.yours = stored->Author == me;
    r.fromPlan.author = clip(stored->Author.Name);
  }
  return r;
}

// Turns a computed screen into its reply. The name is clipped, while the longer words pass as
// stored, with On split into a list by plan::Lines.
EpicScreenOut epicScreenOut(const std::unordered_map<std::string, std::string>& ids,
                            const plan::Screen& sc) {
  EpicScreenOut r;
  r.id = outID(sc.Planned.ID);
  r.kind = knownWord(kScreenKinds, sc.Planned.Kind);
  r.state = wordAt(kStateWords, static_cast<int>(sc.State));
  // Shown holds an identity key, not an id. When the key is empty or the index has no screen for
  // it, screenId stays empty and the row is still returned.
  if (auto id = ids.find(sc.Shown); !sc.Shown.empty() && id != ids.end()) r.screenId = outID(id->second);
  r.comments = sc.Cards.All;
  r.fromPlan.name = clip(sc.Planned.Name);
  r.fromPlan.change = sc.Planned.Spec.Change;
  r.fromPlan.on = plan::Lines(sc.Planned.Spec.On);
  r.fromPlan.from = sc.Planned.Spec.From;
  r.fromPlan.states = sc.Planned.Spec.States;
  return r;
}

// Builds the full page of one epic from a fresh read of the plan. The changing tools call it after
// their writes, so their replies show what the store now holds and not what the agent sent.
base::Result<GetEpicOut> epicOut(Server& s, const base::Context& ctx, store::Store& st,
                                 std::string_view id) {
  const store::Actor me = actorOf(s);
  planData d = TRY(planInput(s, ctx, st));
  std::optional<plan::Page> page = plan::BuildPage(id, d.in);
  // BuildPage gives no page for an id it doesn't know. The error is plain so that its words, with
  // the hint to get_plan, reach the agent unchanged.
  if (!page) return base::Fail(plainErrorf("there is no epic %s; get_plan lists the epics", id));
  const auto ids = screenIDs(*d.idx);
  GetEpicOut out;
  out.epic = planEpicRow(me, static_cast<int>(page->Column), d.in.Epics, *page);
  // Filled by position in the order of EpicText. The author is taken from the row built just
  // before, so planEpicRow has to run first.
  out.fromPlan = {true,         clip(page->Name), out.epic.fromPlan.author, clip(page->Area),
                  page->Objective, page->Why,     page->Appetite,           page->NotDoing};
  for (const plan::Screen& sc : page->Screens) out.screens.push_back(epicScreenOut(ids, sc));
  for (const plan::Signal& sg : page->Evidence) {
    // Signals on the page that are not marked as included are passed over, so evidence can be
    // shorter than the page's own list.
    if (!sg.Included) continue;
    EvidenceOut e;
    e.id = outID(sg.ID);
    e.authorKind = knownWord(kActorKinds, sg.Author.Kind);
    e.yours = sg.Author == me;
    e.createdAt = sg.CreatedAt;
    if (auto sid = ids.find(sg.Screen); !sg.Screen.empty() && sid != ids.end()) {
      e.screenId = outID(sid->second);
    }
    e.fromSignal = {true, sg.Text, sg.Source, sg.Ref, clip(sg.Author.Name)};
    out.evidence.push_back(std::move(e));
  }
  // The journey is read from the stored epic. If none is found, the field stays empty.
  if (const store::Epic* stored = storedEpic(d.in.Epics, page->ID)) out.journey = outID(stored->Journey);
  for (const plan::Decision& dc : page->Decisions) {
    out.decisions.push_back(
        {outID(dc.Comment), dc.At, {true, dc.Question, dc.Answer, clip(dc.Asker), clip(dc.Answerer)}});
  }
  // These ids are tested with safeID and dropped when they fail, so the list may be shorter than
  // the page's and holds no blank entries.
  for (const std::string& c : page->CommentIDs) {
    if (!c.empty() && safeID(c)) out.commentIds.push_back(c);
  }
  return out;
}

// ---- reading tools ----

base::Status getPlan(Server& s, const base::Context& ctx, const GetPlanIn&, GetPlanOut& out) {
  const store::Actor me = actorOf(s);
  return s.call(ctx, "get_plan", [&](const base::Context& cctx, store::Store& st) -> base::Status {
    // The table and the inbox count are both computed from this one input, so they describe the
    // same reading of the store.
    planData d = TRY(planInput(s, cctx, st));
    const plan::Table table = plan::Build(d.in);
    out.fromPlan.aspiration = table.Aspiration;
    out.inbox = static_cast<int64_t>(plan::Inbox(d.in).size());
    for (const plan::Row& row : table.Rows) {
      PlanAreaOut a;
      a.captured = row.Mapped;
      a.fromPlan = {true, row.Area, row.Objective, row.Band};
      // The cells are flattened in column order, so an area's epics come out from now towards
      // launched. Each row still carries its column as a word, since the grouping itself is lost.
      for (size_t col = 0; col < plan::kColumns; ++col) {
        for (const plan::Epic& e : row.Cells[col]) {
          a.epics.push_back(planEpicRow(me, static_cast<int>(col), d.in.Epics, e));
        }
      }
      out.areas.push_back(std::move(a));
    }
    return base::Ok();
  });
}

base::Status getEpic(Server& s, const base::Context& ctx, const GetEpicIn& in, GetEpicOut& out) {
  // The form of the id is checked before s.call, so a malformed one is refused without a look at
  // the store. The other tools that take an id do the same.
  TRY_STATUS(checkID("id", in.id));
  return s.call(ctx, "get_epic", [&](const base::Context& cctx, store::Store& st) -> base::Status {
    out = TRY(epicOut(s, cctx, st, in.id));
    return base::Ok();
  });
}

// ---- checks ----

base::Result<std::string> checkPlanLine(std::string_view name, std::string_view text,
                                        int64_t limit, bool required) {
  // Blank optional text becomes an empty string, which later steps read as not given. An update
  // with why set to spaces therefore keeps the stored why and does not clear it.
  if (!required && text::TrimSpace(text).empty()) return std::string();
  return checkText(name, text, limit);
}

// Returns the trimmed word, or an empty string for no horizon given. Spaces around the word are
// accepted but case counts, so a capitalised word is refused.
base::Result<std::string> horizonOf(std::string_view text) {
  std::string h(text::TrimSpace(text));
  if (h.empty() || h == store::kHorizonNow || h == store::kHorizonNext || h == store::kHorizonLater) {
    return h;
  }
  return base::Fail(plainError(
      "horizon must be now, next or later; nobody puts an epic in launched, it stands there once "
      "its screens are captured"));
}

// The checked words of an epic, split by how they are stored: the name through AddEpic or
// RenameEpic, area and horizon through PlaceEpic, and edit through EditEpic.
struct epicWords {
  std::string name, area, horizon;
  // True when an area or a horizon was given. With both left out, say skips PlaceEpic and the epic
  // stays where it stands.
  bool placed = false;
  store::EpicEdit edit;  // why, appetite, not doing and journey, each when given
};

// A template because EpicIn and UpdateEpicIn share their member names but no base type. It checks
// form and length alone; whether the area and the journey exist is left to checkArea and
// checkJourney, which need the store.
template <class In>
base::Result<epicWords> checkEpicIn(bool name_required, const In& in) {
  epicWords w;
  w.name = TRY(checkPlanLine("name", in.name, 120, name_required));
  w.area = TRY(checkPlanLine("area", in.area, 60, false));
  w.horizon = TRY(horizonOf(in.horizon));
  w.placed = !w.area.empty() || !w.horizon.empty();
  // Each tuple pairs an input with its limit and the edit field it fills. The tuples must have one
  // common type for the braced list to compile, so a field of another type needs its own step, as
  // journey has.
  for (auto [key, text, limit, field] :
       {std::tuple{"why", &in.why, 600, &w.edit.Why}, std::tuple{"appetite", &in.appetite, 40, &w.edit.Appetite},
        std::tuple{"not_doing", &in.not_doing, 600, &w.edit.NotDoing}}) {
    std::string checked = TRY(checkPlanLine(key, *text, limit, false));
    // An empty result leaves the field unset, which is what separates not given from given in the
    // edit.
    if (!checked.empty()) *field = std::move(checked);
  }
  if (!in.journey.empty()) {
    TRY_STATUS(checkID("journey", in.journey));
    w.edit.Journey = in.journey;
  }
  return w;
}

struct screenWords {
  std::string name;
  store::ScreenSpec spec;
};

// Every field is optional at this point, the name included. Whether a missing name matters depends
// on the captured screen, which addEpicScreen looks up later.
template <class In>
base::Result<screenWords> checkScreenIn(const In& in) {
  screenWords w;
  w.name = TRY(checkPlanLine("name", in.name, 80, false));
  w.spec.Change = TRY(checkPlanLine("change", in.change, 600, false));
  w.spec.On = TRY(checkPlanLine("on", in.on, 600, false));
  w.spec.From = TRY(checkPlanLine("from", in.from, 600, false));
  w.spec.States = TRY(checkPlanLine("states", in.states, 600, false));
  return w;
}

// Accepts an area only if the computed plan has a row of exactly that name. Those are the rows
// get_plan lists, so a name copied from its reply matches. No area given passes without reading
// the plan.
base::Status checkArea(Server& s, const base::Context& ctx, store::Store& st,
                       std::string_view area) {
  if (area.empty()) return base::Ok();
  planData d = TRY(planInput(s, ctx, st));
  for (const plan::Row& row : plan::Build(d.in).Rows) {
    // A row without a name can't be chosen as an area, so it is passed over.
    if (!row.Area.empty() && row.Area == area) return base::Ok();
  }
  return base::Fail(plainError(
      "the plan has no area of that name, and only a person adds one. get_plan lists its areas; "
      "leave area out to put the epic in none"));
}

// Looks for the journey in the behavior index, not among the stored journeys. An unset journey
// passes, which lets createEpic and updateEpic call this unconditionally.
base::Status checkJourney(Server& s, const base::Context& ctx, store::Store& st,
                          const std::optional<std::string>& journey) {
  if (!journey) return base::Ok();
  auto idx = TRY(s.behaviorIndex(ctx, st));
  for (const behavior::JourneySummary& j : idx->Journeys) {
    if (j.ID == *journey) return base::Ok();
  }
  return base::Fail(plainErrorf("there is no captured journey %s; list_journeys lists them", *journey));
}

// Finds an epic and confirms that the calling agent made it. The result is a copy, since the list
// it was found in ends with this function; its area and horizon are as they stood before the
// coming write.
base::Result<store::Epic> ownEpic(Server& s, const base::Context& ctx, store::Store& st,
                                  std::string_view id) {
  const std::vector<store::Epic> epics = TRY(store::ListEpics(ctx, st));
  const store::Epic* e = storedEpic(epics, id);
  if (!e) return base::Fail(plainErrorf("there is no epic %s; get_plan lists the epics", id));
  if (e->Author != actorOf(s)) {
    return base::Fail(plainError(
        "this epic is not yours to change: only a person changes an epic another author made. "
        "Put what you found to the person with add_signal"));
  }
  return *e;
}

// A planned screen with the epic that holds it, both copied, so they remain usable after the
// screen is changed or removed.
struct planned {
  store::Epic epic;
  store::EpicScreen screen;
};

// Searches the screens of the stored epics for the id. Planned screens have no author test of
// their own: the right to change one comes from the epic's author.
base::Result<planned> plannedScreen(Server& s, const base::Context& ctx, store::Store& st,
                                    std::string_view id) {
  for (const store::Epic& e : TRY(store::ListEpics(ctx, st))) {
    for (const store::EpicScreen& sc : e.Screens) {
      if (sc.ID != id) continue;
      if (e.Author != actorOf(s)) {
        return base::Fail(plainError(
            "this screen's epic is not yours to change: only a person changes an epic another "
            "author made. Put what you found to the person with add_signal"));
      }
      return planned{e, sc};
    }
  }
  return base::Fail(plainErrorf("there is no planned screen %s; get_epic lists an epic's screens", id));
}

struct screenName {
  std::string key;
  std::string name;
};

// Turns a captured screen's id into the identity key the plan stores, with its name. An empty id
// is not an error and gives an empty pair, so callers can pass an optional id straight through.
base::Result<screenName> screenKey(Server& s, const base::Context& ctx, store::Store& st,
                                   std::string_view screen_id) {
  if (screen_id.empty()) return screenName{};
  auto idx = TRY(s.behaviorIndex(ctx, st));
  const int64_t i = idx->screenIndex(screen_id);
  // A negative index means the id is unknown. A screen without an identity key is refused in the
  // same words, because the plan would have nothing to hold on to.
  if (i >= 0 && !idx->Screens[static_cast<size_t>(i)].Screen.Identity.Key.empty()) {
    const model::Screen& sc = idx->Screens[static_cast<size_t>(i)].Screen;
    return screenName{sc.Identity.Key, sc.Name};
  }
  return base::Fail(plainErrorf("there is no captured screen %s; list_screens gives the ids", screen_id));
}

// Writes the words beyond the name. PlaceEpic takes area and horizon together, so whichever was
// left out is filled from the epic: one in area Reports, given just the horizon now, is placed in
// Reports and now. From e it uses the id, area and horizon, so a rename just before does no harm.
base::Status say(Server& s, const base::Context& ctx, store::Store& st, const store::Epic& e,
                 const epicWords& w) {
  auto writes = writesOf(st);
  const store::Actor me = actorOf(s);
  if (w.placed) {
    TRY_STATUS(writes.PlaceEpic(ctx, e.ID, w.area.empty() ? e.Area : w.area,
                                w.horizon.empty() ? e.Horizon : w.horizon, me));
  }
  // This runs even when no word was given, with an edit whose fields are all unset.
  return writes.EditEpic(ctx, e.ID, w.edit, me);
}

// Builds the epic's whole page and keeps its screens, so these rows match those of get_epic.
base::Result<EpicScreensOut> screensOut(Server& s, const base::Context& ctx, store::Store& st,
                                        std::string_view epic_id) {
  GetEpicOut page = TRY(epicOut(s, ctx, st, epic_id));
  return EpicScreensOut{outID(epic_id), std::move(page.screens)};
}

// ---- changing tools ----

base::Status createEpic(Server& s, const base::Context& ctx, const EpicIn& in, GetEpicOut& out) {
  const epicWords w = TRY(checkEpicIn(true, in));
  return s.call(ctx, "create_epic", [&](const base::Context& cctx, store::Store& st) -> base::Status {
    // Both checks come before AddEpic, so an unknown area or journey is refused before an epic has
    // been added.
    TRY_STATUS(checkArea(s, cctx, st, w.area));
    TRY_STATUS(checkJourney(s, cctx, st, w.edit.Journey));
    store::Epic e = TRY(writesOf(st).AddEpic(cctx, w.name, actorOf(s)));
    // AddEpic takes just a name and an author. The place and the remaining words are written here,
    // on the epic it returned.
    TRY_STATUS(say(s, cctx, st, e, w));
    out = TRY(epicOut(s, cctx, st, e.ID));
    return base::Ok();
  });
}

base::Status updateEpic(Server& s, const base::Context& ctx, const UpdateEpicIn& in,
                        GetEpicOut& out) {
  TRY_STATUS(checkID("id", in.id));
  const epicWords w = TRY(checkEpicIn(false, in));
  return s.call(ctx, "update_epic", [&](const base::Context& cctx, store::Store& st) -> base::Status {
    // Ownership is settled first, so an agent that may not change the epic hears that before any
    // word about its area or journey.
    store::Epic e = TRY(ownEpic(s, cctx, st, in.id));
    TRY_STATUS(checkArea(s, cctx, st, w.area));
    TRY_STATUS(checkJourney(s, cctx, st, w.edit.Journey));
    // An unchanged name is not written again, so an agent can send back the name it read without
    // causing a rename.
    if (!w.name.empty() && w.name != e.Name) {
      TRY_STATUS(writesOf(st).RenameEpic(cctx, e.ID, w.name, actorOf(s)));
    }
    TRY_STATUS(say(s, cctx, st, e, w));
    out = TRY(epicOut(s, cctx, st, e.ID));
    return base::Ok();
  });
}

base::Status addEpicScreen(Server& s, const base::Context& ctx, const AddEpicScreenIn& in,
                           EpicScreensOut& out) {
  TRY_STATUS(checkID("epic_id", in.epic_id));
  const std::string kind(text::TrimSpace(in.kind));
  if (!isKnown(kScreenKinds, kind)) return base::Fail(plainError("kind must be new, changed or kept"));
  // The next two tests tie kind to screen_id. Their plain errors tell the agent which argument to
  // alter, and both run before the store is opened.
  if (kind == store::kScreenNew && !in.screen_id.empty()) {
    return base::Fail(plainError(
        "a new screen names no captured one: leave screen_id out, or pass kind changed"));
  }
  if (kind != store::kScreenNew && in.screen_id.empty()) {
    return base::Fail(plainErrorf(
        "a %s screen names the captured screen: pass screen_id, from list_screens", kind));
  }
  if (!in.screen_id.empty()) TRY_STATUS(checkID("screen_id", in.screen_id));
  const screenWords w = TRY(checkScreenIn(in));
  return s.call(ctx, "add_epic_screen", [&](const base::Context& cctx, store::Store& st) -> base::Status {
    store::Epic e = TRY(ownEpic(s, cctx, st, in.epic_id));
    screenName captured = TRY(screenKey(s, cctx, st, in.screen_id));
    // The agent's own name wins; otherwise the captured screen's name is used by way of
    // PlannedName. For a new screen captured is empty, so the name has to come from the agent and
    // the next line refuses a blank one.
    std::string name = w.name.empty() ? store::PlannedName(captured.name) : w.name;
    if (name.empty()) return base::Fail(plainError("name is required for a new screen"));
    store::EpicScreen sc;
    sc.Kind = kind;
    sc.Name = std::move(name);
    // The identity key is stored, not the id the agent passed. For a new screen it is empty.
    sc.Screen = captured.key;
    sc.Spec = w.spec;
    auto added = writesOf(st).AddEpicScreen(cctx, e.ID, sc, actorOf(s));
    // ErrBadPlan is the store's refusal of the content, so its message is put into a plain error
    // for the agent. Other errors go on unchanged through TRY below.
    if (!added && base::Is(added.error(), store::ErrBadPlan)) {
      return base::Fail(plainErrorf("the store refused the screen: %s", added.error().Message()));
    }
    TRY(std::move(added));
    out = TRY(screensOut(s, cctx, st, e.ID));
    return base::Ok();
  });
}

base::Status updateEpicScreen(Server& s, const base::Context& ctx, const UpdateEpicScreenIn& in,
                              EpicScreensOut& out) {
  TRY_STATUS(checkID("id", in.id));
  const screenWords w = TRY(checkScreenIn(in));
  return s.call(ctx, "update_epic_screen", [&](const base::Context& cctx, store::Store& st) -> base::Status {
    planned p = TRY(plannedScreen(s, cctx, st, in.id));
    // The edit carries a spec as a whole, so the stored one is copied first and the given words
    // are laid over it. An agent that sends just states keeps the stored change, on and from.
    store::ScreenSpec spec = p.screen.Spec;
    for (auto [given, stored] : {std::pair{&w.spec.Change, &spec.Change}, std::pair{&w.spec.On, &spec.On},
                                 std::pair{&w.spec.From, &spec.From}, std::pair{&w.spec.States, &spec.States}}) {
      if (!given->empty()) *stored = *given;
    }
    store::ScreenEdit edit;
    if (!w.name.empty()) edit.Name = w.name;
    // The spec goes into the edit only if the overlay changed something. Sending the stored words
    // again leaves it unset.
    if (spec != p.screen.Spec) edit.Spec = spec;
    TRY_STATUS(writesOf(st).EditEpicScreen(cctx, p.screen.ID, edit, actorOf(s)));
    out = TRY(screensOut(s, cctx, st, p.epic.ID));
    return base::Ok();
  });
}

base::Status removeEpicScreen(Server& s, const base::Context& ctx, const RemoveEpicScreenIn& in,
                              EpicScreensOut& out) {
  TRY_STATUS(checkID("id", in.id));
  return s.call(ctx, "remove_epic_screen", [&](const base::Context& cctx, store::Store& st) -> base::Status {
    // Looked up before the removal because the reply needs the epic's id, and afterwards the
    // screen can no longer lead to it.
    planned p = TRY(plannedScreen(s, cctx, st, in.id));
    TRY_STATUS(writesOf(st).RemoveEpicScreen(cctx, p.screen.ID, actorOf(s)));
    out = TRY(screensOut(s, cctx, st, p.epic.ID));
    return base::Ok();
  });
}

base::Status addSignal(Server& s, const base::Context& ctx, const AddSignalIn& in,
                       AddSignalOut& out) {
  const std::string text = TRY(checkText("text", in.text, 4000));
  // source and ref may be blank, and then pass as empty strings; text is compulsory and goes
  // through checkText directly.
  const std::string source = TRY(checkPlanLine("source", in.source, 120, false));
  const std::string ref = TRY(checkPlanLine("ref", in.ref, 240, false));
  if (!in.screen_id.empty()) TRY_STATUS(checkID("screen_id", in.screen_id));
  return s.call(ctx, "add_signal", [&](const base::Context& cctx, store::Store& st) -> base::Status {
    // With no screen_id this gives an empty key, and the signal is stored without a screen. An id
    // that names no captured screen ends the call before anything is added.
    screenName on = TRY(screenKey(s, cctx, st, in.screen_id));
    store::Signal sg;
    sg.Text = text;
    // The source is brought to one line after its length check, as it is shown as a single line.
    // The text and ref are stored as checked.
    sg.Source = oneLine(source, 120);
    sg.Ref = ref;
    sg.Screen = on.key;
    auto added = writesOf(st).AddSignal(cctx, sg, actorOf(s));
    // As with planned screens, a refusal of the content is reworded as a plain error, and other
    // failures pass on through TRY.
    if (!added && base::Is(added.error(), store::ErrBadPlan)) {
      return base::Fail(plainErrorf("the signal was not added: %s", added.error().Message()));
    }
    const store::Signal made = TRY(std::move(added));
    // Counts the signals that belong to no epic, from a list read after the write, so the new one
    // is included while it has no epic. With five signals of which two are in epics, inbox is 3.
    for (const store::Signal& each : TRY(store::ListSignals(cctx, st))) {
      if (each.EpicID.empty()) ++out.inbox;
    }
    out.signalId = outID(made.ID);
    return base::Ok();
  });
}

}  // namespace

// This and the functions below bind a handler to its tool row. The two template arguments must be
// the input and reply types in the handler's own signature.
Tool getPlanTool(Server& server, const ToolRow& row) {
  return bindTool<GetPlanIn, GetPlanOut>(server, row, getPlan);
}
Tool getEpicTool(Server& server, const ToolRow& row) {
  return bindTool<GetEpicIn, GetEpicOut>(server, row, getEpic);
}
Tool createEpicTool(Server& server, const ToolRow& row) {
  return bindTool<EpicIn, GetEpicOut>(server, row, createEpic);
}
Tool updateEpicTool(Server& server, const ToolRow& row) {
  return bindTool<UpdateEpicIn, GetEpicOut>(server, row, updateEpic);
}
Tool addEpicScreenTool(Server& server, const ToolRow& row) {
  return bindTool<AddEpicScreenIn, EpicScreensOut>(server, row, addEpicScreen);
}
Tool updateEpicScreenTool(Server& server, const ToolRow& row) {
  return bindTool<UpdateEpicScreenIn, EpicScreensOut>(server, row, updateEpicScreen);
}
Tool removeEpicScreenTool(Server& server, const ToolRow& row) {
  return bindTool<RemoveEpicScreenIn, EpicScreensOut>(server, row, removeEpicScreen);
}
Tool addSignalTool(Server& server, const ToolRow& row) {
  return bindTool<AddSignalIn, AddSignalOut>(server, row, addSignal);
}

}  // namespace tandrel::mcpserver
