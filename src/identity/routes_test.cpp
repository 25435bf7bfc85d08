/*
 * Table tests pin how place texts are cut to routes, which patterns a path satisfies and which
 * source an action's signature comes from. Each table feeds its rows through one public function
 * and compares the whole result, so a row doubles as a worked example of the rule it names. The
 * path matcher is reached only through RouteReached, and the label and digit rules only through
 * ActionSignature.
 */
#include "identity/routes.h"

#include <gtest/gtest.h>

namespace tandrel::identity {
namespace {

TEST(RouteOf, Table) {
  struct Case {
    std::string_view in, want;
  };
  // The refused cases matter most: a mark in first place cuts nothing, and a crawl place with an
  // empty route comes back whole. The last row needs trimming that knows U+3000, not just ASCII
  // blanks.
  const Case cases[] = {
      {"/settings/profile (#avatar)", "/settings/profile"},
      {"  /orders#top ", "/orders"},
      {"(#x) /a", "(#x) /a"},
      {"crawl:home/3", "home"},
      {"crawl:/a/b", "crawl:/a/b"},
      {"\u3000/a\u3000", "/a"},
  };
  for (const Case& c : cases) {
    // The rows share one EXPECT line, so the trace is what tells which input failed.
    SCOPED_TRACE(c.in);
    EXPECT_EQ(RouteOf(c.in), c.want);
  }
}

TEST(CrawlPlace, Table) {
  struct Case {
    std::string_view in;
    std::string route, rest;
    bool found;
  };
  // Everything after the first slash is the rest, further slashes included. Each refusal must give
  // two empty strings along with false.
  const Case cases[] = {
      {"crawl:home/3", "home", "3", true},
      {" crawl:home/3/4(x)", "home", "3/4", true},
      {"crawl:#home/3", "", "", false},
      {"crawl:/a/b", "", "", false},
      {"crawl:home", "", "", false},
      {"home/3", "", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(CrawlPlace(c.in), std::make_tuple(c.route, c.rest, c.found));
  }
}

TEST(RouteReached, Table) {
  struct Case {
    std::string_view route, place;
    bool want;
  };
  // "/" reaches "/" by plain equality, while an empty place is refused before any comparison. In
  // "/a//b" the empty middle segment is compared literally, so "x" does not fill it.
  const Case cases[] = {
      {"/orders/[id]", "/orders/17?tab=2", true},
      {"/orders/[id]", "/orders", false},
      {"/orders/[id]", "/orders/17/items", false},
      {"/orders/:id", "/orders/17", true},
      {"/docs/[...slug]", "/docs/a/b", true},
      {"/docs/[...slug]", "/docs", false},
      {"/docs/[[...slug]]", "/docs", true},
      {"/files/*", "/files/x/y", true},
      {"/", "/", true},
      {"/", "", false},
      {"home", "crawl:home/2", true},
      {"home", "/home", false},
      {"/settings", " /settings (#x)", true},
      {"/a/b", "/a/c", false},
      {"/a//b", "/a/x/b", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.route << " ~ " << c.place);
    EXPECT_EQ(RouteReached(c.route, c.place), c.want);
  }
}

TEST(ActionSignature, Table) {
  auto action = [](std::string kind) {
    model::Action a;
    a.Kind = std::move(kind);
    return a;
  };
  auto target = [](std::string id, std::string label, std::vector<model::Selector> sel) {
    model::ActionTarget t;
    t.ID = std::move(id);
    t.Label = std::move(label);
    t.Selectors = std::move(sel);
    return t;
  };
  struct Case {
    std::string_view name;
    model::Action a;
    std::string_view want;
  };
  model::Action tap_row = action("tap");
  tap_row.Target = target("row-12", "Row", {});
  model::Action fill = action("fill");
  // The first selector is by text and the second has a locale, so the third gives the signature.
  fill.Target = target("", "Email", {{"text", "Email", "", 0}, {"css", "#e", "de", 0}, {"testId", "email", "", 0}});
  model::Action typed = action("tap");
  // The target id "x" is set as well, to show that the semantic text goes first.
  typed.Semantic.TypedAction = "openOrder 42";
  typed.Target = target("x", "", {});
  // An empty kind reads as "action", and the operation is taken before the typed route.
  model::Action op = action("");
  op.Semantic.Operation = "GET /orders/7";
  op.Semantic.TypedRoute = "/orders";
  model::Action labelled = action("tap");
  labelled.Target = target("", "  Save   Draft 2 ", {{"text", "Save", "", 0}});
  model::Action long_label = action("tap");
  long_label.Target = target("", std::string(201, 'a'), {});
  model::Action bare_target = action("swipe");
  // A target that is present but blank takes the path past id, selectors and label, and still ends
  // as the bare kind.
  bare_target.Target = model::ActionTarget{};
  // The rows copy the actions built above, so later changes to those would not reach the table.
  const Case cases[] = {
      {"target id", tap_row, "tap:#row-#"},
      {"first usable selector", fill, "fill:testId=email"},
      {"typed action first", typed, "tap:openOrder #"},
      {"operation before route, kind defaulted", op, "action:GET /orders/#"},
      {"label", labelled, "tap:save draft #"},
      {"label too long", long_label, "tap:"},
      {"target with nothing", bare_target, "swipe"},
      {"no target", action("back"), "back"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ActionSignature(c.a), c.want);
  }
}

}  // namespace
}  // namespace tandrel::identity
