// The plan table and the epic reading behind it: task counts, planned-screen
// states, stages, columns and the one-line words of an epic.
#include "plan/table.h"

#include <array>
#include <utility>

#include "plan/reading.h"
#include "wording/wording.h"

namespace tandrel::plan {
namespace {

constexpr std::array<std::string_view, 4> kStageWords = {"Idea", "Shaped", "Building", "Captured"};
constexpr std::array<std::string_view, kColumns> kColumnTitles = {"Now", "Next", "Later",
                                                                  "Launched"};
constexpr std::array<std::string_view, kColumns> kColumnHelp = {
    "In progress", "Up next", "Ideas for later", "Completed automatically when all work is done"};
constexpr std::array<std::string_view, 5> kScreenStateWords = {
    "Unchanged", "Draft", "With an agent", "Waits for you", "Captured"};

ScreenState stateOf(bool kept, bool fresh, std::string_view shown, const Cards& cards) {
  if (kept) return ScreenState::Unchanged;
  if (cards.Waiting >= 1) return ScreenState::WaitsForYou;
  if (fresh && !shown.empty()) return ScreenState::Captured;
  if (cards.All > 0 && cards.All == cards.Resolved) return ScreenState::Captured;
  if (cards.Resolved < cards.Out) return ScreenState::WithAgent;
  return ScreenState::Draft;
}

Stage stageOf(const Cards& cards, const Planned& planned) {
  if (planned.All > 0) {
    if (planned.Captured == planned.All) return Stage::Captured;
    if (planned.Captured > 0 || cards.Out > 0) return Stage::Building;
    return Stage::Shaped;
  }
  if (cards.All == 0) return Stage::Idea;
  if (cards.Resolved == cards.All) return Stage::Captured;
  if (cards.Out > 0) return Stage::Building;
  return Stage::Shaped;
}

Column columnOf(Stage stage, std::string_view horizon) {
  if (stage == Stage::Captured) return Column::Launched;
  if (horizon == store::kHorizonNow) return Column::Now;
  if (horizon == store::kHorizonNext) return Column::Next;
  if (horizon == store::kHorizonLater) return Column::Later;
  switch (stage) {
    case Stage::Building:
      return Column::Now;
    case Stage::Shaped:
      return Column::Next;
    default:
      return Column::Later;
  }
}

constexpr std::size_t kAhead = 4;

double fraction(int64_t part, int64_t whole) {
  return whole == 0 ? 0 : static_cast<double>(part) / static_cast<double>(whole);
}

// The rows in the order made, found by area name.
class Rows {
 public:
  Row& findOrAdd(const std::string& area) {
    auto [it, added] = index_.emplace(area, rows_.size());
    if (added) rows_.emplace_back().Area = area;
    return rows_[it->second];
  }
  std::vector<Row> take() { return std::move(rows_); }

 private:
  std::vector<Row> rows_;
  std::unordered_map<std::string, std::size_t> index_;
};

void place(const Reader& reader, const store::Epic& epic, Row& row) {
  Reading r = reader.read(epic, Detail::Counts);
  row.Cells[static_cast<std::size_t>(r.Column)].push_back(std::move(r.Epic));
  if (r.Column != Column::Now || row.Measured || epic.Journey.empty()) return;
  if (const Journey* j = reader.journey(epic.Journey)) row.Measured = Measure{j->Steps, *j};
}

}  // namespace

std::string_view String(Stage stage) { return kStageWords[static_cast<std::size_t>(stage)]; }
std::string_view Title(Column column) { return kColumnTitles[static_cast<std::size_t>(column)]; }
std::string_view Help(Column column) { return kColumnHelp[static_cast<std::size_t>(column)]; }
std::string_view Words(ScreenState state) {
  return kScreenStateWords[static_cast<std::size_t>(state)];
}

std::string Journey::Label() const { return Code.empty() ? Name : Code + " " + Name; }

double Cards::Share() const { return fraction(Resolved, All); }

double Epic::Share() const {
  return Planned.All > 0 ? fraction(Planned.Captured, Planned.All) : Cards.Share();
}

std::string Epic::Words() const {
  using wording::Count;
  using wording::Number;
  std::string out;
  if (Stage == Stage::Idea) {
    out = "Idea: no tasks or screens yet";
  } else if (Planned.All > 0 && Stage == Stage::Captured) {
    out = "Captured: all planned screens are on the map";
  } else if (Planned.All > 0) {
    out = std::string(String(Stage)) + ": " + Number(Planned.Captured) + " of " +
          Count(Planned.All, "planned screen") + " captured";
  } else if (Stage == Stage::Shaped) {
    out = "Shaped: " + Count(Cards.All, "task") + ", none with an agent yet";
  } else if (Stage == Stage::Building) {
    out = "Building: " + Number(Cards.Resolved) + " of " + Count(Cards.All, "task") + " resolved";
  } else {
    out = "Captured: all tasks resolved";
  }
  if (Cards.Waiting == 1) {
    out += ". 1 task needs input";
  } else if (Cards.Waiting >= 2) {
    out += ". " + Count(Cards.Waiting, "task") + " need input";
  }
  return out;
}

Cards countOf(std::string_view status) {
  Cards c;
  c.All = status != "dismissed";
  c.Out = status == "sent" || status == "working" || status == "blocked" || status == "failed" ||
          status == "needs_review" || status == "resolved";
  c.Resolved = status == "resolved";
  c.Waiting = status == "blocked" || status == "failed" || status == "needs_review";
  return c;
}

void add(Cards& cards, const Cards& more) {
  cards.All += more.All;
  cards.Out += more.Out;
  cards.Resolved += more.Resolved;
  cards.Waiting += more.Waiting;
}

Reader::Reader(const Input& in) : in_(in) {
  by_name_.reserve(in.Captured.size());
  for (const MapScreen& m : in.Captured) by_name_.emplace(m.Name, &m);
  journeys_.reserve(in.Journeys.size());
  for (const Journey& j : in.Journeys) journeys_.emplace(j.ID, &j);
}

const MapScreen* Reader::captured(std::string_view key) const {
  if (!keyed_) {
    by_key_.reserve(in_.Captured.size());
    for (const MapScreen& m : in_.Captured) by_key_.emplace(m.Key, &m);
    keyed_ = true;
  }
  auto it = by_key_.find(key);
  return it == by_key_.end() ? nullptr : it->second;
}

const Journey* Reader::journey(std::string_view id) const {
  auto it = journeys_.find(id);
  return it == journeys_.end() ? nullptr : it->second;
}

std::vector<Reader::Task> Reader::tasks(const store::Epic& epic) const {
  std::vector<Task> out;
  for (const std::string& id : epic.CommentIDs) {
    auto status = in_.Statuses.find(id);
    if (status == in_.Statuses.end()) continue;
    auto on = in_.On.find(id);
    std::string_view key = on == in_.On.end() ? std::string_view() : std::string_view(on->second);
    out.push_back({key, key.empty() ? '\0' : key.back(), countOf(status->second)});
  }
  return out;
}

Reader::ScreenReading Reader::screen(const store::EpicScreen& planned,
                                     const std::vector<Task>& tasks, bool counted) const {
  ScreenReading r;
  const bool fresh = planned.Kind == store::kScreenNew;
  r.kept = !fresh && planned.Kind == store::kScreenKept;
  // 1. The captured screen that shows it: a new one is found by its name.
  r.shown = planned.Screen;
  if (fresh) {
    if (auto found = by_name_.find(planned.Name); found != by_name_.end()) {
      r.shown = found->second->Key;
    }
  }
  if (!counted) return r;
  // 2. The tasks on that screen. Screen keys differ mostly in their last
  // characters: comparing those first passes most tasks by without a call.
  if (!r.shown.empty()) {
    const char last = r.shown.back();
    for (const Task& t : tasks) {
      if (t.last == last && t.on == r.shown) add(r.cards, t.counts);
    }
  }
  // 3. Its state.
  r.state = stateOf(r.kept, fresh, r.shown, r.cards);
  return r;
}

Reading Reader::read(const store::Epic& epic, Detail detail) const {
  Reading r;
  const std::vector<Task> tasks = this->tasks(epic);
  for (const Task& t : tasks) add(r.Epic.Cards, t.counts);
  if (detail == Detail::Near) {
    for (const Task& t : tasks) r.TaskOn.push_back(t.on);
  }

  // The planned screens, and the counts over those that are not kept.
  if (detail == Detail::Screens) r.Screens.reserve(epic.Screens.size());
  if (detail == Detail::Near) r.Shown.reserve(epic.Screens.size());
  bool counted = true;  // false once a Near reading knows the epic is not captured
  const std::size_t n = epic.Screens.size();
  for (std::size_t i = 0; i < n; ++i) {
    const store::EpicScreen& planned = epic.Screens[i];
    // A screen record spans several cache lines and each takes a while to
    // read, so the ones a few places ahead are fetched early.
    if (i + kAhead < n) {
      __builtin_prefetch(&epic.Screens[i + kAhead].Kind);
      __builtin_prefetch(&epic.Screens[i + kAhead].Screen);
    }
    ScreenReading s = screen(planned, tasks, counted);
    if (!s.kept) {
      ++r.Epic.Planned.All;
      if (counted && s.state == ScreenState::Captured) {
        ++r.Epic.Planned.Captured;
      } else if (detail == Detail::Near) {
        counted = false;
      }
    }
    if (detail == Detail::Near) r.Shown.push_back(s.shown);
    if (detail == Detail::Screens) {
      r.Screens.push_back({planned, s.state, std::string(s.shown), s.cards});
    }
  }

  r.Epic.ID = epic.ID;
  r.Epic.Name = epic.Name;
  r.Epic.Stage = stageOf(r.Epic.Cards, r.Epic.Planned);
  r.Column = columnOf(r.Epic.Stage, epic.Horizon);
  return r;
}

Table Build(const Input& in) {
  const Reader reader(in);
  Rows rows;
  // 2. The plan's own areas, in plan order.
  for (const store::Area& area : in.Plan.Areas) {
    Row& row = rows.findOrAdd(area.Name);
    row.Objective = area.Objective;
    row.Band = area.Band;
    row.Kept = true;
  }
  // 3. Areas the map shows.
  for (const std::string& name : in.Mapped) {
    if (!name.empty()) rows.findOrAdd(name).Mapped = true;
  }
  // 4-5. Epics into their area's row; those without one into a last row.
  std::vector<const store::Epic*> held;
  for (const store::Epic& epic : in.Epics) {
    if (epic.Area.empty()) {
      held.push_back(&epic);
    } else {
      place(reader, epic, rows.findOrAdd(epic.Area));
    }
  }
  if (!held.empty()) {
    Row& none = rows.findOrAdd("");
    for (const store::Epic* epic : held) place(reader, *epic, none);
  }
  // 6.
  return Table{in.Plan.Aspiration, rows.take()};
}

}  // namespace tandrel::plan
