/*
 * These tests take one crawl result from its JSON bytes to the recipe file a person's choices end
 * up in, and then check the pictures shown for flows. The plain tests call the parsing, naming and
 * folder-reading functions directly on strings or a temporary folder. The fixture tests go through
 * a real App and Project, where a kept crawl must survive closing and reopening the project before
 * its flows can be kept. One sample crawl feeds most of them, so its run id, its two flows and its
 * count of screens recur in the expected values. Within the long fixture test the steps build on
 * each other: each part starts from the recipe the part before left on disk.
 */
#include "app/capture/capturing.h"
#include "app/capture/discovery.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "app/root/app.h"
#include "app/testing/fixtures.h"
#include "base/testing/programs.h"
#include "lod/thumbs.h"
#include "paths/paths.h"

namespace tandrel::app {
namespace {

namespace fs = std::filesystem;
using testing::ModelTest;

// The text in extra goes in just before the closing brace, so it has to start with a comma, as in
// ,"core":"fake". Flow f1's taps have "b" before "a" on purpose: the canonical form must reorder
// them.
std::string crawl(std::string_view extra = "", std::string_view schema = "tandrel.discovery/1") {
  return std::string(R"({"schema":")") + std::string(schema) +
         R"(","walk":"explore","name":"Explore","run":"r/1","commit":"c1","stoppedBy":"cancelled",)"
         R"("flows":[{"id":"f1","name":"Sign in","taps":{"b":1.0,"a":[2]},"role":"admin"},)"
         R"({"id":"f2","name":"Cart","taps":[{"tap":"Cart"}]}],)"
         R"("used":{"steps":1,"seconds":14.5,"depth":2},"screens":[{},{}])" +
         std::string(extra) + "}";
}

TEST(Discovery, CanonicalTapsShareOnePath) {
  struct Case {
    std::string taps, want;
  };
  // Members are sorted at each depth and white space goes, but the space inside the string "x y"
  // stays, and 1.0 and 1e308 keep their spelling instead of being reprinted as numbers. Scalars,
  // empty containers, broken text and no text all give the empty string.
  const Case cases[] = {
      {R"({"b":1.0,"a":[2]})", R"({"a":[2],"b":1.0})"},
      {R"({ "a": [ 2 ], "b": 1.0 })", R"({"a":[2],"b":1.0})"},
      {R"([{"z":"x y","a":{"d":1e308,"c":null}}])", R"([{"a":{"c":null,"d":1e308},"z":"x y"}])"},
      {"null", ""}, {R"("taps")", ""}, {"5", ""}, {"[]", ""}, {"{ }", ""}, {"{bad", ""}, {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.taps);
    EXPECT_EQ(canonicalTaps(c.taps), c.want);
  }
  EXPECT_EQ(pathOfFlow("w", "r", base::RawJson{R"({"b":1.0,"a":[2]})"}),
            pathOfFlow("w", "r", base::RawJson{R"({ "a": [2], "b": 1.0 })"}));
  // Taps without a canonical form give an empty path even though walk and role are set, so two
  // such flows can't be matched by walk and role alone.
  EXPECT_EQ(pathOfFlow("w", "r", base::RawJson{"[]"}), "");
}

TEST(Discovery, ParseRefusesOtherSchemasAndCoreNamesThatArePaths) {
  struct Case {
    std::string bytes, err;
  };
  // An empty err means the bytes must parse. The second row shows that one other schema name is
  // accepted at version 1, while version 2 is refused. A core name with a slash or a leading dot
  // is refused too.
  const Case cases[] = {
      {crawl(), ""},
      {crawl("", "ostmere.discovery/1"), ""},
      {crawl(R"(,"core":"fake")"), ""},
      {crawl("", "tandrel.discovery/2"),
       R"(what the crawl found has schema "tandrel.discovery/2", not "tandrel.discovery/1")"},
      {crawl(R"(,"core":"../x")"), R"(what the crawl found names the core "../x")"},
      {crawl(R"(,"core":".hidden")"), R"(what the crawl found names the core ".hidden")"},
      {crawl(R"(,"core":"a/b")"), R"(what the crawl found names the core "a/b")"},
      {"[1]", "what the crawl found: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    auto d = parseDiscovery(c.bytes);
    if (c.err.empty()) {
      EXPECT_TRUE(d) << d.error().Message();
    } else {
      ASSERT_FALSE(d);
      // Just the start is compared, because for "[1]" the words after the colon come from the JSON
      // decoder.
      EXPECT_TRUE(d.error().Message().starts_with(c.err)) << d.error().Message();
    }
  }
}

TEST(Discovery, WordsNamesAndDurations) {
  auto d = parseDiscovery(crawl());
  ASSERT_TRUE(d);
  // The 14.5 seconds are brought to 15 before they are worded, since 14 whole seconds would read
  // "10 s". One step gives the singular "tap".
  EXPECT_EQ(d->Words(), "1 tap in 20 s · 2 screens · stopped early");
  d->StoppedBy = "steps";
  d->Used.Steps = 12345;
  d->Used.Seconds = 150;
  EXPECT_EQ(d->Words(), "12,345 taps in 3 min · 2 screens · stopped at its budget");
  // A stop reason without words of its own adds nothing, so the line ends after the screens.
  d->StoppedBy = "crash";
  EXPECT_EQ(d->Words(), "12,345 taps in 3 min · 2 screens");
  // The pairs sit on the edges of the rounding: tens of seconds with a floor of 10 s, whole
  // minutes from 90 seconds, half hours from 5400. A half goes up, so 150 seconds, or 2.5 minutes,
  // is "3 min", and 6300 seconds, or 1.75 hours, is "2 h".
  const std::pair<int64_t, std::string_view> durations[] = {
      {0, "10 s"},     {14, "10 s"},     {15, "20 s"},    {85, "90 s"},    {89, "90 s"},   {90, "2 min"},
      {149, "2 min"},  {150, "3 min"},   {5399, "90 min"}, {5400, "1.5 h"}, {6300, "2 h"}, {9000, "2.5 h"},
  };
  for (auto [s, want] : durations) EXPECT_EQ(aboutDuration(s), want) << s;
  EXPECT_EQ(discoveryName("a/b"), "a_b.json");
  // Each ".." and each "/" becomes one underscore, so the "/../" in the middle turns into three.
  EXPECT_EQ(discoveryName("x..y/../z"), "x_y___z.json");
  std::string timed = discoveryName("");
  // The time takes 15 characters, with a "t" after the first eight, and ".json" adds five.
  EXPECT_EQ(timed.size(), 20u) << timed;
  EXPECT_EQ(timed[8], 't');
}

TEST(Discovery, ReadsTheLastPlainFileOfTheFolder) {
  base::testing::TempDir tmp;
  const std::string dir = tmp / "out";
  fs::create_directories(dir);
  auto none = readDiscovery(dir);
  ASSERT_TRUE(none);
  EXPECT_EQ(none->found, nullptr);
  gitx::testing::WriteFile(dir + "/a.discovery.json", crawl());
  gitx::testing::WriteFile(dir + "/b.discovery.json", crawl(R"(,"core":"second")"));
  // The link, the pipe and the dot file are there to be passed over. By name the link and the pipe
  // sort after b, so b is chosen only if both are skipped; a plain open of the pipe for reading
  // would also block, as nothing writes to it.
  fs::create_symlink(dir + "/a.discovery.json", dir + "/c.discovery.json");
  ASSERT_EQ(::mkfifo((dir + "/d.discovery.json").c_str(), 0600), 0);
  gitx::testing::WriteFile(dir + "/.e.discovery.json", crawl());
  auto two = readDiscovery(dir);
  ASSERT_TRUE(two) << two.error().Message();
  ASSERT_NE(two->found, nullptr);
  EXPECT_EQ(two->found->Core, "second");
  EXPECT_EQ(two->raw, crawl(R"(,"core":"second")"));
  {
    std::ofstream big(dir + "/z.discovery.json");
    // One byte over the limit, and last in name order. The result is an error, not a quiet return
    // to b.
    big << std::string(kDiscoveryReadLimit + 1, ' ');
  }
  auto over = readDiscovery(dir);
  ASSERT_FALSE(over);
  EXPECT_NE(over.error().Message().find("is over 16777216 bytes"), std::string::npos) << over.error().Message();
  auto core = withCore(R"({"z":1,"core":"old","a":true})", "fake");
  ASSERT_TRUE(core);
  // The old "core" value is replaced rather than doubled, and a list is refused because it has no
  // members to set.
  EXPECT_EQ(*core, R"({"a":true,"core":"fake","z":1})");
  EXPECT_FALSE(withCore("[]", "fake"));
}

class KeptFlowsTest : public ModelTest {
 protected:
  Project& OpenedWithCore() {
    repo_ = tmp_ / "android";
    fs::create_directories(repo_);
    gitx::testing::Sh(repo_, "git init -q . && touch build.gradle && git add -A && git commit -qm one");
    Options opts;
    opts.Resources = testing::MakeResources(tmp_);
    NewApp(std::move(opts));
    return *OpenDetected(repo_);
  }
  // Kept by the fixture so that a test can open the same folder a second time.
  std::string repo_;
};

TEST_F(KeptFlowsTest, AKeptCrawlIsFoundAtTheNextOpenAndItsFlowsKeptOnce) {
  Project* p = &OpenedWithCore();
  EXPECT_EQ(p->capturing().Found, nullptr);
  auto d = parseDiscovery(crawl());
  ASSERT_TRUE(d);
  d->Core = "fake";
  // The bytes passed here have no "core" member; the name comes from d. Finding "fake" after the
  // reopen below shows that it was written into the kept file.
  ASSERT_TRUE(p->capturing().keepDiscovery(*d, crawl()));
  EXPECT_TRUE(fs::exists(discoveryDir(p->RootCommit) + "/r_1.json"));
  // Copied because closing the project ends the use of p, which is fetched again after the reopen.
  const std::string key = p->RootCommit;
  app_->CloseProject();
  OpenAndWait(repo_);
  p = app_->Project().get();
  ASSERT_NE(p->capturing().Found, nullptr);
  EXPECT_EQ(p->capturing().Found->Core, "fake");
  EXPECT_EQ(p->capturing().Found->Flows.size(), 2u);
  // KeepFlows refuses while cores are still being detected, so the refusals below would all give
  // that message without this wait.
  ASSERT_TRUE(loop_.RunUntil([&] { return !p->Detecting; }, "the detection"));

  // Refusals.
  struct Case {
    std::function<void(Discovery&)> edit;
    std::string err;
  };
  const Case refusals[] = {
      {[](Discovery& x) { x.Core = ""; },
       "this crawl didn't note the core that ran it: run Discover flows again to keep its flows"},
      {[](Discovery& x) { x.Core = "rails"; }, "the crawl was the rails core's, which doesn't fit this project now"},
  };
  for (const Case& c : refusals) {
    // Found points to a const result, so each case edits a copy of its own.
    Discovery x = *p->capturing().Found;
    c.edit(x);
    auto st = p->capturing().KeepFlows(&x, {"f1"});
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().Message(), c.err);
  }
  EXPECT_EQ(p->capturing().KeepFlows(nullptr, {}).error().Message(), "no crawl to keep flows from");
  p->Detecting = true;
  EXPECT_EQ(p->capturing().KeepFlows(p->capturing().Found.get(), {"f1"}).error().Message(),
            "still finding this project's cores: try again in a moment");
  p->Detecting = false;
  // None of the refused calls may leave a recipe file behind.
  EXPECT_FALSE(fs::exists(RecipeFile(key, "fake")));

  // Twice from the same crawl: the second choice replaces the first.
  ASSERT_TRUE(p->capturing().KeepFlows(p->capturing().Found.get(), {"f1", "f2"}));
  // The id "nope" is in no flow of the crawl and is passed over without an error.
  ASSERT_TRUE(p->capturing().KeepFlows(p->capturing().Found.get(), {"f2", "nope"}));
  EXPECT_EQ(p->capturing().KeptFlows(p->capturing().Found.get()), (std::set<std::string>{"f2"}));
  EXPECT_EQ(p->capturing().keptBy("fake"), (std::set<std::string>{"f2"}));
  // A later crawl finding f1's taps under a new id, white space and order changed.
  ASSERT_TRUE(p->capturing().KeepFlows(p->capturing().Found.get(), {"f1"}));
  auto later = parseDiscovery(
      R"({"schema":"tandrel.discovery/1","walk":"explore","core":"fake","flows":[{"id":"n1","role":"admin","taps":{ "a": [2], "b": 1.0 }}]})");
  ASSERT_TRUE(later);
  // n1 has f1's walk, role and canonical taps, so it counts as kept. The set holds the id in the
  // recipe and the id this crawl gave the same path.
  EXPECT_EQ(p->capturing().KeptFlows(&*later), (std::set<std::string>{"f1", "n1"}));
  // Choosing nothing from the later crawl also drops f1, which was kept from another run, because
  // n1 stands for the same path.
  ASSERT_TRUE(p->capturing().KeepFlows(&*later, {}));
  EXPECT_EQ(p->capturing().keptBy("fake"), std::set<std::string>{});
  ASSERT_TRUE(p->capturing().KeepFlows(p->capturing().Found.get(), {"f1", "f2"}));
  // The recipe as Python's json reads it.
  const std::string recipe = RecipeFile(key, "fake");
  // Python keeps members in file order, so 'a' printed before 'b' proves that the recipe holds the
  // canonical taps and not the crawl's own text.
  auto py = base::testing::Output(
      "python3 -c " +
      base::testing::ShellQuote("import json,os,sys,re\n"
                                "d=json.load(open(sys.argv[1]))\n"
                                "assert oct(os.stat(sys.argv[1]).st_mode & 0o777)=='0o600'\n"
                                "w=d['walks']\n"
                                "assert all(re.match(r'^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d(Z|[+-]\\d\\d:\\d\\d)$', k['keptAt']) for k in w)\n"
                                "print(d['schema'], d['core'], [(k['id'], k['from'], k['run'], k['taps']) for k in w], end='')\n") +
      " " + base::testing::ShellQuote(recipe));
  ASSERT_TRUE(py.has_value());
  EXPECT_EQ(*py, "tandrel.recipe/1 fake [('f1', 'explore', 'r/1', {'a': [2], 'b': 1.0}), "
                 "('f2', 'explore', 'r/1', [{'tap': 'Cart'}])]");
  // A damaged recipe is an error, and stays as it was.
  gitx::testing::WriteFile(recipe, "{damaged");
  auto damaged = p->capturing().KeepFlows(p->capturing().Found.get(), {"f1"});
  ASSERT_FALSE(damaged);
  EXPECT_TRUE(damaged.error().Message().starts_with("the recipe " + recipe + ": ")) << damaged.error().Message();
  std::ifstream in(recipe);
  // The bytes are unchanged, so a recipe that can't be decoded isn't written over.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "{damaged");

  fs::remove(recipe);
  // The file had to be removed first, as mkfifo fails on an existing path. Opening a pipe with no
  // writer for reading would normally hang, so the refusal has to come without waiting on it.
  ASSERT_EQ(::mkfifo(recipe.c_str(), 0600), 0);
  auto fifo = p->capturing().KeepFlows(p->capturing().Found.get(), {"f1"});
  ASSERT_FALSE(fifo);
  EXPECT_EQ(fifo.error().Message(), "the recipe " + recipe + " is not a regular file");

  // Forgetting the run removes the file and the empty folder.
  p->capturing().forgetDiscoveries({"r/1", "never"});
  EXPECT_FALSE(fs::exists(discoveryDir(key)));
}

TEST_F(KeptFlowsTest, FlowPictureTakesTheSmallestTierWideEnough) {
  repo_ = tmp_ / "shop";
  testing::MakeRepo(repo_);
  NewApp();
  OpenAndWait(repo_);
  Project& p = *app_->Project();
  const std::string hash(64, 'a');
  for (lod::Tier t : {lod::Tier(0), lod::Tier(2)}) {
    fs::create_directories(paths::Dir(lod::ThumbPath(hash, t)));
    // Each thumbnail holds its tier's name as its content, so the text that comes back tells which
    // file was chosen.
    gitx::testing::WriteFile(lod::ThumbPath(hash, t), std::string(t.String()));
  }
  gitx::testing::WriteFile(lod::ThumbPath(hash, lod::Tier(1)), "");  // empty: passed over
  const std::string blob = paths::BlobPath(paths::BlobDir(p.RootCommit), hash);
  fs::create_directories(paths::Dir(blob));
  gitx::testing::WriteFile(blob, "picture");
  // A width equal to the tier's still takes it. At 200 the first tier is too narrow and the empty
  // one is passed over, and 600 is wider than the last tier, which leaves the full picture.
  const std::pair<int64_t, std::string> cases[] = {{120, "135"}, {135, "135"}, {200, "540"}, {350, "540"},
                                                   {600, "picture"}};
  for (const auto& [width, want] : cases) {
    auto got = p.capturing().FlowPicture(hash, width, 100);
    ASSERT_TRUE(got) << width << ": " << got.error().Message();
    EXPECT_EQ(*got, want) << width;
  }
  // No more is read than asked for: a picture over the limit is an error.
  auto small = p.capturing().FlowPicture(hash, 120, 3);
  // The limit is inclusive: "135" is exactly 3 bytes. "picture" is 7, one over the limit of 6 used
  // next.
  ASSERT_TRUE(small) << small.error().Message();
  EXPECT_EQ(*small, "135");
  auto big = p.capturing().FlowPicture(hash, 600, 6);
  ASSERT_FALSE(big);
  EXPECT_NE(big.error().Message().find("larger than the limit of 6 bytes"), std::string::npos)
      << big.error().Message();
  // Uppercase letters, a relative path and a name one character short are each refused, with the
  // name quoted back.
  for (std::string bad : {std::string(64, 'A'), std::string("../x"), std::string(63, 'a')}) {
    auto got = p.capturing().FlowPicture(bad, 120, 100);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().Message(), "no picture \"" + bad + "\"");
  }
}

}  // namespace
}  // namespace tandrel::app
