// The direct decoder against the general one: for every text, FromJson gives
// what the general decoder alone gives (value, error and all), whether the
// direct decoder took the text or gave it up.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/json_codec.h"

namespace tandrel::base::directpkg {

// Serves as a record inside another record, both as the optional `part` and as an element of
// `parts`, so reads into existing data are tried at both places.
struct Part {
  std::string name;
  int64_t size = 0;
  bool operator==(const Part&) const = default;
};
TANDREL_JSON_DEFINE(Part, (name, "name"), (size, "size", kOmitEmpty))

struct Every {
  std::string s;
  int64_t i = 0;
  // Narrower than what JsonCursor::Integer yields. 2147483648 fits uint64 and passes there, so the
  // refusal must come from the range check for the field's own type; the same goes for `byte`.
  int32_t small = 0;
  uint8_t byte = 0;
  double d = 0;
  // 1e39 is a finite double but beyond the largest float, about 3.4e38, so a number can pass the
  // double check and still have to be refused here.
  float f = 0;
  bool b = false;
  std::optional<Part> part;
  std::vector<std::string> words;
  std::vector<Part> parts;
  // Elements of std::vector<bool> are proxies, not bools, so a reader that takes a bool& cannot
  // bind to one directly.
  std::vector<bool> flags;
  std::map<std::string, int64_t> counts;
  // JSON keys are strings, so each key's text must itself parse as an integer: "-3" does, "x" does
  // not.
  std::map<int64_t, std::string> names;
  std::optional<std::vector<int64_t>> maybe;
  bool operator==(const Every&) const = default;
};
TANDREL_JSON_DEFINE(Every, (s, "s"), (i, "i"), (small, "small"), (byte, "byte"), (d, "d"), (f, "f"),
                    (b, "b"), (part, "part", kOmitEmpty), (words, "words"), (parts, "parts"),
                    (flags, "flags"), (counts, "counts"), (names, "names"), (maybe, "maybe"))

// A field the direct decoder leaves to the general one.
struct WithRaw {
  std::string id;
  RawJson raw;
};
TANDREL_JSON_DEFINE(WithRaw, (id, "id"), (raw, "raw", kOmitEmpty))

namespace {

// What a read ends with, in one comparable text: the error, or the value as JSON.
template <class T>
std::string outcome(const Status& s, const T& v) {
  // After an error only the message counts; whatever a failed read left in `v` is not compared.
  if (!s) return "error: " + s.error().Message();
  auto text = ToJson(v);
  return text ? *text : "unwritable: " + text.error().Message();
}

// Reading into a value that already holds data shows the read-into rules.
Every prefilled() {
  Every e;
  // These values differ from the defaults, so a decoder that resets a field shows a different
  // result from one that keeps or merges it. With {"part":{"size":5}}, for example, the outcome
  // tells whether "kept" survived.
  e.s = "old";
  e.i = 7;
  e.part = Part{"kept", 3};
  // Three words and two parts let one case cover both directions: it reads one word, which
  // shortens this list, and three parts, which lengthens the other.
  e.words = {"a", "b", "c"};
  e.parts = {Part{"p0", 1}, Part{"p1", 2}};
  e.counts = {{"x", 1}};
  e.maybe = std::vector<int64_t>{1};
  return e;
}

// Each decoder gets its own copy of `start`, since a read changes its target and would otherwise
// affect the next one.
template <class T>
void check(std::string_view text, bool takes, const T& start) {
  T general = start;
  // The target travels as a void pointer and is cast back inside the lambda, so the T there must
  // be the exact type of `general`.
  Status gs = json_detail::Decode(
      text, [](const JsonValue& j, void* p) { return ReadJson(j, *static_cast<T*>(p)); }, &general);
  T both = start;
  Status bs = FromJson(text, both);
  EXPECT_EQ(outcome(bs, both), outcome(gs, general));
  T direct = start;
  // The comparison above would hold even if the direct decoder refused everything, because
  // FromJson falls back. This line pins down which texts it reads itself.
  EXPECT_EQ(FromJsonDirect(text, direct), takes);
}

TEST(JsonDirect, AgreesWithTheGeneralDecoder) {
  const std::string long_integer = "{\"u\":1" + std::string(400, '0') + "}";
  struct Case {
    std::string_view name;
    std::string_view text;
    // False does not mean the text is an error: a lone surrogate or a repeated field is merely
    // left to the general decoder.
    bool takes;  // the direct decoder reads it itself
  };
  const Case cases[] = {
      {"every kind",
       R"({"s":"x","i":-5,"small":2147483647,"byte":255,"d":1.5e3,"f":0.1,"b":true,)"
       R"("part":{"name":"n","size":2},"words":["a"],"parts":[{"name":"q"}],"flags":[true,false],)"
       R"("counts":{"b":2,"a":1},"names":{"-3":"m","4":"f"},"maybe":[1,2]})",
       true},
      {"white space around everything", " \t\r\n{ \"s\" : \"x\" , \"i\" :\n1 }\n ", true},
      {"escapes", R"({"s":"q\"b\\s\/n\n\t\b\f\r\u00e9\u20ac\ud83d\ude00\u0000"})", true},
      {"UTF-8 kept as it is", "{\"s\":\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\"}", true},
      {"an escaped key", R"({"\u0073":"x"})", true},
      {"a key matched without regard to case", R"({"S":"x","PART":{"NAME":"n"}})", true},
      {"unknown keys of every kind", R"({"u":{"a":[1,{"b":null}],"c":"d"},"v":[],"w":-0.5e-3})",
       true},
      {"nulls keep what is there", R"({"s":null,"i":null,"part":null,"words":null,"counts":null})",
       true},
      {"lists are read into", R"({"words":["z"],"parts":[{"size":9},{"name":"n"},{}]})", true},
      {"a record read into", R"({"part":{"size":5}})", true},
      {"a map merged", R"({"counts":{"y":2,"y":3}})", true},
      {"a null document", "null", true},
      {"an empty object", "{}", true},
      {"minus zero", R"({"d":-0,"f":-0.0})", true},
      {"integers past uint64 as doubles", R"({"d":123456789012345678901234567890})", true},
      {"the largest int64", R"({"i":9223372036854775807})", true},
      {"a lone surrogate", R"({"s":"a\ud800b"})", false},
      {"a high surrogate before another escape", R"({"s":"\ud800\u0041"})", false},
      {"invalid UTF-8", "{\"s\":\"a\xff\"}", false},
      {"invalid UTF-8 in an unknown key", "{\"u\xc0\":1}", false},
      {"a field twice", R"({"s":"a","s":"b"})", false},
      {"a field under two spellings", R"({"s":"a","S":"b"})", false},
      {"a list field twice", R"({"parts":[{"name":"a","size":1}],"parts":[{"name":"b"}]})", false},
      {"a string into a number", R"({"i":"1"})", false},
      {"a fraction into an integer", R"({"i":1.5})", false},
      {"an exponent into an integer", R"({"i":1e2})", false},
      {"past int32", R"({"small":2147483648})", false},
      {"a negative byte", R"({"byte":-1})", false},
      {"past int64", R"({"i":9223372036854775808})", false},
      {"past float32", R"({"f":1e39})", false},
      {"past the double range", R"({"d":1e400})", false},
      {"past the double range in an unknown key", R"({"u":[1e400]})", false},
      {"a long integer past the double range", long_integer, false},
      {"below the double range", R"({"d":1e-400})", false},
      {"a bad map key", R"({"names":{"x":"y"}})", false},
      {"an object for a list", R"({"words":{}})", false},
      {"a number for a record", R"({"part":3})", false},
      {"a trailing comma", R"({"s":"x",})", false},
      {"trailing text", R"({"s":"x"} x)", false},
      {"two documents", R"({} {})", false},
      {"a leading zero", R"({"i":01})", false},
      {"a bare point", R"({"d":1.})", false},
      {"a control character", "{\"s\":\"a\tb\"}", false},
      {"a bad escape", R"({"s":"\x"})", false},
      {"a cut document", R"({"s":"x")", false},
      {"nothing", "", false},
      {"a literal misspelt", R"({"b":tru})", false},
      {"a literal run on", R"({"b":truex})", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    check(c.text, c.takes, Every{});
    // The same `takes` is expected as for the empty start: what the target already holds must not
    // decide whether the direct decoder accepts a text.
    check(c.text, c.takes, prefilled());
  }
}

TEST(JsonDirect, DeepNestingGoesToTheGeneralDecoder) {
  struct Case {
    std::string_view name;
    // Counts the arrays only; the object around them is one more level.
    int depth;
    bool takes;
  };
  const Case cases[] = {
      {"within the direct decoder's nesting", 100, true},
      {"past it", 600, false},
      {"past the general decoder's limit too", 10001, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Depth 2 gives {"s":"x","u":[[]]}. No field is called "u", so the arrays are passed over by
    // Skip, which calls itself once per level; kMaxDepth bounds that recursion.
    const std::string text =
        R"({"s":"x","u":)" + std::string(c.depth, '[') + std::string(c.depth, ']') + "}";
    check(text, c.takes, Every{});
  }
}

TEST(JsonDirect, FieldsWithoutADirectReaderGoToTheGeneralDecoder) {
  struct Case {
    std::string_view name;
    std::string_view text;
    bool takes;
  };
  // The field's presence in the text decides, not the record type: without "raw" the direct
  // decoder still reads a WithRaw.
  const Case cases[] = {
      {"without the field", R"({"id":"a"})", true},
      {"with it", R"({"id":"a","raw":{"b": [1, 2]}})", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WithRaw general;
    Status gs = json_detail::Decode(
        c.text, [](const JsonValue& j, void* p) { return ReadJson(j, *static_cast<WithRaw*>(p)); },
        &general);
    WithRaw both;
    Status bs = FromJson(c.text, both);
    EXPECT_EQ(outcome(bs, both), outcome(gs, general));
    // Compares the raw text byte for byte, so the spaces inside {"b": [1, 2]} count too.
    EXPECT_EQ(both.raw.text, general.raw.text);
    WithRaw direct;
    EXPECT_EQ(FromJsonDirect(c.text, direct), c.takes);
  }
}

}  // namespace
}  // namespace tandrel::base::directpkg
