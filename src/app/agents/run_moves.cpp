// The comment status moves of agent runs, made straight in the project's
// store: each step one compare-and-move, a lost race tried again from a fresh
// read, at most three times.
#include <algorithm>

#include "agents/lifecycle/lifecycle.h"
#include "app/agents/run_book.h"
#include "base/format.h"
#include "base/log.h"
#include "model/now.h"
#include "store/collab/comment_status.h"
#include "store/collab/comments.h"
#include "store/engine/errors.h"

namespace tandrel::app {

namespace {

// Carries comments through their statuses on behalf of a run. stepsTo finds the path the lifecycle
// allows this kind of actor, moveComment walks it in the store, and moveEach does so for those
// comments whose status is in a given list. The runner's methods choose that list and who acts:
// the run's actor for working and review, the system for failure, the person for reopening. In
// moveEach and submit a comment that no longer exists is skipped, and an error on one does not
// keep the next from being tried; the errors are joined at the end.
std::string column(std::string_view kind) {
  if (kind == store::kActorAgent) return "agent";
  if (kind == store::kActorPerson) return "person";
  return "app";
}

bool listed(const std::vector<std::string_view>& list, std::string_view s) {
  return std::ranges::find(list, s) != list.end();
}

std::vector<std::string> idsOf(const std::vector<GiveCard>& cards) {
  std::vector<std::string> ids;
  for (const GiveCard& c : cards) ids.push_back(c.ID);
  return ids;
}

}  // namespace

base::Result<std::vector<std::string>> stepsTo(std::string_view from, std::string_view to,
                                               std::string_view actor_kind, std::string_view) {
  const std::string col = column(actor_kind);
  auto steps = agents::Steps(from, to, col);
  // Where the lifecycle has no path from failed or blocked to sent, the comment goes by way of
  // open: its steps to open, then sent. If open cannot be reached either, the error of the first
  // question is returned.
  if (!steps && to == "sent" && (from == "failed" || from == "blocked")) {
    if (auto open = agents::Steps(from, "open", col)) {
      open->push_back("sent");
      return open;
    }
  }
  return steps;
}

// Steps stored before a lost race stay stored; the next attempt reads the status again and plans
// from there, so it does not repeat them.
base::Status moveComment(const base::Context& ctx, store::Store& st, std::string_view id, std::string_view to,
                         const store::Actor& actor) {
  base::Error lost("");
  for (int attempt = 0; attempt < 3; ++attempt) {
    auto c = TRY(store::GetComment(ctx, st, id));
    // Asking for the status a comment already has succeeds without a write. This also ends a retry
    // when the other side made the same move.
    if (c.Status == to) return base::Ok();
    auto steps = TRY(stepsTo(c.Status, to, actor.Kind, actor.Name));
    std::string from = c.Status;
    bool raced = false;
    for (const std::string& step : steps) {
      // The store is told which status to expect, so a change made by someone else since the read
      // is noticed instead of overwritten. Errors other than a moved status end the whole move at
      // once.
      if (auto s = store::SetCommentStatusFrom(ctx, st, id, from, step, actor); !s) {
        if (!base::Is(s.error(), store::ErrStatusMoved)) return s;
        lost = s.error();
        raced = true;
        break;
      }
      // The next step must expect the status just written: going from failed to sent through open,
      // the second write expects open.
      from = step;
    }
    if (!raced) return base::Ok();
  }
  // Reached after three lost races, so lost holds the error of the last one.
  return base::Fail(base::Errorf("comment %s: %w", id, lost));
}

base::Status moveEach(const base::Context& ctx, store::Store& st, const std::vector<std::string>& ids,
                      const std::vector<std::string_view>& from, std::string_view to, const store::Actor& actor) {
  std::vector<base::Error> kept;
  for (const std::string& id : ids) {
    auto c = store::GetComment(ctx, st, id);
    if (!c) {
      if (!base::Is(c.error(), store::ErrNotFound)) kept.push_back(c.error());
      continue;
    }
    // A comment that has meanwhile gone to a status outside the list, such as one a person
    // reopened, is left as it is and is no error.
    if (!listed(from, c->Status)) continue;
    if (auto s = moveComment(ctx, st, id, to, actor); !s) kept.push_back(s.error());
  }
  if (kept.empty()) return base::Ok();
  return base::Fail(base::Join(std::move(kept)));
}

// A failure is logged and the run goes on. Comments already working are in the list too, and for
// them the move is a success without a write.
void runner::markWorking(const base::Context& c, const std::vector<GiveCard>& cards) {
  if (auto s = moveEach(c, *st, idsOf(cards), {"sent", "working"}, "working", actor); !s) {
    base::Log("app", "run %s: working: %v", runID, s.error());
  }
  reload();
}

base::Result<std::vector<model::Comment>> runner::blockedComments(const base::Context& c,
                                                                  const std::vector<GiveCard>& cards) {
  std::vector<model::Comment> out;
  for (const GiveCard& card : cards) {
    auto got = store::GetComment(c, *st, card.ID);
    if (!got) {
      if (base::Is(got.error(), store::ErrNotFound)) continue;
      // Unlike moveEach this gives up at the first read error, so the caller does not take a
      // partial list for the complete one.
      return base::Fail(got.error());
    }
    if (got->Status == "blocked") out.push_back(std::move(*got));
  }
  return out;
}

base::Status runner::submit(const base::Context& c, const std::vector<GiveCard>& cards, std::string_view last_words) {
  const std::string text = "**Submitted for review**\n\n" +
                           (last_words.empty() ? std::string("The agent finished without saying what it changed.")
                                               : std::string(last_words));
  std::vector<base::Error> kept;
  for (const GiveCard& card : cards) {
    auto got = store::GetComment(c, *st, card.ID);
    if (!got) {
      if (!base::Is(got.error(), store::ErrNotFound)) kept.push_back(got.error());
      continue;
    }
    // Blocked comments get neither the entry nor the move, so they keep waiting as blocked.
    if (got->Status != "sent" && got->Status != "working") continue;
    model::ThreadEntry e{agent.ID, text, model::Now(), false, ""};
    // The entry is written before the move, so a comment does not reach needs_review without the
    // agent's words. If the entry fails, the comment keeps its status.
    if (auto s = store::AddThreadEntry(c, *st, card.ID, e); !s) {
      kept.push_back(s.error());
      continue;
    }
    if (auto s = moveComment(c, *st, card.ID, "needs_review", actor); !s) kept.push_back(s.error());
  }
  if (kept.empty()) return base::Ok();
  return base::Fail(base::Join(std::move(kept)));
}

// Uses the same statuses and the same actor as recoverRunRecords, so a comment ends up alike
// whether its run failed or was cut off by a quit.
base::Status runner::failComments(const base::Context& c) {
  const store::Actor system{std::string(store::kActorSystem), std::string(store::kSystemActorName)};
  return moveEach(c, *st, idsOf(taken), {"sent", "working", "blocked"}, "failed", system);
}

// Done in the person's name, so the path to open is the one the lifecycle allows that kind of
// actor.
base::Status runner::reopenComments(const base::Context& c) {
  return moveEach(c, *st, idsOf(taken), {"sent", "working", "blocked"}, "open", person);
}

}  // namespace tandrel::app
