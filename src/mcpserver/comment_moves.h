// What the comment work tools share: reading a comment with its status
// history, the refusals that tell the agent why a comment is not its to
// touch, the agent's path between statuses, the lock file that serialises the
// check-then-move of every MCP server process of one store, and the move
// sequence that checks after each move that the recorded move is its own.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/result.h"
#include "model/collab.h"
#include "store/collab/comment_status.h"

namespace tandrel::store {
class Store;
}

namespace tandrel::mcpserver {

class Server;

using History = std::vector<store::CommentStatusChange>;

struct ForMove {
  History history;
  model::Comment comment;
};

base::Result<model::Comment> readComment(const base::Context& ctx, store::Store& st,
                                         std::string_view id);
base::Result<ForMove> readForMove(const base::Context& ctx, store::Store& st, std::string_view id);

// Each is a plain error, or none when the comment may be touched.
std::optional<base::Error> closedRefusal(std::string_view verb, const model::Comment& c);
std::optional<base::Error> personNameRefusal(const History& history, std::string_view name,
                                             const model::Comment& c);
// "agent builder-2" when the name is an agent name; else the kind alone.
std::string describeActor(std::string_view kind, std::string_view name);
base::Error workingRefusal(std::string_view id, const History& history, std::string_view kind,
                           std::string_view name);
base::Error reviewRefusal(std::string_view id, const History& history, std::string_view kind,
                          std::string_view name);
// The last move to status, newest first; null when none.
const store::CommentStatusChange* lastMoveTo(const History& history, std::string_view status);

// Whether the store refused the move itself (not the from-status condition).
bool statusChanged(const base::Error& err);

// The agent's path: an open comment goes to working first.
base::Result<std::vector<std::string>> agentSteps(std::string_view from, std::string_view to);

// Holds comment-moves.lock beside the store file until destroyed or released.
class MoveLock {
 public:
  MoveLock() = default;
  MoveLock(MoveLock&&) noexcept = default;
  MoveLock& operator=(MoveLock&&) noexcept = default;
  ~MoveLock();
  base::Status release();

 private:
  friend base::Result<MoveLock> lockMoves(const base::Context& ctx, store::Store& st);
  struct impl;
  std::unique_ptr<impl> impl_;
};
base::Result<MoveLock> lockMoves(const base::Context& ctx, store::Store& st);

// The words of a move sequence's refusals.
struct MoveWords {
  std::string_view done;      // "your summary was added"
  std::string_view verb;      // "hand in"
  std::string_view moveVerb;  // "go to review"
};

struct OurMove {
  std::optional<store::CommentStatusChange> move;
  History history;
};
base::Result<OurMove> ourMove(const base::Context& ctx, store::Store& st, std::string_view id,
                              size_t index, std::string_view from, std::string_view to,
                              const store::Actor& actor);
base::Status moveAlong(Server& server, const base::Context& ctx, store::Store& st,
                       std::string_view id, std::string current, size_t index,
                       const std::vector<std::string>& steps, const store::Actor& actor,
                       const MoveWords& words);

// Runs body under the move lock, joining an error of the release with its result.
base::Status underMoveLock(const base::Context& ctx, store::Store& st,
                           const std::function<base::Status()>& body);

// The thread entry of a submission: heading, summary, changed files, evidence.
std::string submissionText(std::string_view summary, const std::vector<std::string>& files,
                           const std::vector<std::string>& evidence);

// The text clipped to 500 bytes in double quotes, quotes, backslashes and
// characters that do not print escaped; empty stays empty.
std::string strconvQuote(std::string_view text);

// Tests only: run between a tool's check and its first move (the tool's name).
void setBeforeMoveHook(std::function<void(std::string_view tool)> hook);
void beforeMove(std::string_view tool);

}  // namespace tandrel::mcpserver
