/*
 * Checks how C++ values become JSON text and how JSON text becomes C++ values, with output,
 * merging and error wording modelled on Go's encoding/json. Record types are declared first, each
 * bound to its keys and flags by a macro, and the tests then pass them through the encoder, the
 * decoder or both. Most tests are tables: a local struct holds a name, an input or result and the
 * expected text, and a loop compares them under a trace naming the case. Many expected strings
 * depend on the order and flags in the field lists, so changing a record declaration changes what
 * several tests require.
 */
#include "base/json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/json_codec.h"

// Test records live in a namespace of their own, as a package's would; errors
// name their types "testpkg.Blob" as Go names "pkg.Blob".
namespace tandrel::base::testpkg {

// Equality is needed here both for direct comparisons in the tests and for the defaulted equality
// of Doc, which holds Inner in an optional and in a list.
struct Inner {
  std::string name;
  int64_t size = 0;
  bool operator==(const Inner&) const = default;
};
TANDREL_JSON_DEFINE(Inner, (name, "name"), (size, "size"))

struct Blob {
  std::string hash;
  int64_t size = 0;
  std::string mime;
  std::vector<std::string> tags;
};
// Only mime and tags may disappear. A size of 0 is still written, so Blob{"h", 0, "", {}} gives
// {"hash":"h","size":0}. On tags the omission flag wins over the empty-array flag: an empty list
// leaves no key at all, not "tags":[].
TANDREL_JSON_DEFINE(Blob, (hash, "hash"), (size, "size"), (mime, "mime", kOmitEmpty),
                    (tags, "tags", kOmitEmpty | kEmptyAsArray))

// Every kind of field, all left out when empty.
struct Sparse {
  std::string s;
  int64_t i = 0;
  double d = 0;
  bool b = false;
  std::vector<int64_t> v;
  std::map<std::string, int64_t> m;
  // Emptiness here means having no value, so an optional holding 0 is written as "o":0, while the
  // plain integer i is left out at 0.
  std::optional<int64_t> o;
  RawJson raw;
  // A record is never counted as empty. Even with the omission flag and default members it is
  // written as {"name":"","size":0}.
  Inner rec;
};
TANDREL_JSON_DEFINE(Sparse, (s, "s", kOmitEmpty), (i, "i", kOmitEmpty), (d, "d", kOmitEmpty),
                    (b, "b", kOmitEmpty), (v, "v", kOmitEmpty), (m, "m", kOmitEmpty),
                    (o, "o", kOmitEmpty), (raw, "raw", kOmitEmpty), (rec, "rec", kOmitEmpty))

struct Lists {
  // The fields come in pairs of one type, without and with the empty-array flag, so that a single
  // encoding shows both spellings of empty: null against [], {} or "" depending on the type.
  std::vector<std::string> plain;
  std::vector<std::string> arr;
  std::map<std::string, int64_t> map_plain;
  std::map<std::string, int64_t> map_arr;
  // Byte vectors are encoded as base64 strings, not as lists of numbers, which is why the marked
  // empty form is "" and not [].
  std::vector<uint8_t> bytes;
  std::vector<uint8_t> bytes_arr;
  std::vector<std::vector<int64_t>> nested_arr;
  std::optional<int64_t> opt;
};
TANDREL_JSON_DEFINE(Lists, (plain, "plain"), (arr, "arr", kEmptyAsArray), (map_plain, "mapPlain"),
                    (map_arr, "mapArr", kEmptyAsArray), (bytes, "bytes"),
                    (bytes_arr, "bytesArr", kEmptyAsArray),
                    (nested_arr, "nestedArr", kEmptyAsArray), (opt, "opt"))

// Two fields whose keys differ only in case.
struct Pair {
  std::string lower;
  std::string upper;
  std::string key;
};
// The order of the entries matters for keys that match no field exactly. "NAME" folds to both of
// the first two keys and goes to lower because it is listed first; swapping the two entries would
// send it to upper.
TANDREL_JSON_DEFINE(Pair, (lower, "name"), (upper, "Name"), (key, "key"))

struct Doc {
  std::string id;
  std::optional<Inner> inner;
  std::vector<Inner> items;
  // Without the empty-array flag, an empty list inside this map is written as null, as in
  // "groups":{"a":null}. Reading that back gives the key with an empty list.
  std::map<std::string, std::vector<int64_t>> groups;
  RawJson extra;
  std::optional<double> score;
  std::vector<uint8_t> data;
  // The narrow type gives the range errors something to hit: 255 is accepted, while 256, 256.0 and
  // -1 are refused with the limits 0 to 255 in the message.
  uint8_t small = 0;
  float ratio = 0;
  // Compares member by member, so a field added later joins the round-trip comparison by itself.
  // Each member type must therefore have an equality of its own.
  bool operator==(const Doc&) const = default;
};
// The score entry has no omission flag, so an absent score is written as null, whereas an absent
// inner leaves its key out.
TANDREL_JSON_DEFINE(Doc, (id, "id"), (inner, "inner", kOmitEmpty), (items, "items", kEmptyAsArray),
                    (groups, "groups", kOmitEmpty), (extra, "extra", kOmitEmpty), (score, "score"),
                    (data, "data", kOmitEmpty), (small, "small", kOmitEmpty),
                    (ratio, "ratio", kOmitEmpty))

// A type with a hand-written codec, as a string-valued enum has.
enum class Color { kNone, kRed };
// Writes kNone as an empty string, not as null. That form is visible in lists, where nothing is
// omitted: {kNone, kRed} becomes ["","red"].
void WriteJson(JsonWriter& w, Color c) { w.String(c == Color::kRed ? "red" : ""); }
// Null succeeds and leaves c as it was, matching how scalars are treated elsewhere. Another
// non-string kind fails without touching c; the field path, as in "color: want a string, got 5",
// is not added here but by the record being read.
Status ReadJson(const JsonValue& j, Color& c) {
  if (j.is_null()) return Ok();
  if (!j.is_string()) return Fail(JsonWrongKind<Color>(j));
  // The string check above must come first, because this takes a reference to the stored string.
  // Text other than "red" is not an error: "blue" reads as kNone.
  c = j.get_ref<const std::string&>() == "red" ? Color::kRed : Color::kNone;
  return Ok();
}
// Decides when kOmitEmpty drops a Color field. It is what makes a default Paint encode as
// {"layers":null} with no color key.
bool IsEmptyJson(Color c) { return c == Color::kNone; }

struct Paint {
  Color color = Color::kNone;
  std::vector<Color> layers;
};
TANDREL_JSON_DEFINE(Paint, (color, "color", kOmitEmpty), (layers, "layers"))

}  // namespace tandrel::base::testpkg

namespace tandrel::base {
namespace {

using testpkg::Blob;
using testpkg::Color;
using testpkg::Doc;
using testpkg::Inner;
using testpkg::Lists;
using testpkg::Paint;
using testpkg::Pair;
using testpkg::Sparse;

// Uses EXPECT and not ASSERT because gtest's ASSERT macros can only be used in functions returning
// void. On failure the error message is reported and an empty string returned, so the caller's
// comparison runs without reading a missing value. The message is streamed only when the check
// fails, so error() is not called on a success.
std::string MustJson(const auto& v) {
  auto r = ToJson(v);
  EXPECT_TRUE(r.has_value()) << r.error().Message();
  return r.value_or("");
}

TEST(JsonWrite, StringsAsGoEscapesThem) {
  struct Case {
    std::string_view name;
    std::string in;
    std::string_view want;
  };
  const Case cases[] = {
      {"plain", "hello", R"("hello")"},
      {"quote and backslash", "q\"b\\", R"("q\"b\\")"},
      {"html", "a<b>&c", R"("a\u003cb\u003e\u0026c")"},
      {"line separators", "x\u2028y\u2029", R"("x\u2028y\u2029")"},
      {"short escapes", "\n\r\t\b\f", R"("\n\r\t\b\f")"},
      {"other controls", std::string("\x00\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
      {"DEL and slash kept", "\x7f/", "\"\x7f/\""},
      {"invalid byte", "bad\xff", R"("bad\ufffd")"},
      {"truncated sequence, one per byte", "\xe2\x82x", R"("\ufffd\ufffdx")"},
      {"encoded surrogate", "\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},
      {"overlong", "\xc0\xaf", R"("\ufffd\ufffd")"},
      {"past U+10FFFF", "\xf4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},
      {"multibyte kept raw", "caf\xc3\xa9 \xf0\x9f\x98\x80", "\"caf\xc3\xa9 \xf0\x9f\x98\x80\""},
      {"replacement char kept raw", "\xef\xbf\xbd", "\"\xef\xbf\xbd\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MustJson(c.in), c.want);
  }
}

TEST(JsonWrite, NumbersInShortestForm) {
  struct Case {
    std::string_view name;
    // Filled by MustJson while the table is being built, before the loop sets its trace. An
    // encoding that fails is thus reported without the case name.
    std::string got;
    std::string_view want;
  };
  // Plain notation covers magnitudes from 1e-6 up to but not including 1e21; outside that an
  // exponent is used, without zero padding, as in 1e-7. Floats are shortened at their own
  // precision: 0.1f gives 0.1, though widened to a double it would need 0.10000000149011612. The
  // uint8_t case makes sure that 200 is written as a number and not as a character.
  const Case cases[] = {
      {"integral double", MustJson(2.0), "2"},
      {"fraction", MustJson(2.5), "2.5"},
      {"below 1e-6", MustJson(1e-7), "1e-7"},
      {"negative below 1e-6", MustJson(-1.5e-10), "-1.5e-10"},
      {"three-digit exponent", MustJson(5e-324), "5e-324"},
      {"1e-6 itself", MustJson(0.000001), "0.000001"},
      {"from 1e21", MustJson(1e21), "1e+21"},
      {"just below 1e21", MustJson(1e20), "100000000000000000000"},
      {"max double", MustJson(std::numeric_limits<double>::max()), "1.7976931348623157e+308"},
      {"round trip digits", MustJson(0.1 + 0.2), "0.30000000000000004"},
      {"integer-valued", MustJson(123456789.0), "123456789"},
      {"negative zero", MustJson(-0.0), "-0"},
      {"zero", MustJson(0.0), "0"},
      {"float32 shortest", MustJson(0.1f), "0.1"},
      {"float32 exponent", MustJson(1e21f), "1e+21"},
      {"int64", MustJson(int64_t{123456789}), "123456789"},
      {"int64 min", MustJson(std::numeric_limits<int64_t>::min()), "-9223372036854775808"},
      {"uint64 max", MustJson(std::numeric_limits<uint64_t>::max()), "18446744073709551615"},
      {"uint8", MustJson(uint8_t{200}), "200"},
      {"bool", MustJson(true), "true"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.got, c.want);
  }
}

TEST(JsonWrite, NonFiniteNumbersAreRefused) {
  struct Case {
    double in;
    std::string_view want;
  };
  const Case cases[] = {
      {std::nan(""), "json: unsupported value: NaN"},
      {std::numeric_limits<double>::infinity(), "json: unsupported value: +Inf"},
      {-std::numeric_limits<double>::infinity(), "json: unsupported value: -Inf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    Doc doc;
    // Placing the value in a record field shows that the refusal reaches the caller from inside a
    // record, and that this message carries no field path.
    doc.score = c.in;
    auto r = ToJson(doc);
    // ASSERT ends the test here if encoding succeeded, since the next line reads error(), which
    // exists only on failure.
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().Message(), c.want);
  }
}

TEST(JsonWrite, FieldOrderAndOmission) {
  struct Case {
    std::string_view name;
    std::string got;
    std::string_view want;
  };
  // Sets each member except rec to something non-empty, so the expected text also fixes the order
  // of keys: that of the field list.
  Sparse full;
  full.s = "x";
  full.i = -1;
  full.d = 0.5;
  full.b = true;
  full.v = {1};
  full.m = {{"k", 2}};
  full.o = 0;  // present, though zero
  full.raw = {"[1]"};
  Sparse negative_zero;
  // Negative zero compares equal to zero and so counts as empty under the omission flag, although
  // on its own it is written as -0.
  negative_zero.d = -0.0;
  const Case cases[] = {
      {"declaration order, always-written fields present", MustJson(Blob{"h", 0, "", {}}),
       R"({"hash":"h","size":0})"},
      {"omitted fields written when set", MustJson(Blob{"h", 3, "text/plain", {"a", "b"}}),
       R"({"hash":"h","size":3,"mime":"text/plain","tags":["a","b"]})"},
      {"every empty kind left out; a record never is", MustJson(Sparse{}),
       R"({"rec":{"name":"","size":0}})"},
      {"every set kind written", MustJson(full),
       R"({"s":"x","i":-1,"d":0.5,"b":true,"v":[1],"m":{"k":2},"o":0,"raw":[1],)"
       R"("rec":{"name":"","size":0}})"},
      {"negative zero is empty", MustJson(negative_zero), R"({"rec":{"name":"","size":0}})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.got, c.want);
  }
}

TEST(JsonWrite, EmptyListsAreNullUnlessMarked) {
  EXPECT_EQ(MustJson(Lists{}),
            R"({"plain":null,"arr":[],"mapPlain":null,"mapArr":{},"bytes":null,"bytesArr":"",)"
            R"("nestedArr":[],"opt":null})");

  Lists some;
  some.nested_arr = {{}, {1}};
  // These two bytes exercise the two symbols of the standard base64 alphabet that the URL-safe one
  // replaces. The bits 11111011 11111111 split into 62, 63 and 60, giving "+/8" and one padding
  // sign.
  some.bytes = {0xfb, 0xff};
  some.opt = 7;
  // The mark reaches lists inside the field's value.
  EXPECT_EQ(MustJson(some),
            R"({"plain":null,"arr":[],"mapPlain":null,"mapArr":{},"bytes":"+/8=","bytesArr":"",)"
            R"("nestedArr":[[],[1]],"opt":7})");

  struct Case {
    std::string_view name;
    std::string got;
    std::string_view want;
  };
  // Values encoded outside a record have no field flags, so an empty list or map here takes its
  // default form, null.
  const Case standalone[] = {
      {"empty list", MustJson(std::vector<std::string>{}), "null"},
      {"list", MustJson(std::vector<std::string>{"a", "b"}), R"(["a","b"])"},
      {"empty map", MustJson(std::map<std::string, int64_t>{}), "null"},
      {"absent optional", MustJson(std::optional<std::string>{}), "null"},
      {"list of records", MustJson(std::vector<Inner>{{"a", 1}}), R"([{"name":"a","size":1}])"},
  };
  for (const Case& c : standalone) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.got, c.want);
  }
}

TEST(JsonWrite, MapKeysInByteOrder) {
  struct Case {
    std::string_view name;
    std::string got;
    std::string_view want;
  };
  // Keys are ordered by their encoded bytes, whatever the container's own order. The integer map
  // iterates as -1, 9, 10 but is written as "-1", "10", "9", because '1' sorts before '9'. Parsed
  // objects are sorted at each depth, so the inner z and y change places too.
  const Case cases[] = {
      {"map",
       MustJson(
           std::map<std::string, int64_t>{{"b", 1}, {"a", 2}, {"B", 3}, {"\xc3\xa9", 4}, {"", 5}}),
       "{\"\":5,\"B\":3,\"a\":2,\"b\":1,\"\xc3\xa9\":4}"},
      {"unordered map",
       MustJson(std::unordered_map<std::string, int64_t>{{"b", 1}, {"a", 2}, {"B", 3}, {"ab", 4}}),
       R"({"B":3,"a":2,"ab":4,"b":1})"},
      {"integer keys sort as text",
       MustJson(std::map<int64_t, bool>{{10, true}, {9, false}, {-1, true}}),
       R"({"-1":true,"10":true,"9":false})"},
      {"keys escaped", MustJson(std::map<std::string, int64_t>{{"<k>", 1}}),
       R"({"\u003ck\u003e":1})"},
      {"parsed objects sorted as Go's map[string]any",
       MustJson(
           ParseJson<JsonValue>(R"({"b":1,"a":[1.5,"x",null,true,{}],"c":{"z":1,"y":2}})").value()),
       R"({"a":[1.5,"x",null,true,{}],"b":1,"c":{"y":2,"z":1}})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.got, c.want);
  }
}

TEST(JsonWrite, RawJsonIsCompactedAndChecked) {
  struct Case {
    std::string_view name;
    std::string raw;
    std::string_view want;  // the text written, or the error
    bool ok;
  };
  // Raw text is checked and stripped of spacing outside strings, but its tokens are not re-encoded
  // as numbers: 1.50 keeps its last zero. Characters inside strings still get the HTML and
  // line-separator escapes. Text that is not exactly one JSON value fails with the syntax error
  // wrapped in the marshalling message.
  const Case cases[] = {
      {"compacted", "{ \"a\" : [1, 2] ,\n \"s\" : \"x y\" }", R"({"a":[1,2],"s":"x y"})", true},
      {"html escaped inside strings", "\"<&>\xe2\x80\xa8\"", R"("\u003c\u0026\u003e\u2028")", true},
      {"number kept as written", "1.50", "1.50", true},
      {"empty is null", "", "null", true},
      {"invalid", "{x}",
       "json: error calling MarshalJSON for type json.RawMessage: invalid character 'x' looking "
       "for beginning of object key string",
       false},
      {"two values", "1 2",
       "json: error calling MarshalJSON for type json.RawMessage: invalid character '2' after "
       "top-level value",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = ToJson(RawJson{c.raw});
    // Must hold before the next line, which picks the value or the error according to c.ok.
    ASSERT_EQ(r.has_value(), c.ok);
    EXPECT_EQ(c.ok ? *r : r.error().Message(), c.want);
  }
}

TEST(JsonWrite, IndentAsMarshalIndent) {
  Doc doc;
  doc.id = "d";
  // The keys are given out of order and one list is empty, so the expected text shows that
  // indented output has sorted keys and null for an unmarked empty list as well.
  doc.groups = {{"g", {1, 2}}, {"e", {}}};
  auto r = ToJsonIndent(doc, "", "  ");
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(*r,
            "{\n"
            "  \"id\": \"d\",\n"
            "  \"items\": [],\n"
            "  \"groups\": {\n"
            "    \"e\": null,\n"
            "    \"g\": [\n"
            "      1,\n"
            "      2\n"
            "    ]\n"
            "  },\n"
            "  \"score\": null\n"
            "}");
  // The prefix follows each line break and is not put before the first line, hence the bare
  // opening brace. An empty array stays on one line as [].
  EXPECT_EQ(IndentJson(R"({"a":[]})", "> ", "\t").value(), "{\n> \t\"a\": []\n> }");
}

TEST(JsonRead, KeysMatchExactlyFirstThenWithoutCase) {
  struct Case {
    std::string_view name;
    std::string_view in;
    Pair want;
  };
  // An exact match is preferred over list order, so "Name" reaches upper although lower comes
  // first. Among repeated keys the last one wins even if it matches only by folding. The kelvin
  // literal is split because a hex escape takes all hex digits that follow, and the e of "ey"
  // would become part of it.
  const Case cases[] = {
      {"exact lower", R"({"name":"a"})", {"a", "", ""}},
      {"exact upper", R"({"Name":"b"})", {"", "b", ""}},
      {"folded goes to the first field", R"({"NAME":"c"})", {"c", "", ""}},
      {"folded key", R"({"KEY":"k"})", {"", "", "k"}},
      {"later key wins", R"({"key":"1","kEy":"2"})", {"", "", "2"}},
      {"kelvin sign folds to k",
       "{\"\xe2\x84\xaa"
       "ey\":\"kelvin\"}",
       {"", "", "kelvin"}},
      {"prefix is no match", R"({"ke":"x","keys":"y"})", {"", "", ""}},
      {"unknown keys ignored", R"({"other":{"deep":[1,2,{"x":null}]},"name":"n"})", {"n", "", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pair got;
    ASSERT_TRUE(FromJson(c.in, got));
    EXPECT_EQ(got.lower, c.want.lower);
    EXPECT_EQ(got.upper, c.want.upper);
    EXPECT_EQ(got.key, c.want.key);
  }
}

TEST(JsonRead, NullAndMergeFollowGo) {
  Doc doc;
  doc.id = "keep";
  doc.small = 9;
  doc.inner = Inner{"x", 1};
  doc.items = {{"a", 1}, {"b", 2}, {"c", 3}};
  doc.groups = {{"old", {1}}};
  doc.score = 2.5;
  // null leaves scalars as they were and empties optionals, lists and maps.
  ASSERT_TRUE(FromJson(R"({"id":null,"small":null,"inner":null,"items":null,"score":null})", doc));
  EXPECT_EQ(doc.id, "keep");
  EXPECT_EQ(doc.small, 9);
  EXPECT_FALSE(doc.inner.has_value());
  EXPECT_TRUE(doc.items.empty());
  EXPECT_FALSE(doc.score.has_value());
  // The input had no groups key, so the map keeps its entry; a missing key is not the same as
  // null. The next step relies on "old" still being there.
  EXPECT_EQ(doc.groups.size(), 1u);

  // A list takes the new length; a map gains the new keys.
  doc.items = {{"a", 1}, {"b", 2}, {"c", 3}};
  ASSERT_TRUE(FromJson(R"({"items":[{"name":"z"}],"groups":{"new":[2],"old":[3]}})", doc));
  // Stops the test before items[0] is read if the list is empty.
  ASSERT_EQ(doc.items.size(), 1u);
  EXPECT_EQ(doc.items[0].name, "z");
  // Merging happens per key, not inside the values: "old" held {1} and now holds {3}, not {1, 3}.
  EXPECT_EQ(doc.groups, (std::map<std::string, std::vector<int64_t>>{{"new", {2}}, {"old", {3}}}));

  // A record inside an optional is read into, as Go reads through a pointer.
  doc.inner = Inner{"x", 1};
  ASSERT_TRUE(FromJson(R"({"inner":{"size":5}})", doc));
  // The name survives because the input gave only size; building a fresh Inner would have cleared
  // it.
  EXPECT_EQ(doc.inner, (Inner{"x", 5}));
}

TEST(JsonRead, InvalidUtf8AndSurrogatesBecomeReplacementChars) {
  struct Case {
    std::string_view name;
    std::string in;
    std::string want;
  };
  const Case cases[] = {
      {"invalid byte",
       "\"a\xff"
       "b\"",
       "a\xef\xbf\xbd"
       "b"},
      {"truncated sequence", "\"\xe2\x82\"", "\xef\xbf\xbd\xef\xbf\xbd"},
      {"lone high surrogate", R"("\ud800x")", "\xef\xbf\xbdx"},
      {"lone low surrogate", R"("\udc00")", "\xef\xbf\xbd"},
      {"high then high then low", R"("\ud800\ud83d\ude00")", "\xef\xbf\xbd\xf0\x9f\x98\x80"},
      {"pair", R"("\ud83d\ude00")", "\xf0\x9f\x98\x80"},
      {"escaped backslash before u", R"("\\ud800")", "\\ud800"},
      {"escapes", R"("\u003c\n\/\"")", "<\n/\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = ParseJson<std::string>(c.in);
    ASSERT_TRUE(got.has_value()) << got.error().Message();
    EXPECT_EQ(*got, c.want);
  }
  // Keys too.
  auto m = ParseJson<std::map<std::string, int64_t>>("{\"k\xff\":1}");
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->count("k\xef\xbf\xbd"), 1u);
}

TEST(JsonRead, WrongKindsNameTheFieldWhatItWantsAndWhatCame) {
  struct Case {
    std::string_view name;
    std::string_view in;
    std::string_view want;
  };
  // Paths join record fields and map keys with dots and list positions with brackets counted from
  // 0, as in groups.g[1]. Numbers are quoted as they stood in the input, so 15e-1 is not shown as
  // 1.5. The whole-number test comes before the range test: 256.0 passes the first and fails the
  // second. The base64 error stands alone, with no path.
  const Case cases[] = {
      {"string into int", R"({"id":"x","small":"1"})",
       "small: want a whole number, got a string"},
      {"fraction into int", R"({"small":1.5})", "small: want a whole number, got 1.5"},
      {"small fraction into int", R"({"small":5.000000001})",
       "small: want a whole number, got 5.000000001"},
      {"negative exponent into int", R"({"small":15e-1})", "small: want a whole number, got 15e-1"},
      {"out of range", R"({"small":256})", "small: want a whole number from 0 to 255, got 256"},
      {"out of range with a zero fraction", R"({"small":256.0})",
       "small: want a whole number from 0 to 255, got 256.0"},
      {"negative into unsigned", R"({"small":-1})",
       "small: want a whole number from 0 to 255, got -1"},
      {"float32 overflow", R"({"ratio":1e39})",
       "ratio: want a number from -3.4028235e38 to 3.4028235e38, got 1e39"},
      {"number into string", R"({"id":5})", "id: want a string, got 5"},
      {"bool into string", R"({"id":true})", "id: want a string, got true"},
      {"object into list", R"({"items":{}})", "items: want a list, got an object"},
      {"array into record", R"({"inner":[]})", "inner: want an object, got a list"},
      {"nested field gives the key path", R"({"inner":{"size":true}})",
       "inner.size: want a whole number, got true"},
      {"inside a list", R"({"items":[{"name":"a"},{"name":7}]})",
       "items[1].name: want a string, got 7"},
      {"inside a map", R"({"groups":{"g":[1,"2"]}})",
       "groups.g[1]: want a whole number, got a string"},
      {"bad base64", R"({"data":"AB=C"})", "illegal base64 data at input byte 2"},
      {"first error kept", R"({"id":1,"small":"x"})", "id: want a string, got 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Doc doc;
    auto st = FromJson(c.in, doc);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().Message(), c.want);
  }

  // Decoding goes on past a wrong value; the wrong field keeps its value.
  Blob blob{"", 4, "", {}};
  // The bad size comes first in the input, so finding hash and tags filled afterwards proves that
  // decoding went on.
  auto st = FromJson(R"({"size":"x","hash":"h","tags":["a",1,"c"]})", blob);
  ASSERT_FALSE(st);
  const JsonTypeError* e = As<JsonTypeError>(st.error());
  // The lookup gives null when the error is of another type, and the lines below dereference e.
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->got, "a string");
  EXPECT_EQ(e->want, "a whole number");
  // The bad element in tags is a second error; the reported one remains the first, on size.
  EXPECT_EQ(e->field, "size");
  EXPECT_EQ(blob.size, 4);
  EXPECT_EQ(blob.hash, "h");
  // The wrong element keeps its place with a default value, so "c" stays at index 2 and does not
  // move up.
  EXPECT_EQ(blob.tags, (std::vector<std::string>{"a", "", "c"}));
}

// A whole number written with a zero fraction or an exponent is an integer,
// as JSON Schema has it; read from its text, so no digit is rounded away.
TEST(JsonRead, WholeNumbersWithAFractionOrExponentAreIntegers) {
  struct Case {
    std::string_view name;
    std::string_view in;
    int64_t want;
  };
  // Some values would go wrong if read through a double. Near 12345678901234567 doubles hold only
  // even integers, and int64 max would round up to 9223372036854775808, which is out of range.
  const Case cases[] = {
      {"zero fraction", "5.0", 5},
      {"long zero fraction", "-42.000", -42},
      {"exponent", "1e2", 100},
      {"fraction made whole by the exponent", "1.5e1", 15},
      {"zero", "0.0", 0},
      {"negative zero", "-0.0e5", 0},
      {"past a double's precision", "12345678901234567.0", 12345678901234567},
      {"int64 min", "-9223372036854775808.0", std::numeric_limits<int64_t>::min()},
      {"int64 max", "9223372036854775807.0", std::numeric_limits<int64_t>::max()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = ParseJson<int64_t>(c.in);
    ASSERT_TRUE(got.has_value()) << got.error().Message();
    EXPECT_EQ(*got, c.want);
  }
  // Kept out of the table because its want column is int64_t, which cannot hold this value.
  auto u = ParseJson<uint64_t>("18446744073709551615.0");
  ASSERT_TRUE(u.has_value()) << u.error().Message();
  EXPECT_EQ(*u, std::numeric_limits<uint64_t>::max());

  // A value built in code, with no text behind it, is read from its double.
  int64_t n = 0;
  ASSERT_TRUE(ReadJson(JsonValue(5.0), n));
  EXPECT_EQ(n, 5);
  auto st = ReadJson(JsonValue(5.5), n);
  ASSERT_FALSE(st);
  // With no source text to quote, the number in the message is formatted from the double. There is
  // no path either, as no field was being read.
  EXPECT_EQ(st.error().Message(), "want a whole number, got 5.5");
}

TEST(JsonRead, StandaloneValues) {
  struct Case {
    std::string_view name;
    Status got;
    std::string_view want_error;  // empty: success
  };
  // These targets are declared before the table because the FromJson calls run while it is being
  // built, in the order written. The checks after the loop look at what those calls left behind.
  int64_t i = 0;
  uint64_t u = 0;
  double d = 0;
  std::map<std::string, int64_t> m;
  std::map<int32_t, std::string> im;
  std::vector<uint8_t> bytes;
  const Case cases[] = {
      {"int64 max", FromJson("9223372036854775807", i), ""},
      {"uint64 max", FromJson("18446744073709551615", u), ""},
      {"int64 past max", FromJson("9223372036854775808", i),
       "want a whole number from -9223372036854775808 to 9223372036854775807, got "
       "9223372036854775808"},
      {"string into int", FromJson(R"("x")", i), "want a whole number, got a string"},
      {"double keeps precision", FromJson("0.30000000000000004", d), ""},
      {"map value", FromJson(R"({"a":"x"})", m), "a: want a whole number, got a string"},
      {"integer map keys", FromJson(R"({"+5":"five","-2":"minus two"})", im), ""},
      {"bad integer map key", FromJson(R"({"x":"?"})", im),
       R"(want a whole number as the key, got "x")"},
      {"a long number is named by its start", FromJson(std::string(100, '9'), i),
       "want a whole number from -9223372036854775808 to 9223372036854775807, got "
       "9999999999999999999999999999999999999999..."},
      {"bytes from base64 with newline", FromJson("\"+/\\n8=\"", bytes), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Success is turned into an empty string, so one comparison covers both outcomes and error()
    // is read only when there is one.
    EXPECT_EQ(c.got ? std::string_view() : std::string_view(c.got.error().Message()), c.want_error);
  }
  EXPECT_EQ(u, std::numeric_limits<uint64_t>::max());
  EXPECT_EQ(d, 0.1 + 0.2);
  // The key "+5" is read as 5. The same map was then the target of the input with the bad key "x",
  // so this also shows that the failed read added no entry and removed none.
  EXPECT_EQ(im, (std::map<int32_t, std::string>{{5, "five"}, {-2, "minus two"}}));
  // The \n in that input is a JSON escape, so the decoded string holds a real line break, which
  // the base64 reader skips.
  EXPECT_EQ(bytes, (std::vector<uint8_t>{0xfb, 0xff}));
}

TEST(JsonRead, SyntaxErrorsAsGoWordsThem) {
  struct Case {
    std::string_view name;
    std::string in;
    std::string_view want;
  };
  // Input that stops early is judged as if a space followed. Where a space could stand, as in an
  // open string or object, the message is the unexpected end; after "nul" or "1e" it could not, so
  // the space itself is named. In "01" the 0 is already a complete value, which makes the 1
  // trailing text. A non-ASCII character is reported by its first byte alone, C3, shown as U+00C3.
  const Case cases[] = {
      {"empty", "", "unexpected end of JSON input"},
      {"open object", R"({"a":1)", "unexpected end of JSON input"},
      {"open string", R"("abc)", "unexpected end of JSON input"},
      {"trailing comma", "[1,]", "invalid character ']' looking for beginning of value"},
      {"missing colon", R"({"a" 1})", "invalid character '1' after object key"},
      {"missing comma", R"({"a":1 "b":2})", "invalid character '\"' after object key:value pair"},
      {"array missing comma", "[1 2]", "invalid character '2' after array element"},
      {"unquoted key", "{a:1}", "invalid character 'a' looking for beginning of object key string"},
      {"text after value", R"({} x)", "invalid character 'x' after top-level value"},
      {"leading zero", "01", "invalid character '1' after top-level value"},
      {"control char in string", "\"a\tb\"", "invalid character '\\t' in string literal"},
      {"bad escape", R"("\x")", "invalid character 'x' in string escape code"},
      {"bad unicode escape", R"("\u12g4")",
       "invalid character 'g' in \\u hexadecimal character escape"},
      {"bad literal", "nul", "invalid character ' ' in literal null (expecting 'l')"},
      {"bad exponent", "1e", "invalid character ' ' in exponent of numeric literal"},
      {"single quote", "'a'", "invalid character '\\'' looking for beginning of value"},
      {"non-ASCII byte", "\xc3\xa9", "invalid character '\xc3\x83' looking for beginning of value"},
      {"too deep", std::string(10001, '['), "invalid character '[' exceeded max depth"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    JsonValue v;
    auto st = FromJson(c.in, v);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().Message(), c.want);
    EXPECT_NE(As<JsonSyntaxError>(st.error()), nullptr);
  }
  // Exactly 10000 levels are accepted, the other side of the limit from the 10001 brackets in the
  // table.
  std::string deepest = std::string(10000, '[') + std::string(10000, ']');
  EXPECT_TRUE(ValidateJson(deepest));
  // A syntax error leaves the target untouched.
  Inner in{"keep", 1};
  // The fault comes after a complete name member, so an unchanged target shows that nothing is
  // stored before the whole text has passed the syntax check.
  EXPECT_FALSE(FromJson(R"({"name":"x",})", in));
  EXPECT_EQ(in, (Inner{"keep", 1}));
}

TEST(JsonRead, RawJsonKeepsTheSourceText) {
  struct Case {
    std::string_view name;
    std::string in;
    std::string want;
  };
  // The text is taken from the source as it stands, spacing, escapes and invalid bytes included,
  // unlike decoded strings. The escaped key is longer in the source than once decoded, so it would
  // expose a position counted on decoded text. Null is stored as the text "null".
  const Case cases[] = {
      {"object with spacing", R"({"extra": { "a" : [1, 2] , "s":"<\u003c" } })",
       R"({ "a" : [1, 2] , "s":"<\u003c" })"},
      {"number as written", R"({"extra":1.50e0})", "1.50e0"},
      {"null", R"({"extra":null})", "null"},
      {"invalid UTF-8 kept", "{\"extra\":\"a\xff\"}", "\"a\xff\""},
      {"after a key with escapes", R"({"\u0069d":"x","extra":[true]})", "[true]"},
      {"repeated key, last wins", R"({"extra":{"a":1},"id":"i","extra":[2, 3]})", "[2, 3]"},
      {"case-folded key", R"({"EXTRA":"s"})", R"("s")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Doc doc;
    auto st = FromJson(c.in, doc);
    ASSERT_TRUE(st) << st.error().Message();
    EXPECT_EQ(doc.extra.text, c.want);
  }
  // A value not read from text is given its compact encoding.
  RawJson raw;
  ASSERT_TRUE(ReadJson(JsonValue::parse(R"({"b":[1,2.5],"a":"<"})"), raw));
  // Here b stays ahead of a, as parsed, whereas encoding a parsed value directly sorts its keys.
  EXPECT_EQ(raw.text, R"({"b":[1,2.5],"a":"\u003c"})");
}

TEST(JsonRoundTrip, HandWrittenCodecs) {
  EXPECT_EQ(MustJson(Paint{}), R"({"layers":null})");
  EXPECT_EQ(MustJson(Paint{Color::kRed, {Color::kNone, Color::kRed}}),
            R"({"color":"red","layers":["","red"]})");

  Paint back;
  ASSERT_TRUE(FromJson(R"({"color":"red","layers":["red"]})", back));
  EXPECT_EQ(back.color, Color::kRed);
  EXPECT_EQ(back.layers, std::vector<Color>{Color::kRed});

  auto st = FromJson(R"({"color":5})", back);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "color: want a string, got 5");
}

TEST(JsonRoundTrip, NestedRecord) {
  Doc doc;
  doc.id = "doc-1";
  doc.inner = Inner{"in", -7};
  doc.items = {{"a", 1}, {"b<", 2}};
  doc.groups = {{"z", {3, 4}}, {"a", {}}};
  // Already compact, because writing removes spacing and the record read back would otherwise hold
  // different text.
  doc.extra = {R"({"k":[1,{"n":null}]})"};
  // 0.125, like the ratio 0.25f below, is an exact binary fraction.
  doc.score = 0.125;
  // Six bytes make two full base64 groups, AAEC and /f7/, so no padding appears.
  doc.data = {0, 1, 2, 253, 254, 255};
  doc.small = 255;
  doc.ratio = 0.25f;
  const std::string want =
      R"({"id":"doc-1","inner":{"name":"in","size":-7},"items":[{"name":"a","size":1},)"
      R"({"name":"b\u003c","size":2}],"groups":{"a":null,"z":[3,4]},"extra":{"k":[1,{"n":null}]},)"
      R"("score":0.125,"data":"AAEC/f7/","small":255,"ratio":0.25})";
  std::string text = MustJson(doc);
  EXPECT_EQ(text, want);
  auto back = ParseJson<Doc>(text);
  ASSERT_TRUE(back.has_value()) << back.error().Message();
  EXPECT_EQ(*back, doc);
  // Encoding the decoded copy again must give the same text, which checks the written form
  // separately from the equality of the records.
  EXPECT_EQ(MustJson(*back), want);
}

}  // namespace
}  // namespace tandrel::base
