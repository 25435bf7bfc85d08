// The palette ranking: the fixed scores, the fuzzy grades and the order.
#include "ui/palette/rank.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace tandrel::ui::palette {
namespace {

Item titled(std::string title, std::vector<std::string> words = {}, std::string detail = "") {
  Item it;
  it.Title = std::move(title);
  it.Words = std::move(words);
  it.Detail = std::move(detail);
  return it;
}

TEST(Rank, ScoresOfOneEntry) {
  struct Case {
    std::string_view name;
    Item item;
    std::string query;  // raw; normalised before scoring
    int64_t want;
  };
  const Case cases[] = {
      {"whole title in any case", titled("Open Project", {"op"}, "detail"), "OPEN project",
       16777216},
      {"title prefix, shorter first", titled("Open"), "op", 4194304 - 4},
      {"title prefix of a longer title", titled("Open Project"), "op", 4194304 - 12},
      {"fuzzy over words of the title", titled("Open Project"), "op pr", 1292},
      {"no run inside a word", titled("Open Project"), "opr", -1},
      {"number among the words", titled("Comment", {"#12"}), "#12", 8388608},
      {"a number compares as stored", titled("Comment", {"007"}), "#007", -1},
      {"# with digits", titled("Comment", {"#007"}), "#007", 8388608},
      {"whole search word", titled("Settings", {"Preferences"}), "preferences", 1048576},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(scoreOf(normalised(c.query), c.item), c.want);
  }
}

TEST(Rank, FuzzyAndWordStarts) {
  EXPECT_EQ(fuzzy("op pr", "Open Project"), 268);
  EXPECT_EQ(fuzzy("op pr", "Open Project "), 267);
  EXPECT_EQ(fuzzy("", "Open"), -1);
  // Camel case starts a word at the upper-case letter after a lower-case one.
  std::vector<bool> want = {true,  false, false, false, true, false,
                            false, false, false, false, false};
  EXPECT_EQ(wordStarts(U"openProject"), want);
  EXPECT_EQ(wordStarts(U"a-b2 C"), (std::vector<bool>{true, false, true, false, false, true}));
  EXPECT_GE(fuzzy("pro", "openProject"), 0);
  EXPECT_EQ(fuzzy("pro", "openproject"), -1);
}

TEST(Rank, Numbers) {
  struct Case {
    std::string_view q;
    bool want;
  };
  for (const Case& c : {Case{"#", false}, Case{"#007", true}, Case{"12", true}, Case{"1a", false},
                        Case{"", false}, Case{"##1", false}}) {
    SCOPED_TRACE(c.q);
    EXPECT_EQ(isNumber(c.q), c.want);
  }
}

TEST(Rank, Keywords) {
  EXPECT_EQ(keywords("", "a b"), -1);
  EXPECT_EQ(keywords("zz", "alpha beta"), -1);
  EXPECT_GT(keywords("al be", "Alpha Beta"), 0);
  EXPECT_EQ(keywords("al zz", "alpha beta"), -1);
}

std::vector<std::string> titles(const std::vector<row>& rows) {
  std::vector<std::string> out;
  for (const row& r : rows) out.push_back(r.item->Title);
  return out;
}

TEST(Rank, Order) {
  std::vector<Item> items = {titled("Open Project"), titled("Open"), titled("Close")};
  items[1].Disabled = true;
  Item parent = titled("Recent");
  parent.Steps = {titled("Open Old"), titled("Other")};
  items.push_back(parent);

  // A blank query lists the top level as given, nested entries absent.
  std::vector<row> blank = rowsFor(items, "   ");
  EXPECT_EQ(titles(blank), (std::vector<std::string>{"Open Project", "Open", "Close", "Recent"}));
  for (const row& r : blank) EXPECT_EQ(r.score, 0);

  // The disabled entry with the top score goes after every enabled one; a
  // nested entry is listed with its parent's title in its path.
  std::vector<row> op = rowsFor(items, "op");
  EXPECT_EQ(titles(op), (std::vector<std::string>{"Open Old", "Open Project", "Open"}));
  EXPECT_EQ(op[0].path, (std::vector<std::string>{"Recent"}));
  EXPECT_TRUE(op[1].path.empty());
}

TEST(Rank, DeepAndWide) {
  // Thirty levels of one title each: every level is its own row with its own path.
  Item leaf = titled("Level");
  for (int i = 0; i < 30; ++i) {
    Item up = titled("Level");
    up.Steps = {leaf};
    leaf = up;
  }
  std::vector<row> rows = rowsFor({leaf}, "level");
  ASSERT_EQ(rows.size(), 31u);
  EXPECT_EQ(rows.back().path.size(), 30u);
  // Regex characters and long queries are plain text.
  EXPECT_EQ(rowsFor({titled("a.*b")}, ".*").size(), 1u);
  EXPECT_TRUE(rowsFor({titled("ab")}, std::string(10000, 'x')).empty());
}

TEST(Rank, LongListsKeepTheWalkOrder) {
  // Past a few thousand entries the list is scored in slices; the order must
  // be the one a single walk gives.
  std::vector<Item> items;
  for (int i = 0; i < 20000; ++i) {
    items.push_back(
        titled((i % 3 ? "Open " : "Other ") + std::to_string(i % 7), {"#" + std::to_string(i)}));
    items.back().Disabled = i % 11 == 0;
    if (i % 1000 == 0) items.back().Steps = {titled("Open nested")};
  }
  std::vector<row> got = rowsFor(items, "op");
  std::vector<std::pair<const Item*, int64_t>> want;
  for (const Item& it : items) {
    if (int64_t s = scoreOf("op", it); s >= 0) want.push_back({&it, s});
    for (const Item& n : it.Steps)
      if (int64_t s = scoreOf("op", n); s >= 0) want.push_back({&n, s});
  }
  std::stable_sort(want.begin(), want.end(), [](const auto& a, const auto& b) {
    if (a.first->Disabled != b.first->Disabled) return !a.first->Disabled;
    return a.second > b.second;
  });
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) {
    ASSERT_EQ(got[i].item, want[i].first) << i;
    ASSERT_EQ(got[i].score, want[i].second) << i;
  }
}

}  // namespace
}  // namespace tandrel::ui::palette

namespace tandrel::ui::palette {
namespace {

// The ranking by scoreOf over a plain walk, the reference the kept ranking
// must give row for row.
std::vector<std::pair<const Item*, int64_t>> walked(const std::vector<Item>& items,
                                                    std::string_view raw) {
  const std::string q = normalised(raw);
  std::vector<std::pair<const Item*, int64_t>> out;
  std::function<void(const std::vector<Item>&)> walk = [&](const std::vector<Item>& level) {
    for (const Item& it : level) {
      if (int64_t s = scoreOf(q, it); s >= 0) out.push_back({&it, s});
      walk(it.Steps);
    }
  };
  walk(items);
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
    if (a.first->Disabled != b.first->Disabled) return !a.first->Disabled;
    return a.second > b.second;
  });
  return out;
}

void expectSame(const std::vector<row>& got, const std::vector<std::pair<const Item*, int64_t>>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) {
    ASSERT_EQ(got[i].item, want[i].first) << i << " " << got[i].item->Title;
    ASSERT_EQ(got[i].score, want[i].second) << i << " " << got[i].item->Title;
  }
}

// Titles, details and search words in mixed case, camel case, accents,
// other scripts, digits, "#" numbers, punctuation, white space inside words
// and broken UTF-8, some disabled, some nested.
std::vector<Item> mixedEntries(int n) {
  const char* const titles[] = {"Open Project", "openProject", "Öffnen Projekt", "ÉCRAN d'accueil",
                                "Σελίδα Πληρωμής", "Cart → Basket", "Sign up form", "SignUpForm",
                                "a.*b (regex)", "Pay\xff\xfe now", "Checkout 42", "  spaced  out  ",
                                "ÖPEN ÖRDER", "Ärger über Öl", "Tabs\there", ""};
  const char* const details[] = {"", "Home", "Screen · Checkout", "Ünterwegs", "detail\x80", "op pr"};
  const char* const words[] = {"#12", "007", "Preferences", "sign up", "ÖL", "a\tb", "Résumé", "pay-now"};
  std::vector<Item> out;
  for (int i = 0; i < n; ++i) {
    Item it;
    it.Title = std::string(titles[i % 16]) + (i % 5 ? " " + std::to_string(i % 13) : "");
    it.Detail = details[i % 6];
    if (i % 3) it.Words = {words[i % 8], "#" + std::to_string(i)};
    if (i % 4 == 1) it.Words.push_back(words[(i / 4) % 8]);
    it.Disabled = i % 9 == 4;
    if (i % 17 == 0) {
      Item kid;
      kid.Title = titles[(i / 17) % 16];
      kid.Detail = details[(i / 17) % 6];
      Item grandkid = kid;
      grandkid.Title += " deeper";
      kid.Steps = {grandkid};
      it.Steps = {kid};
    }
    out.push_back(std::move(it));
  }
  return out;
}

TEST(Ranker, TypingGivesTheRowsOfRankingAfresh) {
  // Sequences typed a key at a time, with backspaces, a cleared field, a
  // query that shrinks to a start of itself and one that goes another way.
  const std::vector<std::vector<std::string>> typed = {
      {"o", "op", "op ", "op p", "op pr", "op pro", "op pr", "op", ""},
      {"ö", "öp", "öpen", "öpen ö", "öl"},
      {"#", "#1", "#12", "#1", "12", "0", "00", "007"},
      {"s", "si", "sig", "sign", "sign ", "sign u", "sign up", "sign upf"},
      {"É", "éc", "écran d", "σ", "σε", "σελ"},
      {"a", "a.", "a.*", "a.*b", " ", "\t", "a\t", "a\tb"},
      {"c", "ca", "cart", "cart →", "cart → b", "basket"},
      {"p", "pa", "pay", "pay\xff", "pay now", "pay-"},
      {"h", "ho", "hom", "home", "homescreen", "home screen"},
      {"r", "ré", "résumé", "prefer", "preferences", "preferencesx"},
      {"o", "on", "one", "onee", "oneeeeeeeee", "oneeeeeeeeeee"},
  };
  for (int n : {40, 20000}) {  // one thread, and slices on threads
    SCOPED_TRACE(n);
    const std::vector<Item> items = mixedEntries(n);
    Ranker ranker(items);
    for (const auto& keys : typed)
      for (const std::string& q : keys) {
        SCOPED_TRACE(q);
        std::vector<row> got = ranker.rows(q);
        if (normalised(q).empty()) {
          ASSERT_EQ(got.size(), items.size());  // the top level as given
          continue;
        }
        ASSERT_NO_FATAL_FAILURE(expectSame(got, walked(items, q)));
        EXPECT_EQ(ranker.kept(), got.size());
      }
  }
}

TEST(Ranker, NestedRowsCarryTheirPaths) {
  Item leaf;
  leaf.Title = "Dark";
  Item mid;
  mid.Title = "Theme";
  mid.Steps = {leaf};
  Item top;
  top.Title = "Appearance";
  top.Steps = {mid};
  const std::vector<Item> items = {top};
  Ranker ranker(items);
  std::vector<row> got = ranker.rows("dar");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].path, (std::vector<std::string>{"Appearance", "Theme"}));
  got = ranker.rows("dark");  // narrowed from the last query: the same path
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].path, (std::vector<std::string>{"Appearance", "Theme"}));
}

}  // namespace
}  // namespace tandrel::ui::palette
