// Who makes a write to the people's records (comments, columns, boards, epics,
// the plan), the checks every such write shares, and the error values callers
// test by identity; guests recognise the same values by their texts.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/json.h"
#include "base/result.h"
#include "store/engine/errors.h"
#include "store/engine/sqlite.h"

namespace tandrel::store {

class Store;

// The error values besides ErrNotFound and ErrClosed (store/errors.h). Their
// texts are part of the room protocol: never change one.
inline const base::Error ErrPersonOnly = base::Sentinel("store: only a person may do this");
inline const base::Error ErrStatusMove =
    base::Sentinel("store: comment status cannot move that way");
inline const base::Error ErrStatusMoved =
    base::Sentinel("store: the comment isn't in the status the move was made from");
inline const base::Error ErrWordsHeld = base::Sentinel(
    "store: the comment's words are held: an agent has them, a change waits for review, or it "
    "is closed");
inline const base::Error ErrBadComment = base::Sentinel("store: comment is not valid");
inline const base::Error ErrBadAnchor = base::Sentinel("store: anchor is not valid");
inline const base::Error ErrBadBoard = base::Sentinel("store: board is not valid");
inline const base::Error ErrBadColumn = base::Sentinel("store: column is not valid");
inline const base::Error ErrBadEpic = base::Sentinel("store: epic is not valid");
inline const base::Error ErrBadPlan = base::Sentinel("store: plan is not valid");
// Shown to the person unchanged, so it is a sentence of its own.
inline const base::Error ErrPhotoGone =
    base::Sentinel("A photo of the comment was cleared away before it was saved. Attach it again.");
inline const base::Error ErrWriterRace =
    base::Sentinel("store: another writer kept changing the same data");

// "person", "agent" or "system"; any other text, "" included, is no author.
using ActorKind = std::string;
inline constexpr std::string_view kActorPerson = "person";
inline constexpr std::string_view kActorAgent = "agent";
inline constexpr std::string_view kActorSystem = "system";
// The name the application writes under when it acts on its own account.
inline constexpr std::string_view kSystemActorName = "Tandrel";

// Stored as two columns, the name NULL when empty; its JSON keys are the
// field names ("Kind", "Name").
struct Actor {
  ActorKind Kind;
  std::string Name;
  bool operator==(const Actor&) const = default;
};
TANDREL_JSON_DECLARE(Actor);

// The name as a column value: NULL when empty, so that triggers comparing
// with IS see two empty names as equal.
Arg actorName(std::string_view name);

// None for a person; otherwise "%w: %s %s" over ErrPersonOnly with the kind
// and the phrase ("store: only a person may do this: agent changing a column").
base::Status requirePerson(std::string_view kind, std::string_view name, std::string_view phrase);
base::Status requirePerson(const Actor& actor, std::string_view phrase);

// None for the three known kinds; otherwise "%w: no author" over value.
base::Status checkActor(const base::Error& value, std::string_view kind, std::string_view name);
base::Status checkActor(const base::Error& value, const Actor& actor);

// A blank text (when required), text that is not valid UTF-8, or more than
// limit code points fail over value, naming the text by field ("column name").
base::Status checkText(const base::Error& value, std::string_view field, std::string_view text,
                       int limit, bool required);
// The text trimmed of white space, once checkText passes it.
base::Result<std::string> checkTrimmedText(const base::Error& value, std::string_view field,
                                           std::string_view text, int limit, bool required);

// The first and last statements of a write under the acting-actor mechanism:
// the actor's row into epic_actor, and the emptying of that table.
Statement epicActorInsert(const Actor& actor);
Statement epicActorClear();

// The statements as one write with the actor recorded in epic_actor while
// they run, so the owner and person triggers see who acts. A broken
// reference becomes "%w: a comment or an epic the call names is gone" over
// ErrNotFound. The results are the given statements' own.
base::Result<std::vector<Result>> asActor(const base::Context& ctx, Store& store,
                                          const Actor& actor, std::vector<Statement> stmts);

namespace detail {
// The number of code points of valid UTF-8, or -1 when it is not valid.
long utf8Count(std::string_view s);
}  // namespace detail

}  // namespace tandrel::store
