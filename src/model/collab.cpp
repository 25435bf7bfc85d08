// JSON field lists of the comment, anchor and hand-off records, and the one
// rule that tells a comment's own replies from others'.
#include "model/collab.h"

#include "base/json_codec.h"

namespace tandrel::model {

// One field per line, in the order of the record tables.
// clang-format off
TANDREL_JSON_DEFINE(Pin, (X, "x"), (Y, "y"))

TANDREL_JSON_DEFINE(Photo,
                    (Blob, "blob"),
                    (Mime, "mime"),
                    (W, "w"),
                    (H, "h"),
                    (Name, "name", kOmitEmpty))

TANDREL_JSON_DEFINE(CommentElement,
                    (Role, "role", kOmitEmpty),
                    (Label, "label", kOmitEmpty),
                    (Path, "path", kOmitEmpty),
                    (SourceCallSite, "sourceCallSite", kOmitEmpty),
                    (Untrusted, "untrusted"))

TANDREL_JSON_DEFINE(ThreadEntry,
                    (Author, "author"),
                    (Text, "text"),
                    (At, "at", kOmitEmpty),
                    (ByCollaborator, "byCollaborator", kOmitEmpty),
                    (AuthorID, "authorId", kOmitEmpty),
                    (ByPerson, "byPerson", kOmitEmpty))

TANDREL_JSON_DEFINE(Comment,
                    (ID, "id"),
                    (FrameID, "frameId"),
                    (ScreenID, "screenId", kOmitEmpty),
                    (JourneyID, "journeyId", kOmitEmpty),
                    (StepID, "stepId", kOmitEmpty),
                    (Pin, "pin"),
                    (Areas, "areas", kOmitEmpty),
                    (Scroll, "scroll", kOmitEmpty),
                    (Box, "box", kOmitEmpty),
                    (Text, "text"),
                    (Photos, "photos", kOmitEmpty),
                    (Element, "element", kOmitEmpty),
                    (Intent, "intent"),
                    (Type, "type", kOmitEmpty),
                    (Severity, "severity", kOmitEmpty),
                    (Author, "author", kOmitEmpty),
                    (AuthorID, "authorId", kOmitEmpty),
                    (Thread, "thread", kOmitEmpty),
                    (Status, "status"),
                    (CreatedAt, "createdAt", kOmitEmpty),
                    (EditedAt, "editedAt", kOmitEmpty))

TANDREL_JSON_DEFINE(LineRange, (Start, "start"), (End, "end"))

TANDREL_JSON_DEFINE(SymbolPath,
                    (Path, "path", kOmitEmpty),
                    (Kind, "kind", kOmitEmpty),
                    (Ordinal, "ordinal", kOmitEmpty),
                    (Params, "params", kOmitEmpty),
                    (LineOffset, "lineOffset", kOmitEmpty))

TANDREL_JSON_DEFINE(Quote,
                    (Exact, "exact"),
                    (Prefix, "prefix", kOmitEmpty),
                    (Suffix, "suffix", kOmitEmpty),
                    (NormHash, "normHash", kOmitEmpty),
                    (LineHashes, "lineHashes", kOmitEmpty))

TANDREL_JSON_DEFINE(AnchorOrigin,
                    (Commit, "commit"),
                    (Dirty, "dirty", kOmitEmpty),
                    (Blob, "blob", kOmitEmpty),
                    (Path, "path"),
                    (Lang, "lang", kOmitEmpty),
                    (Range, "range"),
                    (Symbol, "symbol", kOmitEmpty),
                    (Quote, "quote"),
                    (Source, "source", kOmitEmpty))

TANDREL_JSON_DEFINE(AnchorCurrent,
                    (Commit, "commit", kOmitEmpty),
                    (Path, "path", kOmitEmpty),
                    (Range, "range"),
                    (State, "state"),
                    (Stage, "stage", kOmitEmpty),
                    (Similarity, "similarity", kOmitEmpty),
                    (CheckedAt, "checkedAt", kOmitEmpty))

TANDREL_JSON_DEFINE(Anchor,
                    (ID, "id"),
                    (CommentID, "commentId"),
                    (Role, "role"),
                    (Granularity, "granularity"),
                    (Origin, "origin"),
                    (Current, "current", kOmitEmpty),
                    (History, "history", kOmitEmpty))

TANDREL_JSON_DEFINE(Handoff,
                    (ID, "id"),
                    (CommentIDs, "commentIds", kEmptyAsArray),
                    (BaseCommit, "baseCommit"),
                    (Branch, "branch", kOmitEmpty),
                    (Worktree, "worktree", kOmitEmpty),
                    (Agent, "agent", kOmitEmpty),
                    (Argv, "argv", kOmitEmpty),
                    (PermissionMode, "permissionMode", kOmitEmpty),
                    (SessionID, "sessionId", kOmitEmpty),
                    (ThreadID, "threadId", kOmitEmpty),
                    (RexSessionID, "rexSessionId", kOmitEmpty),
                    (RexBlockIDs, "rexBlockIds", kOmitEmpty),
                    (State, "state"),
                    (Summary, "summary", kOmitEmpty),
                    (Evidence, "evidence", kOmitEmpty),
                    (CreatedAt, "createdAt", kOmitEmpty))
// clang-format on

bool Comment::AuthoredReply(const ThreadEntry& entry) const {
  // Once the comment has an id, the ids alone decide, and neither the names nor ByCollaborator are
  // looked at. With the comment's AuthorID "u1", an entry with id "u1" matches even if its Author
  // name differs. An entry without an id does not match even under the same name, because its
  // empty id can't equal a non-empty one. The return here also means that the two checks below run
  // only for a comment without an id.
  if (!AuthorID.empty()) return entry.AuthorID == AuthorID;
  // The comment has no id at this point, so an entry that carries one can't be tied to it, and a
  // collaborator's entry is turned down as well. This has to come before the name comparison: for
  // a comment by "Ann" without an id, an entry by "Ann" with id "u2" would otherwise pass on the
  // shared name. The same holds for an "Ann" entry marked ByCollaborator.
  if (!entry.AuthorID.empty() || entry.ByCollaborator) return false;
  // Only entries with neither an id nor the collaborator mark get here, so the name is all that is
  // left to compare. The empty check matters because two missing names would compare equal, and
  // each unsigned entry would then count as written by the author of an unsigned comment. The
  // comparison is exact: "Ann" matches "Ann" but not "ann". ByPerson plays no part in the answer,
  // as it names nobody.
  return !Author.empty() && Author == entry.Author;
}

}  // namespace tandrel::model
