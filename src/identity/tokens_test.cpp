/*
 * These tests pin the hash values themselves and the rules that decide which tokens an element
 * yields. Golden numbers fix the hashing first; later tests build the tokens they expect through
 * tokenHash from role, label and cell texts, so they check what is hashed and not the arithmetic.
 * The rest covers the stored fingerprints, the defaults and validation of a tuning, and its JSON
 * form.
 */
#include "identity/tokens.h"

#include <gtest/gtest.h>

namespace tandrel::identity {
namespace {

// A changed value here means that hashes and screen ids already stored no longer match new ones.
TEST(Hashes, GoldenValues) {
  const std::string_view abc[] = {"abc"};
  EXPECT_EQ(tokenHash(abc), 0xfc17c483ee0763bcull);
  // Nothing is folded in, so the result is the FNV offset itself.
  EXPECT_EQ(setHash({}), "cbf29ce484222325");
  const uint64_t one[] = {0xfc17c483ee0763bcull};
  EXPECT_EQ(setHash(one), "db2123f0df98a4e5");
  EXPECT_EQ(ScreenID("abc"), "scr_ba7816bf8f01cfea");
  EXPECT_EQ(ScreenID("abc").size(), 20u);
}

Element el(std::string role, std::string label, int64_t x, int64_t y) {
  return Element{std::move(role), std::move(label), x, y};
}

// The parts must stand in the order tokens hashes them: role, label, cell.
uint64_t full(std::string_view role, std::string_view label, std::string_view cell) {
  const std::string_view parts[] = {role, label, cell};
  return tokenHash(parts);
}

uint64_t layout(std::string_view role, std::string_view cell) {
  const std::string_view parts[] = {role, cell};
  return tokenHash(parts);
}

TEST(Tokens, CellsLabelsRegionsAndMasks) {
  struct Case {
    std::string_view name;
    Tuning tuning;
    Element e;
    std::vector<uint64_t> full, layout;
  };
  Tuning ignore_labels;
  ignore_labels.IgnoreLabels = true;
  Tuning region;
  // Covers the left half of the top tenth. An element at 100, 50 is at 0.1, 0.05 and inside; at
  // 500 it is on the far edge, which does not belong to the region.
  region.IgnoreRegions = {{0, 0, 0.5, 0.1}};
  Tuning masked;
  // "order # of abcd" becomes "* of abcd" and then "* of *d"; the "(" between them does not
  // compile and changes nothing.
  masked.Masks = {"order #", "(", "[a-c]+"};
  Tuning grid;
  grid.Columns = 10;
  grid.Rows = 2;
  // One character over the default limit of 50.
  const std::string label51(51, 'x');
  // In the first row 500 * 3 / 1000 is 1 and 912 * 8 / 1000 is 7, hence cell "1,7". In the last,
  // 999 * 10 / 1000 is 9 and 500 * 2 / 1000 is 1.
  const Case cases[] = {
      {"default grid", {}, el("button", "save", 500, 912), {full("button", "save", "1,7")},
       {layout("button", "1,7")}},
      {"right and bottom edge held in the last cell", {}, el("button", "", 1000, 1000),
       {full("button", "", "2,7")}, {layout("button", "2,7")}},
      {"label of 51 does not count", {}, el("text", label51, 0, 0), {full("text", "", "0,0")},
       {layout("text", "0,0")}},
      {"labels ignored", ignore_labels, el("text", "hi", 0, 0), {full("text", "", "0,0")},
       {layout("text", "0,0")}},
      {"inside an ignored region", region, el("text", "hi", 100, 50), {}, {}},
      {"on the region's far edge", region, el("text", "hi", 500, 50), {full("text", "hi", "1,0")},
       {layout("text", "1,0")}},
      {"masks in order, the broken one skipped", masked, el("text", "order # of abcd", 0, 0),
       {full("text", "* of *d", "0,0")}, {layout("text", "0,0")}},
      {"another grid", grid, el("text", "", 999, 500), {full("text", "", "9,1")},
       {layout("text", "9,1")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TokenSet ts = c.tuning.Tokens(std::vector<Element>{c.e});
    EXPECT_EQ(ts.Full, c.full);
    EXPECT_EQ(ts.Layout, c.layout);
    EXPECT_EQ(ts.Empty(), c.layout.empty());
  }
}

TEST(Tokens, SortedAndDistinct) {
  // 10, 10 falls in cell "0,0" just as 0, 0 does, so the two "a" elements share one token.
  const std::vector<Element> els = {el("a", "", 0, 0), el("b", "", 0, 0), el("a", "", 10, 10)};
  const TokenSet ts = Tuning{}.Tokens(els);
  ASSERT_EQ(ts.Layout.size(), 2u);
  // Strictly less shows both order and distinctness.
  EXPECT_LT(ts.Layout[0], ts.Layout[1]);
}

TEST(Fingerprints, OfElements) {
  EXPECT_EQ(Fingerprints({}), model::Fingerprints{});
  // The role "button" occurs twice, so the content-free hash must cover two roles, not three.
  const std::vector<Element> els = {el("button", "save", 500, 912), el("text", "", 120, 40),
                                    el("button", "", 10, 10)};
  const model::Fingerprints f = Fingerprints(els);
  const TokenSet ts = DefaultTuning().Tokens(els);
  EXPECT_EQ(f.ContentAware, setHash(ts.Full));
  EXPECT_EQ(f.Layout, setHash(ts.Layout));
  // Each temporary vector lives until its tokenHash call is done, which is as long as the span
  // needs it.
  std::vector<uint64_t> roles = {tokenHash(std::vector<std::string_view>{"button"}),
                                 tokenHash(std::vector<std::string_view>{"text"})};
  // setHash depends on order, so the expected roles are sorted as Fingerprints sorts its own.
  std::sort(roles.begin(), roles.end());
  EXPECT_EQ(f.ContentFree, setHash(roles));
  EXPECT_EQ(f.DHash, "");
}

Tuning withThreshold(double v) {
  Tuning t;
  t.Threshold = v;
  return t;
}

TEST(Tuning, DefaultsAndValidation) {
  const Tuning d = DefaultTuning();
  EXPECT_EQ(d.Threshold, 0.65);
  EXPECT_EQ(d.Columns, 3);
  EXPECT_EQ(d.Rows, 8);
  EXPECT_EQ(d.MaxLabel, 50);
  EXPECT_FALSE(d.IgnoreLabels);
  // The same value is refused by Validate below; making tokens quietly falls back instead.
  EXPECT_EQ(withThreshold(1.5).WithDefaults().Threshold, 0.65);

  struct Case {
    std::string_view name;
    Tuning t;
    std::string_view want;
  };
  Tuning bad_mask;
  // "ok" compiles and "(" is the first that does not, so "[" is not reported.
  bad_mask.Masks = {"ok", "(", "["};
  Tuning negative;
  // The expected message shows the other two fields as 0, which proves that defaults are not
  // applied before checking.
  negative.Rows = -2;
  Tuning regions;
  regions.IgnoreRegions = {{-5, -5, -1, -1}};
  // An empty want stands for a tuning that passes.
  const Case cases[] = {
      {"zero is the default", Tuning{}, ""},
      {"threshold 1", withThreshold(1), ""},
      {"threshold over 1", withThreshold(1.5), "threshold 1.5 is outside 0 to 1"},
      {"negative threshold", withThreshold(-0.25), "threshold -0.25 is outside 0 to 1"},
      {"negative rows", negative, "columns 0, rows -2 and max label 0 can't be negative"},
      {"first bad mask", bad_mask, "mask \"(\": missing ): ("},
      {"regions are not checked", regions, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    base::Status s = c.t.Validate();
    if (c.want.empty()) {
      EXPECT_TRUE(s.has_value());
    } else {
      // Stops here on a passing status, because error() may only be read when there is no value.
      ASSERT_FALSE(s.has_value());
      EXPECT_EQ(s.error().Message(), c.want);
    }
  }
}

TEST(Tuning, JSON) {
  // No field is written while all are at zero, and no default shows up in the output.
  EXPECT_EQ(base::ToJson(Tuning{}).value(), "{}");
  Tuning t;
  t.Threshold = 0.7;
  t.Masks = {"\\d+"};
  EXPECT_EQ(base::ToJson(t).value(), R"({"threshold":0.7,"masks":["\\d+"]})");
  // Fields absent from the text keep their zero values.
  auto back = base::ParseJson<Tuning>(R"({"threshold":0.7,"maxLabel":20,"ignoreRegions":[{"x":0,"y":0,"w":1,"h":0.1}]})");
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->MaxLabel, 20);
  ASSERT_EQ(back->IgnoreRegions.size(), 1u);
}

}  // namespace
}  // namespace tandrel::identity
