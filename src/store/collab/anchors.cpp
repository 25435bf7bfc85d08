// Anchors and agent-run hand-offs. Which re-anchorings leave a history row is
// decided in SQL, so a bulk re-anchor costs a few statements however many
// anchors it moves.
#include "store/collab/anchors.h"

#include <utility>

#include "base/format.h"
#include "base/json_codec.h"
#include "model/now.h"
#include "store/actors.h"
#include "store/engine/docs.h"
#include "store/engine/errors.h"
#include "store/engine/statement_list.h"
#include "store/internal/raw.h"
#include "store/store.h"

namespace tandrel::store {

// clang-format off
TANDREL_JSON_DEFINE(AnchorUpdate, (AnchorID, "id"), (Current, "c"))
// clang-format on

namespace {

// Evidence entries that cite a capture run, in the order they are tried.
constexpr std::string_view kRunCitations[] = {"run:", "verify-run:"};

// Builds an anchor as one JSON document for the model decoder. The json() calls embed stored text
// as JSON; without them it would arrive as quoted strings. An anchor with no history gets an empty
// array, because json_group_array returns one for no rows. Callers append their own WHERE and
// ORDER BY, which rely on the alias an.
constexpr std::string_view kAnchorSelect =
    "SELECT json_object("
    "'id', an.id, 'commentId', an.comment_id, 'role', an.role, 'granularity', an.granularity, "
    "'origin', json(an.origin), 'current', json(an.current), "
    "'history', json((SELECT json_group_array(json(h.doc) ORDER BY h.no) "
    "FROM anchor_history h WHERE h.anchor_id = an.id))) "
    "FROM anchors an";

// Fills only what the caller left empty, apart from the history. AddAnchor must call it before it
// serialises the anchor, because it dereferences Current.
void fillDefaults(model::Anchor& anchor) {
  if (anchor.ID.empty()) anchor.ID = newID("an_");
  if (anchor.Role.empty()) anchor.Role = model::kAnchorRenders;
  if (anchor.Granularity.empty()) anchor.Granularity = model::kGranularityLines;
  // With no current position given, the anchor starts where it originated: same commit, path and
  // range, with similarity 1.
  if (!anchor.Current) {
    anchor.Current = model::AnchorCurrent{
        .Commit = anchor.Origin.Commit,
        .Path = anchor.Origin.Path,
        .Range = anchor.Origin.Range,
        .State = std::string(model::kAnchorAnchored),
        .Stage = "origin",
        .Similarity = 1,
        .CheckedAt = model::Now(),
    };
  }
  // AddAnchor writes no history rows, so a history passed in must not come back as if it were
  // stored.
  anchor.History.clear();
}

}  // namespace

base::Result<model::Anchor> AddAnchor(const base::Context& ctx, Store& store,
                                      model::Anchor anchor) {
  if (anchor.CommentID.empty()) return base::Fail(base::Errorf("%w: no comment", ErrBadAnchor));
  if (anchor.Origin.Commit.empty() || anchor.Origin.Path.empty()) {
    return base::Fail(base::Errorf("%w: origin needs a commit and a path", ErrBadAnchor));
  }
  fillDefaults(anchor);
  std::string origin = TRY(marshalString(anchor.Origin));
  std::string current = TRY(marshalString(*anchor.Current));

  // Selecting from comments makes the existence check and the insert one statement: an unknown
  // comment yields no source row and so nothing is inserted. The last parameter is the comment id
  // used by the WHERE.
  std::vector<Result> written = TRY(dbOf(store).write(
      ctx, {{"INSERT INTO anchors(id, comment_id, role, granularity, origin, current) "
             "SELECT ?, id, ?, ?, ?, ? FROM comments WHERE id = ?",
             {Arg(anchor.ID), Arg(anchor.Role), Arg(anchor.Granularity), Arg(std::move(origin)),
              Arg(std::move(current)), Arg(anchor.CommentID)}}}));
  if (written.front().Changes == 0) {
    return base::Fail(base::Errorf("%w: comment %s", ErrNotFound, anchor.CommentID));
  }
  // The anchor is stored; a failed read-back still returns it as filled in.
  auto stored = GetAnchor(ctx, store, anchor.ID);
  if (!stored) return anchor;
  return std::move(*stored);
}

// Moves many anchors at once and returns how many were found and updated. Unknown ids match no row
// and are skipped without an error. Pass an anchor at most once per call: when several entries
// match one row, SQLite's UPDATE FROM applies just one of them, and which one is not defined.
base::Result<int64_t> UpdateAnchors(const base::Context& ctx, Store& store,
                                    std::vector<AnchorUpdate> updates) {
  if (updates.empty()) return 0;
  // One time is taken for the whole batch, so entries without their own check time all get the
  // same one.
  const std::string now = model::Now();
  for (AnchorUpdate& u : updates) {
    if (u.Current.CheckedAt.empty()) u.Current.CheckedAt = now;
  }
  StatementList stmts;
  std::vector<Statement> history = TRY(rowsStatements(
      "INSERT INTO anchor_history(anchor_id, doc) "
      "SELECT a.id, a.current FROM json_each(?) j JOIN anchors a ON a.id = j.value ->> '$.id' "
      "WHERE a.current IS NOT NULL AND ("
      "a.current ->> '$.path' IS NOT j.value ->> '$.c.path' OR "
      "a.current ->> '$.range.start' IS NOT j.value ->> '$.c.range.start' OR "
      "a.current ->> '$.range.end' IS NOT j.value ->> '$.c.range.end' OR "
      "a.current ->> '$.state' IS NOT j.value ->> '$.c.state' OR "
      "a.current ->> '$.stage' IS NOT j.value ->> '$.c.stage')",
      updates));
  for (Statement& s : history) stmts.Add(std::move(s));
  // The operator -> keeps the new position as JSON text, and it replaces the old document whole,
  // so fields the caller leaves out are not carried over.
  std::vector<Statement> moves = TRY(rowsStatements(
      "UPDATE anchors SET current = j.value -> '$.c' "
      "FROM json_each(?) j WHERE anchors.id = j.value ->> '$.id'",
      updates));
  // The moves' changes count the anchors that moved.
  std::vector<StatementList::Handle> moved_by;
  // The handles pick the moves' results out of the combined list, keeping history rows out of the
  // count. If three anchors are updated and one only has a new check time, two history rows are
  // written and 3 is returned.
  for (Statement& s : moves) moved_by.push_back(stmts.Add(std::move(s)));

  std::vector<Result> written = TRY(dbOf(store).write(ctx, std::move(stmts).Take()));
  int64_t moved = 0;
  for (const auto& m : moved_by) moved += m.In(written).Changes;
  return moved;
}

// Goes through the batch path so that a single move follows the same history rule. An anchor whose
// position did not change still counts as updated, so zero means that the id is unknown.
base::Status UpdateAnchorCurrent(const base::Context& ctx, Store& store,
                                 std::string_view anchor_id, model::AnchorCurrent current) {
  int64_t moved =
      TRY(UpdateAnchors(ctx, store, {AnchorUpdate{std::string(anchor_id), std::move(current)}}));
  if (moved == 0) return base::Fail(base::Errorf("%w: anchor %s", ErrNotFound, anchor_id));
  return base::Ok();
}

base::Result<model::Anchor> GetAnchor(const base::Context& ctx, Store& store,
                                      std::string_view anchor_id) {
  auto anchor = queryDoc<model::Anchor>(ctx, dbOf(store), std::string(kAnchorSelect) + " WHERE an.id = ?",
                                        {Arg(anchor_id)});
  // Wrapping with %w adds the id to the message and keeps the cause available to callers that test
  // for it.
  if (!anchor) return base::Fail(base::Errorf("anchor %s: %w", anchor_id, anchor.error()));
  return anchor;
}

base::Result<std::vector<model::Anchor>> ListAnchors(const base::Context& ctx, Store& store,
                                                     std::string_view comment_id) {
  // An empty comment id means no filter: the anchors of all comments are listed.
  if (comment_id.empty()) {
    return queryDocs<model::Anchor>(ctx, dbOf(store), std::string(kAnchorSelect) + " ORDER BY an.no");
  }
  return queryDocs<model::Anchor>(
      ctx, dbOf(store), std::string(kAnchorSelect) + " WHERE an.comment_id = ? ORDER BY an.no",
      {Arg(comment_id)});
}

// Inserts or replaces an agent run's record. Both the id and the state must carry the prefix, the
// same pair of conditions ListAgentRuns selects by, so an accepted record can be listed again.
base::Status PutAgentRun(const base::Context& ctx, Store& store, model::Handoff run) {
  if (!run.ID.starts_with(kAgentRunPrefix) || !run.State.starts_with(kAgentRunPrefix)) {
    return base::Fail(
        base::Errorf("store: %q in state %q is not an agent run's record", run.ID, run.State));
  }
  // The stored document is replaced whole, so a caller saving a run again must pass its CreatedAt
  // back or the run gets a new one.
  if (run.CreatedAt.empty()) run.CreatedAt = model::Now();
  // The list is optional in the model; giving it an empty value makes the dereference below valid.
  if (!run.CommentIDs) run.CommentIDs.emplace();
  std::string doc = TRY(marshalString(run));
  std::string comments = TRY(marshalNonNull(*run.CommentIDs));
  // On a conflict only state and doc change, so a run keeps its place in the order by no. The
  // links are deleted before they are inserted, which drops comments no longer named. Ids without
  // a comment row get no link but stay in the document: with c1 stored and c2 not, only c1 is
  // linked.
  TRY(dbOf(store).write(ctx, {
                           {"INSERT INTO handoffs(id, state, doc) VALUES (?, ?, ?) "
                            "ON CONFLICT(id) DO UPDATE SET state = excluded.state, doc = excluded.doc",
                            {Arg(run.ID), Arg(run.State), Arg(std::move(doc))}},
                           {"DELETE FROM handoff_comments WHERE handoff_id = ?", {Arg(run.ID)}},
                           {"INSERT INTO handoff_comments(handoff_id, comment_id) "
                            "SELECT ?, value FROM json_each(?) WHERE value IN (SELECT id FROM comments)",
                            {Arg(run.ID), Arg(std::move(comments))}},
                       }));
  return base::Ok();
}

base::Result<std::vector<model::Handoff>> ListAgentRuns(const base::Context& ctx, Store& store) {
  // ?1 is the prefix length and ?2 the prefix, each used for both columns. Comparing with substr
  // takes the prefix literally, where LIKE would read % and _ as wildcards.
  return queryDocs<model::Handoff>(
      ctx, dbOf(store),
      "SELECT doc FROM handoffs WHERE substr(id, 1, ?1) = ?2 AND substr(state, 1, ?1) = ?2 "
      "ORDER BY no",
      {Arg(static_cast<int64_t>(kAgentRunPrefix.size())), Arg(kAgentRunPrefix)});
}

// Collects the capture runs cited as evidence by any hand-off, not only by those with the
// agent-run prefix. A run cited several times appears once.
base::Result<std::unordered_set<std::string>> AgentRuns(const base::Context& ctx, Store& store) {
  std::vector<model::Handoff> handoffs =
      TRY(queryDocs<model::Handoff>(ctx, dbOf(store), "SELECT doc FROM handoffs ORDER BY no"));
  std::unordered_set<std::string> runs;
  for (const model::Handoff& h : handoffs) {
    for (const std::string& entry : h.Evidence) {
      for (std::string_view prefix : kRunCitations) {
        // The size test skips a bare prefix, which would otherwise add an empty id. "run:r_a"
        // gives r_a, and "verify-run:r_b" gives r_b through the second prefix alone, since it does
        // not start with "run:".
        if (entry.size() > prefix.size() && entry.starts_with(prefix)) {
          runs.insert(entry.substr(prefix.size()));
        }
      }
    }
  }
  return runs;
}

}  // namespace tandrel::store
