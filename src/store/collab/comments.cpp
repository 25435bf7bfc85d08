// Comments: the checks of a new comment, its one insert with number, step and
// journey worked out by the database, thread entries, edits, the combined
// read, and deletion with everything attached.
#include "store/collab/comments.h"

#include <cmath>
#include <optional>

#include "base/format.h"
#include "base/json_codec.h"
#include "model/now.h"
#include "store/capture/derive.h"
#include "store/engine/docs.h"
#include "store/engine/statement_list.h"
#include "store/engine/tx.h"
#include "store/internal/comment_rows.h"
#include "store/collab/internal/comments.h"
#include "store/internal/raw.h"
#include "store/store.h"
#include "text/unicode.h"

namespace tandrel::store {

TANDREL_JSON_DEFINE(Deleted, (Comments, "Comments"), (Frames, "Frames"))

namespace {

using detail::combinedRow;
using detail::withColumns;

// Matched exactly, letter case included. The refusal in checkPhotos spells the same four types out
// by hand, so a change here needs one there.
constexpr std::string_view kPhotoMimes[] = {"image/png", "image/jpeg", "image/gif", "image/webp"};

// GetComment, ListComments, AddComment and DeleteComments need the screens up
// to date; these two name that need where it arises.
base::Status deriveScreens(const base::Context& ctx, Store& store) { return Derive(ctx, store); }
base::Status recomputeScreens(const base::Context& ctx, Store& store) { return Recompute(ctx, store); }

bool finite(double v) { return std::isfinite(v); }

// Sees the comment as the caller passed it, before AddComment fills anything in, so an empty
// status or type has to pass.
base::Status checkNewComment(const model::Comment& c) {
  if (c.FrameID.empty()) return base::Fail(base::Errorf("%w: no frame", ErrBadComment));
  // Written as a negated range so that NaN is refused: every comparison with NaN is false, which
  // makes the whole test true. The edges 0 and 1 are allowed.
  if (!(c.Pin.X >= 0 && c.Pin.X <= 1 && c.Pin.Y >= 0 && c.Pin.Y <= 1)) {
    return base::Fail(base::Errorf("%w: pin (%v, %v) is outside the picture shown", ErrBadComment,
                                   c.Pin.X, c.Pin.Y));
  }
  // Areas need only be finite; unlike the pin they may lie outside the picture or have a negative
  // size.
  for (const model::Rect& r : c.Areas) {
    if (!finite(r.X) || !finite(r.Y) || !finite(r.W) || !finite(r.H)) {
      return base::Fail(base::Errorf("%w: an area is not a finite box", ErrBadComment));
    }
  }
  TRY_STATUS(checkScroll(c.Scroll));
  TRY_STATUS(checkPhotos(c.Photos));
  if (!c.Status.empty() && c.Status != model::kCommentOpen) {
    return base::Fail(
        base::Errorf("%w: a new comment starts open, not %s", ErrBadComment, c.Status));
  }
  return checkType(c.Type);
}

// The journey of the frame's step f.step_id: a step kept for another
// journey's path belongs to the earliest step of its run that replays it.
constexpr std::string_view kFrameJourney = R"(CASE
  WHEN EXISTS (SELECT 1 FROM replay_sources r WHERE r.step_id = f.step_id) THEN (
    SELECT o.journey_id FROM steps s JOIN steps o ON o.run_id = s.run_id
    WHERE s.id = f.step_id
      AND NOT EXISTS (SELECT 1 FROM replay_sources r WHERE r.step_id = o.id)
      AND EXISTS (SELECT 1 FROM json_each(o.doc, '$.replayPath') p WHERE p.value = f.step_id)
    ORDER BY o.no LIMIT 1)
  ELSE (SELECT s.journey_id FROM steps s WHERE s.id = f.step_id)
END)";

// Inserts by selecting from the frame, so an unknown frame gives zero rows and no error;
// AddComment turns that into ErrNotFound. The number is one above the highest in both comments and
// comments_gone, so a deleted number isn't used again: with 4 the highest left and 5 deleted, the
// next is 6.
Statement insertComment(const model::Comment& c, const std::string& doc) {
  // An empty step id falls back to the frame's step, and an empty journey id to the journey worked
  // out by kFrameJourney. That expression starts from the frame's own step, even when the caller
  // named another one.
  std::string sql = base::Sprintf(
      "INSERT INTO comments (no, id, frame_id, step_id, journey_id, status, status_actor_kind, "
      "status_actor, status_at, doc) "
      "SELECT 1 + max((SELECT coalesce(max(no), 0) FROM comments), "
      "(SELECT coalesce(max(no), 0) FROM comments_gone)), "
      "?1, f.id, coalesce(nullif(?2, ''), f.step_id), coalesce(nullif(?3, ''), %s), "
      "'open', 'person', ?4, ?5, ?6 FROM frames f WHERE f.id = ?7",
      kFrameJourney);
  // The order fixes the numbers ?1 to ?7 in the SQL; a new argument goes at the end or shifts them
  // all.
  return {std::move(sql),
          {Arg(c.ID), Arg(c.StepID), Arg(c.JourneyID), actorName(c.Author), Arg(c.CreatedAt),
           Arg(doc), Arg(c.FrameID)}};
}

// The select of the combined rows; conditions are appended to it.
constexpr std::string_view kCombinedRows = R"(SELECT json_object(
  'd', json(c.doc),
  'n', c.no,
  's', c.status,
  'f', fs.screen_id,
  'p', c.step_id,
  'j', c.journey_id,
  't', (SELECT json_group_array(json(t.doc) ORDER BY t.no) FROM comment_thread t
        WHERE t.comment_id = c.id HAVING count(*) > 0),
  'a', (SELECT json_group_array(a.current ->> '$.state' ORDER BY a.no) FROM anchors a
        WHERE a.comment_id = c.id AND a.current ->> '$.state' IS NOT NULL HAVING count(*) > 0))
FROM comments c LEFT JOIN frame_screen fs ON fs.frame_id = c.frame_id)";

// Text, or bytes read as text, without a copy; anything else is no text.
std::string_view textOf(const Value& v) {
  // The view points into v, so the rows have to outlive its use, as they do in forEachRow.
  if (const auto* s = std::get_if<std::string>(&v)) return *s;
  if (const auto* b = std::get_if<Bytes>(&v)) {
    return {reinterpret_cast<const char*>(b->data()), b->size()};
  }
  return {};
}

// The row query with its conditions, its rows in number order.
base::Result<Rows> combinedRows(const base::Context& ctx, Store& store, std::string_view where,
                                std::vector<Arg> args) {
  // The ORDER BY is added last, so where must hold conditions only, starting with its own " WHERE
  // ", or be empty. The args follow the order of the question marks.
  std::string sql = std::string(kCombinedRows) + std::string(where) + " ORDER BY c.no";
  return dbOf(store).query(ctx, sql, std::move(args));
}

// Decodes each row in turn and hands it to fn, which may take its parts.
template <class F>
base::Status forEachRow(const Rows& rows, F&& fn) {
  for (const auto& row : rows.Values) {
    // A fresh row each time, so a key absent from one row can't keep the value of the row before,
    // and fn is free to move parts out. The first row that fails to decode ends the loop, after fn
    // has already seen the earlier ones.
    combinedRow r;
    TRY_STATUS(detail::decodeCombinedRow(row.empty() ? "" : textOf(row[0]), r));
    fn(r);
  }
  return base::Ok();
}

// The conditions of a filter: fixed texts, the filter's values only ever bound.
base::Status filterConditions(const CommentFilter& filter, std::string& where,
                              std::vector<Arg>& args) {
  // The condition and its argument are added together, so the nth question mark matches the nth
  // argument. A frame and a step give " WHERE c.frame_id = ? AND c.step_id = ?" with two
  // arguments. The first condition is known by where being empty, so callers pass an empty string.
  auto add = [&](std::string_view condition, Arg arg) {
    where += where.empty() ? " WHERE " : " AND ";
    where += condition;
    args.push_back(std::move(arg));
  };
  if (!filter.FrameID.empty()) add("c.frame_id = ?", Arg(filter.FrameID));
  // The screen comes from the left join, so a comment whose frame has no screen row holds null
  // there and never matches.
  if (!filter.ScreenID.empty()) add("fs.screen_id = ?", Arg(filter.ScreenID));
  if (!filter.JourneyID.empty()) add("c.journey_id = ?", Arg(filter.JourneyID));
  if (!filter.StepID.empty()) add("c.step_id = ?", Arg(filter.StepID));
  // An empty list means any status, not none. The statuses are bound as one JSON array, so a
  // single question mark serves any number of them.
  if (!filter.Statuses.empty()) {
    std::string statuses = TRY(base::ToJson(filter.Statuses));
    add("c.status IN (SELECT value FROM json_each(?))", Arg(std::move(statuses)));
  }
  return base::Ok();
}

base::Status addThreadEntry(const base::Context& ctx, Store& store, std::string_view comment_id,
                            model::ThreadEntry entry, bool only_open) {
  Statement stmt = TRY(threadStatement(comment_id, std::move(entry)));
  // This relies on threadStatement's SQL ending in its WHERE clause. With the status test inside
  // the insert itself, no status change can slip in between the check and the write.
  if (only_open) stmt.SQL += " AND status NOT IN ('resolved', 'dismissed')";
  auto written = dbOf(store).write(ctx, {std::move(stmt)});
  // No row was inserted because the id or the status condition matched nothing; with only_open
  // that is answered as ErrWordsHeld before errIfMissing is asked. A failed write skips this and
  // goes on to errIfMissing.
  if (only_open && written && written->back().Changes == 0) return base::Fail(ErrWordsHeld);
  return errIfMissing(written, "comment", comment_id);
}

// Shared by the two public edits. Without earlier the new words replace whatever is there; with it
// they are saved only if the stored words still equal earlier.
base::Result<model::Comment> editCommentText(const base::Context& ctx, Store& store,
                                             std::string_view comment_id,
                                             std::optional<std::string_view> earlier,
                                             std::string_view text, const Actor& actor) {
  TRY_STATUS(requirePerson(actor, "editing a comment's words"));
  // Trimming serves only this test; the words are saved as given, with their surrounding white
  // space.
  if (text::TrimSpace(text).empty()) {
    return base::Fail(base::Errorf("%w: a comment's words can't be made empty", ErrBadComment));
  }
  TRY_STATUS(dbOf(store).writeTx(ctx, [&](Tx& tx) -> base::Status {
    std::string status = TRY(commentStatus(tx, comment_id));
    // Words can be edited only while the comment is open or failed. The status is read in the
    // transaction that writes, so it can't change before the update.
    if (status != model::kCommentOpen && status != model::kCommentFailed) {
      return base::Fail(base::Errorf("%w: comment %s is %s", ErrWordsHeld, comment_id, status));
    }
    // json_set replaces two keys within the stored record and leaves the others as they are, so
    // the record needn't be read and written back whole.
    Statement stmt{
        "UPDATE comments SET doc = json_set(doc, '$.text', ?, '$.editedAt', ?) WHERE id = ?",
        {Arg(text), Arg(model::Now()), Arg(comment_id)}};
    if (earlier) {
      // A record without a text key yields null, which equals nothing in SQL; the coalesce lets an
      // earlier text of "" match it.
      stmt.SQL += " AND coalesce(doc ->> '$.text', '') = ?";
      stmt.Args.emplace_back(*earlier);
    }
    Result r = TRY(tx.Exec(stmt));
    // The status read above has already found the comment, so zero changes can only mean that its
    // words differ from earlier.
    if (r.Changes == 0) {
      return base::Fail(base::Errorf("%w: this comment's words changed while you were editing them",
                                     ErrWriterRace));
    }
    return base::Ok();
  }));
  // Read once the transaction is done. Unlike GetComment, this doesn't bring the screens up to
  // date first.
  return readComment(ctx, store, comment_id);
}

// The deletion's statements, each reading the ids from its own first argument,
// with the two whose counts the caller reports.
struct deletion {
  StatementList list;
  StatementList::Handle gone;    // comments deleted
  StatementList::Handle frames;  // frames that went with them
};

// The order carries the logic: each step reads rows that a later one deletes. Runs are noted in
// dropping while the comments still lead to them, numbers are saved in comments_gone, rows that
// point at the comments go before the comments, and only then can frames and runs be tested for
// having nothing left that holds them.
deletion deleteStatements(const std::string& ids, const Actor& actor, const std::string& at) {
  constexpr std::string_view kIds = "(SELECT value FROM json_each(?1))";
  auto stmt = [&](std::string sql) { return Statement{std::move(sql), {Arg(ids)}}; };
  // The first statement notes only runs with a commented frame whose step no longer exists; a
  // frame with a living step stays whatever happens to its comments.
  StatementList s;
  // Runs whose frames stay only because a comment is pinned on them.
  s.Add(stmt(base::Sprintf(
      "INSERT OR IGNORE INTO dropping (run_id) SELECT DISTINCT f.run_id FROM comments c "
      "JOIN frames f ON f.id = c.frame_id WHERE c.id IN %s "
      "AND NOT EXISTS (SELECT 1 FROM steps s WHERE s.id = f.step_id)",
      kIds)));
  // Keeps each number and id, which insertComment counts past when it picks the next number. Its
  // change count is the number of comments deleted: ids that repeat count once and unknown ids not
  // at all, so a list of one real id given twice plus an unknown one reports 1.
  auto gone = s.Add(base::Sprintf("INSERT INTO comments_gone (no, id, actor_kind, actor, at) "
                                  "SELECT no, id, ?2, ?3, ?4 FROM comments WHERE id IN %s ORDER BY no",
                                  kIds),
                    {Arg(ids), Arg(actor.Kind), actorName(actor.Name), Arg(at)});
  s.Add(stmt(base::Sprintf("DELETE FROM comment_thread WHERE comment_id IN %s", kIds)));
  s.Add(stmt(base::Sprintf("DELETE FROM comment_status_log WHERE comment_id IN %s", kIds)));
  // Has to run before the anchors are deleted, because it finds its rows through them.
  s.Add(stmt(base::Sprintf("DELETE FROM anchor_history WHERE anchor_id IN "
                           "(SELECT id FROM anchors WHERE comment_id IN %s)",
                           kIds)));
  s.Add(stmt(base::Sprintf("DELETE FROM anchors WHERE comment_id IN %s", kIds)));
  s.Add(stmt(base::Sprintf("DELETE FROM handoff_comments WHERE comment_id IN %s", kIds)));
  s.Add(stmt(base::Sprintf("DELETE FROM epic_comments WHERE comment_id IN %s", kIds)));
  // Has to come before the frame statements, which keep any frame that still has a comment.
  s.Add(stmt(base::Sprintf("DELETE FROM comments WHERE id IN %s", kIds)));
  // Frames of dropping runs that nothing holds any more.
  constexpr std::string_view kUnheldFrames =
      "frames.run_id IN (SELECT run_id FROM dropping) "
      "AND NOT EXISTS (SELECT 1 FROM comments c WHERE c.frame_id = frames.id) "
      "AND NOT EXISTS (SELECT 1 FROM steps s WHERE s.id = frames.step_id)";
  // Derived screens are recomputed in full when frames go.
  s.Add(base::Sprintf("UPDATE derive_state SET rules_version = rules_version + 1 "
                      "WHERE EXISTS (SELECT 1 FROM frames WHERE %s)",
                      kUnheldFrames));
  // Has to follow the derive_state update, whose EXISTS looks for the very frames removed here. A
  // frame with two comments, one of them deleted, stays.
  auto frames = s.Add(base::Sprintf("DELETE FROM frames WHERE %s", kUnheldFrames));
  // A noted run goes only when it has neither frames nor steps left, so one that still has a frame
  // with another comment is kept.
  s.Add("DELETE FROM runs WHERE id IN (SELECT run_id FROM dropping) "
        "AND NOT EXISTS (SELECT 1 FROM frames f WHERE f.run_id = runs.id) "
        "AND NOT EXISTS (SELECT 1 FROM steps s WHERE s.run_id = runs.id)");
  // Emptied for the next deletion; a run left in it would be considered again there.
  s.Add("DELETE FROM dropping");
  return {std::move(s), gone, frames};
}

}  // namespace

std::string_view detail::combinedRowsSQL() { return kCombinedRows; }

base::Status checkScroll(const std::map<std::string, model::Point>& scroll) {
  // The limit itself is allowed; only a count above it is refused. The same holds for the length
  // of an id below.
  if (scroll.size() > static_cast<size_t>(kScrollLayerLimit)) {
    return base::Fail(base::Errorf("%w: a scroll of %d layers, over the %d a scene may have",
                                   ErrBadComment, scroll.size(), kScrollLayerLimit));
  }
  for (const auto& [id, at] : scroll) {
    // The length is counted in bytes, so a letter such as é takes two in UTF-8.
    if (id.empty() || id.size() > static_cast<size_t>(kScrollLayerIDLimit)) {
      return base::Fail(
          base::Errorf("%w: a scroll names a layer by an id that is empty or over %d bytes",
                       ErrBadComment, kScrollLayerIDLimit));
    }
    if (!finite(at.X) || !finite(at.Y)) {
      return base::Fail(
          base::Errorf("%w: the scroll of a layer is not a finite number", ErrBadComment));
    }
  }
  return base::Ok();
}

// Checks the count and the types only. Whether the blobs exist is left to photosStored, which is
// tested within the write itself.
base::Status checkPhotos(const std::vector<model::Photo>& photos) {
  if (photos.size() > static_cast<size_t>(kCommentPhotoLimit)) {
    return base::Fail(base::Errorf("%w: %d photos, over the %d a comment holds", ErrBadComment,
                                   photos.size(), kCommentPhotoLimit));
  }
  for (const model::Photo& p : photos) {
    bool known = false;
    for (std::string_view mime : kPhotoMimes) known = known || p.Mime == mime;
    if (!known) {
      return base::Fail(base::Errorf("%w: a photo of type %q, which is none of %s", ErrBadComment,
                                     p.Mime, "image/png, image/jpeg, image/gif, image/webp"));
    }
  }
  return base::Ok();
}

// An empty type is allowed and means that the comment has none; SetCommentType relies on this to
// remove a type.
base::Status checkType(std::string_view type) {
  if (type.empty() || type == model::kCommentTask || type == model::kCommentBug ||
      type == model::kCommentFeature) {
    return base::Ok();
  }
  return base::Fail(base::Errorf("%w: %q is no type of comment", ErrBadComment, type));
}

// Builds a condition that holds when no listed hash is without a blob row: with h1 stored and h2
// not, it fails for the pair. The same hash listed twice does no harm.
base::Result<std::pair<std::string, std::vector<Arg>>> photosStored(
    const std::vector<model::Photo>& photos) {
  std::vector<std::string> blobs;
  blobs.reserve(photos.size());
  for (const model::Photo& p : photos) blobs.push_back(p.Blob);
  // An empty list has to arrive as [], which gives json_each no rows and lets the guard hold. A
  // JSON null would give one row with a null value, which matches no blob.
  std::string ids = TRY(marshalNonNull(blobs));
  return when(
      "NOT EXISTS (SELECT 1 FROM json_each(?) j "
      "WHERE NOT EXISTS (SELECT 1 FROM blobs b WHERE b.hash = j.value))",
      {Arg(std::move(ids))});
}

// Selecting from comments makes an unknown id insert nothing instead of leaving an entry without a
// comment. The entry is a copy, so a time filled in here isn't seen by the caller.
base::Result<Statement> threadStatement(std::string_view comment_id, model::ThreadEntry entry) {
  if (entry.At.empty()) entry.At = model::Now();
  std::string doc = TRY(marshalString(entry));
  return Statement{
      "INSERT INTO comment_thread (comment_id, doc) SELECT id, ? FROM comments "
      "WHERE id = ?",
      {Arg(std::move(doc)), Arg(comment_id)}};
}

base::Result<model::Comment> AddComment(const base::Context& ctx, Store& store,
                                        model::Comment comment) {
  TRY_STATUS(checkNewComment(comment));

  // 1. What the store fills in.
  if (comment.ID.empty()) comment.ID = newID("c_");
  if (comment.CreatedAt.empty()) comment.CreatedAt = model::Now();
  if (comment.Intent.empty()) comment.Intent = model::kIntentFix;
  // Set whatever the caller passed, so no caller can store an element marked otherwise.
  if (comment.Element) comment.Element->Untrusted = true;
  // The check let only an empty status or open through, so this never overrides another one.
  comment.Status = model::kCommentOpen;

  // 2. Thread entries are rows of their own; the screen is read from the frame.
  std::vector<model::ThreadEntry> thread = std::move(comment.Thread);
  // A moved-from vector has no promised content, so it is cleared explicitly. This and the screen
  // have to be emptied before the record is written out below, or it would store them a second
  // time.
  comment.Thread.clear();
  comment.ScreenID.clear();
  std::string doc = TRY(marshalString(comment));

  // 3-5. One write, guarded by the photos' blobs.
  auto [guard_sql, guard_args] = TRY(photosStored(comment.Photos));
  // The comment's insert goes first because each thread statement selects from comments. If the
  // frame is unknown no comment row appears, and the thread statements then insert nothing either.
  StatementList stmts;
  const auto inserted = stmts.Add(insertComment(comment, doc));
  for (const model::ThreadEntry& e : thread) stmts.Add(TRY(threadStatement(comment.ID, e)));
  std::vector<Result> written = TRY(dbOf(store).writeIf(ctx, std::move(guard_sql), std::move(guard_args),
                                                  ErrPhotoGone, std::move(stmts).Take()));

  // 6. No row: no frame with that id.
  if (written.empty() || inserted.In(written).Changes == 0) {
    // The id is known to be non-empty here, since checkNewComment refuses a comment without a
    // frame.
    return base::Fail(base::Errorf("%w: frame %s", ErrNotFound, comment.FrameID));
  }

  // 7. The comment stands; a failed read gives back what was prepared.
  (void)deriveScreens(ctx, store);
  auto read = readComment(ctx, store, comment.ID);
  if (read) return std::move(*read);
  // The fallback puts the entries back as they were passed: a time left empty stays empty here,
  // though the stored row has one. The screen is empty too.
  comment.Thread = std::move(thread);
  return comment;
}

base::Status AddThreadEntry(const base::Context& ctx, Store& store, std::string_view comment_id,
                            model::ThreadEntry entry) {
  return addThreadEntry(ctx, store, comment_id, std::move(entry), false);
}

// Marks thread entries by this author that carry none of authorId, byCollaborator and byPerson,
// and returns how many it marked. A second run returns 0, because the mark is then present.
// json_type is null only for an absent key, so an entry holding a JSON null or false under one of
// them is left alone.
base::Result<int64_t> MarkPersonReplies(const base::Context& ctx, Store& store, std::string_view person) {
  // An empty name would match entries whose author is an empty text.
  if (person.empty()) return int64_t{0};
  auto written = TRY(dbOf(store).write(
      ctx, {{"UPDATE comment_thread SET doc = json_set(doc, '$.byPerson', json('true')) "
             "WHERE doc ->> '$.author' = ? AND json_type(doc, '$.authorId') IS NULL "
             "AND json_type(doc, '$.byCollaborator') IS NULL AND json_type(doc, '$.byPerson') IS NULL",
             {Arg(person)}}}));
  return written.empty() ? int64_t{0} : written.back().Changes;
}

base::Status AddThreadEntryIfOpen(const base::Context& ctx, Store& store,
                                  std::string_view comment_id, model::ThreadEntry entry) {
  return addThreadEntry(ctx, store, comment_id, std::move(entry), true);
}

base::Result<model::Comment> EditCommentText(const base::Context& ctx, Store& store,
                                             std::string_view comment_id, std::string_view text,
                                             const Actor& actor) {
  return editCommentText(ctx, store, comment_id, std::nullopt, text, actor);
}

base::Result<model::Comment> EditCommentTextFrom(const base::Context& ctx, Store& store,
                                                 std::string_view comment_id,
                                                 std::string_view earlier, std::string_view text,
                                                 const Actor& actor) {
  return editCommentText(ctx, store, comment_id, earlier, text, actor);
}

base::Status SetCommentType(const base::Context& ctx, Store& store, std::string_view comment_id,
                            std::string_view type, const Actor& actor) {
  // Only the actor and the type are checked; a comment's type can be set whatever its status.
  TRY_STATUS(requirePerson(actor, "setting a comment's type"));
  TRY_STATUS(checkType(type));
  // An empty type removes the key instead of storing an empty text.
  Statement stmt =
      type.empty() ? Statement{"UPDATE comments SET doc = json_remove(doc, '$.type') WHERE id = ?",
                               {Arg(comment_id)}}
                   : Statement{"UPDATE comments SET doc = json_set(doc, '$.type', ?) WHERE id = ?",
                               {Arg(type), Arg(comment_id)}};
  return errIfMissing(dbOf(store).write(ctx, {std::move(stmt)}), "comment", comment_id);
}

// Reads one comment with the screens as last derived. AddComment and editCommentText use it after
// their writes, while GetComment derives first.
base::Result<model::Comment> readComment(const base::Context& ctx, Store& store,
                                         std::string_view comment_id) {
  std::optional<model::Comment> found;
  // Gathered in a lambda so that a failed query, a bad row and a missing comment all get the same
  // "comment <id>" prefix below. The cause is wrapped, so ErrNotFound can still be told from the
  // rest.
  auto read = [&]() -> base::Status {
    Rows rows = TRY(combinedRows(ctx, store, " WHERE c.id = ?", {Arg(comment_id)}));
    TRY_STATUS(forEachRow(rows, [&](combinedRow& r) {
      // Only the first row is kept; any further ones are still decoded, so a bad one would fail
      // the read.
      if (!found) found = std::move(withColumns(r));
    }));
    if (!found) return base::Fail(ErrNotFound);
    return base::Ok();
  };
  if (auto st = read(); !st) {
    return base::Fail(base::Errorf("comment %s: %w", comment_id, st.error()));
  }
  return std::move(*found);
}

base::Result<model::Comment> GetComment(const base::Context& ctx, Store& store,
                                        std::string_view comment_id) {
  // The screen id is joined from frame_screen, which may lag behind the frames until this has run.
  TRY_STATUS(deriveScreens(ctx, store));
  return readComment(ctx, store, comment_id);
}

// Doesn't derive, so screen ids and a filter on them follow the last derivation; ListCommentRows
// is the same read with the screens brought up to date first.
base::Result<std::vector<CommentRow>> commentRows(const base::Context& ctx, Store& store,
                                                  const CommentFilter& filter) {
  std::string where;
  std::vector<Arg> args;
  TRY_STATUS(filterConditions(filter, where, args));
  Rows rows = TRY(combinedRows(ctx, store, where, std::move(args)));
  std::vector<CommentRow> out;
  out.reserve(rows.Values.size());
  TRY_STATUS(forEachRow(rows, [&](combinedRow& r) {
    CommentRow& row = out.emplace_back();
    // The number and the anchor states are taken first, and the comment is moved out of r last.
    row.Number = r.n;
    row.AnchorStates = std::move(r.a);
    row.Comment = std::move(withColumns(r));
  }));
  return out;
}

base::Result<std::vector<CommentRow>> ListCommentRows(const base::Context& ctx, Store& store,
                                                      const CommentFilter& filter) {
  TRY_STATUS(deriveScreens(ctx, store));
  return commentRows(ctx, store, filter);
}

// The same filter and order as ListCommentRows, but without numbers and anchor states. A single
// bad row fails the whole list.
base::Result<std::vector<model::Comment>> ListComments(const base::Context& ctx, Store& store,
                                                       const CommentFilter& filter) {
  TRY_STATUS(deriveScreens(ctx, store));
  std::string where;
  std::vector<Arg> args;
  TRY_STATUS(filterConditions(filter, where, args));
  Rows rows = TRY(combinedRows(ctx, store, where, std::move(args)));
  std::vector<model::Comment> comments;
  comments.reserve(rows.Values.size());
  TRY_STATUS(
      forEachRow(rows, [&](combinedRow& r) { comments.push_back(std::move(withColumns(r))); }));
  return comments;
}

base::Result<Deleted> DeleteComments(const base::Context& ctx, Store& store,
                                     const std::vector<std::string>& comment_ids,
                                     const Actor& actor) {
  TRY_STATUS(requirePerson(actor, "deleting a comment"));
  // Comes after the check of the actor, so anyone but a person is refused even with nothing to
  // delete.
  if (comment_ids.empty()) return Deleted{};
  std::string ids = TRY(marshalNonNull(comment_ids));
  // One time for the whole call, shared by all its rows in comments_gone.
  const std::string at = model::Now();

  deletion del = deleteStatements(ids, actor, at);
  auto written = asActor(ctx, store, actor, std::move(del.list).Take());
  if (!written) return base::Fail(base::Errorf("delete comments: %w", written.error()));
  // The handles find their own statements among the results, so adding a statement to the list
  // doesn't shift these counts.
  Deleted out{del.gone.In(*written).Changes, del.frames.In(*written).Changes};

  // Screens need a recompute only when frames went. Inside a session transaction it isn't run
  // here; the raised rules_version has been written along with the deletion.
  if (out.Frames > 0 && !store.InSessionTransaction(ctx)) {
    if (auto st = recomputeScreens(ctx, store); !st) {
      // The deletion itself has gone through by now, so the error carries out along with its cause
      // and the caller can still learn what was deleted.
      return base::Fail(base::Error::Make(
          base::Sprintf("delete comments: screens: %s", st.error().Message()), {st.error()}, out));
    }
  }
  return out;
}

}  // namespace tandrel::store
