// The scale command as its users meet it: its usage text and refusals, and
// the scale of a project ingested from run folders whose screenshots were
// read into seen documents.
#include "cli/testing/captured.h"

namespace tandrel::cli {
namespace {

using testing::tandrel;

class ScaleTest : public testing::CapturedTest {
 protected:
  void capture() { EXPECT_EQ(CapturedTest::capture(), 2) << "the first two steps share their tree and screenshot"; }
};

TEST_F(ScaleTest, UsageAndRefusals) {
  testing::Ran help = tandrel({"scale", "--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(help.out.starts_with(
      "usage: tandrel scale [--project DIR] [--platform P] [--device D] [--measure M] [--limit N] [--json]\n\n"))
      << help.out;
  EXPECT_TRUE(help.out.ends_with("\nExit status: 0 on success, 1 on error, 2 on a usage mistake.\n"));
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{"scale", "--device", "pixel-8"}, "tandrel scale: --device requires --platform\n"},
      {{"scale", "--measure", "Gap"}, "tandrel scale: measure must be one of gap, corner, text, fill or ink\n"},
      {{"scale", "--limit", "-1"}, "tandrel scale: limit must be 0 or greater\n"},
      {{"scale", "extra"}, "tandrel scale: unexpected argument\n\n" + help.out},
  };
  for (const Case& c : cases) {
    testing::Ran ran = tandrel(c.args);
    EXPECT_EQ(ran.status, 2) << c.args.back();
    EXPECT_EQ(ran.err, c.err);
    EXPECT_EQ(ran.out, "");
  }
  testing::Ran none = tandrel({"scale", "--project", repo_});
  EXPECT_EQ(none.status, 1);
  EXPECT_TRUE(none.err.starts_with("tandrel scale: ")) << none.err;
}

TEST_F(ScaleTest, TextAndJSON) {
  capture();
  testing::Ran ran = tandrel({"scale", "--project", repo_});
  ASSERT_EQ(ran.status, 0) << ran.err;
  const std::string fresh = ran.out.substr(ran.out.find('\n') + 1, ran.out.find("\n\n") - ran.out.find('\n'));
  EXPECT_EQ(ran.out,
            "look: android\n" + fresh +
                "\ngap (pt): 16 (100%)\n"
                "\ncorner (pt): 0 (100%)\n"
                "\nfill (colour): #3366cc (67%), #cc3333 (33%)\n");
  EXPECT_TRUE(fresh.starts_with("freshness: ")) << fresh;
  EXPECT_EQ(tandrel({"scale", "--project", repo_}).out, ran.out) << "the same on a second run";

  testing::Ran one = tandrel({"scale", "--project", repo_, "--measure", "fill", "--json"});
  ASSERT_EQ(one.status, 0) << one.err;
  const std::string json = one.out.substr(one.out.find(R"("look")"));
  EXPECT_EQ(json, R"("look": {
    "Platform": "android",
    "Device": ""
  },
  "measures": [
    {
      "Name": "fill",
      "Unit": "colour",
      "Kept": [
        {
          "Value": "#3366cc",
          "Share": 0.6666666666666666
        },
        {
          "Value": "#cc3333",
          "Share": 0.3333333333333333
        }
      ],
      "Odd": null
    }
  ]
}
)");
  testing::Ran empty = tandrel({"scale", "--project", repo_, "--measure", "text", "--json"});
  EXPECT_NE(empty.out.find(R"("measures": null)"), std::string::npos) << empty.out;
  testing::Ran other = tandrel({"scale", "--project", repo_, "--platform", "ios"});
  EXPECT_EQ(other.out.substr(0, other.out.find('\n') + 1), "look: ios\n");
}

}  // namespace
}  // namespace tandrel::cli
