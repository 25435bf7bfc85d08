// The collaboration side's shared records: a comment pinned on a frame with
// its thread, photos and marked areas; a comment's code anchor; and the
// hand-off record of work given to a coding agent.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "model/geometry.h"

namespace tandrel::model {

using CommentStatus = std::string;
inline constexpr std::string_view kCommentOpen = "open";
inline constexpr std::string_view kCommentSent = "sent";
inline constexpr std::string_view kCommentWorking = "working";
inline constexpr std::string_view kCommentBlocked = "blocked";
inline constexpr std::string_view kCommentNeedsReview = "needs_review";
inline constexpr std::string_view kCommentFailed = "failed";
inline constexpr std::string_view kCommentResolved = "resolved";
inline constexpr std::string_view kCommentDismissed = "dismissed";

// What marks an edit written in a shared session that the room has not
// answered yet: a reply's time words, a board note's badge.
inline constexpr std::string_view kWaitingToSend = "Waiting to be sent";

// "fix" is what the store sets when a comment is added without one.
using CommentIntent = std::string;
inline constexpr std::string_view kIntentFix = "fix";

// "task", "bug", "feature", or empty.
using CommentType = std::string;
inline constexpr std::string_view kCommentTask = "task";
inline constexpr std::string_view kCommentBug = "bug";
inline constexpr std::string_view kCommentFeature = "feature";

// "renders" is what a new anchor gets when none is given.
using AnchorRole = std::string;
inline constexpr std::string_view kAnchorRenders = "renders";

using AnchorGranularity = std::string;
inline constexpr std::string_view kGranularityLines = "lines";
inline constexpr std::string_view kGranularitySymbol = "symbol";
inline constexpr std::string_view kGranularityFile = "file";

using AnchorState = std::string;
inline constexpr std::string_view kAnchorAnchored = "anchored";
inline constexpr std::string_view kAnchorMoved = "moved";
inline constexpr std::string_view kAnchorChanged = "changed";
inline constexpr std::string_view kAnchorStale = "stale";
inline constexpr std::string_view kAnchorOrphaned = "orphaned";

// Where a comment's pin sits, in the coordinates of the comment's Areas.
struct Pin {
  double X = 0;
  double Y = 0;
  bool operator==(const Pin&) const = default;
};

struct Photo {
  std::string Blob;
  std::string Mime;
  int64_t W = 0;
  int64_t H = 0;
  std::string Name;
  bool operator==(const Photo&) const = default;
};

struct CommentElement {
  std::string Role;
  std::string Label;
  std::string Path;  // in the UI tree
  std::string SourceCallSite;
  // The element's texts came from the captured app; the store sets it on every comment it adds.
  bool Untrusted = false;
  bool operator==(const CommentElement&) const = default;
};

struct ThreadEntry {
  std::string Author;
  std::string Text;
  std::string At;
  bool ByCollaborator = false;  // another person of a shared session
  std::string AuthorID;
  // Written by a person in the window, in or out of a session; unlike the two
  // above it names nobody, so it stays when a project moves to a room.
  bool ByPerson = false;
  bool operator==(const ThreadEntry&) const = default;
};

struct Comment {
  std::string ID;
  std::string FrameID;
  std::string ScreenID;
  std::string JourneyID;
  std::string StepID;
  model::Pin Pin;
  std::vector<Rect> Areas;
  // Scroll position of each scrolled layer of the frame's UI scene, by layer id.
  std::map<std::string, Point> Scroll;
  std::optional<Rect> Box;
  std::string Text;
  std::vector<Photo> Photos;
  std::optional<CommentElement> Element;
  CommentIntent Intent;
  CommentType Type;
  std::string Severity;
  std::string Author;
  std::string AuthorID;
  std::vector<ThreadEntry> Thread;  // oldest first
  CommentStatus Status;
  std::string CreatedAt;
  std::string EditedAt;

  // Whether the entry was written by this comment's own author: by AuthorID
  // when the comment has one, else by a non-empty Author name, and never for
  // an entry that carries an AuthorID or comes from a collaborator.
  bool AuthoredReply(const ThreadEntry& entry) const;

  bool operator==(const Comment&) const = default;
};

struct LineRange {
  int64_t Start = 0;
  int64_t End = 0;
  bool operator==(const LineRange&) const = default;
};

// The symbol enclosing anchored code.
struct SymbolPath {
  std::string Path;
  std::string Kind;
  int64_t Ordinal = 0;  // which of several like-named symbols
  std::string Params;
  int64_t LineOffset = 0;  // first anchored line relative to the symbol
  bool operator==(const SymbolPath&) const = default;
};

struct Quote {
  std::string Exact;
  std::string Prefix;
  std::string Suffix;
  std::string NormHash;
  std::vector<std::string> LineHashes;
  bool operator==(const Quote&) const = default;
};

// Where an anchor was made; never changed afterwards.
struct AnchorOrigin {
  std::string Commit;
  bool Dirty = false;
  std::string Blob;
  std::string Path;
  std::string Lang;
  LineRange Range;
  std::optional<SymbolPath> Symbol;
  model::Quote Quote;
  std::string Source;
  bool operator==(const AnchorOrigin&) const = default;
};

// Where an anchor stands after a check.
struct AnchorCurrent {
  std::string Commit;
  std::string Path;
  LineRange Range;
  AnchorState State;
  std::string Stage;  // "origin" for a new anchor
  double Similarity = 0;
  std::string CheckedAt;
  bool operator==(const AnchorCurrent&) const = default;
};

struct Anchor {
  std::string ID;
  std::string CommentID;
  AnchorRole Role;
  AnchorGranularity Granularity;
  AnchorOrigin Origin;
  std::optional<AnchorCurrent> Current;
  std::vector<AnchorCurrent> History;
  bool operator==(const Anchor&) const = default;
};

struct Handoff {
  std::string ID;
  // Absent writes null; a present list, even an empty one, writes an array.
  std::optional<std::vector<std::string>> CommentIDs;
  std::string BaseCommit;
  std::string Branch;
  std::string Worktree;
  std::string Agent;
  std::vector<std::string> Argv;
  std::string PermissionMode;
  std::string SessionID;
  std::string ThreadID;
  std::string RexSessionID;  // session in the outside terminal app Rex
  std::vector<std::string> RexBlockIDs;
  std::string State;
  std::string Summary;
  std::vector<std::string> Evidence;
  std::string CreatedAt;
  bool operator==(const Handoff&) const = default;
};

TANDREL_JSON_DECLARE(Pin);
TANDREL_JSON_DECLARE(Photo);
TANDREL_JSON_DECLARE(CommentElement);
TANDREL_JSON_DECLARE(ThreadEntry);
TANDREL_JSON_DECLARE(Comment);
TANDREL_JSON_DECLARE(LineRange);
TANDREL_JSON_DECLARE(SymbolPath);
TANDREL_JSON_DECLARE(Quote);
TANDREL_JSON_DECLARE(AnchorOrigin);
TANDREL_JSON_DECLARE(AnchorCurrent);
TANDREL_JSON_DECLARE(Anchor);
TANDREL_JSON_DECLARE(Handoff);

}  // namespace tandrel::model
