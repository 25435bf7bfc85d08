// The direct decoder on combined comment rows against the standard decoder:
// whatever it accepts it reads exactly as the standard decoder does, and it
// accepts every row the row query writes.
#include "store/internal/comment_rows.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json_codec.h"
#include "base/testing/background.h"
#include "store/collab/comments.h"
#include "store/collab/internal/comments.h"
#include "store/internal/raw.h"
#include "store/store.h"
#include "store/testing/test_support.h"

namespace tandrel::store::detail {
namespace {

using base::testing::kBg;

// The standard decoder's reading, or its error.
base::Result<combinedRow> standard(std::string_view text) {
  // A failed decode leaves here with the codec's own error, which the tests later match word for
  // word, and the partly filled row is dropped.
  combinedRow row;
  TRY_STATUS(base::FromJson(text, row));
  return row;
}

// Each text goes through three readers: the direct decoder, the standard one and
// decodeCombinedRow. The direct decoder may decline a text, but where it accepts one it must agree
// with the standard decoder. decodeCombinedRow must give the standard outcome in both cases, value
// or error.
TEST(ReadCombinedRow, AcceptsOnlyWhatItReadsAsTheStandardDecoderDoes) {
  struct Case {
    std::string_view name;
    std::string text;
    // False says only that the direct decoder declines the text, not that the text is bad; the
    // loop asks the standard decoder separately and takes its answer as the truth.
    bool direct;  // the direct decoder takes it
  };
  const Case cases[] = {
      {"nulls", R"({"d":null,"n":3,"s":"open","f":null,"p":null,"j":null,"t":null,"a":null})",
       true},
      {"white space", " {\n\t\"n\" : 1 , \"a\" : [ \"stale\" , null ] }\r\n", true},
      {"escapes", R"({"d":{"text":"a\"b\\c\/d\b\f\n\r\t\u003c\u0026\u00e9\u2028\ud83d\ude00"}})",
       true},
      {"a NUL escape", R"({"d":{"text":"a\u0000b"}})", true},
      {"raw UTF-8", "{\"d\":{\"text\":\"\xc3\xa9t\xc3\xa9 \xf0\x9f\x98\x80\"}}", true},
      {"numbers",
       R"({"d":{"pin":{"x":-0,"y":1e-3},"areas":[{"x":1.5,"y":-2E+2,"w":0.0,"h":12345678901234567890123}]}})",
       true},
      {"unsigned beyond int64 in a real", R"({"d":{"pin":{"x":18446744073709551615}}})", true},
      {"whole records",
       R"({"d":{"id":"c_1","frameId":"fr","screenId":"sc","journeyId":"j","stepId":"st","pin":{"x":0.5,"y":0.5},"scroll":{"a":{"x":1,"y":2},"b":null},"box":{"x":1,"y":2,"w":3,"h":4},"text":"t","photos":[{"blob":"h","mime":"image/png","w":10,"h":20,"name":"n"},null],"element":{"role":"button","label":"Save","path":"/0","sourceCallSite":"a.kt:1","untrusted":true},"intent":"fix","type":"bug","severity":"high","author":"Ada","authorId":"u1","thread":[{"author":"x","text":"y"}],"status":"open","createdAt":"c","editedAt":"e"},"n":7,"s":"sent","f":"sc","p":"st","j":"j","t":[{"author":"Ada","text":"hi","at":"now","byCollaborator":true,"authorId":"u1"},null],"a":["moved"]})",
       true},
      {"box and element null", R"({"d":{"box":null,"element":null}})", true},
      {"a key in other case", R"({"d":{"Text":"t"}})", true},
      {"an unknown key", R"({"d":{"text":"t","extra":1}})", true},
      {"a repeated key", R"({"d":{"text":"one","text":"two"}})", false},
      {"two keys that fold alike", R"({"d":{"text":"one","TEXT":"two"}})", false},
      {"a repeated scroll layer", R"({"d":{"scroll":{"a":{"x":1},"a":{"x":2}}}})", true},
      {"invalid UTF-8", "{\"d\":{\"text\":\"a\xff\"}}", false},
      {"a lone surrogate", R"({"d":{"text":"\ud800"}})", false},
      {"a raw control character", "{\"d\":{\"text\":\"a\x01\"}}", false},
      {"a fraction in a whole number", R"({"n":1.5})", false},
      {"an exponent in a whole number", R"({"n":1e2})", false},
      {"a whole number out of range", R"({"n":9223372036854775808})", false},
      {"a real out of range", R"({"d":{"pin":{"x":1e400}}})", false},
      {"text for a number", R"({"n":"1"})", false},
      {"a number for text", R"({"s":1})", false},
      {"trailing text", R"({"n":1} x)", false},
      {"cut off", R"({"n":1)", false},
      {"a leading zero", R"({"n":01})", false},
      {"empty", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    combinedRow direct;
    bool took = base::FromJsonDirect(c.text, direct);
    EXPECT_EQ(took, c.direct);
    auto want = standard(c.text);
    // Nothing is asked of direct after a refusal, since its fields may then be half filled.
    if (took) {
      // An ASSERT ends the whole test and not just this case; it is needed because *want is read
      // next.
      ASSERT_TRUE(want) << want.error().Message();
      EXPECT_EQ(direct, *want);
      // Comparing doubles with == takes -0 and 0 as equal, so the written JSON is compared too.
      // The two fallbacks differ on purpose: if both encodings failed, "?" against "!" still fails
      // the test.
      auto json_direct = base::ToJson(direct.d), json_want = base::ToJson(want->d);
      EXPECT_EQ(json_direct.value_or("?"), json_want.value_or("!"));  // -0 and 0 tell apart here
    }
    // For a text the direct decoder declines and the standard one reads, this must still succeed
    // with the standard reading.
    auto decoded = decodeCombinedRow(c.text);
    if (want) {
      ASSERT_TRUE(decoded) << decoded.error().Message();
      EXPECT_EQ(*decoded, *want);
    } else {
      ASSERT_FALSE(decoded);
      EXPECT_EQ(decoded.error().Message(), "store: bad row: " + want.error().Message());
    }
  }
}

// Writes one comment with nearly every field filled and one with almost none through AddComment,
// then reads both back with the real row query. The direct decoder has to take both rows, so none
// of them needs the standard one.
TEST(ReadCombinedRow, TakesEveryRowTheQueryWrites) {
  storetest::TempDir dir;
  auto opened = Store::OpenAt(kBg, dir / "project.db", dir / "blobs");
  ASSERT_TRUE(opened) << opened.error().Message();
  Store& store = **opened;
  // The blob row is needed as well: AddComment's guard refuses a photo whose hash, here h1, has no
  // row in blobs.
  ASSERT_TRUE(dbOf(store).write(
      kBg,
      {{"INSERT INTO runs (id, doc, status) VALUES ('run_1', '{}', 'finished')", {}},
       {"INSERT INTO frames (id, run_id, step_id, doc) VALUES ('fr_1', 'run_1', 'st', '{}')", {}},
       {"INSERT INTO frame_screen (frame_id, screen_id) VALUES ('fr_1', 'sc_1')", {}},
       // Derivation counts itself up to date, so the row above stands.
       {"UPDATE derive_state SET high_water = (SELECT max(no) FROM frames),"
        " derived_rules = rules_version, edges_dirty = 0",
        {}},
       {"INSERT INTO blobs (hash, size, created_at) VALUES ('h1', 1, 'now')", {}}}));

  model::Comment rich;
  rich.FrameID = "fr_1";
  // Neither 1/3 nor 0.1 is exact in binary, so both decoders must round alike. The pin has to stay
  // within 0 to 1 to pass AddComment, while areas need only be finite, which lets 1e21 through.
  rich.Pin = {1.0 / 3, 0.1};
  rich.Areas = {{0.1, 0.2, 1e-7, 1e21}};
  rich.Scroll = {{"main", {0, -12.5}}, {"list \u00e9", {3, 4}}};
  rich.Box = model::Rect{1, 2, 3, 4};
  rich.Text = "<b>&</b> \"quoted\" \\ tab\t line\n \u2028 \U0001F600 \u00e9";
  rich.Photos = {{"h1", "image/png", 640, 480, "shot.png"}};
  rich.Element = model::CommentElement{"button", "Save & <go>", "/0/1", "Main.kt:12", false};
  rich.Type = "feature";
  rich.Severity = "high";
  rich.Author = "Ada";
  rich.AuthorID = "u_1";
  rich.Thread = {{"claude", "on it </script>", "", false, ""}, {"Bob", "me too", "", true, "u_2"}};
  // With no thread entries and no anchors, the subqueries for t and a give null instead of an
  // empty list, so this row covers the nulls.
  model::Comment plain;
  plain.FrameID = "fr_1";
  plain.Text = "x";
  // The order matters: on an empty store rich gets number 1 and plain number 2, and the anchor
  // below is attached by number 1.
  for (const model::Comment& c : {rich, plain}) {
    auto added = AddComment(kBg, store, c);
    ASSERT_TRUE(added) << added.error().Message();
  }
  ASSERT_TRUE(dbOf(store).write(kBg, {{"INSERT INTO anchors (id, comment_id, role, granularity, origin, "
                                 "current) SELECT 'an_1', id, 'renders', 'lines', '{}', "
                                 "'{\"state\":\"moved\"}' FROM comments WHERE no = 1",
                                 {}}}));

  auto rows = dbOf(store).query(kBg, std::string(combinedRowsSQL()) + " ORDER BY c.no");
  ASSERT_TRUE(rows) << rows.error().Message();
  ASSERT_EQ(rows->Values.size(), 2u);
  for (const auto& row : rows->Values) {
    const std::string text = str(row[0]);
    SCOPED_TRACE(text);
    combinedRow direct;
    ASSERT_TRUE(base::FromJsonDirect(text, direct));
    auto want = standard(text);
    ASSERT_TRUE(want) << want.error().Message();
    EXPECT_EQ(direct, *want);
  }
  // Equality with the standard decoder would not show both being wrong alike, so the first row is
  // also held against the values put in. The screen sc_1 comes from the seeded frame_screen row,
  // not from the comment.
  combinedRow first;
  ASSERT_TRUE(base::FromJsonDirect(str(rows->Values[0][0]), first));
  EXPECT_EQ(first.d.Text, rich.Text);
  EXPECT_EQ(first.f, "sc_1");
  EXPECT_EQ(first.t.size(), 2u);
  EXPECT_EQ(first.a, std::vector<std::string>{"moved"});
  EXPECT_TRUE(store.Close());
}

}  // namespace
}  // namespace tandrel::store::detail
