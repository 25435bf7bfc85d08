/*
 * Feeds small hand-made frames to a Deriver and checks the key, method and confidence it answers
 * with, then the screens it gathered. One helper builds frames without a claim and the other
 * frames with a claim but no elements, so each test chooses which source of identity is in play. A
 * deriver carries claims, clusters and touched screens from one Assign to the next, so the order
 * of calls within a test is part of what is checked. Independent cases therefore start from a new
 * Deriver.
 */
#include "identity/deriver.h"

#include <gtest/gtest.h>

namespace tandrel::identity {
namespace {

// Elements with distinct roles at one spot: each role is one token.
std::vector<Element> roles(std::initializer_list<std::string_view> rs, std::string label = "") {
  std::vector<Element> out;
  for (std::string_view r : rs) out.push_back(Element{std::string(r), label, 100, 100});
  return out;
}

// The claim stays empty, so Assign must fall back on a borrowed claim, the elements, the
// navigation text or, with none of these, the frame's id.
Input frame(std::string id, std::vector<Element> els = {}, std::string nav = "", std::string scope = "") {
  Input in;
  in.FrameID = std::move(id);
  in.Elements = std::move(els);
  in.Nav = std::move(nav);
  in.LabelScope = std::move(scope);
  return in;
}

Input claimed(std::string id, std::string key, std::string method, double conf, std::string nav = "") {
  Input in = frame(std::move(id), {}, std::move(nav));
  // Identity takes the method before the key, the reverse of this helper's own parameters.
  in.Claim = model::Identity{std::move(method), std::move(key), conf};
  return in;
}

TEST(Deriver, Claims) {
  struct Case {
    std::string_view name;
    model::Identity claim;
    std::string_view key, method;
    double confidence;
  };
  // An empty method is read as typed and a confidence of 0 as 1. The visual claim is passed over,
  // and since the frame has neither elements nor navigation text, its key is built from its id
  // with confidence 0.
  const Case cases[] = {
      {"own claim", {"typed", "home", 0.9}, "home", "typed", 0.9},
      {"no method, no confidence", {"", "home", 0}, "home", "typed", 1},
      {"another method passes", {"route", "home", 0.5}, "home", "route", 0.5},
      {"visual is ignored", {"visual", "home", 1}, "unidentified:f1", "structural", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Deriver d(Rules{});
    Input in = frame("f1");
    in.Claim = c.claim;
    const Assignment a = d.Assign(in);
    EXPECT_EQ(a.Key, c.key);
    EXPECT_EQ(a.ScreenID, ScreenID(c.key));
    EXPECT_EQ(a.Method, c.method);
    EXPECT_EQ(a.Confidence, c.confidence);
  }
}

TEST(Deriver, BorrowedClaimsAndStale) {
  {
    Deriver d(Rules{});
    // The claim has to come first. f2 has elements that could form a cluster, yet it takes the
    // key, method and 0.8 of f1 because a borrowed claim goes before structure.
    d.Assign(claimed("f1", "cart", "typed", 0.8, "/cart"));
    const Assignment a = d.Assign(frame("f2", roles({"x"}), "/cart"));
    EXPECT_EQ(a.Key, "cart");
    EXPECT_EQ(a.Method, "typed");
    EXPECT_EQ(a.Confidence, 0.8);
    EXPECT_FALSE(d.Stale());
  }
  {
    Deriver d(Rules{});
    // No claim is known for /cart yet, so structure decides. The claim f2 then brings would have
    // changed this answer, and Stale reports that.
    const Assignment a = d.Assign(frame("f1", roles({"x"}), "/cart"));
    EXPECT_TRUE(a.Key.starts_with("structural:"));
    d.Assign(claimed("f2", "cart", "typed", 1, "/cart"));
    EXPECT_TRUE(d.Stale());
  }
  {
    Deriver d(Rules{});
    // Seeding lets f1 borrow at once, so the deriver never goes stale. The blank method and zero
    // confidence come out as typed and 1, as they do for a frame's own claim.
    d.Seed("/cart", model::Identity{"", "cart", 0});
    const Assignment a = d.Assign(frame("f1", roles({"x"}), "/cart"));
    EXPECT_EQ(a.Key, "cart");
    EXPECT_EQ(a.Method, "typed");
    EXPECT_EQ(a.Confidence, 1);
    d.Assign(claimed("f2", "other", "typed", 1, "/cart"));  // the first claim stands
    // f3 has no claim or elements, so its key shows which claim /cart still holds after the
    // conflicting one.
    EXPECT_EQ(d.Assign(frame("f3", {}, "/cart")).Key, "cart");
    EXPECT_FALSE(d.Stale());
  }
}

TEST(Deriver, StructuralSimilarity) {
  struct Case {
    std::string_view name;
    double threshold;
    std::vector<Element> second;
    bool joins;
    double score;
  };
  // The score is the shared tokens divided by the distinct tokens of both sets: a, b, c shared out
  // of a, b, c, d, e gives 3/5 = 0.6, and four shared out of five gives 0.8. A threshold of 0
  // selects the default, which must lie above 0.6 and at or below 0.8 for the first two rows to
  // hold. The last threshold is the next double after 0.6, which pins the comparison as inclusive.
  const Case cases[] = {
      {"3 of 4 shared scores 0.6", 0, roles({"a", "b", "c", "e"}), false, 1},
      {"4 of 5 shared scores 0.8", 0, roles({"a", "b", "c", "d", "f"}), true, 0.8},
      {"equal to the threshold joins", 0.6, roles({"a", "b", "c", "e"}), true, 0.6},
      {"just below it does not", 0.6000000000000001, roles({"a", "b", "c", "e"}), false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rules rules;
    rules.Tuning.Threshold = c.threshold;
    Deriver d(rules);
    const Assignment first = d.Assign(frame("f1", roles({"a", "b", "c", "d"})));
    EXPECT_EQ(first.Method, "structural");
    EXPECT_EQ(first.Confidence, 1);
    const Assignment second = d.Assign(frame("f2", c.second));
    EXPECT_EQ(second.Key == first.Key, c.joins);
    // A frame that fails to join founds its own cluster and scores 1 against itself, not the score
    // that was too low.
    EXPECT_EQ(second.Confidence, c.score);
  }
}

TEST(Deriver, StructuralKeyAndTies) {
  Rules rules;
  // Low enough for a score of 1/3 to join, which the tie below depends on.
  rules.Tuning.Threshold = 0.3;
  Deriver d(rules);
  const std::vector<Element> a = roles({"a", "b", "c", "d"});
  const Assignment older = d.Assign(frame("f1", a));
  const TokenSet ts = DefaultTuning().Tokens(a);
  // The layout hash is followed by only the first 8 characters of the full hash, which also covers
  // labels.
  EXPECT_EQ(older.Key, "structural:" + setHash(ts.Layout) + setHash(ts.Full).substr(0, 8));
  const Assignment newer = d.Assign(frame("f2", roles({"e", "f", "g", "h"})));
  EXPECT_NE(newer.Key, older.Key);
  // Two of each: equal scores of 1/3, and the older cluster wins.
  const Assignment tie = d.Assign(frame("f3", roles({"e", "f", "a", "b"})));
  EXPECT_EQ(tie.Key, older.Key);
  // f3 shares two tokens with each cluster, and each union holds six: 4 + 4 - 2.
  EXPECT_DOUBLE_EQ(tie.Confidence, 2.0 / 6.0);
  const std::vector<model::Screen> screens = d.Screens();
  ASSERT_EQ(screens.size(), 2u);
  // The prefix "structural:" is 11 characters long, so the name shows the first six characters of
  // the hash. No frame supplied a name or a surface, hence both fallbacks.
  EXPECT_EQ(screens[0].Name, "Screen " + older.Key.substr(11, 6));
  EXPECT_EQ(screens[0].Surface, "screen");
}

TEST(Deriver, LabelScopes) {
  Deriver d(Rules{});
  const Assignment en = d.Assign(frame("f1", roles({"a", "b", "c", "d"}, "hello"), "", "en"));
  // The first German frame compares by layout and leads its scope in the cluster.
  const Assignment de = d.Assign(frame("f2", roles({"a", "b", "c", "d"}, "hallo"), "", "de"));
  EXPECT_EQ(de.Key, en.Key);
  EXPECT_EQ(de.Confidence, 1);
  EXPECT_EQ(d.Assign(frame("f3", roles({"a", "b", "c", "d"}, "hallo"), "", "de")).Key, en.Key);
  // Later German frames compare labels with that leader.
  const Assignment other = d.Assign(frame("f4", roles({"a", "b", "c", "d"}, "tschüss"), "", "de"));
  // The layout still matches in full, so comparing by layout would have joined this frame as it
  // did f2. The differing label alone keeps it out.
  EXPECT_NE(other.Key, en.Key);
}

TEST(Deriver, NavigationAndNothing) {
  struct Case {
    std::string_view nav;
    std::string_view key, method, name;
    double confidence;
  };
  // Digits in the navigation text are masked, so orders/123 and orders/456 would share the key
  // nav:orders/#. The screen name leaves out both the prefix and the mask.
  const Case cases[] = {
      {"", "unidentified:f1", "structural", "Unidentified", 0},
      {"/settings", "nav:/settings", "typed", "/settings", 0.5},
      {"orders/123", "nav:orders/#", "typed", "orders/", 0.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nav);
    Deriver d(Rules{});
    const Assignment a = d.Assign(frame("f1", {}, std::string(c.nav)));
    EXPECT_EQ(a.Key, c.key);
    EXPECT_EQ(a.Method, c.method);
    EXPECT_EQ(a.Confidence, c.confidence);
    const std::vector<model::Screen> s = d.Screens();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].Name, c.name);
    EXPECT_EQ(s[0].Identity, (model::Identity{std::string(c.method), std::string(c.key), c.confidence}));
  }
}

TEST(Deriver, SplitRules) {
  Rules rules;
  // The second rule hangs off the key that the first one creates, so it can apply only after it.
  // The third has no condition at all and must match nothing, or it would take every orders frame.
  rules.Splits = {SplitRule{"sp_aaaaaaaaaaaaaaaaaaaa", "orders", "Order sheet", SplitMatch{{}, "", "", "sheet"}},
                  SplitRule{"sp_bbbbbbbbbbbbbbbbbbbb", "orders~sp_aaaaaaaaaaaaaaaaaaaa", "Deep",
                            SplitMatch{{"f3"}, "", "", ""}},
                  SplitRule{"sp_cccccccccccccccccccc", "orders", "Never", SplitMatch{}}};
  EXPECT_TRUE(rules.NeedsElements());
  Deriver d(rules);
  Input plain = claimed("f1", "orders", "typed", 1);
  plain.Name = "Orders";
  EXPECT_EQ(d.Assign(plain).Key, "orders");
  Input sheet = claimed("f2", "orders", "typed", 0.7);
  sheet.Elements = roles({"sheet"});
  const Assignment a = d.Assign(sheet);
  EXPECT_EQ(a.Key, "orders~sp_aaaaaaaaaaaaaaaaaaaa");
  EXPECT_EQ(a.Method, "manual");
  // A split answers with manual and 1 whatever the claim said, here 0.7.
  EXPECT_EQ(a.Confidence, 1);
  Input deep = claimed("f3", "orders", "typed", 1);
  deep.Elements = roles({"sheet"});
  // Rules are applied again to the key just produced: the role moves f3 to the first split, then
  // its frame id moves it to the second.
  EXPECT_EQ(d.Assign(deep).Key, "orders~sp_aaaaaaaaaaaaaaaaaaaa~sp_bbbbbbbbbbbbbbbbbbbb");

  const std::vector<model::Screen> s = d.Screens();
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ(s[0].Name, "Orders");
  // A screen lists the rules that carve from it, matched or not, and a split screen also lists the
  // rule that made it.
  EXPECT_EQ(s[0].SplitRules, (std::vector<std::string>{"sp_aaaaaaaaaaaaaaaaaaaa", "sp_cccccccccccccccccccc"}));
  EXPECT_EQ(s[1].Name, "Order sheet");
  EXPECT_EQ(s[1].Identity, (model::Identity{"manual", "orders~sp_aaaaaaaaaaaaaaaaaaaa", 1}));
  EXPECT_EQ(s[1].SplitRules, (std::vector<std::string>{"sp_aaaaaaaaaaaaaaaaaaaa", "sp_bbbbbbbbbbbbbbbbbbbb"}));
  EXPECT_EQ(s[2].Name, "Deep");
}

TEST(Deriver, Merges) {
  Rules rules;
  // a reaches c through b, so merges are followed as a chain. The x and y pair forms a loop.
  rules.Merges = {{"a", "b"}, {"b", "c"}, {"x", "y"}, {"y", "x"}};
  Deriver d(rules);
  Input a1 = claimed("f1", "a", "typed", 1);
  a1.Name = "Alpha";
  a1.Surface = "sheet";
  const Assignment got = d.Assign(a1);
  EXPECT_EQ(got.Key, "c");
  EXPECT_EQ(got.Method, "typed");  // the frame's own method, not the screen's
  {
    const std::vector<model::Screen> s = d.Screens();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].Identity, (model::Identity{"manual", "c", 1}));  // only merged frames so far
    EXPECT_EQ(s[0].Name, "Alpha");
    EXPECT_EQ(s[0].Surface, "sheet");
  }
  Input c1 = claimed("f2", "c", "route", 0.7);
  c1.Name = "Gamma";
  c1.Surface = "tab";
  // c's own frame outranks what was merged in: Gamma and tab replace Alpha and sheet, and Alpha
  // becomes an alias.
  d.Assign(c1);
  Input c2 = claimed("f3", "c", "typed", 0.4);
  c2.Name = "Gamma 2";
  d.Assign(c2);
  std::vector<model::Screen> s = d.Screens();
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0].Name, "Gamma");
  EXPECT_EQ(s[0].Aliases, (std::vector<std::string>{"Alpha", "Gamma 2"}));
  EXPECT_EQ(s[0].Surface, "tab");
  // The method stays that of c's first own frame, while the confidence falls to 0.4, the lower of
  // 0.7 and 0.4. The merged frame's 1 no longer counts.
  EXPECT_EQ(s[0].Identity, (model::Identity{"route", "c", 0.4}));
  std::vector<std::string> from = {ScreenID("a"), ScreenID("b")};
  // MergedFrom is ordered by screen id, which need not follow the order of the keys. It names b
  // although no frame claimed b.
  std::sort(from.begin(), from.end());
  EXPECT_EQ(s[0].MergedFrom, from);
  // A cycle stops after its step limit on whichever member it reached.
  const std::string cyc = d.Assign(claimed("f4", "x", "typed", 1)).Key;
  EXPECT_TRUE(cyc == "x" || cyc == "y");
}

TEST(Deriver, TakeTouched) {
  Deriver d(Rules{});
  d.Assign(claimed("f1", "a", "typed", 1));
  d.Assign(claimed("f2", "b", "typed", 1));
  EXPECT_EQ(d.TakeTouched().size(), 2u);
  // Taking the touched screens clears the set, so only b returns after f3, while Screens still
  // holds both.
  EXPECT_TRUE(d.TakeTouched().empty());
  d.Assign(claimed("f3", "b", "typed", 1));
  const std::vector<model::Screen> t = d.TakeTouched();
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t[0].Identity.Key, "b");
  EXPECT_EQ(d.Screens().size(), 2u);
}

TEST(Rules, JSON) {
  Rules r;
  r.Merges = {{"a", "b"}};
  r.Splits = {SplitRule{"sp_1", "s", "n", SplitMatch{{}, "/x", "", ""}}};
  // Empty match fields are left out, yet tuning is written as an empty object. Reading the text
  // back must restore equal rules.
  EXPECT_EQ(base::ToJson(r).value(),
            R"({"tuning":{},"merges":[{"from":"a","into":"b"}],"splits":[{"id":"sp_1","screen":"s","name":"n","match":{"nav":"/x"}}]})");
  EXPECT_EQ(base::ParseJson<Rules>(base::ToJson(r).value()).value(), r);
  EXPECT_FALSE(Rules{}.NeedsElements());
}

}  // namespace
}  // namespace tandrel::identity
