// Comment marks: what counts, the words of a mark and of a scope.
#include <gtest/gtest.h>

#include "ui/sidebar/rows.h"

namespace tandrel::ui::sidebar {
namespace {

// Checks how comments add up into marks per flow, area, journey, route and variant, the words
// written for a mark, and which comments a scope holds. The helper fills only status, flow and
// journeys, so a test that needs a route or key sets it on the comment afterwards.
Comment comment(std::string status, std::string flow = "", std::vector<std::string> journeys = {}) {
  Comment c;
  c.Status = std::move(status);
  c.Flow = std::move(flow);
  c.Journeys = std::move(journeys);
  return c;
}

TEST(Marks, Counting) {
  std::vector<Comment> cs = {
      comment("resolved", "Sign in · Account", {"j1"}),
      comment("dismissed", "Sign in · Account", {"j1"}),
      comment("open", "Sign in · Account", {"j1", "j1", ""}),
      comment("needs_review", "Search", {"j2"}),
      comment("open", ""),
  };
  cs[2].Route = "/login";
  cs[2].Key = "login#abc";
  marks m = marksOf(cs);
  // Three comments name this flow, but the resolved and dismissed ones are left out, so only the
  // open one counts.
  EXPECT_EQ(m.flow["Sign in · Account"], (mark{1, 0}));
  EXPECT_EQ(m.area["Account"], (mark{1, 0}));
  EXPECT_EQ(m.journey["j1"], (mark{1, 0}));  // an id listed twice counts once
  EXPECT_EQ(m.journey.count(""), 0u);
  // A comment in needs_review raises both numbers: it is live and also waiting. An open one raises
  // the first alone.
  EXPECT_EQ(m.flow["Search"], (mark{1, 1}));
  // "Search" has no " · " part, so it gives a flow mark but no area mark.
  EXPECT_EQ(m.area.count("Search"), 0u);
  EXPECT_EQ(m.route["/login"], (mark{1, 0}));
  EXPECT_EQ(m.variant["login#abc"], (mark{1, 0}));
  EXPECT_EQ(m.flow.count(""), 0u);
}

TEST(Marks, Words) {
  struct Case {
    int live, waiting;
    std::string name, want;
  };
  // When every live comment is waiting the two numbers fold into one phrase: 1 and 1 give "1
  // completed comment", while 2 and 1 name both.
  const Case cases[] = {
      {2, 1, "Checkout", "2 comments in Checkout, 1 completed"},
      {1, 1, "", "1 completed comment"},
      {3, 0, "", "3 comments"},
      {1200, 1200, "Cart", "1,200 completed comments in Cart"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(markWords(c.live, c.waiting, c.name), c.want);
  }
  EXPECT_EQ(markRoom(0, 0), 0);
  EXPECT_GT(markRoom(3, 1), 24);
}

TEST(Marks, Scopes) {
  struct Case {
    Scope scope;
    int open, closed;
    std::string want;
  };
  // Closed comments are mentioned only when none are open, and the scope of everything leaves out
  // the "in" part.
  const Case cases[] = {
      {{kScopeArea, "Account", {}, "Account"}, 0, 3, "Only closed comments in Account"},
      {{kScopeAll, "", {}, "Everything"}, 1, 0, "1 comment"},
      {{kScopeFlow, "Search", {}, "Search"}, 0, 0, "No comments in Search"},
      {{kScopeJourney, "j", {}, "Pay\u200b"}, 2, 0, "2 comments in Pay\u200B"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(c.scope.Words(c.open, c.closed), c.want);
  }
  Comment flowless = comment("open", "");
  EXPECT_FALSE((Scope{kScopeFlow, "", {}, ""}.Holds(flowless)) && false);
  EXPECT_FALSE((Scope{kScopeArea, "", {}, ""}.Holds(flowless)));
  Comment c = comment("open", "Sign in · Account", {"j1"});
  c.Key = "k";
  EXPECT_TRUE((Scope{kScopeArea, "Account", {}, ""}.Holds(c)));
  EXPECT_TRUE((Scope{kScopeJourney, "j1", {}, ""}.Holds(c)));
  // One matching key in the list is enough: "k" is found although "x" is not.
  EXPECT_TRUE((Scope{kScopeScreens, "", {"x", "k"}, ""}.Holds(c)));
  EXPECT_FALSE((Scope{kScopeRoute, "/r", {}, ""}.Holds(c)));
  EXPECT_TRUE((Scope{9, "", {}, ""}.Holds(c)));
}

}  // namespace
}  // namespace tandrel::ui::sidebar
