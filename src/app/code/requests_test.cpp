// A step's recorded requests: merging, lenient names, bad documents, the
// inspector's judgements, and reading them back from a real store.
#include "app/code/requests.h"

#include <gtest/gtest.h>

#include "store/blobs.h"
#include "store/capture/testing/runs_fixture.h"

namespace tandrel::app {
namespace {

TEST(RequestsTest, RepeatsMergeWithACountInFirstSeenOrder) {
  // Member names match in any letter case. The first, third and fifth entries merge although their
  // types differ, the second stands apart by its status and the fourth by its operations, so the
  // counts are 3, 1 and 1. The stored count of 9 must have no effect.
  auto got = parseRequests(R"({"requests":[
    {"url":"https://a.example/x","METHOD":"GET","Status":200,"type":"fetch","count":9},
    {"URL":"https://a.example/x","method":"GET","status":500},
    {"Url":"https://a.example/x","Method":"GET","STATUS":200,"Type":"script"},
    {"url":"https://a.example/x","method":"GET","status":200,"operations":["Cart"]},
    {"url":"https://a.example/x","method":"GET","status":200}]})");
  ASSERT_TRUE(got) << got.error().Message();
  ASSERT_EQ(got->size(), 3u);
  EXPECT_EQ((*got)[0].Count, 3);
  EXPECT_EQ((*got)[0].Type, "fetch");  // the first one's type is kept
  EXPECT_EQ((*got)[1].Status, 500);
  EXPECT_EQ((*got)[1].Count, 1);
  EXPECT_EQ((*got)[2].Operations, (std::vector<std::string>{"Cart"}));

  // A document without the Requests member is valid and simply holds no requests.
  auto none = parseRequests(R"({"other":1})");
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

TEST(RequestsTest, BadDocumentsFailTheParse) {
  // In turn: cut-off JSON, an object where the list belongs, a status given as text, operations
  // given as text, and no text at all.
  for (std::string_view doc : {R"({"Requests":[)", R"({"Requests":{}})", R"({"Requests":[{"status":"200"}]})",
                               R"({"Requests":[{"operations":"x"}]})", ""}) {
    SCOPED_TRACE(doc);
    EXPECT_FALSE(parseRequests(doc));
  }
  // Invalid UTF-8 is the decoder's to replace, as Go's does: still one request.
  auto odd = parseRequests("{\"Requests\":[{\"url\":\"\xff\"}]}");
  ASSERT_TRUE(odd) << odd.error().Message();
  EXPECT_EQ(odd->size(), 1u);
}

TEST(RequestsTest, WhereEndedAndBadJudgeOneRequest) {
  struct Case {
    std::string url;
    std::string where;
  };
  for (const Case& c : {Case{"http://localhost:3000/api/cart?id=1#top", "/api/cart"},
                        Case{"http://127.0.0.1:8080/a%2Fb?q", "/a/b"}, Case{"http://127.9.9.9/x", "/x"},
                        Case{"http://[::1]:9000/v6", "/v6"}, Case{"http://[::ffff:127.0.0.1]/m", "/m"},
                        Case{"http://[2001:db8::1]:443/p", "[2001:db8::1]:443/p"},
                        Case{"https://shop.example:8443/pay?card=4111", "shop.example:8443/pay"},
                        Case{"https://shop.example", "shop.example"}, Case{"/relative/only", "/relative/only"},
                        Case{"http://128.0.0.1/x", "128.0.0.1/x"}, Case{"%zz", "%zz"}}) {
    SCOPED_TRACE(c.url);
    StepRequest r;
    r.URL = c.url;
    EXPECT_EQ(r.Where(), c.where);
  }
  struct End {
    int64_t status;
    std::string failed, ended;
    bool bad;
  };
  // A bare "net::" leaves nothing to show but still counts as bad, since Bad looks at the raw
  // failure. Status 0 with no failure is not bad.
  for (const End& e : {End{204, "", "204", false}, End{404, "", "404", true}, End{302, "", "302", false},
                       End{0, "net::ERR_FAILED", "ERR_FAILED", true}, End{0, "net::", "", true},
                       End{0, "dead", "dead", true}, End{0, "", "", false}}) {
    SCOPED_TRACE(e.failed + std::to_string(e.status));
    StepRequest r;
    r.Status = e.status;
    r.Failed = e.failed;
    EXPECT_EQ(r.Ended(), e.ended);
    EXPECT_EQ(r.Bad(), e.bad);
  }
  StepRequest r;
  for (std::string t : {"script", "stylesheet", "image", "font", "media", "manifest", "texttrack"}) {
    r.Type = t;
    EXPECT_TRUE(r.Static()) << t;
  }
  // Types are compared exactly, so a capital letter is enough to miss.
  for (std::string t : {"Script", "fetch", "xhr", ""}) {
    r.Type = t;
    EXPECT_FALSE(r.Static()) << t;
  }
}

class StepRequestsTest : public store::storetest::CaptureStore {};

TEST_F(StepRequestsTest, TheStepsFirstActionDetailIsRead) {
  run("r1");
  steps({step("s1", "r1", 1, "j"), step("s2", "r1", 2, "j")});
  auto blob = store::PutBlob(store::storetest::kBg, store(),
                             store::BytesReader(std::string_view(R"({"Requests":[{"URL":"/a"},{"URL":"/a"}]})")));
  ASSERT_TRUE(blob) << blob.error().Message();
  store::Batch b;
  model::Evidence other;
  other.ID = "e0";
  other.RunID = "r1";
  other.StepID = "s1";
  other.Kind = "log";
  other.Blob = blob->Hash;
  // The copy keeps the step, run and blob, so the two records differ only in ID and kind.
  model::Evidence ev = other;
  ev.ID = "e1";
  ev.Kind = "action-detail";
  b.Evidence = {other, ev};
  commit(b);

  auto got = stepRequests(store::storetest::kBg, store(), "s1");
  ASSERT_TRUE(got) << got.error().Message();
  // The blob lists /a twice, which merges into one request with a count of 2.
  ASSERT_EQ(got->size(), 1u);
  EXPECT_EQ((*got)[0].Count, 2);
  // Step s2 exists but has no evidence, which must succeed with an empty list.
  auto none = stepRequests(store::storetest::kBg, store(), "s2");
  ASSERT_TRUE(none) << none.error().Message();
  EXPECT_TRUE(none->empty());
}

}  // namespace
}  // namespace tandrel::app
