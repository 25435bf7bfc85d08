/*
 * Runs Steps over a table of moves and compares either the whole list of statuses it returns or
 * the exact text of its error. An empty steps list marks a row that must be refused, so one loop
 * serves both outcomes.
 */
#include "agents/lifecycle/lifecycle.h"

#include <gtest/gtest.h>

namespace tandrel::agents {
namespace {

TEST(StepsTest, TableOfMoves) {
  struct row {
    const char* from;
    const char* to;
    const char* actor;
    std::vector<std::string> steps;  // empty: the error below
    const char* error;
  };
  // The expected steps leave out the starting status and end with the target: an agent takes
  // blocked to needs_review by way of working, so that row lists working, then needs_review.
  const row rows[] = {
      {"blocked", "needs_review", "agent", {"working", "needs_review"}, ""},
      {"failed", "blocked", "app", {"working", "blocked"}, ""},
      {"sent", "working", "agent", {"working"}, ""},
      {"open", "sent", "app", {"sent"}, ""},
      {"open", "working", "agent", {}, "agents: a comment cannot go from open to working"},
      {"needs_review", "working", "agent", {},
       "agents: only [person] may take a comment from needs_review to working, not agent"},
      {"sent", "needs_review", "person", {},
       "agents: only [app agent] may take a comment from sent to needs_review, not person"},
      {"needs_review", "blocked", "person", {},
       "agents: a comment cannot go from needs_review to blocked"},
      // The detour exists for an agent, but needs_review to working is the person's.
      {"needs_review", "blocked", "agent", {},
       "agents: only [person] may take a comment from needs_review to working, not agent"},
      {"working", "working", "person", {}, "agents: a comment cannot go from working to working"},
      {"working", "working", "agent", {}, "agents: a comment cannot go from working to working"},
      {"working", "working", "app", {}, "agents: a comment cannot go from working to working"},
      {"open", "closed", "person", {}, "agents: a comment cannot go from open to closed"},
      {"open", "resolved", "robot", {},
       "agents: only [person] may take a comment from open to resolved, not robot"},
  };
  for (const row& r : rows) {
    // Names the row in a failure, since every row shares the same checks below.
    SCOPED_TRACE(std::string(r.from) + " -> " + r.to + " as " + r.actor);
    auto got = Steps(r.from, r.to, r.actor);
    if (r.steps.empty()) {
      // ASSERT ends the test at the first wrong outcome, before an error is read that is not
      // there.
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().Message(), r.error);
    } else {
      ASSERT_TRUE(got) << got.error().Message();
      EXPECT_EQ(*got, r.steps);
    }
  }
}

}  // namespace
}  // namespace tandrel::agents
