/*
 * Decides whether an actor may move a comment from one state to another, and through which states
 * it passes. A fixed table lists each permitted move with its actors, and a pair without a row is
 * not a direct move for anyone. Steps looks for a direct row first and, for two of the targets,
 * then tries a detour through "working". The answer is the list of states to enter in order,
 * without the starting one, or an error saying why not. Nothing is stored here, so the caller has
 * to apply the states itself.
 */
#include "agents/lifecycle/lifecycle.h"

#include <algorithm>
#include <array>

#include "base/format.h"

namespace tandrel::agents {

namespace {

struct move {
  std::string_view from;
  std::string_view to;
  std::vector<std::string_view> actors;  // in table order
};

// Built on first use and not changed afterwards, so the pointers that find returns into it stay
// valid. "resolved" and "dismissed" lead back to "open" and nowhere else.
const std::vector<move>& table() {
  static const std::vector<move> t = {
      {"open", "sent", {"person", "app"}},
      {"open", "resolved", {"person"}},
      {"open", "dismissed", {"person"}},
      {"sent", "open", {"person"}},
      {"sent", "working", {"app", "agent"}},
      {"sent", "blocked", {"app", "agent"}},
      {"sent", "needs_review", {"app", "agent"}},
      {"sent", "failed", {"person", "app"}},
      {"sent", "resolved", {"person"}},
      {"sent", "dismissed", {"person"}},
      {"working", "open", {"person"}},
      {"working", "blocked", {"app", "agent"}},
      {"working", "needs_review", {"app", "agent"}},
      {"working", "failed", {"person", "app"}},
      {"working", "resolved", {"person"}},
      {"working", "dismissed", {"person"}},
      {"blocked", "open", {"person"}},
      {"blocked", "working", {"person", "app", "agent"}},
      {"blocked", "failed", {"person", "app"}},
      {"blocked", "resolved", {"person"}},
      {"blocked", "dismissed", {"person"}},
      {"needs_review", "open", {"person"}},
      {"needs_review", "working", {"person"}},
      {"needs_review", "resolved", {"person"}},
      {"needs_review", "dismissed", {"person"}},
      {"failed", "open", {"person"}},
      {"failed", "working", {"person", "app", "agent"}},
      {"failed", "resolved", {"person"}},
      {"failed", "dismissed", {"person"}},
      {"resolved", "open", {"person"}},
      {"dismissed", "open", {"person"}},
  };
  return t;
}

const move* find(std::string_view from, std::string_view to) {
  for (const move& m : table()) {
    if (m.from == from && m.to == to) return &m;
  }
  return nullptr;
}

bool allows(const move& m, std::string_view actor) {
  return std::find(m.actors.begin(), m.actors.end(), actor) != m.actors.end();
}

base::Error cannotGo(std::string_view from, std::string_view to) {
  return base::Errorf("agents: a comment cannot go from %s to %s", from, to);
}

}  // namespace

// Names the actors who could have made the move, in table order, as in "only [person app] may take
// a comment from open to sent, not agent".
base::Error refusal(std::string_view from, std::string_view to, std::string_view actor,
                    const std::vector<std::string_view>& allowed) {
  std::string list = "[";
  for (size_t i = 0; i < allowed.size(); ++i) {
    if (i > 0) list += ' ';
    list += allowed[i];
  }
  list += ']';
  return base::Errorf("agents: only %s may take a comment from %s to %s, not %s", list, from, to,
                      actor);
}

base::Result<std::vector<std::string>> Steps(std::string_view from, std::string_view to,
                                             std::string_view actor) {
  // Staying in the same state is an error, not an empty list of steps.
  if (from == to) return base::Fail(cannotGo(from, to));
  // A direct row settles the matter, even by refusing: a person taking "sent" to "blocked" is told
  // [app agent] and gets no detour.
  if (const move* m = find(from, to)) {
    if (allows(*m, actor)) return std::vector<std::string>{std::string(to)};
    return base::Fail(refusal(from, to, actor, m->actors));
  }
  // The detour through working, for an actor who may take working to the target.
  if (from != "working" && (to == "blocked" || to == "needs_review")) {
    const move* in = find(from, "working");
    const move* out = find("working", to);
    // An agent taking "blocked" to "needs_review" gets {"working", "needs_review"}. From
    // "needs_review" to "blocked" the agent may make the second move but not the first, so the
    // refusal names that first move and [person]. A person may not make the second move and gets
    // the general error below, as does everyone from "open", which has no row to "working".
    if (in && out && allows(*out, actor)) {
      if (allows(*in, actor)) return std::vector<std::string>{"working", std::string(to)};
      return base::Fail(refusal(from, "working", actor, in->actors));
    }
  }
  return base::Fail(cannotGo(from, to));
}

}  // namespace tandrel::agents
