// The plan's signals, its aspiration and areas, and each epic's place on it.
// The plan tables carry no actor rule in the database, so their person-only
// rule is held here alone; writes that touch epics go under the acting actor.
#include "store/collab/plan.h"

#include <unordered_set>

#include "base/format.h"
#include "base/json_codec.h"
#include "model/now.h"
#include "store/collab/epics.h"
#include "store/engine/docs.h"
#include "store/collab/internal/epics.h"
#include "store/collab/internal/plan.h"
#include "store/internal/raw.h"
#include "store/internal/rows.h"
#include "store/store.h"
#include "text/unicode.h"

namespace tandrel::store {

// Turns calls on the plan into checked writes to plan_signals, plan_areas, plan_aspiration and the
// area and horizon of epics. A change first checks its texts and its actor, then writes, and
// errIfMissing or onArea reports a row that is not there. Areas are known by name and an epic
// holds that name as plain text, so renaming or deleting an area has to change both tables in one
// transaction. No state is kept here between calls; rules that depend on other rows, such as the
// Inbox limit, are judged inside the write's own transaction.
TANDREL_JSON_DEFINE(Signal, (Number, "Number"), (ID, "ID"), (Author, "Author"),
                    (Source, "Source"), (Ref, "Ref"), (Text, "Text"), (Screen, "Screen"),
                    (EpicID, "EpicID"), (Included, "Included"), (CreatedAt, "CreatedAt"),
                    (UpdatedAt, "UpdatedAt"))

TANDREL_JSON_DEFINE(Area, (Name, "Name"), (Objective, "Objective"), (Band, "Band"),
                    (Position, "Position"), (CreatedAt, "CreatedAt"), (UpdatedAt, "UpdatedAt"))

TANDREL_JSON_DEFINE(Plan, (Aspiration, "Aspiration"), (Areas, "Areas"))

namespace {

// What requirePerson is told for changes to areas, bands and the aspiration, shared so that those
// refusals read alike.
constexpr std::string_view kChangingThePlan = "changing the plan";
// Shared by area names, band names and the area given to PlaceEpic. The first and last must agree,
// or an area could get a name that no epic can be placed under.
constexpr int kNameLimit = 60;

// For the plan's free texts, such as an objective or a band. A name that identifies an area goes
// through checkAreaName, which passes true as the last argument.
base::Result<std::string> checkTrimmed(std::string_view field, std::string_view text, int limit) {
  return checkTrimmedText(ErrBadPlan, field, text, limit, false);
}

// A write whose own error is not wrapped: only a missing row is reported.
base::Status writeOrMissing(const base::Context& ctx, Store& store, Statement stmt,
                            std::string_view kind, std::string_view id) {
  return errIfMissing(dbOf(store).write(ctx, {std::move(stmt)}), kind, id);
}

// A signal, whoever gave it.
enum class signalRow {
  kNumber,
  kId,
  kAuthorKind,
  kAuthor,
  kSource,
  kRef,
  kText,
  kScreen,
  kEpic,
  kIncluded,
  kCreatedAt,
  kUpdatedAt,
};

// Ties each enumerator to its column. Select() makes the column list from this table and rows are
// read back by enumerator, so a new column needs an entry both in the enum and here.
const RowShape<signalRow>& signalShape() {
  static const RowShape<signalRow> shape{
      {signalRow::kNumber, "no"},
      {signalRow::kId, "id"},
      {signalRow::kAuthorKind, "author_kind"},
      {signalRow::kAuthor, "author"},
      {signalRow::kSource, "source"},
      {signalRow::kRef, "ref"},
      {signalRow::kText, "text"},
      {signalRow::kScreen, "screen"},
      {signalRow::kEpic, "epic_id"},
      {signalRow::kIncluded, "included"},
      {signalRow::kCreatedAt, "created_at"},
      {signalRow::kUpdatedAt, "updated_at"},
  };
  return shape;
}

// An area of the plan.
enum class area { kName, kObjective, kPosition, kCreatedAt, kUpdatedAt, kBand };

// Later functions have parameters and locals called area as well, which hide the enum inside them;
// ReadPlan is where these rows are read.
const RowShape<area>& areaShape() {
  static const RowShape<area> shape{
      {area::kName, "name"},
      {area::kObjective, "objective"},
      {area::kPosition, "position"},
      {area::kCreatedAt, "created_at"},
      {area::kUpdatedAt, "updated_at"},
      {area::kBand, "band"},
  };
  return shape;
}

}  // namespace

// The select has no condition, so signals in the Inbox and those filed in an epic come in one
// list, ordered by the row's number.
base::Result<std::vector<Signal>> ListSignals(const base::Context& ctx, Store& store) {
  auto rows =
      dbOf(store).query(ctx, "SELECT " + signalShape().Select() + " FROM plan_signals ORDER BY no");
  if (!rows) return base::Fail(base::Errorf("list signals: %w", rows.error()));
  std::vector<Signal> out;
  out.reserve(rows->Values.size());
  for (const auto& values : rows->Values) {
    const Row<signalRow> r(values);
    out.push_back({.Number = r.Int(signalRow::kNumber),
                   .ID = r.Text(signalRow::kId),
                   .Author = {r.Text(signalRow::kAuthorKind), r.Text(signalRow::kAuthor)},
                   .Source = r.Text(signalRow::kSource),
                   .Ref = r.Text(signalRow::kRef),
                   .Text = r.Text(signalRow::kText),
                   .Screen = r.Text(signalRow::kScreen),
                   .EpicID = r.Text(signalRow::kEpic),
                   .Included = r.Int(signalRow::kIncluded) != 0,
                   .CreatedAt = r.Text(signalRow::kCreatedAt),
                   .UpdatedAt = r.Text(signalRow::kUpdatedAt)});
  }
  return out;
}

// Takes only the four texts and the epic's id from the given signal; the id, author, times and the
// included flag are set here. The row's number is not read back into the answer.
base::Result<Signal> AddSignal(const base::Context& ctx, Store& store, const Signal& signal,
                               const Actor& actor) {
  // Read once, so that the two times of a new signal are equal.
  std::string now = model::Now();
  Signal s{.ID = NewSignalID(),
           .Author = actor,
           .Source = std::string(text::TrimSpace(signal.Source)),
           .Ref = std::string(text::TrimSpace(signal.Ref)),
           .Text = std::string(text::TrimSpace(signal.Text)),
           .Screen = std::string(text::TrimSpace(signal.Screen)),
           .EpicID = signal.EpicID,
           .Included = true,
           .CreatedAt = now,
           .UpdatedAt = now};

  // The checks run on the trimmed texts, so white space at the ends does not count towards a
  // limit. Only the signal's words are required; source, link and screen may be empty.
  TRY_STATUS(checkText(ErrBadPlan, "signal's words", s.Text, 4000, true));
  TRY_STATUS(checkText(ErrBadPlan, "signal's source", s.Source, 120, false));
  TRY_STATUS(checkText(ErrBadPlan, "signal's link", s.Ref, 240, false));
  TRY_STATUS(checkText(ErrBadPlan, "signal's screen", s.Screen, 240, false));
  TRY_STATUS(checkActor(ErrBadPlan, actor));
  // Any valid actor may add to the Inbox. Putting the signal straight into an epic is the same
  // decision as FileSignal makes, so it needs a person too.
  if (!s.EpicID.empty()) TRY_STATUS(requirePerson(actor, "filing a signal in an epic"));

  // The Inbox limit is judged inside the insert's own transaction, so two
  // additions racing for the last place cannot both pass it.
  base::Error full = base::Errorf("%w: the Inbox holds %d signals; a person files or deletes some first",
                                  ErrBadPlan, kInboxLimit);
  // The condition is true at once when an epic is given, since the limit is for the Inbox alone.
  // Otherwise the rows without an epic are counted before the insert: one below the limit passes,
  // a count equal to it is refused. The actor's row goes in before the signal and is cleared after
  // it, in the same write.
  auto written = dbOf(store).writeIf(
      ctx,
      "SELECT ? <> '' OR (SELECT count(*) FROM plan_signals WHERE epic_id IS NULL) < ?",
      {s.EpicID, kInboxLimit}, full,
      {epicActorInsert(actor),
       {"INSERT INTO plan_signals(id, author_kind, author, source, ref, text, screen, epic_id, "
        "included, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, 1, ?, ?)",
        {s.ID, actor.Kind, actorName(actor.Name), s.Source, s.Ref, s.Text, s.Screen,
         s.EpicID.empty() ? Arg() : Arg(s.EpicID), s.CreatedAt, s.UpdatedAt}},
       epicActorClear()});
  if (written) return s;
  // The failed condition comes back as the very error handed to writeIf, which tells a full Inbox
  // apart from a database failure.
  if (written.error().SameAs(full)) return base::Fail(full);
  // The epic is not looked up beforehand; the foreign key on its id catches a missing one during
  // the insert, and that is reported as not found.
  if (IsSqliteCode(written.error(), kSqliteConstraintForeignKey)) {
    return base::Fail(base::Errorf("%w: epic %s", ErrNotFound, s.EpicID));
  }
  return base::Fail(base::Errorf("add signal: %w", written.error()));
}

// An empty epic_id is bound as NULL, which is how a signal goes back to the Inbox.
base::Status FileSignal(const base::Context& ctx, Store& store, std::string_view signal_id,
                        std::string_view epic_id, const Actor& actor) {
  TRY_STATUS(requirePerson(actor, "filing a signal"));
  return errIfMissing(
      asActor(ctx, store, actor,
              {{"UPDATE plan_signals SET epic_id = ?, updated_at = ? WHERE id = ?",
                {epic_id.empty() ? Arg() : Arg(epic_id), model::Now(), signal_id}}}),
      "signal", signal_id);
}

// The row is chosen by id alone, so setting the flag to the value it already has still renews
// updated_at.
base::Status IncludeSignal(const base::Context& ctx, Store& store, std::string_view signal_id,
                           bool included, const Actor& actor) {
  TRY_STATUS(requirePerson(actor, "choosing what goes into a brief"));
  return errIfMissing(
      asActor(ctx, store, actor,
              {{"UPDATE plan_signals SET included = ?, updated_at = ? WHERE id = ?",
                {included, model::Now(), signal_id}}}),
      "signal", signal_id);
}

// Only the actor's kind is judged, not who gave the signal, so an agent may not delete even one of
// its own.
base::Status DeleteSignal(const base::Context& ctx, Store& store, std::string_view signal_id,
                          const Actor& actor) {
  TRY_STATUS(requirePerson(actor, "deleting a signal"));
  return errIfMissing(
      asActor(ctx, store, actor, {{"DELETE FROM plan_signals WHERE id = ?", {signal_id}}}),
      "signal", signal_id);
}

base::Result<Plan> ReadPlan(const base::Context& ctx, Store& store) {
  // Two areas can share a position, because OrderAreas leaves the areas it is not given where they
  // are; the row's number then settles their order.
  auto areas =
      dbOf(store).query(ctx, "SELECT " + areaShape().Select() + " FROM plan_areas ORDER BY position, no");
  if (!areas) return base::Fail(base::Errorf("read plan: %w", areas.error()));
  auto aspiration = dbOf(store).query(ctx, "SELECT text FROM plan_aspiration ORDER BY id LIMIT 1");
  if (!aspiration) return base::Fail(base::Errorf("read plan: %w", aspiration.error()));

  Plan plan;
  // With no row yet the aspiration stays empty, which is not an error.
  if (!aspiration->Values.empty()) plan.Aspiration = str(aspiration->Values[0][0]);
  plan.Areas.reserve(areas->Values.size());
  for (const auto& values : areas->Values) {
    const Row<area> r(values);
    plan.Areas.push_back({.Name = r.Text(area::kName),
                          .Objective = r.Text(area::kObjective),
                          .Band = r.Text(area::kBand),
                          .Position = r.Int(area::kPosition),
                          .CreatedAt = r.Text(area::kCreatedAt),
                          .UpdatedAt = r.Text(area::kUpdatedAt)});
  }
  return plan;
}

base::Status SetAspiration(const base::Context& ctx, Store& store, std::string_view text,
                           const Actor& actor) {
  std::string trimmed = TRY(checkTrimmed("aspiration", text, 240));
  TRY_STATUS(requirePerson(actor, kChangingThePlan));
  // The id is fixed at 1, so there is one row at most: the first call inserts it and later ones
  // replace its text and time.
  auto written = dbOf(store).write(
      ctx, {{"INSERT INTO plan_aspiration(id, text, updated_at) VALUES (1, ?, ?) "
             "ON CONFLICT(id) DO UPDATE SET text = excluded.text, updated_at = excluded.updated_at",
             {trimmed, model::Now()}}});
  if (!written) return base::Fail(base::Errorf("set aspiration: %w", written.error()));
  return base::Ok();
}

// Puts the named areas in the order given and creates those that do not exist. Areas left out are
// neither moved nor removed.
base::Status OrderAreas(const base::Context& ctx, Store& store,
                        const std::vector<std::string>& names, const Actor& actor) {
  TRY_STATUS(requirePerson(actor, kChangingThePlan));
  if (names.size() > static_cast<size_t>(kAreaListLimit)) {
    return base::Fail(base::Errorf("%w: over %d areas", ErrBadPlan, kAreaListLimit));
  }
  std::string now = model::Now();
  std::unordered_set<std::string> seen;
  std::vector<Statement> stmts;
  // Every name is checked before anything is written, so a bad or repeated one late in the list
  // leaves the stored order untouched.
  for (size_t i = 0; i < names.size(); ++i) {
    std::string name = TRY(checkAreaName(names[i]));
    // Compares the names as checkAreaName returns them, so two spellings that differ only in the
    // white space around them count as the same area.
    if (!seen.insert(name).second) {
      return base::Fail(base::Errorf("%w: the area %q is named twice", ErrBadPlan, name));
    }
    const int64_t pos = static_cast<int64_t>(i) + 1;
    // An area already in its place keeps its updated_at.
    stmts.push_back({"UPDATE plan_areas SET position = ?, updated_at = ? "
                     "WHERE name = ? AND position <> ?",
                     {pos, now, name, pos}});
    // Completes the update above, and for any name at most one of the two has work to do. With
    // "Pay" stored at 1 and the list "Search", "Pay": the update for "Search" finds no row and the
    // insert adds it at 1; the update for "Pay" moves it to 2 and the insert finds it there and
    // adds nothing.
    stmts.push_back({"INSERT INTO plan_areas(name, position, created_at, updated_at) "
                     "SELECT ?, ?, ?, ? WHERE NOT EXISTS (SELECT 1 FROM plan_areas WHERE name = ?)",
                     {name, pos, now, now, name}});
  }
  if (stmts.empty()) return base::Ok();
  auto written = dbOf(store).write(ctx, std::move(stmts));
  if (!written) return base::Fail(base::Errorf("order areas: %w", written.error()));
  return base::Ok();
}

// The area must be given exactly as stored: the name is neither trimmed nor created here, and one
// that matches no row is reported as missing.
base::Status SetObjective(const base::Context& ctx, Store& store, std::string_view area,
                          std::string_view objective, const Actor& actor) {
  std::string trimmed = TRY(checkTrimmed("objective", objective, 160));
  TRY_STATUS(requirePerson(actor, kChangingThePlan));
  return writeOrMissing(ctx, store,
                        {"UPDATE plan_areas SET objective = ?, updated_at = ? WHERE name = ?",
                         {trimmed, model::Now(), area}},
                        "area", area);
}

// A band is just a text on the area's row, so naming one that no area has yet is enough to start
// it.
base::Status SetBand(const base::Context& ctx, Store& store, std::string_view area,
                     std::string_view band, const Actor& actor) {
  std::string trimmed = TRY(checkTrimmed("band's name", band, kNameLimit));
  TRY_STATUS(requirePerson(actor, kChangingThePlan));
  return writeOrMissing(ctx, store,
                        {"UPDATE plan_areas SET band = ?, updated_at = ? WHERE name = ?",
                         {trimmed, model::Now(), area}},
                        "area", area);
}

// One update renames the band on every area that carries it. A new name that another band already
// has joins the two.
base::Status RenameBand(const base::Context& ctx, Store& store, std::string_view old_band,
                        std::string_view new_band, const Actor& actor) {
  std::string trimmed = TRY(checkTrimmed("band's name", new_band, kNameLimit));
  TRY_STATUS(requirePerson(actor, kChangingThePlan));
  // An empty old_band would match the areas that have no band and put all of them into the new
  // one, so it does nothing.
  if (old_band.empty() || old_band == trimmed) return base::Ok();
  return writeOrMissing(ctx, store,
                        {"UPDATE plan_areas SET band = ?, updated_at = ? WHERE band = ?",
                         {trimmed, model::Now(), old_band}},
                        "band", old_band);
}

// The name is what links epics to the area, so the epics that carry the old name are changed along
// with the area's row.
base::Status RenameArea(const base::Context& ctx, Store& store, std::string_view old_name,
                        std::string_view new_name, const Actor& actor) {
  std::string trimmed = TRY(checkAreaName(new_name));
  TRY_STATUS(requirePerson(actor, kChangingThePlan));
  // Answers before the lookup, so renaming an area to its own name succeeds without asking whether
  // it is there.
  if (trimmed == old_name) return base::Ok();

  std::string now = model::Now();
  std::string old(old_name);
  // onArea first makes sure the old area exists, then this step refuses a name already in use, and
  // only then writes. The step holds the locals above by reference, so it must not be kept beyond
  // this call.
  return dbOf(store).writeTx(ctx, onArea(old, [&](Tx& tx) -> base::Status {
    if (TRY(holds(tx, "SELECT EXISTS (SELECT 1 FROM plan_areas WHERE name = ?)", {trimmed}))) {
      return base::Fail(
          base::Errorf("%w: there is an area named %q already", ErrBadPlan, trimmed));
    }
    // The epics may have other authors, so they are changed while the person's row is in
    // epic_actor. The area's own row needs no actor and comes after the clear. If either update
    // fails, both are undone together.
    TRY_STATUS(execAll(
        tx, {epicActorInsert(actor),
             {"UPDATE epics SET area = ?, updated_at = ? WHERE area = ?", {trimmed, now, old}},
             epicActorClear(),
             {"UPDATE plan_areas SET name = ?, updated_at = ? WHERE name = ?",
              {trimmed, now, old}}}));
    return base::Ok();
  }));
}

// The epics of the area are kept: they lose the area's name and get a new updated_at, but their
// horizon stays as it was.
base::Status DeleteArea(const base::Context& ctx, Store& store, std::string_view name,
                        const Actor& actor) {
  TRY_STATUS(requirePerson(actor, kChangingThePlan));
  std::string now = model::Now();
  std::string area(name);
  return dbOf(store).writeTx(ctx, onArea(area, [&](Tx& tx) -> base::Status {
    TRY_STATUS(execAll(
        tx, {epicActorInsert(actor),
             {"UPDATE epics SET area = '', updated_at = ? WHERE area = ?", {now, area}},
             epicActorClear(),
             {"DELETE FROM plan_areas WHERE name = ?", {area}}}));
    return base::Ok();
  }));
}

// Not limited to persons, unlike the other plan changes: epic() also lets an epic's author
// through. The area's name is checked as a text and not looked up in plan_areas.
base::Status PlaceEpic(const base::Context& ctx, Store& store, std::string_view epic_id,
                       std::string_view area, std::string_view horizon, const Actor& actor) {
  std::string trimmed = TRY(checkTrimmed("area's name", area, kNameLimit));
  TRY_STATUS(checkHorizon(horizon));
  Epic e = TRY(epic(ctx, store, epic_id, actor));
  // The same place again writes nothing and keeps updated_at; the owner rule has been applied by
  // then, so a stranger is refused even for this.
  if (e.Area == trimmed && e.Horizon == horizon) return base::Ok();
  // The epic was read before this write began, so it can be gone by now; a change that finds no
  // row is then reported as a missing epic.
  return errIfMissing(
      asActor(ctx, store, actor,
              {{"UPDATE epics SET area = ?, horizon = ?, updated_at = ? WHERE id = ?",
                {trimmed, horizon, model::Now(), epic_id}}}),
      "epic", epic_id);
}

base::Result<std::string> checkAreaName(std::string_view name) {
  return checkTrimmedText(ErrBadPlan, "area's name", name, kNameLimit, true);
}

// An empty horizon is valid and means not placed. The others must match exactly, capitals
// included.
base::Status checkHorizon(std::string_view horizon) {
  if (horizon.empty() || horizon == kHorizonNow || horizon == kHorizonNext ||
      horizon == kHorizonLater) {
    return base::Ok();
  }
  return base::Fail(base::Errorf("%w: no horizon %q", ErrBadPlan, horizon));
}

// Runs nothing itself but returns a function for writeTx. The check and the step then share one
// transaction, so the area cannot go away between them. The name is moved into the function
// because it is used after this call has returned.
TxFunc onArea(std::string name, TxFunc step) {
  return [name = std::move(name), step = std::move(step)](Tx& tx) -> base::Status {
    // When the lookup itself fails, TRY returns that error, so a database failure is not reported
    // as a missing area.
    if (!TRY(holds(tx, "SELECT EXISTS (SELECT 1 FROM plan_areas WHERE name = ?)", {name}))) {
      return base::Fail(base::Errorf("%w: area %s", ErrNotFound, name));
    }
    return step(tx);
  };
}

}  // namespace tandrel::store
