/*
 * Checks the shared wording, mostly through tables of inputs and expected texts that a loop walks,
 * with SCOPED_TRACE naming the row that fails. The rows hold string views, so the strings they
 * point to must outlive the table. The fact rows are tested on one filled run instead, comparing
 * the whole list and so its order too. The path test is the one that changes the environment,
 * because the home folder is looked up on each call.
 */
#include "app/root/words.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace tandrel::app {
namespace {

TEST(Words, PlatformAndDrawnByWords) {
  struct Case {
    std::string_view platform, renderer, mark, help, word, drawn;
  };
  // The last rows pin where the functions part ways. "ios" with "x android-renderer" is still "iOS
  // app" for PlatformMark but "iOS presentation" for PlatformWords. A renderer of three spaces is
  // not empty, so its drawn-by text is empty and not "Unknown".
  const Case cases[] = {
      {"", "", "Platform unknown", "Platform wasn't recorded for this capture.", "Platform unknown", "Unknown"},
      {"ios", "robolectric", "iOS app",
       "The app's iOS code, drawn in a test without the app running. SwiftUI's part, as bars and alerts, isn't drawn.",
       "iOS app", "Test on this computer \u00b7 robolectric"},
      {"ios", "iPhone Simulator", "iOS app", "Native iOS app running on a simulator.", "iOS app",
       "iOS simulator \u00b7 iPhone Simulator"},
      {"android", "system-images;android-34.0;google_apis", "Android", "", "Android",
       "Android 34"},
      {"android", "emulator-5554", "Android", "", "Android", "Emulator \u00b7 emulator-5554"},
      {"web", "chromium 120", "Web", "", "Web", "Headless browser \u00b7 chromium 120"},
      {"ios-presentation", "", "iOS presentation", "iOS UI rendered on Android; not rendered on an iOS device.",
       "iOS presentation", "Shared code's iOS screen \u00b7 Android renderer"},
      {"ios", "x android-renderer", "iOS app", "Native iOS app running on a simulator.", "iOS presentation",
       "Shared code's iOS screen \u00b7 Android renderer"},
      {"tv", "   ", "tv", "", "tv", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.platform) + "/" + std::string(c.renderer));
    EXPECT_EQ(PlatformMark(c.platform), c.mark);
    EXPECT_EQ(PlatformHelp(c.platform, c.renderer), c.help);
    auto [word, drawn] = PlatformWords(c.platform, c.renderer);
    EXPECT_EQ(word, c.word);
    EXPECT_EQ(drawn, c.drawn);
  }
}

TEST(Words, FirstLetters) {
  struct Case {
    std::string_view in, upper, lower;
  };
  // The escapes are UTF-8 bytes: é becomes É, a lone 0xff is no valid start and stays, and ß has
  // no single upper-case character in the simple mappings. The literals are split after \xff
  // because a, b and c would otherwise be read as further hexadecimal digits.
  const Case cases[] = {
      {"", "", ""},
      {"\xff" "abc", "\xff" "abc", "\xff" "abc"},
      {"\xc3\xa9t\xc3\xa9", "\xc3\x89t\xc3\xa9", "\xc3\xa9t\xc3\xa9"},
      {"Open it", "Open it", "open it"},
      {"\xc3\x9f", "\xc3\x9f", "\xc3\x9f"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(Capitalized(c.in), c.upper);
    EXPECT_EQ(LowerFirst(c.in), c.lower);
  }
}

TEST(Words, FactRows) {
  model::Run run;
  run.Facets.Seed = "7";
  run.Facets.Locale = "en-GB";
  run.Facets.FrozenClock = true;
  // Setting false, rather than leaving the field unset, is what brings the "Offline" row.
  run.Facets.Online = false;
  run.Facets.Theme = "dark";
  run.Facets.Platform = "web";  // no row
  // Five parts: the blank second one adds neither a word nor an " and ", the repeated tap is not
  // merged, and the unknown last one keeps its spaces, hence the double space before "odd" in the
  // expected text.
  run.Facets.Input = "native-tap+ +semantics-click+native-tap+ odd ";
  run.Driver.Name = "  maestro ";
  std::vector<Fact> want{{"Seed", "7"},
                         {"Locale", "en-GB"},
                         {"Clock", "Frozen"},
                         {"Network", "Offline"},
                         {"Theme", "dark"},
                         {"Input", "Real device input and clicks by the test and real device input and  odd "},
                         {"Driver", "maestro"}};
  EXPECT_EQ(RunFacetRows(run), want);
  // Empty facets give no rows, which also pins that the clock starts as not frozen and the network
  // as unset.
  EXPECT_EQ(FacetRows(model::Facets{}), std::vector<Fact>{});
}

TEST(Words, ShortForms) {
  // got is a view too, so each result is first kept in a named string; a temporary would be gone
  // before the loop reads it.
  struct Case {
    std::string_view name, got, want;
  };
  const std::string hex40 = "0123456789abcdef0123456789ABCDEF01234567";
  // The final g alone makes this not hexadecimal, so all 40 characters must come back.
  const std::string odd40 = "0123456789abcdef0123456789abcdef0123456g";
  const std::string commit1 = CommitWords(hex40, "  Fix it "), commit2 = CommitWords(odd40, "   "),
                    commit3 = CommitWords("abc", "");
  const std::string v1 = VariantID("login"), v2 = VariantID("login#0123456789"), v3 = VariantID("login#abc#d"),
                    v4 = VariantID("k#nothexatall");
  const std::string r1 = RoleWord("  radio   button "), r2 = RoleWord("RadioButton"), r3 = RoleWord("IMG"),
                    r4 = RoleWord("\twidget");
  const std::string s1 = SymbolName(""), s2 = SymbolName("get"), s3 = SymbolName("Cart/total/get"),
                    s4 = SymbolName("Cart//set"), s5 = SymbolName("a/b/c");
  const std::string w1 = shellWord(""), w2 = shellWord("a/b_c.d,e:f@g%h+i=j-k"), w3 = shellWord("it's here"),
                    w4 = shellWord("caf\xc3\xa9");
  const std::string p1 = plainSentence("  "), p2 = plainSentence(" exit 1 ");
  // The bytes c2 85 are the single control character U+0085, so one space is expected for them.
  // The split literal keeps the letter c out of the escape.
  const std::string q1 = quoteLabel("a\tb\xc2\x85" "c");
  const std::string n1 = ServerName("/src/shop/"), n2 = ServerName("");
  const Case cases[] = {
      {"commit all hex", commit1, "0123456 \u00b7 Fix it"},
      {"commit not hex", commit2, odd40},
      {"commit short", commit3, "abc"},
      {"variant none", v1, "login"},
      {"variant hex", v2, "0123456"},
      {"variant after first", v3, "abc#d"},
      {"variant not hex", v4, "nothexatall"},
      {"role spaced", r1, ""},
      {"role cased", r2, "radio button"},
      {"role img", r3, "image"},
      {"role unknown", r4, ""},
      {"symbol empty", s1, ""},
      {"symbol get alone", s2, "get"},
      {"symbol getter", s3, "Cart.getTotal"},
      {"symbol empty before set", s4, "Cart..set"},
      {"symbol plain", s5, "a.b.c"},
      {"shell empty", w1, "''"},
      {"shell plain", w2, "a/b_c.d,e:f@g%h+i=j-k"},
      {"shell quote", w3, "'it'\\''s here'"},
      {"shell non-ascii", w4, "'caf\xc3\xa9'"},
      {"sentence empty", p1, "It failed."},
      {"sentence", p2, "Exit 1"},
      {"label", q1, "\"a b c\""},
      {"server", n1, "Shop"},
      {"server empty", n2, "Another"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.got, c.want);
  }
}

TEST(Words, TildePath) {
  const char* saved = std::getenv("HOME");
  // Copied at once, because the setenv calls below may invalidate the pointer that getenv
  // returned.
  std::string keep = saved ? saved : "";
  struct Case {
    std::string_view home, path, want;
  };
  // A slash at the end of the home folder makes no difference. "/home/anna" begins with the
  // letters of "/home/ann" but is not inside it, so a plain prefix test would fail here. A home of
  // "/" shortens nothing.
  const Case cases[] = {
      {"/home/ann", "/home/ann", "~"},
      {"/home/ann/", "/home/ann/src/shop", "~/src/shop"},
      {"/home/ann", "/home/anna/src", "/home/anna/src"},
      {"/", "/home/ann", "/home/ann"},
      {"/home/ann", "relative", "relative"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.home) + " " + std::string(c.path));
    ::setenv("HOME", std::string(c.home).c_str(), 1);
    EXPECT_EQ(TildePath(c.path), c.want);
  }
  if (saved) ::setenv("HOME", keep.c_str(), 1);
}

}  // namespace
}  // namespace tandrel::app
