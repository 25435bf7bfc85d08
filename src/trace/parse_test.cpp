/*
 * Checks how a single line becomes a record and how LineParser numbers lines across a file. Many
 * lines are shaped so that the direct decoder cannot finish them, which makes the general
 * decoder's result visible through the same ParseLine call. Faults are checked by message and,
 * where a caller may test for one, by the sentinel error wrapped inside.
 */
#include "trace/parse.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "trace/errors.h"

namespace tandrel::trace {
namespace {

// Which member of a parsed record is set, as one word.
std::string kindOf(const Record& r) {
  if (r.Meta) return "meta";
  if (r.Journey) return "journey";
  if (r.Step) return "step";
  if (r.Attribution) return "attribution";
  if (r.End) return "end";
  // An empty Unknown cannot be told from no type at all, so `{"type":""}` counts as "empty".
  if (!r.Unknown.empty()) return "unknown:" + r.Unknown;
  return "empty";
}

TEST(ParseLine, Records) {
  struct Case {
    std::string_view name;
    std::string_view line;
    std::string_view kind;
  };
  // Blank means blank to TrimSpace, so U+2028 counts although JSON does not allow it as white
  // space. The CR left from a CRLF ending is white space to JSON and needs no stripping. An
  // unknown type is no fault: its word is kept and the rest of the line ignored.
  const Case cases[] = {
      {"empty line", "", "empty"},
      {"white space", " \t\r\u2028", "empty"},
      {"json null", "null", "empty"},
      {"no type", R"({"run":"r"})", "empty"},
      {"empty type", R"({"type":""})", "empty"},
      {"other type", R"({"type":"heartbeat","n":1})", "unknown:heartbeat"},
      {"meta", R"({"type":"meta","schema":"tandrel.trace/1","run":"r"})", "meta"},
      {"meta, earlier prefix", R"({"type":"meta","schema":"ostmere.trace/1"})", "meta"},
      {"journey", R"({"type":"journey","id":"j","name":"J"})", "journey"},
      {"step with unknown keys", R"({"type":"step","id":"s","later":{"x":[1]}})", "step"},
      {"attribution", R"({"type":"attribution","step":"s","file":"f"})", "attribution"},
      {"end before CR", "{\"type\":\"end\",\"status\":\"passed\"}\r", "end"},
      {"type key in other case", R"({"TYPE":"end","status":"passed"})", "end"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = ParseLine(c.line);
    ASSERT_TRUE(r.has_value()) << r.error().Message();
    EXPECT_EQ(kindOf(*r), c.kind);
  }
}

TEST(ParseLine, Faults) {
  struct Case {
    std::string_view name;
    std::string_view line;
    std::string_view prefix;  // the message starts with it
    // Null where the message alone is checked.
    const base::Error* sentinel = nullptr;
  };
  // The prefix depends on whether the type could be read. A line cut short counts as a bad record
  // although its type is visible, because the document as a whole does not parse; a wrong field in
  // a well-formed step names the step. The earlier schema prefix is accepted only with the trace
  // format, so "ostmere.tree/1" is refused.
  const Case cases[] = {
      {"not json", "not json", "trace: bad record: invalid character"},
      {"cut short", R"({"type":"step","id":)", "trace: bad record: unexpected end of JSON input"},
      {"type not a text", R"({"type":5})", "trace: bad record: type: want a string, got 5"},
      {"an array", "[1]", "trace: bad record: want an object, got a list"},
      {"step field of the wrong kind", R"({"type":"step","seq":"one"})",
       "trace: step record: seq: want a whole number, got a string"},
      {"other schema version", R"({"type":"meta","schema":"tandrel.trace/2"})",
       R"(trace: meta record: trace: unsupported schema "tandrel.trace/2", want "tandrel.trace/1")",
       &ErrUnsupportedSchema},
      {"no schema", R"({"type":"meta"})",
       R"(trace: meta record: trace: unsupported schema "", want "tandrel.trace/1")",
       &ErrUnsupportedSchema},
      {"earlier prefix, other format", R"({"type":"meta","schema":"ostmere.tree/1"})",
       R"(trace: meta record: trace: unsupported schema "ostmere.tree/1")", &ErrUnsupportedSchema},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = ParseLine(c.line);
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(r.error().Message().starts_with(c.prefix)) << r.error().Message();
    if (c.sentinel) {
      EXPECT_TRUE(base::Is(r.error(), *c.sentinel));
    }
  }
}

TEST(ParseLine, InvalidUtf8IsReplaced) {
  // The byte FF never occurs in UTF-8, and C3 opens a two-byte sequence that the closing quote
  // cuts off. Each becomes one U+FFFD, and the line still parses.
  auto r = ParseLine("{\"type\":\"journey\",\"id\":\"j\xff\",\"name\":\"caf\xc3\"}");
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  ASSERT_TRUE(r->Journey);
  EXPECT_EQ(r->Journey->ID, "j\uFFFD");
  EXPECT_EQ(r->Journey->Name, "caf\uFFFD");
}

// Lines as the Writer would not write them (the type not first or spelt
// otherwise, a key twice or in two spellings, a number only the general
// decoder takes) read as their keys say.
TEST(ParseLine, LinesInAnyShape) {
  // Type is filled in because the decoded record keeps the type word as a field, and whole records
  // are compared below.
  auto step = [](std::string id, std::vector<Artifact> artifacts = {}) {
    Record r;
    r.Step.emplace();
    r.Step->Type = "step";
    r.Step->ID = std::move(id);
    r.Step->Artifacts = std::move(artifacts);
    return r;
  };
  Artifact kind_b;
  kind_b.Kind = "b";
  Record end;
  end.End = End{"end", "passed", ""};
  // Confidence is left at its default: 1e-400 is too small for a double, and the line is expected
  // to read as if the key were not there.
  Record attribution;
  attribution.Attribution.emplace();
  attribution.Attribution->Type = "attribution";
  attribution.Attribution->Step = "s";
  struct Case {
    std::string_view name;
    std::string_view line;
    Record want;
  };
  // Comparing whole records also shows leftovers of an abandoned direct decode. The line opening
  // with "step" and later saying "TYPE":"end" must give an End with no Step beside it. Likewise
  // the "w" of 3 in the first artifact list must not survive in the element of the second.
  const Case cases[] = {
      {"the type not first", R"({"id":"s1","type":"step"})", step("s1")},
      {"the type escaped", R"({"type":"st\u0065p","id":"s1"})", step("s1")},
      {"white space in the opening", R"( { "type" : "step" , "id" : "s1" } )", step("s1")},
      {"a later type in other case wins",
       R"({"type":"step","id":"a","TYPE":"end","status":"passed"})", end},
      {"a key twice: the last stands", R"({"type":"step","id":"a","id":"b"})", step("b")},
      {"a list twice: the last stands whole",
       R"({"type":"step","id":"s","artifacts":[{"kind":"a","w":3}],"artifacts":[{"kind":"b"}]})",
       step("s", {kind_b})},
      {"a number below the double range",
       R"({"type":"attribution","step":"s","confidence":1e-400})", attribution},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = ParseLine(c.line);
    ASSERT_TRUE(r.has_value()) << r.error().Message();
    EXPECT_EQ(*r, c.want);
  }
}

TEST(LineParser, NumbersEveryLineAndKeepsTheFirstMeta) {
  const std::string long_run(300, 'r');
  struct Case {
    std::string line;
    std::string_view kind;  // when it parses
    std::string error;      // else
  };
  const Case cases[] = {
      {R"({"type":"meta","schema":"tandrel.trace/1","run":"first"})", "meta", ""},
      {"", "empty", ""},
      {"oops", "",
       "line 3: trace: bad record: invalid character 'o' looking for beginning of value"},
      {R"({"type":"meta","schema":"tandrel.trace/1","run":"second"})", "",
       R"(line 4: trace: a second meta record; the first stands (it names run "second"))"},
      {R"({"type":"meta","schema":"tandrel.trace/1","run":")" + long_run + R"("})", "",
       "line 5: trace: a second meta record; the first stands (it names run \"" +
           std::string(200, 'r') + "\")"},
      {R"({"type":"end","status":"passed"})", "end", ""},
  };
  LineParser parser;
  for (const Case& c : cases) {
    // Cut to 60 characters to keep the long run name out of the failure output.
    SCOPED_TRACE(c.line.substr(0, 60));
    auto r = parser.Parse(c.line);
    if (c.error.empty()) {
      ASSERT_TRUE(r.has_value()) << r.error().Message();
      EXPECT_EQ(kindOf(*r), c.kind);
    } else {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error().Message(), c.error);
    }
  }
  // Six lines went through Parse, so the over-long one is the seventh; it shares their counter
  // although its text is never handed over.
  base::Error over = parser.OverLong();
  EXPECT_EQ(over.Message(), "line 7: trace: line over 64 MB");
  EXPECT_TRUE(base::Is(over, ErrLineTooLong));
  EXPECT_EQ(parser.Line(), 7);
}

}  // namespace
}  // namespace tandrel::trace
