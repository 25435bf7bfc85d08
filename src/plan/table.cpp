// The plan table and the epic reading behind it: task counts, planned-screen
// states, stages, columns and the one-line words of an epic.
#include "plan/table.h"

#include <array>
#include <utility>

#include "plan/reading.h"
#include "wording/wording.h"

namespace tandrel::plan {
namespace {

// These tables are indexed by the number of the enum value, so an entry must stand at its value's
// place. Reordering either side compiles and shows the wrong words.
constexpr std::array<std::string_view, 4> kStageWords = {"Idea", "Shaped", "Building", "Captured"};
constexpr std::array<std::string_view, kColumns> kColumnTitles = {"Now", "Next", "Later",
                                                                  "Launched"};
constexpr std::array<std::string_view, kColumns> kColumnHelp = {
    "In progress", "Up next", "Ideas for later", "Completed automatically when all work is done"};
constexpr std::array<std::string_view, 5> kScreenStateWords = {
    "Unchanged", "Draft", "With an agent", "Waits for you", "Captured"};

// The order of the tests is the rule. A waiting task wins over a new screen already on the map, so
// a person's turn is not hidden by Captured. With 2 tasks out and 1 resolved the screen is
// WithAgent; with a single open task it is Draft.
ScreenState stateOf(bool kept, bool fresh, std::string_view shown, const Cards& cards) {
  if (kept) return ScreenState::Unchanged;
  if (cards.Waiting >= 1) return ScreenState::WaitsForYou;
  if (fresh && !shown.empty()) return ScreenState::Captured;
  // Without the test for a task, a screen with none would pass as Captured, since 0 equals 0.
  if (cards.All > 0 && cards.All == cards.Resolved) return ScreenState::Captured;
  if (cards.Resolved < cards.Out) return ScreenState::WithAgent;
  return ScreenState::Draft;
}

// Planned screens, once there are any, decide before tasks do. With 1 planned screen not captured
// and all tasks resolved the stage is Building, because resolved tasks count as out. Kept screens
// are not in planned.All, so an epic with nothing but kept screens is judged by its tasks.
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

// A finished epic goes to Launched whatever horizon it was given. A horizon that is empty or none
// of the three known words falls back to the stage.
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

double fraction(int64_t part, int64_t whole) {
  return whole == 0 ? 0 : static_cast<double>(part) / static_cast<double>(whole);
}

// The rows in the order made, found by area name. The names are views into
// the input, which outlives the rows.
class Rows {
 public:
  explicit Rows(std::size_t expected) : index_(expected) { rows_.reserve(expected); }
  // A name already known gives back its row's number, a new one gets the next, so the numbers in
  // the index equal positions in rows_. The reference holds until another row is added: the vector
  // may then move its rows, as epics can bring areas that the expected size did not count.
  Row& findOrAdd(std::string_view area) {
    const auto next = static_cast<std::uint32_t>(rows_.size());
    const std::uint32_t at = index_.add(area, next);
    if (at == next) rows_.emplace_back().Area = area;
    return rows_[at];
  }
  std::vector<Row> take() { return std::move(rows_); }

 private:
  std::vector<Row> rows_;
  TextIndex index_;
};

void place(const Reader& reader, const store::Epic& epic, Row& row) {
  Reading r = reader.read(epic, Detail::Counts);
  row.Cells[static_cast<std::size_t>(r.Column)].push_back(std::move(r.Epic));
  // The measure comes from the row's first epic in Now whose journey is known. An epic without a
  // journey, or with an unknown one, leaves the place open for the next.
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

// Reads the stage and the counts as set by one reading. The branches lean on their order: past the
// planned-screen cases the epic has tasks alone, and the last one can then only be Captured. One
// waiting task is worded apart because the verb changes with the number.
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

// Dismissed tasks get no bit and vanish from all counts. A resolved one keeps kOut, so Resolved
// never exceeds Out, and Resolved below Out means that work is still out.
std::uint8_t marksOf(std::string_view status) {
  if (is(status, "dismissed")) return 0;
  if (is(status, "resolved")) return kAll | kOut | kResolved;
  if (is(status, "blocked") || is(status, "failed") || is(status, "needs_review")) {
    return kAll | kOut | kWaiting;
  }
  if (is(status, "sent") || is(status, "working")) return kAll | kOut;
  return kAll;  // "open", and any other text
}

void add(Cards& cards, std::uint8_t marks) {
  // kAll is bit 1, so the masked value is itself the number to add. The other bits are worth 2, 4
  // and 8 and must first be made 0 or 1: a resolved task (7) adds one to All, Out and Resolved.
  cards.All += marks & kAll;
  cards.Out += (marks & kOut) != 0;
  cards.Resolved += (marks & kResolved) != 0;
  cards.Waiting += (marks & kWaiting) != 0;
}

Reader::Reader(const Input& in)
    : in_(in), by_name_(in.Captured.size()), journeys_(in.Journeys.size()) {
  for (std::size_t i = 0; i < in.Captured.size(); ++i) {
    by_name_.add(in.Captured[i].Name, static_cast<std::uint32_t>(i));
  }
  for (std::size_t i = 0; i < in.Journeys.size(); ++i) {
    journeys_.add(in.Journeys[i].ID, static_cast<std::uint32_t>(i));
  }
}

const MapScreen* Reader::captured(std::string_view key) const {
  // The index is built by the first call, inside a const method, which is one reason a reader must
  // stay with one thread. On duplicate keys the first screen is the one found.
  if (!keyed_) {
    by_key_ = TextIndex(in_.Captured.size());
    for (std::size_t i = 0; i < in_.Captured.size(); ++i) {
      by_key_.add(in_.Captured[i].Key, static_cast<std::uint32_t>(i));
    }
    keyed_ = true;
  }
  const std::uint32_t i = by_key_.find(key);
  return i == TextIndex::kNone ? nullptr : &in_.Captured[i];
}

const Journey* Reader::journey(std::string_view id) const {
  const std::uint32_t i = journeys_.find(id);
  return i == TextIndex::kNone ? nullptr : &in_.Journeys[i];
}

namespace {

// Starts fetching the first entry of the bucket, the one a lookup there
// compares first.
template <class Map>
[[gnu::always_inline]] inline void fetchEntry(const Map& map, std::size_t bucket) {
  auto first = map.begin(bucket);
  if (first != map.end(bucket)) {
    // An entry may straddle two cache lines, so both its first and its last byte are fetched.
    __builtin_prefetch(&*first);
    __builtin_prefetch(reinterpret_cast<const char*>(&*first + 1) - 1);
  }
}

}  // namespace

// A lookup in a node map waits on reads from memory, one after the other, so
// a plan of ten thousand comments spends most of its time waiting there.
// Begun a whole epic early, the reads of many keys overlap: the buckets are
// found first, which reads nothing, and only then are they read, all of them
// together.
void Reader::ahead(const store::Epic& epic, bool statuses) const {
  // Asking for a key's bucket needs a map that has buckets, and an empty one may have none. With
  // no statuses there would also be no tasks to read.
  if (in_.On.empty() || (statuses && in_.Statuses.empty())) return;
  buckets_.clear();
  for (const std::string& id : epic.CommentIDs) {
    if (statuses) buckets_.push_back(in_.Statuses.bucket(id));
    buckets_.push_back(in_.On.bucket(id));
  }
  // The body moves i on, by two with statuses and by one without, in the order the buckets were
  // pushed above.
  for (std::size_t i = 0; i < buckets_.size();) {
    if (statuses) fetchEntry(in_.Statuses, buckets_[i++]);
    fetchEntry(in_.On, buckets_[i++]);
  }
}

namespace {
// Folds a character into one of 64 bits, so different ones can share a bit: 'a' (97) and '!' (33)
// both give bit 33. A clear bit proves that no task's screen ends so; a set bit only means that
// the tasks must be compared.
std::uint64_t lastBit(char c) { return std::uint64_t{1} << (static_cast<unsigned char>(c) & 63); }
}  // namespace

void Reader::tasks(const store::Epic& epic) const {
  tasks_.clear();
  lasts_ = 0;
  for (const std::string& id : epic.CommentIDs) {
    auto status = in_.Statuses.find(id);
    // A comment without a status is no task and is not counted. One with a status but no screen
    // still counts for the epic, with an empty key that matches no planned screen.
    if (status == in_.Statuses.end()) continue;
    auto on = in_.On.find(id);
    std::string_view key = on == in_.On.end() ? std::string_view() : std::string_view(on->second);
    if (key.empty()) {
      tasks_.push_back({key, '\0', marksOf(status->second)});
    } else {
      tasks_.push_back({key, key.back(), marksOf(status->second)});
      lasts_ |= lastBit(key.back());
    }
  }
}

void Reader::look(const store::Epic& epic) const {
  looks_.clear();
  const std::size_t n = epic.Screens.size();
  for (std::size_t i = 0; i < n; ++i) {
    fetchAhead(epic.Screens, i);
    const store::EpicScreen& planned = epic.Screens[i];
    const bool fresh = is(planned.Kind, store::kScreenNew);
    // A kind that is neither new nor kept is handled as a change: it counts among the planned
    // screens and is shown by the key in its record.
    looks_.push_back({shown(planned, fresh), fresh, !fresh && is(planned.Kind, store::kScreenKept)});
  }
}

// Relies on tasks_ and lasts_ holding the same epic as the look, so tasks() must have run for it.
// Two planned screens shown by one key both count its tasks, so the screens' cards can add up to
// more than the epic's.
Reader::ScreenReading Reader::screen(const Look& look, bool cards) const {
  ScreenReading r;
  if (look.kept && !cards) {
    r.state = ScreenState::Unchanged;
    return r;
  }
  // The tasks on the screen that shows it. Screen keys differ mostly in their
  // last characters: comparing those first passes most screens and tasks by.
  if (!look.shown.empty() && (lasts_ & lastBit(look.shown.back())) != 0) {
    const char last = look.shown.back();
    for (const Task& t : tasks_) {
      if (t.last == last && t.on == look.shown) add(r.cards, t.marks);
    }
  }
  r.state = stateOf(look.kept, look.fresh, look.shown, r.cards);
  return r;
}

Reading Reader::read(const store::Epic& epic, Detail detail) const {
  Reading r;
  readInto(epic, r.Epic, r.Column, detail == Detail::Screens ? &r.Screens : nullptr);
  return r;
}

void Reader::readInto(const store::Epic& epic, plan::Epic& out, Column& column,
                      std::vector<Screen>* screens) const {
  fetchStart(epic);  // while the comments are looked up
  tasks(epic);
  // The caller may hand in an epic read before, and add() only adds, so the counts have to start
  // from zero.
  out.Cards = {};
  out.Planned = {};
  for (const Task& t : tasks_) add(out.Cards, t.marks);
  look(epic);

  // The planned screens, and the counts over those that are not kept.
  const bool whole = screens != nullptr;
  // Taken before any push, so it tells the caller's old screens from those added here. With 5 held
  // and 3 planned, three are written over and the resize below drops the last two; with 2 held,
  // two are written over and one is added.
  const std::size_t held = whole ? screens->size() : 0;
  if (whole) screens->reserve(epic.Screens.size());
  for (std::size_t i = 0; i < looks_.size(); ++i) {
    const Look& look = looks_[i];
    const ScreenReading s = screen(look, whole);
    if (!look.kept) {
      ++out.Planned.All;
      if (s.state == ScreenState::Captured) ++out.Planned.Captured;
    }
    if (!whole) continue;
    if (i < held) {
      Screen& kept = (*screens)[i];
      kept.Planned = epic.Screens[i];
      kept.State = s.state;
      kept.Shown.assign(look.shown);
      kept.Cards = s.cards;
    } else {
      screens->push_back({epic.Screens[i], s.state, std::string(look.shown), s.cards});
    }
  }
  if (whole && held > looks_.size()) screens->resize(looks_.size());

  out.ID = epic.ID;
  out.Name = epic.Name;
  out.Stage = stageOf(out.Cards, out.Planned);
  column = columnOf(out.Stage, epic.Horizon);
}

// Must agree with the stage that readInto works out. It can stop at the first planned screen that
// is not captured, since the stage then cannot be Captured. Kept screens are passed over, so an
// epic with no other kind falls through to its tasks, just as stageOf does when planned.All is 0.
bool Reader::launched(const store::Epic& epic) const {
  tasks(epic);
  look(epic);
  // With planned screens, every one that is not kept must be captured.
  bool planned = false;
  for (const Look& look : looks_) {
    if (look.kept) continue;
    if (screen(look, false).state != ScreenState::Captured) return false;
    planned = true;
  }
  if (planned) return true;
  // Without, every task must be resolved, and there must be one.
  Cards cards;
  for (const Task& t : tasks_) add(cards, t.marks);
  return stageOf(cards, Planned{}) == Stage::Captured;
}

Table Build(const Input& in) {
  const Reader reader(in);
  Rows rows(in.Plan.Areas.size() + in.Mapped.size());
  // 2. The plan's own areas, in plan order.
  for (const store::Area& area : in.Plan.Areas) {
    Row& row = rows.findOrAdd(area.Name);
    row.Objective = area.Objective;
    row.Band = area.Band;
    row.Kept = true;
  }
  // 3. Areas the map shows.
  for (const std::string& name : in.Mapped) {
    // The empty name stands for the row of epics without an area, so an unnamed mapped area must
    // not create it here, ahead of other rows.
    if (!name.empty()) rows.findOrAdd(name).Mapped = true;
  }
  // 4-5. Epics into their area's row; those without one into a last row.
  std::vector<const store::Epic*> held;
  for (std::size_t e = 0; e < in.Epics.size(); ++e) {
    const store::Epic& epic = in.Epics[e];
    // The next epic's lookups start before this one is read, so its data can arrive meanwhile. The
    // last epic has none after it.
    if (e + 1 < in.Epics.size()) reader.ahead(in.Epics[e + 1]);
    if (epic.Area.empty()) {
      // Epics without an area wait until the others are placed, because an epic further on may
      // still add a row and theirs is made after those. The pointers stay good, as the input is
      // not changed.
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
