// The quick envelope reader against the general decoder: wherever it takes a
// line, both give the same envelope; what it declines, the decoder decides.
#include "coreproto/envelope.h"

#include <gtest/gtest.h>

namespace tandrel::coreproto {
namespace {

// Feeds a table of lines to the quick reader and checks which ones it takes, then decodes each
// taken line again with the general decoder and compares the two envelopes field by field. A
// second table wraps params values in a complete line and checks what the reader notes as their
// job id. Each case reads into a fresh Wire, because a declined read leaves the record unspecified
// and a taken one should start clean.
TEST(ReadEnvelopeFast, AgreesWithTheDecoder) {
  struct Case {
    std::string_view line;
    bool fast;  // whether the quick reader takes it
  };
  // Being declined does not mean being malformed: a repeated member or an escaped method name is
  // valid JSON that the reader leaves to the decoder. New rows need the flag for the reader's
  // choice, not for validity.
  const Case cases[] = {
      {R"({"jsonrpc":"2.0","method":"job/log","params":{"jobId":"j","text":"a\"b\u00e9"}})" "\n", true},
      {R"({"jsonrpc":"2.0","id":1,"result":{"a":[1, 2.5e3, -0, true, false, null]}})", true},
      {R"( { "ID" : 1.0 , "Method" : "m" , "extra" : {"x":[{}]} , "PARAMS" : [ ] } )", true},
      {R"({"id":"1","error":{"code":-32601,"message":"nope","data":{"k":1}}})", true},
      {R"({"id":null,"error":null})", true},
      {R"({})", true},
      {R"({"method":"a","method":"b"})", false},
      {R"({"id":1,"Id":2})", false},
      {R"({"method":"\u00e9"})", false},
      {R"({"method":null})", false},
      {R"({"method":5})", false},
      {R"({"jsonrpc":2})", false},
      {R"({"params":"é"})", false},
      {R"({"params":"\ud83d\ude00"})", false},
      {R"({"id":1e999})", false},
      {R"({"id":01})", false},
      {R"({"id":1.})", false},
      {R"({"id":1} x)", false},
      {R"({"id":1,})", false},
      {R"([1])", false},
      {"", false},
      {"\n", false},
      {R"({"error":5})", false},
      {R"({"params":"a	tab"})", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Wire fast;
    bool took = readEnvelopeFast(c.line, fast);
    EXPECT_EQ(took, c.fast);
    // After a decline the Wire holds nothing that can be relied on, so there is nothing to
    // compare.
    if (!took) continue;
    Wire slow;
    ASSERT_TRUE(base::FromJson(c.line, slow).has_value());
    EXPECT_EQ(fast.JSONRPC, slow.JSONRPC);
    EXPECT_EQ(fast.ID, slow.ID);
    EXPECT_EQ(fast.Method, slow.Method);
    EXPECT_EQ(fast.Params, slow.Params);
    EXPECT_EQ(fast.Result, slow.Result);
    EXPECT_EQ(fast.Error, slow.Error);
  }
}

// The optional stays unset where the id can't be settled from the raw bytes: an escape in the key
// or the value, or a repeated key. A nested, differently cased or non-string jobId still counts as
// a sure answer.
TEST(ReadEnvelopeFast, NotesTheParamsJobIdOnlyWhereItIsSure) {
  const std::optional<std::string> unsure;
  const std::pair<std::string_view, std::optional<std::string>> cases[] = {
      {R"({"type":"step","jobId":"j1","id":"s1"})", "j1"},
      {R"( { "jobId" : "j 2" } )", "j 2"},
      {R"({"action":{"jobId":"inner"},"id":"x"})", ""},
      {R"({"label":"a\"jobId\":\"no\"","jobId":"yes"})", "yes"},
      {R"({"list":[1,{"jobId":"x"}],"jobId":"top"})", "top"},
      {R"({"jobId":7})", ""},
      {R"({"jobId":null})", ""},
      {R"({"JobId":"case"})", ""},
      {R"({})", ""},
      {R"([{"jobId":"x"}])", ""},
      {R"("jobId")", ""},
      {R"({"jobId":"a\u0062"})", unsure},
      {R"({"job\u0049d":"x"})", unsure},
      {R"({"jobId":"first","jobId":"last"})", unsure},
  };
  for (const auto& [params, want] : cases) {
    SCOPED_TRACE(params);
    Wire w;
    ASSERT_TRUE(readEnvelopeFast(R"({"jsonrpc":"2.0","method":"capture/step","params":)" + std::string(params) + "}", w));
    EXPECT_EQ(w.ParamsJobID, want);
  }
  // A line without params is a sure case too, so the optional must be set here.
  Wire none;
  ASSERT_TRUE(readEnvelopeFast(R"({"jsonrpc":"2.0","method":"m"})", none));
  EXPECT_EQ(none.ParamsJobID, std::optional<std::string>(""));
}

}  // namespace
}  // namespace tandrel::coreproto
