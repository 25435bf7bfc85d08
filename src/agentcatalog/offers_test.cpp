// Offers and plans from a fixture feed, one record per edge case.
#include "agentcatalog/offers.h"

#include <gtest/gtest.h>

#include "agentcatalog/testing/finder.h"
#include "base/testing/temp_dir.h"
#include "paths/testing/env_var.h"

namespace tandrel::agentcatalog {
namespace {

using testing::Only;

// Runs Offers and PlanInstall over one fixture feed and compares the results with exact texts. The
// first test looks at how each record is offered for a given set of found programs, the second at
// the contents of the plans and at the wording of refusals. Both pass no platform key, so the
// expected downloads rely on the default key selecting the linux-x86_64 builds. Only() stands for
// the machine's programs: it finds just the names it is given.
constexpr std::string_view kSum = "AB12cd";

// Most records differ from an installable one in a single point, so a changed result leads to one
// rule. The two "node" records share an id on purpose, and the authors of "dl" include a blank and
// run past the cap.
const std::string kFeed = R"({"agents":[
  {"id":"node","name":"Node","version":"1.0","distribution":{"npx":{"package":"@n/a","args":["--acp"]}}},
  {"id":"node","name":"Second","distribution":{"npx":{"package":"x"}}},
  {"id":"Upper","distribution":{"npx":{"package":"x"}}},
  {"id":"both","distribution":{"npx":{"package":"n"},"uvx":{"package":"u"}}},
  {"id":"py","distribution":{"uvx":{"package":"u"}}},
  {"id":"dl","name":"DL","version":"2.0","authors":["a"," ","b","c","d","e","f","g","h","i"],
   "distribution":{"npx":{"package":"n"},"binary":{"linux-x86_64":{"archive":"https://h/dl.tar.gz","cmd":"bin/dl","sha256":" sha256:AB12cd "}}}},
  {"id":"other","distribution":{"npx":{"package":"n"},"binary":{"darwin-aarch64":{"archive":"https://h/x.zip","cmd":"x","sha256":"ab"}}}},
  {"id":"plain","distribution":{"binary":{"linux-x86_64":{"archive":"http://h/x.zip","cmd":"x","sha256":"ab"}}}},
  {"id":"spaced","version":"1 0","distribution":{"binary":{"linux-x86_64":{"archive":"https://h/x.zip","cmd":"x","sha256":"ab"}}}},
  {"id":"spacednpx","version":"1 0","distribution":{"npx":{"package":"n"}}},
  {"id":"out","version":"1","distribution":{"binary":{"linux-x86_64":{"archive":"https://h/x.zip","cmd":"../x","sha256":"ab"}}}},
  {"id":"nosum","name":"No Sum","version":"1","distribution":{"binary":{"linux-x86_64":{"archive":"https://h/x.zip","cmd":"x"}}}},
  {"id":"upsum","version":"1","distribution":{"binary":{"linux-x86_64":{"archive":"https://h/x.zip","cmd":"x","sha256":"SHA256:AB"}}}},
  {"id":"lf","description":"a\nb","distribution":{"npx":{"package":"n"}}}
]})";

TEST(Offers, EdgeCases) {
  base::testing::TempDir tmp;
  // A download plan's Folder is built below the data folder, so that is set to a temporary one.
  paths::testing::EnvVar data("TANDREL_DATA_DIR", tmp.Path());
  struct Case {
    std::string_view id;
    std::vector<std::string> have;
    std::string how, reason;
  };
  // "spaced" and "spacednpx" share the version "1 0": only the download is refused, as only it
  // needs a folder named after the version. "other" has no build for this platform, and the
  // missing runner is named instead.
  const Case cases[] = {
      {"node", {"npx"}, "npx", ""},
      {"both", {"uvx"}, "uvx", ""},
      {"both", {}, "", "Needs npx"},
      {"py", {}, "", "Needs uvx"},
      {"dl", {}, "Download", ""},
      {"dl", {"npx"}, "npx", ""},
      {"other", {}, "", "Needs npx"},
      {"plain", {}, "", "Its download isn't an HTTPS address"},
      {"spaced", {}, "", "Its version isn't a plain name"},
      {"spacednpx", {"npx"}, "npx", ""},
      {"out", {}, "", "Its program isn't inside its folder"},
      {"nosum", {}, "", "Its download has no checksum"},
      {"upsum", {}, "Download", ""},
      {"lf", {"npx"}, "", "Its registry entry breaks a rule"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.id) + " with " + std::to_string(c.have.size()) + " programs");
    auto offers = Offers(kFeed, Only(c.have));
    ASSERT_TRUE(offers) << offers.error().Message();
    // Stays null when the id was never offered, which the assertion below reports before o is
    // used.
    const Offer* o = nullptr;
    for (const auto& x : *offers) {
      if (x.ID == c.id) o = &x;
    }
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->How, c.how);
    EXPECT_EQ(o->Reason, c.reason);
  }
  // With no programs found, "node" can't be installed, yet it is still listed once and under its
  // first record's name.
  auto offers = Offers(kFeed, Only({}));
  ASSERT_TRUE(offers);
  std::vector<std::string> ids;
  for (const auto& o : *offers) ids.push_back(o.ID);
  EXPECT_EQ(std::count(ids.begin(), ids.end(), "node"), 1);
  EXPECT_EQ(std::count(ids.begin(), ids.end(), "Upper"), 0);
  EXPECT_EQ(offers->front().Name, "Node");
}

TEST(Offers, Plans) {
  base::testing::TempDir tmp;
  paths::testing::EnvVar data("TANDREL_DATA_DIR", tmp.Path());
  auto npx = PlanInstall(kFeed, "node", Only({"npx"}));
  ASSERT_TRUE(npx) << npx.error().Message();
  // The launch line holds the path that was found, then "-y", the package and the record's own
  // arguments.
  EXPECT_EQ(npx->Argv, (std::vector<std::string>{"/usr/bin/npx", "-y", "@n/a", "--acp"}));
  EXPECT_FALSE(npx->Download());
  EXPECT_EQ(npx->entry.Package, "@n/a");
  EXPECT_EQ(npx->entry.Kind, "npx");
  // A planned entry must also pass the rules of the own agents file, where it is to be recorded.
  EXPECT_TRUE(check(npx->entry));

  auto dl = PlanInstall(kFeed, "dl", Only({}));
  ASSERT_TRUE(dl) << dl.error().Message();
  EXPECT_TRUE(dl->Download());
  EXPECT_EQ(dl->Checksum, "ab12cd");
  EXPECT_EQ(dl->URL, "https://h/dl.tar.gz");
  EXPECT_EQ(dl->Folder, Folder("dl", "2.0"));
  // Eight authors are read, "a" to "g" with the blank among them; the blank is dropped, seven
  // remain, and "h" and "i" are never reached.
  EXPECT_EQ(dl->Authors, (std::vector<std::string>{"a", "b", "c", "d", "e", "f", "g"}));
  EXPECT_EQ(dl->entry.SHA256, "ab12cd");
  EXPECT_EQ(dl->entry.Cmd, "bin/dl");
  EXPECT_EQ(dl->entry.Version, "2.0");

  auto up = PlanInstall(kFeed, "upsum", Only({}));
  ASSERT_TRUE(up);
  EXPECT_EQ(up->Checksum, "sha256:ab");  // only the lower-case prefix is dropped

  struct Case {
    std::string_view id;
    std::string want;
  };
  // "Upper" is in the feed but has no plain id, so it gets the same answer as an id that is
  // absent. "py" has no name and is called by its id.
  const Case refusals[] = {
      {"Upper", "That agent isn't in the registry."},
      {"missing", "That agent isn't in the registry."},
      {"py", "py can't be installed: Needs uvx."},
      {"nosum", "No Sum can't be installed: Its download has no checksum."},
  };
  for (const auto& c : refusals) {
    SCOPED_TRACE(c.id);
    auto p = PlanInstall(kFeed, c.id, Only({}));
    ASSERT_FALSE(p);
    EXPECT_EQ(p.error().Message(), c.want);
  }
  // Valid JSON of the wrong shape has to fail as a whole, not give an empty list.
  auto bad = Offers("[1]", Only({}));
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().Message().starts_with("the registry can't be read: "));
}

}  // namespace
}  // namespace tandrel::agentcatalog
