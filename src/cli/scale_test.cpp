// The scale command as its users meet it: its usage text and refusals, and
// the scale of a project ingested from run folders whose screenshots were
// read into seen documents.
#include <gtest/gtest.h>

#include <filesystem>

#include "cli/testing/program.h"
#include "components/kept/read.h"
#include "gitx/testing/test_repo.h"
#include "ingest/testing/fixture.h"
#include "ingest/testing/png.h"
#include "project/testing/data_folder.h"
#include "store/store.h"

namespace tandrel::cli {
namespace {

namespace it = ingest::ingesttest;
namespace fs = std::filesystem;
using gitx::testing::Sh;
using gitx::testing::ShOut;

testing::Ran tandrel(const std::vector<std::string>& args) { return testing::Run(TANDREL_PROGRAM, args); }

// A white 200 × 200 picture with two 100 × 40 buttons 16 pixels apart.
std::string screenshot(const std::string& lower) {
  std::string rows;
  for (uint32_t y = 0; y < 200; ++y) {
    rows += '\0';
    for (uint32_t x = 0; x < 200; ++x) {
      const bool across = x >= 20 && x < 120;
      if (across && y >= 20 && y < 60) {
        rows += std::string("\x33\x66\xcc", 3);
      } else if (across && y >= 76 && y < 116) {
        rows += lower;
      } else {
        rows += std::string("\xff\xff\xff", 3);
      }
    }
  }
  return it::EncodePNG(200, 200, rows);
}

const std::string kTree =
    R"({"schema":"tandrel.tree/1","w":200,"h":200,"root":{"name":"Home","file":"src/home.kt","line":1,"bounds":{"x":0,"y":0,"w":200,"h":200},"children":[)"
    R"({"name":"SaveButton","file":"src/save.kt","line":9,"bounds":{"x":20,"y":20,"w":100,"h":40}},)"
    R"({"name":"CancelButton","file":"src/cancel\u001b.kt","line":4,"bounds":{"x":20,"y":76,"w":100,"h":40}}]}})";

class ScaleTest : public project::testing::DataFolderTest {
 protected:
  void SetUp() override {
    DataFolderTest::SetUp();
    repo_ = tmp_ / "app";
    gitx::testing::WriteFile(repo_ + "/src/save.kt", "x\n");
    Sh(repo_, "git init -q . && git add -A && git commit -qm app");
  }

  void capture() {
    it::Folder f(tmp_ / "runs/android");
    trace::Meta meta = it::Meta("android-1");
    meta.Commit = ShOut(repo_, "git rev-parse HEAD");
    meta.Facets.Platform = "android";
    f.meta(meta);
    f.journey("j1");
    const std::string lowers[] = {std::string("\x33\x66\xcc", 3), std::string("\x33\x66\xcc", 3),
                                  std::string("\xcc\x33\x33", 3)};
    for (int i = 0; i < 3; ++i) {
      trace::Step s = it::Step("s" + std::to_string(i), i + 1, "j1");
      s.Screen.emplace();
      s.Screen->Name = "Screen " + std::to_string(i);
      s.Screen->Surface = "screen";
      s.Screen->Identity.Method = "typed";
      s.Screen->Identity.Key = "screen-" + std::to_string(i);
      const std::string shot = "shots/" + s.ID + ".png", tree = "trees/" + s.ID + ".json";
      s.Artifacts = {it::Art("screenshot", "after", shot, f.file(shot, screenshot(lowers[i]))),
                     it::Art("tree", "after", tree, f.file(tree, kTree))};
      f.step(s);
    }
    f.end("passed").write();
    testing::Ran ran = tandrel({"ingest", "--project", repo_, f.dir()});
    ASSERT_EQ(ran.status, 0) << ran.err;

    const std::string root = ShOut(repo_, "git rev-list --max-parents=0 HEAD");
    const std::string db = tmp_ / ("data/projects/" + root + "/project.db");
    auto st = store::Store::OpenAt(it::kBg, db, (fs::path(db).parent_path() / "blobs/sha256").string());
    ASSERT_TRUE(st) << st.error().Message();
    auto read = components::kept::ReadLeft(it::kBg, **st, nullptr);
    ASSERT_TRUE(read) << read.error().Message();
    EXPECT_EQ(*read, 2) << "the first two steps share their tree and screenshot";
    ASSERT_TRUE((*st)->Close());
  }

  std::string repo_;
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
