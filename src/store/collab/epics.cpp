// Epics, their comments, their brief and their planned screens. Each change
// reads the epic first for the owner rule and writes under the acting actor,
// so the owner triggers hold the same rule inside the write.
#include "store/collab/epics.h"

#include <algorithm>
#include <cstdint>
#include <unordered_set>

#include "base/format.h"
#include "base/json_codec.h"
#include "model/now.h"
#include "store/engine/docs.h"
#include "store/collab/internal/epics.h"
#include "store/internal/raw.h"
#include "store/internal/rows.h"
#include "store/store.h"
#include "text/unicode.h"
#include "text/utf8.h"

namespace tandrel::store {

// These keys are also the stored form of the spec column: writes go through marshalString and
// epicScreens reads the text back with FromJson. Renaming a key here would orphan the parts
// already saved in existing rows. Empty parts are left out, so a spec with just On set to "list"
// is kept as an object with the one key "on".
TANDREL_JSON_DEFINE(ScreenSpec, (Change, "change", kOmitEmpty), (On, "on", kOmitEmpty),
                    (From, "from", kOmitEmpty), (States, "states", kOmitEmpty))

TANDREL_JSON_DEFINE(EpicScreen, (ID, "ID"), (EpicID, "EpicID"), (Position, "Position"),
                    (Kind, "Kind"), (Name, "Name"), (Screen, "Screen"), (Spec, "Spec"),
                    (CreatedAt, "CreatedAt"), (UpdatedAt, "UpdatedAt"))

TANDREL_JSON_DEFINE(Epic, (Number, "Number"), (ID, "ID"), (Name, "Name"), (Area, "Area"),
                    (Horizon, "Horizon"), (Why, "Why"), (Appetite, "Appetite"),
                    (NotDoing, "NotDoing"), (Journey, "Journey"), (Screens, "Screens"),
                    (Author, "Author"), (CreatedAt, "CreatedAt"), (UpdatedAt, "UpdatedAt"),
                    (CommentIDs, "CommentIDs"))

TANDREL_JSON_DEFINE(EpicEdit, (Why, "Why"), (Appetite, "Appetite"), (NotDoing, "NotDoing"),
                    (Journey, "Journey"))

TANDREL_JSON_DEFINE(ScreenEdit, (Name, "Name"), (Spec, "Spec"))

namespace {

// Used by checkEpicName, so adding and renaming an epic hold to the same limit.
constexpr int kEpicNameLimit = 120;
// Shared by checkScreenName and PlannedName, so a name that PlannedName shortens comes out at
// exactly the length the check is given as its limit.
constexpr int kScreenNameLimit = 80;
// Applies to each of the four parts of a spec separately, not to their sum.
constexpr int kSpecLimit = 600;

// A person may change any epic. Any other kind of actor must match the author in both kind and
// name, so two actors of the same kind with different names can't touch each other's epics.
bool mayChange(const Actor& actor, const Actor& author) {
  return actor.Kind == kActorPerson || (actor.Kind == author.Kind && actor.Name == author.Name);
}

// Wraps ErrPersonOnly so callers can tell a refused owner from a missing epic, which wraps
// ErrNotFound. The message gives the actor's kind and leaves out both names.
base::Error anotherAuthors(const Actor& actor) {
  return base::Errorf("%w: %s changing another author's epic", ErrPersonOnly, actor.Kind);
}

base::Result<std::string> checkScreenName(std::string_view name) {
  return checkTrimmedText(ErrBadPlan, "screen's name", name, kScreenNameLimit, true);
}

// One brief field of an edit: its column, its words in messages and its limit.
struct BriefField {
  // A pointer to member lets EditEpic walk the brief in one loop instead of repeating the same
  // check and SQL for each field.
  const std::optional<std::string> EpicEdit::*field;
  // Pasted into the SQL text by EditEpic, since a column name can't be bound as a parameter. It
  // must therefore stay a constant from the table below and never carry caller input.
  std::string_view column;
  std::string_view label;
  int limit;
};
// Table order sets the order of the SET clauses and their arguments in EditEpic. A further brief
// field needs an entry here, and also an epicRow enumerator, a column in epicShape and a line in
// ListEpics before it can be read back.
constexpr BriefField kBrief[] = {
    {&EpicEdit::Why, "why", "epic's reason", 600},
    {&EpicEdit::Appetite, "appetite", "appetite", 40},
    {&EpicEdit::NotDoing, "not_doing", "list of what it leaves out", 600},
    {&EpicEdit::Journey, "journey", "journey's id", 300},
};

// A planned screen of an epic.
enum class planned {
  // The enumerators are how epicScreens asks a row for its values, so they belong together with
  // the column list in screenShape.
  kId,
  kEpic,
  kPosition,
  kKind,
  kName,
  kScreen,
  kSpec,
  kCreatedAt,
  kUpdatedAt,
};

const RowShape<planned>& screenShape() {
  // Built on the first call and shared by later ones. epicScreens makes its Row from the values
  // alone and asks by enumerator, so keep these entries in the same order as the enum and change
  // both together.
  static const RowShape<planned> shape{
      {planned::kId, "id"},
      {planned::kEpic, "epic_id"},
      {planned::kPosition, "position"},
      {planned::kKind, "kind"},
      {planned::kName, "name"},
      {planned::kScreen, "screen"},
      {planned::kSpec, "spec"},
      {planned::kCreatedAt, "created_at"},
      {planned::kUpdatedAt, "updated_at"},
  };
  return shape;
}

// An epic with its brief and the ids of its comments.
enum class epicRow {
  // Same arrangement as for planned screens: ListEpics reads by these names, and epicShape lists
  // the matching columns in the same order.
  kId,
  kName,
  kAuthorKind,
  kAuthor,
  kCreatedAt,
  kUpdatedAt,
  kComments,
  kNumber,
  kArea,
  kHorizon,
  kWhy,
  kAppetite,
  kNotDoing,
  kJourney,
};

const RowShape<epicRow>& epicShape() {
  // The columns carry the prefix e., so the query that uses them must name the table as "epics e".
  // The comment ids come from a subquery rather than a join, which keeps one row per epic however
  // many comments it has. For an epic without comments json_group_array gives an empty array, so
  // the text still parses.
  static const RowShape<epicRow> shape{
      {epicRow::kId, "e.id"},
      {epicRow::kName, "e.name"},
      {epicRow::kAuthorKind, "e.author_kind"},
      {epicRow::kAuthor, "e.author"},
      {epicRow::kCreatedAt, "e.created_at"},
      {epicRow::kUpdatedAt, "e.updated_at"},
      {epicRow::kComments,
       "(SELECT json_group_array(c.comment_id ORDER BY c.no) FROM epic_comments c "
       "WHERE c.epic_id = e.id)"},
      {epicRow::kNumber, "e.no"},
      {epicRow::kArea, "e.area"},
      {epicRow::kHorizon, "e.horizon"},
      {epicRow::kWhy, "e.why"},
      {epicRow::kAppetite, "e.appetite"},
      {epicRow::kNotDoing, "e.not_doing"},
      {epicRow::kJourney, "e.journey"},
  };
  return shape;
}

}  // namespace

// Returns the trimmed name, and callers must store that result instead of the text they were
// given.
base::Result<std::string> checkEpicName(std::string_view name) {
  return checkTrimmedText(ErrBadEpic, "epic name", name, kEpicNameLimit, true);
}

// The shared gate for changes to an epic: it checks the actor, finds the epic and applies the
// owner rule, in that order. An unknown id therefore gives ErrNotFound even to an actor who could
// not have changed the epic. Callers that need just the checks drop the returned value.
base::Result<Epic> epic(const base::Context& ctx, Store& store, std::string_view epic_id,
                        const Actor& actor) {
  TRY_STATUS(checkActor(ErrBadEpic, actor));
  // Reads every epic with its screens and comment ids to find one, so the result is as complete as
  // an entry of ListEpics. AddEpicScreen relies on that for Screens and AddEpicComments for
  // CommentIDs.
  std::vector<Epic> epics = TRY(ListEpics(ctx, store));
  auto it = std::find_if(epics.begin(), epics.end(), [&](const Epic& e) { return e.ID == epic_id; });
  if (it == epics.end()) return base::Fail(base::Errorf("%w: epic %s", ErrNotFound, epic_id));
  if (!mayChange(actor, it->Author)) return base::Fail(anotherAuthors(actor));
  return std::move(*it);
}

// Groups all planned screens by epic id in a single query, so ListEpics needn't query once per
// epic. An epic without screens has no entry in the map.
base::Result<std::map<std::string, std::vector<EpicScreen>>> epicScreens(
    const base::Context& ctx, Store& store) {
  // The sort by position fixes the order inside each vector, and MoveEpicScreen takes neighbours
  // from that order. Equal positions fall back to no, which keeps the order stable between reads.
  auto rows = dbOf(store).query(ctx, "SELECT " + screenShape().Select() +
                                   " FROM epic_screens ORDER BY epic_id, position, no");
  if (!rows) return base::Fail(base::Errorf("list epic screens: %w", rows.error()));
  std::map<std::string, std::vector<EpicScreen>> out;
  for (const auto& values : rows->Values) {
    const Row<planned> r(values);
    EpicScreen s{.ID = r.Text(planned::kId),
                 .EpicID = r.Text(planned::kEpic),
                 .Position = r.Int(planned::kPosition),
                 .Kind = r.Text(planned::kKind),
                 .Name = r.Text(planned::kName),
                 .Screen = r.Text(planned::kScreen),
                 .Spec = {},
                 .CreatedAt = r.Text(planned::kCreatedAt),
                 .UpdatedAt = r.Text(planned::kUpdatedAt)};
    // One unreadable spec fails the whole listing, and with it every operation that goes through
    // ListEpics. The row's id is put in the message so it can be found.
    if (auto st = base::FromJson(r.Text(planned::kSpec), s.Spec); !st) {
      return base::Fail(base::Errorf("list epic screens: bad row %s: %w", s.ID, st.error()));
    }
    // The map copies the id for its key before push_back moves the screen, so the key stays
    // intact.
    out[s.EpicID].push_back(std::move(s));
  }
  return out;
}

// Two queries feed the result: the epics in order of no, then all screens, joined in memory by
// epic id. The order of the epics comes from the first query alone.
base::Result<std::vector<Epic>> ListEpics(const base::Context& ctx, Store& store) {
  auto rows = dbOf(store).query(ctx, "SELECT " + epicShape().Select() + " FROM epics e ORDER BY e.no");
  if (!rows) return base::Fail(base::Errorf("list epics: %w", rows.error()));
  auto screens = TRY(epicScreens(ctx, store));

  std::vector<Epic> out;
  out.reserve(rows->Values.size());
  for (const auto& values : rows->Values) {
    const Row<epicRow> r(values);
    Epic e{.Number = r.Int(epicRow::kNumber),
           .ID = r.Text(epicRow::kId),
           .Name = r.Text(epicRow::kName),
           .Area = r.Text(epicRow::kArea),
           .Horizon = r.Text(epicRow::kHorizon),
           .Why = r.Text(epicRow::kWhy),
           .Appetite = r.Text(epicRow::kAppetite),
           .NotDoing = r.Text(epicRow::kNotDoing),
           .Journey = r.Text(epicRow::kJourney),
           .Screens = {},
           .Author = {r.Text(epicRow::kAuthorKind), r.Text(epicRow::kAuthor)},
           .CreatedAt = r.Text(epicRow::kCreatedAt),
           .UpdatedAt = r.Text(epicRow::kUpdatedAt),
           .CommentIDs = {}};
    // Moves the screens out of the map, which works because each epic id turns up once. An epic
    // not found there keeps its empty list.
    if (auto s = screens.find(e.ID); s != screens.end()) e.Screens = std::move(s->second);
    if (auto st = base::FromJson(r.Text(epicRow::kComments), e.CommentIDs); !st) {
      return base::Fail(base::Errorf("list epics: bad row %s: %w", e.ID, st.error()));
    }
    out.push_back(std::move(e));
  }
  return out;
}

base::Result<Epic> AddEpic(const base::Context& ctx, Store& store, std::string_view name,
                           const Actor& actor) {
  // Name and actor are both checked before an id is made or anything is written.
  std::string trimmed = TRY(checkEpicName(name));
  TRY_STATUS(checkActor(ErrBadEpic, actor));
  Epic e;
  e.ID = NewEpicID();
  e.Name = trimmed;
  e.Author = actor;
  // One reading of the clock fills both times, so a new epic has them equal.
  e.CreatedAt = e.UpdatedAt = model::Now();
  auto written = asActor(
      ctx, store, actor,
      {{"INSERT INTO epics(id, name, author_kind, author, created_at, updated_at) "
        "VALUES (?, ?, ?, ?, ?, ?)",
        {e.ID, e.Name, actor.Kind, actorName(actor.Name), e.CreatedAt, e.UpdatedAt}}});
  if (!written) return base::Fail(base::Errorf("add epic: %w", written.error()));
  // This is the value built here, not a row read back. Number isn't set by this function, and the
  // brief, screens and comment ids are as a fresh Epic has them; use ListEpics when the number is
  // needed.
  return e;
}

base::Status RenameEpic(const base::Context& ctx, Store& store, std::string_view epic_id,
                        std::string_view name, const Actor& actor) {
  std::string trimmed = TRY(checkEpicName(name));
  // Called for its checks alone: the epic must exist and the actor must be allowed to change it.
  // The name has been checked by then, so a bad name is reported before a missing epic.
  TRY_STATUS(epic(ctx, store, epic_id, actor));
  return errIfMissing(asActor(ctx, store, actor,
                              {{"UPDATE epics SET name = ?, updated_at = ? WHERE id = ?",
                                {trimmed, model::Now(), epic_id}}}),
                      "epic", epic_id);
}

base::Status DeleteEpic(const base::Context& ctx, Store& store, std::string_view epic_id,
                        const Actor& actor) {
  TRY_STATUS(epic(ctx, store, epic_id, actor));
  // The comments, the captured screens and the signals stay; the signals go
  // back to the Inbox with their included flag.
  auto written = asActor(
      ctx, store, actor,
      {{"DELETE FROM epic_comments WHERE epic_id = ?", {epic_id}},
       {"DELETE FROM epic_screens WHERE epic_id = ?", {epic_id}},
       {"UPDATE plan_signals SET epic_id = NULL, updated_at = ? WHERE epic_id = ?",
        {model::Now(), epic_id}},
       {"DELETE FROM epics WHERE id = ?", {epic_id}}});
  if (!written) return base::Fail(base::Errorf("delete epic: %w", written.error()));
  return errIfMissing(written, "epic", epic_id);
}

// Moves comments into the epic, taking them out of whichever epics hold them now. Every check
// comes before the write, so one missing comment or one foreign epic refuses the whole list.
base::Status AddEpicComments(const base::Context& ctx, Store& store, std::string_view epic_id,
                             const std::vector<std::string>& comment_ids, const Actor& actor) {
  Epic target = TRY(epic(ctx, store, epic_id, actor));

  // The views point into target.CommentIDs and later into comment_ids, so neither may change while
  // the set is in use.
  std::unordered_set<std::string_view> skip(target.CommentIDs.begin(), target.CommentIDs.end());
  std::vector<std::string> ids;
  for (const std::string& id : comment_ids) {
    // Drops ids the epic already holds and repeats within the request, keeping first-seen order.
    // With c1 held and c1, c2, c2, c3 given, ids becomes c2, c3.
    if (skip.insert(id).second) ids.push_back(id);
  }
  // Nothing new to take is a success and leaves updated_at alone. The owner check has already run,
  // so a refused actor gets an error even here.
  if (ids.empty()) return base::Ok();

  std::string ids_json = TRY(marshalString(ids));
  auto there = dbOf(store).queryInt(
      ctx, "SELECT count(*) FROM comments WHERE id IN (SELECT value FROM json_each(?))",
      {ids_json});
  if (!there) return base::Fail(base::Errorf("epic comments: %w", there.error()));
  // This comparison needs the ids to be distinct: count(*) counts a comment row once, so c2 given
  // twice would count 1 against a size of 2 and look like a missing comment.
  if (*there != static_cast<int64_t>(ids.size())) {
    return base::Fail(
        base::Errorf("%w: a comment the epic is to take is not there", ErrNotFound));
  }

  // Every other epic that gives up a comment changes too, under the same owner rule.
  std::vector<Epic> epics = TRY(ListEpics(ctx, store));
  std::unordered_set<std::string_view> moving(ids.begin(), ids.end());
  // Collects the epics whose updated_at must change. The target goes in first because the loop
  // below skips it.
  std::vector<std::string> touched = {target.ID};
  for (const Epic& e : epics) {
    if (e.ID == target.ID) continue;
    // An epic that holds none of the moving comments is unaffected, so its author doesn't matter.
    if (std::none_of(e.CommentIDs.begin(), e.CommentIDs.end(),
                     [&](const std::string& c) { return moving.contains(c); })) {
      continue;
    }
    if (!mayChange(actor, e.Author)) {
      return base::Fail(base::Errorf("%w: %s taking a comment out of another author's epic",
                                     ErrPersonOnly, actor.Kind));
    }
    touched.push_back(e.ID);
  }
  std::string touched_json = TRY(marshalString(touched));

  auto written = asActor(
      ctx, store, actor,
      {{"DELETE FROM epic_comments WHERE comment_id IN (SELECT value FROM json_each(?))",
        {ids_json}},
       {"INSERT INTO epic_comments(epic_id, comment_id) "
        "SELECT ?, value FROM json_each(?) ORDER BY key",
        {target.ID, ids_json}},
       {"UPDATE epics SET updated_at = ? WHERE id IN (SELECT value FROM json_each(?))",
        {model::Now(), touched_json}}});
  if (!written) return base::Fail(base::Errorf("add epic comments: %w", written.error()));
  return base::Ok();
}

base::Status RemoveEpicComments(const base::Context& ctx, Store& store, std::string_view epic_id,
                                const std::vector<std::string>& comment_ids, const Actor& actor) {
  Epic e = TRY(epic(ctx, store, epic_id, actor));
  std::unordered_set<std::string_view> held(e.CommentIDs.begin(), e.CommentIDs.end());
  // Checks the full list before writing: a single id the epic doesn't hold fails the call and
  // removes nothing. Repeated ids do no harm, since the IN test below matches a row once.
  for (const std::string& id : comment_ids) {
    if (!held.contains(id)) {
      return base::Fail(
          base::Errorf("%w: comment %s is not in epic %s", ErrNotFound, id, epic_id));
    }
  }
  std::string ids_json = TRY(marshalString(comment_ids));
  auto written = asActor(
      ctx, store, actor,
      {{"DELETE FROM epic_comments WHERE epic_id = ? "
        "AND comment_id IN (SELECT value FROM json_each(?))",
        {epic_id, ids_json}},
       {"UPDATE epics SET updated_at = ? WHERE id = ?", {model::Now(), epic_id}}});
  if (!written) return base::Fail(base::Errorf("remove epic comments: %w", written.error()));
  return base::Ok();
}

base::Status EditEpic(const base::Context& ctx, Store& store, std::string_view epic_id,
                      const EpicEdit& edit, const Actor& actor) {
  // The statement grows with the fields given, and each added clause must be paired with one added
  // argument in the same order. With Why and Journey set it ends as "UPDATE epics SET updated_at =
  // ?, why = ?, journey = ? WHERE id = ?", with the time, the reason, the journey and the id as
  // arguments.
  std::string sql = "UPDATE epics SET updated_at = ?";
  std::vector<Arg> args = {Arg()};  // the time, taken once the checks passed
  for (const BriefField& f : kBrief) {
    const std::optional<std::string>& given = edit.*f.field;
    // An absent field keeps its stored value. A field that is present but empty is still handed to
    // the check and, if that passes, is written.
    if (!given) continue;
    std::string trimmed = TRY(checkTrimmedText(ErrBadPlan, f.label, *given, f.limit, false));
    sql += base::Sprintf(", %s = ?", f.column);
    args.emplace_back(std::move(trimmed));
  }
  TRY_STATUS(epic(ctx, store, epic_id, actor));
  // Just the time's slot is there, so no field was given and the epic keeps its updated_at. This
  // comes after the owner check, so an empty edit of another author's epic is still refused.
  if (args.size() == 1) return base::Ok();

  args[0] = Arg(model::Now());
  // The id goes last because its placeholder is in the WHERE clause appended below.
  args.emplace_back(epic_id);
  return errIfMissing(asActor(ctx, store, actor, {{sql + " WHERE id = ?", std::move(args)}}),
                      "epic", epic_id);
}

// Makes a one-line screen name from free text: runs of white space become one space, leading and
// trailing space goes, and a long result is cut to the limit with an ellipsis. Lengths are counted
// in decoded characters, not bytes.
std::string PlannedName(std::string_view text) {
  std::string out;
  size_t count = 0;
  bool gap = false;
  // Positions in out after each of the first 79 characters, for the cut.
  size_t cut = 0;
  while (!text.empty()) {
    const text::Decoded d = text::DecodeRune(text);
    const size_t len = d.size;
    if (text::IsSpace(d.rune)) {
      // A space is just noted here and written once another character follows, so trailing space
      // never reaches out. While out is empty the note stays false, which drops leading space.
      gap = !out.empty();
    } else {
      if (gap) {
        out += ' ';
        // The joining space counts as a character too, so the cut may fall on it as well as on a
        // letter.
        if (++count == kScreenNameLimit - 1) cut = out.size();
        gap = false;
      }
      // Copies the original bytes of the character instead of encoding the rune again.
      out.append(text.substr(0, len));
      // Remembers the byte length of out at 79 characters, so the later resize can't split a
      // multi-byte character.
      if (++count == kScreenNameLimit - 1) cut = out.size();
    }
    text.remove_prefix(len);
  }
  // A text of exactly 80 characters is kept whole. At 81 or more it goes back to the first 79 and
  // the ellipsis makes 80.
  if (count <= static_cast<size_t>(kScreenNameLimit)) return out;
  out.resize(cut);
  return out + "\u2026";
}

// Ties the kind to the captured screen: a new one must name none, a changed or kept one must name
// one, and any other kind is refused. Just the presence of the name is tested, not whether such a
// screen exists.
base::Status checkScreenKind(std::string_view kind, std::string_view screen) {
  if (kind == kScreenNew) {
    if (!screen.empty()) {
      return base::Fail(base::Errorf("%w: a new screen names no captured one", ErrBadPlan));
    }
    return base::Ok();
  }
  if (kind == kScreenChanged || kind == kScreenKept) {
    if (screen.empty()) {
      return base::Fail(
          base::Errorf("%w: a screen that is %s names the captured screen", ErrBadPlan, kind));
    }
    return base::Ok();
  }
  return base::Fail(base::Errorf("%w: no kind of screen %q", ErrBadPlan, kind));
}

// Trims into a copy and checks the copy, so outer white space doesn't count towards the limit.
// Callers must store the returned spec, as the given one is left untrimmed. The first part that
// fails ends the check.
base::Result<ScreenSpec> checkSpec(const ScreenSpec& given) {
  ScreenSpec out{.Change = std::string(text::TrimSpace(given.Change)),
                 .On = std::string(text::TrimSpace(given.On)),
                 .From = std::string(text::TrimSpace(given.From)),
                 .States = std::string(text::TrimSpace(given.States))};
  TRY_STATUS(checkText(ErrBadPlan, "screen's change", out.Change, kSpecLimit, false));
  TRY_STATUS(checkText(ErrBadPlan, "screen's list of what is on it", out.On, kSpecLimit, false));
  TRY_STATUS(checkText(ErrBadPlan, "screen's way to it", out.From, kSpecLimit, false));
  TRY_STATUS(checkText(ErrBadPlan, "screen's states", out.States, kSpecLimit, false));
  return out;
}

// The counterpart of epic() for a screen id: it finds the screen through its epic, since the owner
// rule depends on the epic's author and a screen has none of its own.
base::Result<EpicAndScreen> epicScreen(const base::Context& ctx, Store& store,
                                       std::string_view screen_id, const Actor& actor) {
  TRY_STATUS(checkActor(ErrBadEpic, actor));
  std::vector<Epic> epics = TRY(ListEpics(ctx, store));
  for (Epic& e : epics) {
    auto s = std::find_if(e.Screens.begin(), e.Screens.end(),
                          [&](const EpicScreen& es) { return es.ID == screen_id; });
    if (s == e.Screens.end()) continue;
    if (!mayChange(actor, e.Author)) return base::Fail(anotherAuthors(actor));
    // Copied, not moved, because Parent is returned with its full list of screens. MoveEpicScreen
    // looks the screen up there again by id, which a moved-from entry would defeat.
    EpicScreen found = *s;
    return EpicAndScreen{.Parent = std::move(e), .Screen = std::move(found)};
  }
  return base::Fail(base::Errorf("%w: planned screen %s", ErrNotFound, screen_id));
}

base::Result<EpicScreen> AddEpicScreen(const base::Context& ctx, Store& store,
                                       std::string_view epic_id, const EpicScreen& screen,
                                       const Actor& actor) {
  // Name, kind, captured screen and spec are what is used from the given screen. Its id, epic,
  // position and times are ignored and set here.
  std::string name = TRY(checkScreenName(screen.Name));
  TRY_STATUS(checkScreenKind(screen.Kind, screen.Screen));
  ScreenSpec checked = TRY(checkSpec(screen.Spec));
  Epic e = TRY(epic(ctx, store, epic_id, actor));
  // Read before the write is queued: two racing additions may both pass.
  if (e.Screens.size() >= static_cast<size_t>(kEpicScreenLimit)) {
    return base::Fail(
        base::Errorf("%w: an epic plans %d screens at most", ErrBadPlan, kEpicScreenLimit));
  }

  std::string spec_json = TRY(marshalString(checked));
  // The new screen goes after the highest position, not after the count, because removals leave
  // gaps. With positions 1, 2 and 4 it gets 5, where the count plus one would give 4 again. An
  // epic without screens starts at 1.
  int64_t last = 0;
  for (const EpicScreen& s : e.Screens) last = std::max(last, s.Position);
  EpicScreen out{.ID = NewEpicScreenID(),
                 .EpicID = e.ID,
                 .Position = last + 1,
                 .Kind = screen.Kind,
                 .Name = name,
                 .Screen = screen.Screen,
                 .Spec = checked,
                 .CreatedAt = model::Now(),
                 .UpdatedAt = {}};
  out.UpdatedAt = out.CreatedAt;
  auto written = asActor(
      ctx, store, actor,
      {{"INSERT INTO epic_screens(id, epic_id, position, kind, name, screen, spec, created_at, "
        "updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
        {out.ID, out.EpicID, out.Position, out.Kind, out.Name, out.Screen, spec_json,
         out.CreatedAt, out.UpdatedAt}}});
  if (!written) return base::Fail(base::Errorf("add epic screen: %w", written.error()));
  return out;
}

base::Status EditEpicScreen(const base::Context& ctx, Store& store, std::string_view screen_id,
                            const ScreenEdit& edit, const Actor& actor) {
  EpicAndScreen found = TRY(epicScreen(ctx, store, screen_id, actor));
  EpicScreen s = std::move(found.Screen);
  // Fields not given keep the values just read, and the update writes both columns either way. A
  // given Spec replaces the stored one as a whole, so a part left empty in it is cleared. Kind and
  // captured screen can't be changed here.
  if (edit.Name) s.Name = TRY(checkScreenName(*edit.Name));
  if (edit.Spec) s.Spec = TRY(checkSpec(*edit.Spec));
  std::string spec_json = TRY(marshalString(s.Spec));
  return errIfMissing(
      asActor(ctx, store, actor,
              {{"UPDATE epic_screens SET name = ?, spec = ?, updated_at = ? WHERE id = ?",
                {s.Name, spec_json, model::Now(), s.ID}}}),
      "planned screen", screen_id);
}

base::Status MoveEpicScreen(const base::Context& ctx, Store& store, std::string_view screen_id,
                            int64_t step, const Actor& actor) {
  EpicAndScreen found = TRY(epicScreen(ctx, store, screen_id, actor));
  // Already sorted by position, so the neighbours in this vector are the screens shown before and
  // after.
  const std::vector<EpicScreen>& path = found.Parent.Screens;
  auto at = std::find_if(path.begin(), path.end(),
                         [&](const EpicScreen& s) { return s.ID == screen_id; });
  // The sign of step alone counts: a negative one picks the previous screen, anything else the
  // next, and its size is ignored. at is valid here because epicScreen found the id in this same
  // epic.
  auto neighbour = step < 0 ? (at == path.begin() ? path.end() : at - 1) : at + 1;
  // Both ends lead here, so moving the first screen back or the last one forward succeeds without
  // a write.
  if (neighbour == path.end()) return base::Ok();

  std::string now = model::Now();
  constexpr std::string_view kSet =
      "UPDATE epic_screens SET position = ?, updated_at = ? WHERE id = ?";
  // The two screens trade positions and the rest keep theirs. Moving the screen at 4 back past the
  // one at 2 gives them 2 and 4 the other way round, so gaps don't matter. Both rows get the same
  // time.
  auto written = asActor(ctx, store, actor,
                         {{std::string(kSet), {neighbour->Position, now, at->ID}},
                          {std::string(kSet), {at->Position, now, neighbour->ID}}});
  if (!written) return base::Fail(base::Errorf("move epic screen: %w", written.error()));
  return base::Ok();
}

base::Status RemoveEpicScreen(const base::Context& ctx, Store& store, std::string_view screen_id,
                              const Actor& actor) {
  // Run for its checks, since the delete below goes by screen id and doesn't look at the epic.
  TRY_STATUS(epicScreen(ctx, store, screen_id, actor));
  // The remaining screens aren't renumbered; reading sorts by position and AddEpicScreen goes by
  // the highest one, so neither needs the numbers to be consecutive.
  return errIfMissing(
      asActor(ctx, store, actor, {{"DELETE FROM epic_screens WHERE id = ?", {screen_id}}}),
      "planned screen", screen_id);
}

}  // namespace tandrel::store
