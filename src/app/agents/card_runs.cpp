// Card runs: which given cards a run takes, the batches and passes it works
// them in, cards added while it works, the wait for the person's reply to a
// blocked comment, and which comments move when the run ends early.
#include <algorithm>

#include "app/agents/agent_runs.h"
#include "app/agents/run_book.h"
#include "app/root/app.h"
#include "app/root/project.h"
#include "app/root/words.h"
#include "base/format.h"
#include "base/log.h"
#include "store/collab/comments.h"
#include "text/unicode.h"

namespace tandrel::app {

// Returns false once closing is set. next sets it under this same lock, and only when no card is
// left, so a card is either worked or refused, never left behind in the inbox.
bool runner::join(std::vector<GiveCard> cards) {
  {
    std::lock_guard lock(mu);
    if (closing) return false;
    for (GiveCard& c : cards) inbox.push_back(std::move(c));
  }
  // The result can be ignored: the cards are already in the inbox, and next empties it before it
  // lets the run close.
  if (joined) (void)joined->TrySend(0);
  return true;
}

// The inbox is swapped out under the lock so that the slow store calls run without it.
base::Result<int> runner::take(const base::Context& c) {
  std::vector<GiveCard> cards;
  {
    std::lock_guard lock(mu);
    cards.swap(inbox);
  }
  if (cards.empty()) return 0;
  std::vector<std::string> ids;
  for (const GiveCard& card : cards) ids.push_back(card.ID);
  base::Status moved = moveEach(c, *st, ids, {"open", "failed", "blocked"}, "sent", person);
  std::vector<GiveCard> let_go;
  int n = 0;
  // moveEach may move some cards and not others, so each status is read back. With two cards, one
  // of them resolved meanwhile, the first joins taken and queued and the second is let go.
  for (GiveCard& card : cards) {
    auto got = store::GetComment(c, *st, card.ID);
    if (got && (got->Status == "sent" || got->Status == "working")) {
      taken.push_back(card);
      queued.push_back(card);
      ++n;
    } else {
      let_go.push_back(card);
    }
  }
  letGo(let_go);
  reload();
  if (!moved) return base::Fail(moved.error());
  return n;
}

void runner::takeJoined(const base::Context& c) {
  const size_t before = taken.size();
  if (auto n = take(c); !n) base::Log("app", "run %s: take the cards given: %v", runID, n.error());
  // take reports its error even when it took cards, so the record follows taken.
  if (taken.size() > before) save(c, "run_running", "");
}

std::vector<GiveCard> runner::next(const base::Context& c) {
  // A card can join between takeJoined and the lock, so the inbox is looked at again and the loop
  // repeats until it is empty. An empty result means closing is set and no more cards can join.
  for (;;) {
    takeJoined(c);
    std::lock_guard lock(mu);
    if (inbox.empty() && queued.empty()) closing = true;
    if (inbox.empty()) break;
  }
  std::vector<GiveCard> out;
  out.swap(queued);
  return out;
}

// Called at the end, this refuses later joins and lets go of cards that joined but were never
// taken.
void runner::shut() {
  if (!task->takesCards()) return;
  std::vector<GiveCard> left;
  {
    std::lock_guard lock(mu);
    closing = true;
    left.swap(inbox);
  }
  letGo(left);
}

void runner::letGo(const std::vector<GiveCard>& cards) {
  if (cards.empty()) return;
  toUI([cards](Project& proj, Run& run) {
    for (const GiveCard& c : cards) {
      auto it = std::ranges::find(run.Comments, c.ID);
      if (it == run.Comments.end()) continue;
      const auto at = it - run.Comments.begin();
      // Comments and Numbers are parallel lists, so the same position goes from both: letting go
      // of the second of comments 1, 2 and 3 leaves 1 and 3.
      run.Comments.erase(it);
      run.Numbers.erase(run.Numbers.begin() + at);
    }
    run.Label = runLabel(run.Numbers);
    ++proj.agents().book().seen;
  });
}

std::vector<int64_t> runner::numbersOf(const std::vector<model::Comment>& comments) const {
  std::vector<int64_t> out;
  for (const model::Comment& c : comments) {
    auto it = std::ranges::find_if(taken, [&](const GiveCard& g) { return g.ID == c.ID; });
    out.push_back(it == taken.end() ? 0 : it->Number);
  }
  return out;
}

// Gives the next prompt and true, or nothing and false when the agent quits, the context ends or
// no more replies can come. One reply ends the wait even if several comments are blocked; passesOf
// looks for the others after the next turn.
std::pair<std::optional<std::vector<acp::Content>>, bool> runner::waitForReply(
    const base::Context& c, acp::Client& client, const std::vector<model::Comment>& blocked) {
  const WallTime now = clock().Now();
  const std::string asked = "Waiting for your reply on " + numberWord(numbersOf(blocked));
  change([&](RunView& view) {
    view.Waiting = true;
    view.Line = "Waiting for your reply";
    view.add("asked", asked, "", "", {}, "", now);
  });
  for (;;) {
    std::optional<int> joined_now;
    std::optional<runReply> reply;
    std::vector<base::SelectCase> cases{client.Done().Case(), c.Case(), replies.RecvCase(&reply)};
    if (joined) cases.push_back(joined->RecvCase(&joined_now));
    // The index follows the order of the cases: 0 agent gone, 1 context ended, 2 reply, 3 cards
    // joined. The last must stay last because it is present only when joined is set.
    const int i = base::Select(std::move(cases));
    if (i == 0 || i == 1) return {std::nullopt, false};
    if (i == 3) {
      takeJoined(c);
      continue;
    }
    if (!reply) return {std::nullopt, false};
    auto got = store::GetComment(c, *st, reply->comment);
    // A reply to a comment that has since left blocked is dropped and the wait goes on.
    if (!got || got->Status != "blocked") continue;
    if (auto s = moveComment(c, *st, reply->comment, "working", actor); !s) {
      base::Log("app", "run %s: back to working: %v", runID, s.error());
      continue;
    }
    reload();
    change([](RunView& view) {
      view.Waiting = false;
      view.Line.clear();
    });
    const int64_t number = numbersOf({*got}).front();
    return {std::vector<acp::Content>{textContent(base::Sprintf("The person answered on comment %d: %s", number, reply->text))},
            true};
  }
}

// passes holds what follows the task, so i is both the count of passes begun and the place of the
// next. With one entry, Cleanup, the first turn finds i at 1 and sends it; the second finds i at 2
// and completes.
runEnd runner::passesOf(const base::Context& c, acp::Client& client, acp::Session& session,
                        const std::vector<GiveCard>& cards, std::string_view label, std::vector<acp::Content> first) {
  markWorking(c, cards);
  beginPass(1, label);
  size_t i = 1;
  std::vector<acp::Content> content = std::move(first);
  for (;;) {
    auto [stop, err] = turn(session, content);
    if (!err) return failedAgent(c, err.error());
    if (std::string words = stopWhy(stop, agent.Name); !words.empty()) {
      // Err converts to true while the context is still live. The agent then stopped for its own
      // reason and the run failed; otherwise the run was stopped.
      if (c.Err()) return runEnd{"failed", words, false};
      return stopEnd();
    }
    auto blocked = blockedComments(c, cards);
    if (!blocked) return failed(c, blocked.error());
    if (!blocked->empty()) {
      auto [reply, ok] = waitForReply(c, client, *blocked);
      if (reply) {
        content = std::move(*reply);
        // i stays as it is, since answering a blocked comment is another turn of the same pass.
        continue;
      }
      if (!c.Err()) return stopEnd();
      return gone(c, client);
    }
    if (i > passes.size()) return runEnd{"completed", "", false};
    content = {textContent(passes[i - 1].Prompt)};
    beginPass(static_cast<int>(i) + 1, passes[i - 1].Name);
    ++i;
  }
}

base::Status cardTask::begin(const base::Context& ctx) {
  if (auto n = rn->take(ctx); !n) {
    return base::Fail(base::Errorf("give the comments to %s: %w", rn->agent.Name, n.error()));
  }
  return base::Ok();
}

runEnd cardTask::work(const base::Context& ctx, acp::Client& client, acp::Session& session, const std::string&,
                      const std::string&, const acp::AgentInfo& info) {
  for (int batch = 1;; ++batch) {
    std::vector<GiveCard> cards = rn->next(ctx);
    if (cards.empty()) return runEnd{"completed", "", false};
    std::vector<int64_t> numbers;
    std::vector<std::string> ids;
    for (const GiveCard& c : cards) {
      numbers.push_back(c.Number);
      ids.push_back(c.ID);
    }
    const std::string label = batch == 1 ? "Task" : runLabel(numbers);
    rn->post([&](RunView& view) { view.Now = ids; });
    auto prompt = rn->taskPrompt(ctx, cards, info.agentCapabilities.promptCapabilities.image);
    if (!prompt) return rn->failed(ctx, prompt.error());
    runEnd end = rn->passesOf(ctx, client, session, cards, label, std::move(*prompt));
    // Leaves before submit, so an unfinished batch isn't handed in; settle moves its comments.
    if (end.state != "completed") return end;
    if (auto s = rn->submit(ctx, cards, rn->lastWords()); !s) {
      return runEnd{"failed", plainSentence("couldn't hand the comments in for review: " + s.error().Message()),
                    false};
    }
    rn->post([&](RunView& view) {
      std::vector<std::string> handed = view.Handed;
      handed.insert(handed.end(), ids.begin(), ids.end());
      view.Handed = std::move(handed);
    });
    rn->reload();
  }
}

// A completed run needs nothing here because work has submitted its batches. An error while moving
// comments is logged and doesn't change how the run ended.
runEnd cardTask::settle(const base::Context& ctx, runEnd end) {
  if (end.state == "failed") {
    if (auto s = rn->failComments(ctx); !s) base::Log("app", "run %s: fail: %v", rn->runID, s.error());
  } else if (end.state == "stopped") {
    if (auto s = rn->reopenComments(ctx); !s) base::Log("app", "run %s: reopen: %v", rn->runID, s.error());
  }
  return end;
}

}  // namespace tandrel::app
