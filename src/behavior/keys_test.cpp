// Canonical keys: the worked examples, the call grammar and the masks.
#include "behavior/keys.h"

#include <gtest/gtest.h>

#include <optional>

namespace tandrel::behavior {
namespace {

// Pins the exact text of operation keys, since a changed key also changes the id hashed from it.
// One table runs whole actions through Canonicalize and compares key, category and id; the other
// tests call the masking, label and parsing helpers directly on small inputs and edge cases. Rows
// are filled by position, so a new field must be added in the same place in each row. The table
// loops put the row's name or input in a SCOPED_TRACE, so a failure shows which row broke. The
// tests share no state and can run in any order.
struct ActionCase {
  std::string name;
  std::optional<model::Action> action;
  std::string route_after;
  std::optional<ServerHint> hint;
  std::string key;
  std::string category;
};

// Leaves Target untouched, so a row that needs a target wraps the result in withTarget. The
// defaults let a row name just the kind, or pass empty strings to reach a later argument.
model::Action act(std::string kind, std::string typed = "", std::string route = "",
                  std::string op = "") {
  model::Action a;
  a.Kind = std::move(kind);
  a.Semantic.TypedAction = std::move(typed);
  a.Semantic.TypedRoute = std::move(route);
  a.Semantic.Operation = std::move(op);
  return a;
}

// Takes the action by value and returns the changed copy, so calls nest around act inside a table
// row. The target is present even when ref is blank, which the "blank ref" rows need: a ref of
// spaces gives Tap() with empty parentheses, not a bare Tap.
model::Action withTarget(model::Action a, std::string ref, std::string label = "") {
  // The target has to exist before Ref and Label are written through it.
  a.Target = model::ActionTarget{};
  a.Target->Ref = std::move(ref);
  a.Target->Label = std::move(label);
  return a;
}

TEST(Keys, CanonicalizeCases) {
  // Close pairs of rows mark the boundaries. GET /orders/42?x=1 keeps its number, while the
  // lower-case get /orders/42 is masked as free text to get /orders/#. Launch is navigation with a
  // route and system without one. Of the qualifiers a=x, b=y and c=z the first two survive, and a
  // plain id=42 is dropped.
  const std::vector<ActionCase> cases = {
      // The worked examples.
      {"navigate to",
       act("tap", "Navigate(to=OrderDetail, id=42)"),
       "",
       {},
       "Navigate(OrderDetail)",
       "navigation"},
      {"push qualifier",
       act("tap", "Push(route=OrderDetail(orderId=42, tab=items))"),
       "",
       {},
       "Push(OrderDetail, tab=items)",
       "navigation"},
      {"show route after",
       act("tap", "Show"),
       "/orders/42/edit",
       {},
       "Show(/orders/:id/edit)",
       "navigation"},
      {"form key digit",
       act("type", "SetField(key=checkout.address.2.street)"),
       "",
       {},
       "SetField(checkout.address.#.street)",
       "form"},
      {"form key dashed",
       act("type", "SetField(key=form.orders.line-item.7.qty)"),
       "",
       {},
       "SetField(form.orders.#.#.qty)",
       "form"},
      {"form slot",
       withTarget(act("type", "SetInput"), "list.row[3].email"),
       "",
       {},
       "SetInput(list.row[*].email)",
       "form"},
      {"tab value",
       act("tap", "SelectTab(tab=archived)"),
       "",
       {},
       "SelectTab(archived)",
       "navigation"},
      {"tab index", act("tap", "SelectTab(index=2)"), "", {}, "SelectTab", "navigation"},
      {"free text", act("tap", "tap row 3 of 12"), "", {}, "tap row # of #", "action"},
      {"plain call", act("tap", "submitOrder()"), "", {}, "submitOrder", "action"},
      {"http post", act("tap", "POST /api/orders"), "", {}, "POST /api/orders", "action"},
      {"graphql", act("tap", "GET /graphql", "", "Orders"), "", {}, "Orders", "read"},
      {"admin hint", act("tap", "POST avo/actions#handle"), "",
       ServerHint{"", "orders", "mark_shipped"}, "POST avo/actions#handle(orders/mark_shipped)",
       "action"},
      {"deeplink", act("deeplink"), "/orders/42?ref=mail", {}, "Open(/orders/:id)", "navigation"},
      {"launch", act("launch", "", "Home"), "", {}, "Launch(Home)", "navigation"},
      {"tap ref",
       withTarget(act("tap"), "cart.checkout", "Buy now"),
       "",
       {},
       "Tap(cart.checkout)",
       "action"},
      {"tap label",
       withTarget(act("tap", "", "/cart"), "", "  Add   to\tcart "),
       "",
       {},
       "Tap(/cart: Add to cart)",
       "action"},
      {"swipe", act("swipe"), "/feed/7f3a9c21", {}, "Swipe(/feed/:id)", "action"},
      {"assert", act("assert"), "", {}, "Assert", "system"},
      {"no action", std::nullopt, "", {}, "Unknown", "system"},
      // The edges around them.
      {"back call", act("tap", "Back()"), "", {}, "Back", "navigation"},
      {"back kind", act("back", "Back"), "", {}, "Back", "navigation"},
      {"back kind bare", act("back"), "", {}, "Back", "navigation"},
      {"back kind typed", act("back", "Close"), "", {}, "Close", "navigation"},
      {"idle", act("idle", "Anything"), "", {}, "Wait", "system"},
      {"launch bare", act("launch"), "", {}, "Launch", "system"},
      {"redacted args",
       withTarget(act("type", "SetField([redacted])"), "form.email"),
       "",
       {},
       "SetField(form.email)",
       "form"},
      {"null key skipped",
       act("type", "SetField(key=null, key=a.b)"),
       "",
       {},
       "SetField(a.b)",
       "form"},
      {"nested qualifiers",
       act("tap", "Navigate(route=Detail(a=x, b=y))"),
       "",
       {},
       "Navigate(Detail, a=x, b=y)",
       "navigation"},
      {"two qualifiers",
       act("tap", "Navigate(route=Detail(a=x, b=y, c=z))"),
       "",
       {},
       "Navigate(Detail, a=x, b=y)",
       "navigation"},
      {"comma operation",
       withTarget(act("tap", "", "", "A,B"), "row"),
       "",
       {},
       "Tap(row)",
       "action"},
      {"operation name", act("tap", "", "", "LoadFeed"), "", {}, "LoadFeed", "action"},
      {"lower method", act("tap", "get /orders/42"), "", {}, "get /orders/#", "action"},
      {"http unmasked", act("tap", "GET /orders/42?x=1"), "", {}, "GET /orders/42?x=1", "read"},
      {"grid param", act("tap", "SelectTab(grid=list)"), "", {}, "SelectTab", "navigation"},
      {"blank ref", withTarget(act("tap"), "   "), "", {}, "Tap()", "action"},
      {"blank ref form", withTarget(act("type", "SetInput"), " "), "", {}, "SetInput()", "form"},
      {"admin route after",
       act("tap", "POST avo/actions#handle"),
       "/admin/resources/users/actions/ban",
       {},
       "POST avo/actions#handle(users/ban)",
       "action"},
      {"admin hint path", act("tap", "POST avo/actions#handle"), "",
       ServerHint{"/resources/orders.17/actions/refund", "", ""},
       "POST avo/actions#handle(orders.#/refund)", "action"},
      {"admin nothing",
       act("tap", "POST avo/actions#handle"),
       "",
       {},
       "POST avo/actions#handle",
       "action"},
      {"graphql comma", act("tap", "POST /graphql", "", "A,B"), "", {}, "POST /graphql", "action"},
      {"type fallback", act("type"), "", {}, "Type", "form"},
      {"odd kind", act("pinchZoom"), "", {}, "pinchZoom", "action"},
      {"empty kind", act(""), "Home", {}, "Action(Home)", "action"},
      {"route verb typed route",
       act("tap", "Go", "/users/9?tab=x"),
       "",
       {},
       "Go(/users/:id)",
       "navigation"},
      {"route verb single arg",
       act("tap", "Open(Settings)"),
       "",
       {},
       "Open(Settings)",
       "navigation"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // An empty optional becomes a null pointer, which is how Canonicalize is told that the action
    // or hint is absent. The pointers refer into the table, which outlives the call.
    auto got =
        Canonicalize(c.action ? &*c.action : nullptr, c.route_after, c.hint ? &*c.hint : nullptr);
    EXPECT_EQ(got.Key, c.key);
    EXPECT_EQ(got.Category, c.category);
    // The id is checked against the hash of the expected key, so a wrong key fails here too; the
    // hash itself is pinned by literals in the next test.
    EXPECT_EQ(got.ID, OperationID(c.key));
  }
}

TEST(Keys, OperationIDIsHashPrefix) {
  // sha256("") and sha256("Back"), as hashlib gives them.
  EXPECT_EQ(OperationID(""), "op_e3b0c44298fc");
  EXPECT_EQ(OperationID("abc"), "op_ba7816bf8f01");
  // The key holds a byte that is not valid UTF-8 and a control character; the id must still come
  // out in its normal shape, because the hash works on raw bytes.
  auto id = OperationID("Tap(\xff\x1b)");
  // Three characters of prefix and twelve hex digits make 15. The length is asserted first because
  // the search below would also find nothing wrong in an id that is too short.
  ASSERT_EQ(id.size(), 15u);
  // Starts at 3 to step over "op_", whose letters are not hex digits.
  EXPECT_EQ(id.find_first_not_of("0123456789abcdef", 3), std::string::npos);
}

// Sends each input through all four helpers, so a row shows where they differ. For
// orders.17.items, cleanRoute and maskIDSegments write # for the number while routeHead and
// maskPathIDs leave it. For a path holding a UUID it is maskIDSegments that changes nothing.
TEST(Keys, MasksAndRoutes) {
  struct Case {
    // The expected results of cleanRoute, routeHead, maskPathIDs and maskIDSegments, in that
    // order.
    std::string in, clean, head, path_ids, id_segments;
  };
  const std::vector<Case> cases = {
      {"/orders/42?ref=mail", "/orders/:id", "/orders/42?ref=mail", "/orders/42?ref=mail",
       "/orders/42?ref=mail"},
      {"  /a/[id]/:x/550e8400-e29b-41d4-a716-446655440000/ ", "/a/[id]/:x/:id/", "/a/[id]/:x/:id/",
       "  /a/[id]/:x/:id/ ", "  /a/[id]/:x/550e8400-e29b-41d4-a716-446655440000/ "},
      {"OrderDetail(id=4)", "OrderDetail", "OrderDetail", "OrderDetail(id=4)", "OrderDetail(id=4)"},
      {"OrderDetail()", "OrderDetail()", "", "OrderDetail()", "OrderDetail()"},
      {"orders.17.items", "orders.#.items", "orders.17.items", "orders.17.items", "orders.#.items"},
      {"/", "/", "/", "/", "/"},
      {"", "", "", "", ""},
      {"has space", "has space", "", "has space", "has space"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(cleanRoute(c.in), c.clean);
    EXPECT_EQ(routeHead(c.in), c.head);
    EXPECT_EQ(maskPathIDs(c.in), c.path_ids);
    EXPECT_EQ(maskIDSegments(c.in), c.id_segments);
  }
}

// Probes the edge between ids and ordinary words. Seven digits or eight mixed hex characters count
// as an instance, but deadbeef has no digit and abc123 is too short. A dash before a number, as in
// order-17, is enough.
TEST(Keys, InstanceTokens) {
  struct Case {
    std::string in;
    bool want;
  };
  const std::vector<Case> cases = {
      {"42", true},       {"550e8400-e29b-41d4-a716-446655440000", true},
      {"7f3a9c21", true}, {"order-17", true},
      {"orders", false},  {"deadbeef", false},
      {"", false},        {"abc123", false},
      {"ab_1-x", true},   {"1234567", true},
      {"a1b2c3", false},  {"\xd9\xa3", false},  // an Arabic-Indic digit is no 0-9
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(isInstanceToken(c.in), c.want);
  }
}

TEST(Keys, LabelsSlotsAndFormKeys) {
  // One label exactly at the limit and one just over it: 40 characters stay whole, while 41 become
  // 39 and an ellipsis, again 40 characters.
  std::string forty(40, 'a'), forty_one(41, 'a');
  EXPECT_EQ(compactLabel(forty), forty);
  EXPECT_EQ(compactLabel(forty_one), std::string(39, 'a') + "\u2026");
  // Cut by characters, never inside one.
  std::string wide;
  // Each character here takes two bytes, so a cut by bytes would keep fewer characters or split
  // one.
  for (int i = 0; i < 41; ++i) wide += "\xc3\xa9";
  std::string want;
  for (int i = 0; i < 39; ++i) want += "\xc3\xa9";
  EXPECT_EQ(compactLabel(wide), want + "\u2026");
  EXPECT_EQ(compactLabel(" \t\n "), "");
  // The invalid byte passes through unchanged while the two spaces after it shrink to one.
  EXPECT_EQ(compactLabel("a\xff  b"), "a\xff b");

  EXPECT_EQ(NormalizeSlot("  list.row[12].cell(3) "), "list.row[*].cell(*)");
  EXPECT_EQ(NormalizeSlot(" \t "), "");
  // Letters inside the brackets are names, not positions, so nothing is masked.
  EXPECT_EQ(NormalizeSlot("row[x](a)"), "row[x](a)");

  struct Case {
    std::string in, want;
  };
  // A segment with a dash or slash is masked even without a digit: a-x and path/to both become #.
  // That is broader than isInstanceToken, so the two rules need separate tables.
  const std::vector<Case> forms = {
      {"checkout.address.2.street", "checkout.address.#.street"},
      {"form.orders.line-item.7.qty", "form.orders.#.#.qty"},
      {"a.b.a-x.c", "a.b.#.c"},
      {"user.x-large.name", "user.#.name"},
      {"a.path/to.b", "a.#.b"},
      {"plain", "plain"},
      {"", ""},
  };
  for (const auto& c : forms) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(maskFormKey(c.in), c.want);
  }
}

// A bare name, f() and f([redacted]) all parse with HasArgs false, so redacted arguments look the
// same as none. An unclosed parenthesis, a leading digit, a space in the name or an invalid byte
// yields no call, while letters outside ASCII are accepted.
TEST(Keys, CallGrammar) {
  struct Case {
    std::string in;
    bool ok;
    std::string name, args;
    bool has_args;
  };
  const std::vector<Case> cases = {
      {"submit", true, "submit", "", false},
      {"a.b_c9", true, "a.b_c9", "", false},
      {"f( x, y )", true, "f", "x, y", true},
      {"f()", true, "f", "", false},
      {"f([redacted])", true, "f", "", false},
      {"f(x", false, "", "", false},
      {"9f()", false, "", "", false},
      {"f x()", false, "", "", false},
      {"\xd0\xb6\xd0\xb4()", true, "\xd0\xb6\xd0\xb4", "", false},
      {"", false, "", "", false},
      {"a\xff", false, "", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    auto call = cutTypedCall(c.in);
    // A mismatch ends the test at this row; a row that rightly gave no call moves on before the
    // optional is read.
    ASSERT_EQ(call.has_value(), c.ok);
    if (!call) continue;
    EXPECT_EQ(call->Name, c.name);
    EXPECT_EQ(call->Args, c.args);
    EXPECT_EQ(call->HasArgs, c.has_args);
  }
}

}  // namespace
}  // namespace tandrel::behavior
