/*
 * Checks the inspector from its pure word functions up to whole flows in a running shell. The
 * first tests feed tables to the functions; the shell tests land a small shop or the demo, wait
 * for the map, select frames and compare the inspector's records with expected values or with the
 * store's rows as sqlite3 reads them. Loads are answered when the loop runs and holds end when the
 * clock moves, so tests drive both by hand. Most flows read their results from the inspect and els
 * states under mapPanes().
 */
#include "ui/shell/map/inspector.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include "app/map/map_ops.h"
#include "app/root/words.h"
#include "app/testing/fixtures.h"
#include "base/testing/programs.h"
#include "gitx/testing/test_repo.h"
#include "ui/shell/map/editor_links.h"
#include "ui/shell/map/elements.h"
#include "ui/shell/map/map_panes.h"
#include "ui/shell/testing/harness.h"
#include "ui/shell/testing/shop.h"

namespace tandrel::ui::shell {
namespace {

using testing::ShellHarness;
using testing::ShellTest;

// Each table pairs raw recorded values with the words shown for them, the empty value and one
// outside the known set included.
TEST(InspectorWords, DataSourcesPlatformsCoresAndPairings) {
  // An unknown source keeps its raw text as the name and has no help, as "prod-mirror" does; an
  // empty source is "Unknown" and does have a help sentence.
  struct {
    std::string source, name, help;
  } data[] = {
      {"", "Unknown", "Data source wasn't recorded."},
      {"fixture", "Fixture data", "Local test data from project fixtures. No server."},
      {"staging", "Staging server", "Shared staging server."},
      {"local-core", "Local server", "Temporary local server running on this computer."},
      {"prod-mirror", "prod-mirror", ""},
  };
  for (const auto& c : data) {
    auto d = dataSourceWords(c.source);
    EXPECT_EQ(d.name, c.name) << c.source;
    EXPECT_EQ(d.help, c.help) << c.source;
  }
  // A platform without words of its own is shown as it is written, so "tv" stays "tv", while the
  // empty one reads "Platform unknown".
  std::pair<std::string, std::string> platforms[] = {{"", "Platform unknown"}, {"ios", "iOS app"},
                                                     {"web", "Web"},         {"android", "Android"},
                                                     {"ios-presentation", "iOS presentation"}, {"tv", "tv"}};
  for (const auto& [p, name] : platforms) EXPECT_EQ(app::PlatformMark(p), name) << p;
  // The step's "st_" prefix is dropped before the words are made, so a bare "st_" counts as no
  // step and seed "7" gives just "Seed 7". Without a seed the sentence starts at the step and
  // takes the capital: "Step ab12".
  std::tuple<std::string, std::string, std::string> pairs[] = {
      {"7", "st_ab12", "Seed 7, step ab12"}, {"", "st_ab12", "Step ab12"}, {"7", "st_", "Seed 7"},
      {"", "", ""}, {"", "x", "Step x"}};
  for (const auto& [seed, step, help] : pairs) EXPECT_EQ(pairingHelp(seed, step), help) << seed << "/" << step;
  // The test for the ending ignores case and needs no space before it: "hardcore" and "KMP CORE"
  // stay as they are, and "Web" becomes "Web core".
  std::pair<std::string, std::string> cores[] = {
      {"Android Core", "Android Core"}, {"Web", "Web core"}, {"hardcore", "hardcore"}, {"KMP CORE", "KMP CORE"}};
  for (const auto& [name, words] : cores) EXPECT_EQ(coreWords(name), words) << name;
}

TEST(InspectorWords, RequestsLeaveStaticAssetsAsACount) {
  app::StepCode code;
  // Five images: they must add to Assets and make no rows, so the two rows checked below are the
  // calls that follow.
  for (int i = 0; i < 5; ++i) code.Requests.push_back({"https://x.test/p" + std::to_string(i) + ".png", "GET", "image"});
  // The row for this call drops the scheme from the address, joins the operations with a comma,
  // ends with the status "201" and carries the count 2.
  code.Requests.push_back({"https://api.test/v1/cart", "POST", "fetch", {"AddItem", "Totals"}, 201, "", 2});
  // Status 0 with an error text is a request that got no answer: the row ends with the error
  // without its "net::" and is marked Bad.
  code.Requests.push_back({"https://api.test/v1/pay", "POST", "xhr", {}, 0, "net::ERR_FAILED", 1});
  inspector::Facts f;
  requestFacts(f, code);
  EXPECT_EQ(f.Assets, 5);
  // Fatal, because the checks below index both rows.
  ASSERT_EQ(f.Requests.size(), 2u);
  EXPECT_EQ(f.Requests[0].Method, "POST");
  EXPECT_EQ(f.Requests[0].Where, "api.test/v1/cart");
  EXPECT_EQ(f.Requests[0].Carried, "AddItem, Totals");
  EXPECT_EQ(f.Requests[0].Ended, "201");
  EXPECT_EQ(f.Requests[0].Times, 2);
  EXPECT_FALSE(f.Requests[0].Bad);
  EXPECT_EQ(f.Requests[1].Ended, "ERR_FAILED");
  EXPECT_TRUE(f.Requests[1].Bad);
}

// Titles are checked for no frame, a plain frame, a frame without a title, a lost journey, a card,
// and a frame that stands in two journeys.
TEST(InspectorWords, HeaderTitleFromTheJourney) {
  app::Map m;
  m.Journeys.push_back({"j1", "Checkout", "", {"a", "b", "c", "d", "e"}});
  m.Journeys.push_back({"j2", "Alone", "", {"solo"}});
  // "c" is the third of j1's five frames, hence "Checkout · 3 of 5". The next frame has no title
  // and falls back to "Screen", and its journey of one frame is named without a position.
  app::MapFrame third{.ID = "c", .Journey = "j1", .Title = "Pay"};
  app::MapFrame solo{.ID = "solo", .Journey = "j2"};
  // No journey "gone" is in the map, so this frame keeps its title and has an empty detail.
  app::MapFrame lost{.ID = "z", .Journey = "gone", .Title = "Lost"};
  app::MapFrame card{.ID = "k", .Journey = "j1"};
  // Having a Card is what turns the frame into a "Server call" with the server icon. Its detail
  // names the journey without a position, and "k" is not among j1's frames.
  card.Card = std::make_shared<app::MapCard>();
  // "a" also begins a journey that goes on from it, whose row a click may make current.
  m.Journeys.push_back({"j3", "Browse", "", {"x", "a", "y"}});
  app::MapFrame first{.ID = "a", .Journey = "j1", .Title = "Home"};
  // The index in a canvas step counts from 0: {"j3", 1, "a"} makes the header "Browse · 2 of 3"
  // although the frame's own journey is j1. A current step on another frame, here "x", is ignored,
  // and "a" falls back to "Checkout · 1 of 5".
  const canvas::Step on_browse{"j3", 1, "a"}, on_checkout{"j1", 0, "a"}, elsewhere{"j3", 0, "x"};
  struct {
    const app::MapFrame* f;
    const canvas::Step* step;
    std::string title, detail, icon;
  } cases[] = {
      {nullptr, nullptr, "Inspector", "", "sidebar.right"},
      {&third, nullptr, "Pay", "Checkout · 3 of 5", "iphone"},
      {&solo, nullptr, "Screen", "Alone", "iphone"},
      {&lost, nullptr, "Lost", "", "iphone"},
      {&card, nullptr, "Server call", "Checkout", "server.rack"},
      {&first, &on_browse, "Home", "Browse · 2 of 3", "iphone"},
      {&first, &on_checkout, "Home", "Checkout · 1 of 5", "iphone"},
      {&first, &elsewhere, "Home", "Checkout · 1 of 5", "iphone"},
  };
  for (const auto& c : cases) {
    // Names the failing row by its expected detail, as the table's rows have no names.
    SCOPED_TRACE(c.detail);
    auto t = titleOf(&m, c.f, c.step);
    EXPECT_EQ(t.title, c.title);
    EXPECT_EQ(t.detail, c.detail);
    EXPECT_EQ(t.icon, c.icon);
  }
}

model::Attribution attr(std::string file, std::string tier, int64_t line, std::string repo = "",
                        std::vector<int64_t> hits = {}) {
  model::Attribution a;
  a.File = std::move(file);
  a.Tier = std::move(tier);
  a.Line = line;
  a.Repo = std::move(repo);
  for (auto h : hits) a.Lines.push_back({h, ""});
  return a;
}

// Gives stepPlaces more files than it may return, in mixed tiers, to check the order, the single
// place per file and the cap together.
TEST(StepPlaces, TierOrderOnePerFileAtMostTwelve) {
  const char* tiers[] = {"server", "async", "shell", "composable", "presenter", "state", "handler", "custom"};
  app::StepCode code;
  // Twenty attributions in fifteen files, tiers from last to first.
  for (int i = 0; i < 20; ++i)
    code.Attributions.push_back(attr("src/f" + std::to_string(i % 15) + ".kt", tiers[i % 8], i + 1));
  // Even without the server attributions fourteen files are left: f8.kt has just a server one (i =
  // 8), while f0.kt also has a "custom" one at i = 15. That is more than twelve, so the length
  // checked next comes from the cap and not from running out of files.
  auto places = stepPlaces(code);
  ASSERT_EQ(places.size(), kMostPlaces);
  std::set<std::string> files;
  // Starts low so that the first place passes; after that a rank may repeat or grow but not fall.
  int last = -2;
  for (const auto& p : places) {
    EXPECT_TRUE(p.Repo.empty());
    // insert reports false in second when the file is already in the set, which is how a second
    // place for one file is caught.
    EXPECT_TRUE(files.insert(p.File).second) << p.File;
    // Attributions are found again by their line, which is unique here.
    const auto& a = code.Attributions[size_t(p.Line - 1)];
    EXPECT_EQ(a.File, p.File);
    EXPECT_GE(tierRank(a.Tier), last) << p.File;
    last = tierRank(a.Tier);
  }
  // An unknown tier ranks before "handler".
  EXPECT_EQ(places.front().File, "src/f7.kt");
  // Two attributions have the unknown tier, i = 7 (f7.kt) and i = 15 (f0.kt). Equal ranks keep
  // their order in the code, so f7.kt leads, at line i + 1 = 8.
  EXPECT_EQ(places.front().Line, 8);
}

// Each case is compared whole, so an extra place, a changed order or a wrong line all fail it.
TEST(StepPlaces, LinesFilesAndRepositories) {
  struct {
    std::string name;
    std::vector<model::Attribution> in;
    std::vector<codePlace> want;
  } cases[] = {
      {"the first by tier wins a file",
       {attr("a.kt", "state", 40), attr("a.kt", "handler", 7)},
       {{"", "a.kt", 7}}},
      {"line 0 takes the smallest positive hit", {attr("a.kt", "handler", 0, "", {30, 12, 0})}, {{"", "a.kt", 12}}},
      {"no line at all", {attr("a.kt", "handler", 0)}, {{"", "a.kt", 0}}},
      {"a huge line is kept", {attr("a.kt", "handler", int64_t(1) << 31)}, {{"", "a.kt", int64_t(1) << 31}}},
      {"server code and empty files give nothing",
       {attr("api.rb", "server", 3, "api"), attr("", "handler", 3)},
       {}},
      {"a path with dots is a place; the editors refuse it",
       {attr("../../etc/passwd", "handler", 1)},
       {{"", "../../etc/passwd", 1}}},
  };
  for (const auto& c : cases) {
    app::StepCode code;
    code.Attributions = c.in;
    EXPECT_EQ(stepPlaces(code), c.want) << c.name;
  }
}

// repoFolder answers with a folder and whether it is there. The folder is filled in on failure
// too, because the sentence to the user names it.
TEST(EditorLinks, FoldersAndWords) {
  base::testing::TempDir tmp;
  std::string server = tmp / "server";
  std::filesystem::create_directories(server);
  // The order of choice: a kept folder first, then the repository's name taken as a path, and the
  // project's root for an empty name. A kept folder that is missing is reported as such, with no
  // falling back to the name: {missing, "api"} gives missing and false.
  struct {
    std::string kept, repo, folder;
    bool ok;
  } cases[] = {
      {"", "", "/root/of/project", true},
      {server, "org/api", server, true},
      {"", server, server, true},
      {"", "org/api", "org/api", false},
      {"", tmp / "missing", tmp / "missing", false},
      {tmp / "missing", "api", tmp / "missing", false},
  };
  for (const auto& c : cases) {
    auto [folder, ok] = repoFolder("/root/of/project", c.kept, c.repo);
    EXPECT_EQ(folder, c.folder) << c.repo;
    EXPECT_EQ(ok, c.ok) << c.repo;
  }
  // The sentence uses the last part of the repository's name, so "org/api" is called "api".
  EXPECT_EQ(unknownFolderWords("org/api", "/nowhere/api"),
            "api's code isn't at /nowhere/api. Select its folder with Map › Choose Server Folder…");
}

TEST(Elements, PictureFractions) {
  // A tall picture (100 by 200) in a wide box (400 by 200): drawn 100 wide at x 150.
  struct {
    double x, y;
    bool inside;
    double fx, fy;
  } cases[] = {
      {150, 0, true, 0, 0}, {200, 100, true, 0.5, 0.5}, {250, 100, false, 1, 0.5},
      {100, 100, false, -0.5, 0.5}, {149.9, 10, false, -0.001, 0.05},
  };
  // The scale is min(400 / 100, 200 / 200) = 1, which leaves (400 - 100) / 2 = 150 on the left. So
  // x 200 gives (200 - 150) / 100 = 0.5. The left edge counts as inside and the right edge does
  // not: x 150 is 0 and inside, x 250 is 1 and outside. Points outside still get their fraction,
  // as x 100 gives -0.5.
  for (const auto& c : cases) {
    auto at = pictureFraction(0, 0, 400, 200, 100, 200, c.x, c.y);
    EXPECT_EQ(at.inside, c.inside) << c.x << "," << c.y;
    EXPECT_NEAR(at.fx, c.fx, 1e-9) << c.x;
    EXPECT_NEAR(at.fy, c.fy, 1e-9) << c.y;
  }
  // A picture of zero or NaN width has no scale to divide by, so no point may count as inside it.
  EXPECT_FALSE(pictureFraction(0, 0, 400, 200, 0, 200, 10, 10).inside);
  EXPECT_FALSE(pictureFraction(0, 0, 400, 200, std::nan(""), 200, 10, 10).inside);
}

// A tree of n nodes, each nested in the one before, or all side by side.
model::UITree chainTree(int n, bool deep, double w) {
  // The picture is 100 by 200 and the root covers it all. w is used for both sides of each box,
  // which lets a caller make all the children NaN or negative at once.
  model::UITree t;
  t.Width = 100;
  t.Height = 200;
  t.Root.emplace();
  t.Root->Name = "root";
  t.Root->Bounds = model::Rect{0, 0, 100, 200};
  // Points at the node that gets the next child when nesting. It stays at the root for the
  // side-by-side tree, which doesn't use it.
  model::TreeNode* at = &*t.Root;
  for (int i = 0; i < n; ++i) {
    model::TreeNode c;
    c.Name = "n" + std::to_string(i);
    c.File = "src/n.kt";
    c.Line = i + 1;
    c.Bounds = model::Rect{0, 0, w, w};
    if (deep) {
      at->Children.push_back(std::move(c));
      // Safe to keep as a pointer since each nested node gets one child: its Children vector
      // doesn't grow again and so doesn't move its element.
      at = &at->Children.back();
    } else {
      t.Root->Children.push_back(std::move(c));
    }
  }
  return t;
}

// Trees that are very wide, deeply nested or have impossible boxes must still give a readable
// elementTree with finite boxes, and answers for indexes and points that are out of range.
TEST(Elements, BadTreesStayBounded) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct {
    std::string name;
    int n;
    bool deep;
    double w;
  } cases[] = {
      {"wide", 200000, false, 10}, {"deep", 200, true, 10}, {"nan boxes", 50, false, nan}, {"negative", 50, false, -5},
  };
  for (const auto& c : cases) {
    auto fe = app::NewFrameElements("f", "s", chainTree(c.n, c.deep, c.w), 100, 200);
    elementTree tree(fe);
    // The bound is the n nodes and the root. It is an upper bound, so nodes may be left out.
    EXPECT_LE(tree.Len(), c.n + 1) << c.name;
    // Looks at the first, second and last element. The check inside skips indexes a short tree
    // lacks, such as -1 when Len() is 0.
    for (int i : {0, 1, tree.Len() - 1}) {
      if (i < 0 || i >= tree.Len()) continue;
      auto e = tree.Element(i);
      // Holds for the NaN and the -5 boxes as well: whatever is read from the tree has a finite
      // place and no negative size.
      EXPECT_TRUE(std::isfinite(e.Box.X) && std::isfinite(e.Box.W) && e.Box.W >= 0 && e.Box.H >= 0) << c.name;
    }
    // Len() is one past the last index; it is answered with an empty element and no children.
    EXPECT_TRUE(tree.Element(tree.Len()).Name.empty());
    EXPECT_TRUE(tree.Children(tree.Len()).empty());
    // Nothing is picked outside the picture.
    for (auto [x, y] : std::vector<std::pair<double, double>>{{-0.5, 0.5}, {1.5, 0.5}, {0.5, 2}})
      EXPECT_TRUE(tree.At(x, y).empty()) << c.name << " " << x << "," << y;
  }
}

TEST(Elements, ATreeNestedTenThousandDeepIsRefusedAsItIsRead) {
  // Builds balanced JSON: 10,000 opened objects around one "{}", the same number closed, and a
  // last brace for the document. So it is refused for its depth and not for broken syntax.
  std::string doc = R"({"schema":"tandrel.tree/1","w":100,"h":200,"root":)";
  for (int i = 0; i < 10000; ++i) doc += R"({"name":"n","children":[)";
  doc += "{}";
  for (int i = 0; i < 10000; ++i) doc += "]}";
  doc += "}";
  auto t = model::ParseUITree(doc);
  // Fatal, because error() on the next line may be read only when the parse failed.
  ASSERT_FALSE(t);
  EXPECT_TRUE(t.error().Message().starts_with("tree: ")) << t.error().Message();
}

// Stub editors: each writes its argument list, one per line, to a file of
// its own, atomically, and appends a line to a log of calls.
std::string stubEditors(const base::testing::TempDir& tmp) {
  // Makes the scripts on disk and returns their folder. stubOptions merely names the same paths,
  // so this has to run before an editor is started.
  std::string bin = tmp / "bin";
  std::filesystem::create_directories(bin);
  for (std::string name : {"zed", "code"}) {
    std::string path = bin + "/" + name;
    // Both stubs share one log, each line starting with the editor's name. The line is added to
    // calls.tmp, copied to calls.new and renamed over calls, so a test that polls calls sees whole
    // lines. calls.tmp keeps growing from call to call; to start afresh a test has to remove it
    // together with calls.
    std::ofstream(path) << "#!/bin/sh\nout=\"" << std::string(tmp / "calls") << "\"\n"
                        << "{ printf '%s' \"" << name << "\"; for a in \"$@\"; do printf ' %s' \"$a\"; done; "
                        << "printf '\\n'; } >> \"$out.tmp\" && cp \"$out.tmp\" \"$out.new\" && mv \"$out.new\" \"$out\"\n";
    ::chmod(path.c_str(), 0755);
  }
  return bin;
}

// A file that isn't there reads as an empty string, which lets the waits below poll for the log
// before any editor has written it.
std::string readAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Checks the three ways the list of editors comes about: found on PATH, switched off by NoDoctor,
// or given in the options.
TEST_F(ShellTest, EditorsAreFoundOnThePath) {
  std::string bin = stubEditors(tmp_);
  // Copied into a string before setenv, which may make the pointer from getenv invalid.
  std::string old = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", (bin + ":" + old).c_str(), 1);
  Options opts;
  // The stubs' folder stands first in PATH, so they are found ahead of editors installed on the
  // machine. PATH is put back right after the search and before any fatal check, so a failure here
  // can't leave it changed for later tests.
  auto found = foundEditors(opts);
  ::setenv("PATH", old.c_str(), 1);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0], (outsideEditor{"Zed", bin + "/zed"}));
  EXPECT_EQ(found[1], (outsideEditor{"VS Code", bin + "/code"}));
  // With NoDoctor set the list is empty whatever editors the machine has.
  opts.NoDoctor = true;
  EXPECT_TRUE(foundEditors(opts).empty());
  // A list that is set but empty is an answer in itself and starts no search. NoDoctor is turned
  // off again so that the empty list alone decides the result.
  opts.Editors = std::vector<outsideEditor>{};
  opts.NoDoctor = false;
  EXPECT_TRUE(foundEditors(opts).empty());
}

// The paths a test needs after openWithStubs: the project's root, the stubs' folder and the log
// the stubs write.
struct editorProject {
  std::string repo, bin, calls;
};

// Makes the stubs and the project's files before the project is opened. The checks here are the
// non-fatal kind, since googletest's fatal ones need a function that returns nothing.
editorProject openWithStubs(ShellHarness& h, const base::testing::TempDir& tmp) {
  editorProject e;
  e.bin = stubEditors(tmp);
  e.calls = tmp / "calls";
  e.repo = tmp / "shop";
  app::testing::MakeRepo(e.repo);
  // Writes src/f0.kt to src/f14.kt, so the places that name these files in the tests below point
  // at real ones.
  for (int i = 0; i < 15; ++i) gitx::testing::WriteFile(e.repo + "/src/f" + std::to_string(i) + ".kt", "x\n");
  EXPECT_TRUE(h.Open(e.repo));
  h.Frame();
  return e;
}

// With waited: the host's run hook runs each editor call to its end, so
// the calls land in the order they were made.
Options stubOptions(const base::testing::TempDir& tmp, bool waited = false) {
  Options opts;
  // Setting Editors keeps the list fixed, Zed at index 0 and VS Code at index 1, which the tests
  // rely on when they index editors.
  std::string bin = tmp / "bin";
  opts.Editors = std::vector<outsideEditor>{{"Zed", bin + "/zed"}, {"VS Code", bin + "/code"}};
  if (waited)
    opts.Run = [](const std::vector<std::string>& argv) -> base::Status {
      // Run takes one shell line, so each argument is quoted on its own and a path with spaces
      // stays one argument.
      std::string line;
      for (const auto& a : argv) line += base::testing::ShellQuote(a) + " ";
      // An exit status other than 0 becomes an error, as a failed start would be.
      if (base::testing::Run(line).Status != 0) return base::Fail(base::Error("the stub failed"));
      return {};
    };
  return opts;
}

// Follows one step's code from the inspector's state to the editor's argument list.
TEST_F(ShellTest, OpenInZedStartsTheEditorOnceAtTheHitLine) {
  ShellHarness h(tmp_, stubOptions(tmp_));
  auto e = openWithStubs(h, tmp_);
  auto code = std::make_shared<app::StepCode>();
  code->Step.ID = "st_1";
  // Three attributions for three rules: f2.kt has no line of its own and takes 12, its smallest
  // positive hit; its "handler" tier puts it ahead of f1.kt; and the server's api.rb must not be
  // handed to the editor.
  code->Attributions = {attr("src/f1.kt", "state", 9), attr("src/f2.kt", "handler", 0, "", {30, 12, 0}),
                        attr("api.rb", "server", 4, "api")};
  // The state is filled in by hand in place of a load. stepID has to match the code's Step.ID, or
  // the code doesn't count as the chosen step's.
  h.ws().mapPanes().inspect.stepID = "st_1";
  h.ws().mapPanes().inspect.step = code;
  EXPECT_TRUE(h.app().Menus().StepCode);
  h.app().openInEditor(h.app().editors[0]);
  // The editor is a process of its own here, so its log is waited for and not read straight away.
  ASSERT_TRUE(h.loop().RunUntil([&] { return !readAll(e.calls).empty(); }, "the editor's call"));
  // One call for both files: the project's folder first, then file:line:column with column 1.
  EXPECT_EQ(readAll(e.calls), "zed " + e.repo + " " + e.repo + "/src/f2.kt:12:1 " + e.repo + "/src/f1.kt:9:1\n");
  EXPECT_TRUE(h.ws().notice.empty()) << h.ws().notice;
}

// Places from several repositories make one editor call per folder, and a folder that can't be
// found is told in the notice while the others still open.
TEST_F(ShellTest, TwoRepositoriesOpenInTurnAndAMissingFolderIsSaid) {
  ShellHarness h(tmp_, stubOptions(tmp_, true));
  auto e = openWithStubs(h, tmp_);
  std::string api = tmp_ / "api";
  gitx::testing::WriteFile(api + "/app/cart.rb", "x\n");
  std::vector<codePlace> places = {
      {"", "src/f1.kt", 3}, {"org/api", "app/cart.rb", 5}, {"", "src/f2.kt", 0}, {"org/web", "x.js", 1}};
  struct {
    std::string name;
    bool kept;
    std::string calls, notice;
  } cases[] = {
      {"without a kept folder", false, "zed " + e.repo + " " + e.repo + "/src/f1.kt:3:1 " + e.repo + "/src/f2.kt:1:1\n",
       "api's code isn't at org/api. Select its folder with Map › Choose Server Folder…"},
      {"with the server's folder kept", true,
       "zed " + e.repo + " " + e.repo + "/src/f1.kt:3:1 " + e.repo + "/src/f2.kt:1:1\nzed " + api + " " + api +
           "/app/cart.rb:5:1\n",
       "web's code isn't at org/web. Select its folder with Map › Choose Server Folder…"},
  };
  // In the first round the folders of both org/api and org/web are missing and the notice names
  // the first, api. In the second round api has a folder, gets a call of its own after the
  // project's, and web is the one named.
  for (const auto& c : cases) {
    // Both files go, since the stub builds calls from calls.tmp and would bring the first round's
    // lines back.
    std::filesystem::remove(e.calls);
    std::filesystem::remove(e.calls + ".tmp");
    h.ws().notice.clear();
    auto p = h.app().ctl().Project();
    // An empty folder forgets a kept one, which makes the first round independent of what was kept
    // before.
    ASSERT_TRUE(p->SetRepoFolder("org/api", c.kept ? api : ""));
    h.ws().mapPanes().inspector.openInEditor(h.app().editors[0], places);
    // The notice is the signal for reading the log. That works because these options run each
    // editor call to its end, so the calls are written by the time the notice appears.
    ASSERT_TRUE(h.loop().RunUntil([&] { return !h.ws().notice.empty(); }, "the folder sentence")) << c.name;
    EXPECT_EQ(h.ws().notice, c.notice) << c.name;
    EXPECT_EQ(readAll(e.calls), c.calls) << c.name;
  }
}

// Covers the two refusals: a place outside the project's folder, and no editor to open it with.
TEST_F(ShellTest, PlacesOutsideTheFolderAndMissingEditorsAreSaid) {
  ShellHarness h(tmp_, stubOptions(tmp_));
  auto e = openWithStubs(h, tmp_);
  // The path climbs out of the project with "..", so the request must fail and the log must stay
  // empty.
  h.ws().mapPanes().inspector.openInEditor(h.app().editors[1], {{"", "../outside.kt", 1}});
  ASSERT_TRUE(h.loop().RunUntil([&] { return !h.ws().notice.empty(); }, "the failure"));
  EXPECT_TRUE(h.ws().notice.starts_with("Couldn't open it in VS Code: ")) << h.ws().notice;
  EXPECT_TRUE(readAll(e.calls).empty());
  // With no editors left openCode sets its notice at once, so no loop run is needed before reading
  // it.
  h.app().editors.clear();
  h.ws().mapPanes().inspector.openCode({{"", "src/f1.kt", 1}});
  EXPECT_EQ(h.ws().notice, "No supported editor found. Install Zed or VS Code.");
}

}  // namespace
}  // namespace tandrel::ui::shell

namespace tandrel::ui::shell {
namespace {

// The open project, once its map is built and laid out for its pane.
std::shared_ptr<app::Project> mapShown(ShellHarness& h) {
  // The returned project is null when none is open. That is reported here as a failure, and
  // callers that go on to use the project have to check it.
  auto p = h.app().ctl().Project();
  if (!p) {
    ADD_FAILURE() << "no project open";
    return p;
  }
  EXPECT_TRUE(h.loop().RunUntil(
      [&] {
        // Each round draws a frame before it looks, so that work which depends on drawing can go
        // on during the wait.
        h.Frame();
        auto s = p->Snapshot();
        return s.Map && !s.Map->Frames.empty() && !p->map().MapLaying();
      },
      "the map"));
  // Another layout, for the pane's real size, can follow the first. Time is moved on and the wait
  // repeated, so callers don't aim at frames that are about to move.
  h.Advance(std::chrono::milliseconds(400));
  EXPECT_TRUE(h.loop().RunUntil(
      [&] {
        h.Frame();
        return !p->map().MapLaying();
      },
      "the map laid out for its pane"));
  return p;
}

// A shop's web journey of three screens captured on a phone, its cart step
// with recorded requests, landed by the built tandrel and opened.
std::shared_ptr<app::Project> openShop(ShellHarness& h, const base::testing::TempDir& tmp,
                                       const std::string& mode = "looks", const std::string& run = "wph") {
  // run: the run folders to land, separated by spaces.
  std::vector<std::string> folders;
  // Splits on spaces, so "and1 and2 web1" lands three runs and the default just one.
  std::istringstream runs(run);
  for (std::string r; runs >> r;) folders.push_back(r);
  // The shop is landed before the project is opened, so the runs are in the store when the map is
  // first built.
  std::string repo = testing::LandShop(tmp, folders, mode);
  EXPECT_TRUE(h.Open(repo));
  return mapShown(h);
}

// Needs a map with at least one journey. Of equally long ones the first wins, as a later one has
// to be longer. The result refers into the map, so the caller must hold the snapshot as long as it
// uses it.
const app::MapJourney& longest(const app::Map& m) {
  const app::MapJourney* best = &m.Journeys.front();
  for (const auto& j : m.Journeys)
    if (j.Frames.size() > best->Frames.size()) best = &j;
  return *best;
}

// Clicks the middle of a map frame, brought into view first.
void clickFrame(ShellHarness& h, const std::string& id, int clicks = 1) {
  auto& cv = *h.ws().mapCanvas->cv;
  cv.FlyToFrame(id);
  // Forty steps of 50 ms make two seconds for the flight to end. The frame's place is read after
  // that, or the click would go where the frame was on its way.
  for (int i = 0; i < 40; ++i) h.Advance(std::chrono::milliseconds(50));
  auto box = h.ui().Find("canvas-box");
  ASSERT_TRUE(box);
  auto [there, r] = cv.FrameOnScreen(id);
  ASSERT_TRUE(there) << id;
  // FrameOnScreen gives a place within the canvas and ClickAt wants one in the window, so the
  // box's corner is added: a box at x 100 with a frame at X 20, 50 wide, is clicked at 100 + 20 +
  // 25 = 145.
  h.ui().ClickAt({float(box->bounds.x + r.X + r.W / 2), float(box->bounds.y + r.Y + r.H / 2)}, clicks);
  h.Frame();
}

// A double click on a frame whose element tree is still being read opens the
// inspector once the tree is in.
void openByDoubleClick(ShellHarness& h, const std::string& id) {
  // A fatal check in here ends just this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to
  // stop as well.
  clickFrame(h, id, 2);
  ASSERT_TRUE(h.loop().RunUntil(
      [&] {
        h.Frame();
        return h.ws().mapPanes().inspector.inspectorShown();
      },
      "the inspector"));
}

// Drops the newlines at the end as the shell's $(...) does, so a single value can be compared as
// it stands. Newlines inside the output stay.
std::string shellOut(const std::string& command) {
  auto out = base::testing::Run(command).Stdout;
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// Opened read-only, so a test can look into the database while the project has it open without
// changing it.
std::string sqlite(const std::string& db, const std::string& sql) {
  auto q = base::testing::ShellQuote;
  return shellOut("sqlite3 -readonly " + q(db) + " " + q(sql));
}

// The inspector's detail as the map reads the current step: the journey's
// name and the step chip its row carries.
std::string chipWords(ShellHarness& h, const app::MapJourney& j) {
  // The row is found by the journey's id and its value holds the chip's words: "Checkout" with "2
  // of 5" gives "Checkout · 2 of 5". A missing chip gives a sentence that no header shows, so the
  // caller's FindText fails with the reason in its message.
  auto row = h.ui().Find(j.ID);
  if (!row || row->value.empty()) return "no chip on the row of " + j.Title;
  return j.Title + " · " + row->value;
}

// Compares the inspector with the store for two steps in a row, the second reached by key.
TEST_F(ShellTest, ClickingAFrameShowsItsStepsFactsAndRightGoesOn) {
  ShellHarness h(tmp_);
  auto p = openShop(h, tmp_);
  auto snap = p->Snapshot();
  // j refers into snap's map, and snap lives to the end of the test.
  const auto& j = longest(*snap.Map);
  ASSERT_GE(j.Frames.size(), 2u);
  auto [first, ok] = snap.Map->Frame(j.Frames[0]);
  ASSERT_TRUE(ok);
  // A click selects the frame and leaves the hidden inspector hidden; a
  // double click opens it.
  clickFrame(h, first.ID);
  EXPECT_EQ(h.ws().selected, first.ID);
  EXPECT_FALSE(h.ws().mapPanes().inspector.inspectorShown());
  ASSERT_NO_FATAL_FAILURE(openByDoubleClick(h, first.ID));
  // The inspector can be on show before its step's code is in, so the code is waited for
  // separately, and one more frame draws it.
  ASSERT_TRUE(h.loop().RunUntil([&] { return h.ws().mapPanes().inspect.step != nullptr; }, "the step's code"));
  h.Frame();
  const std::string db = p->Store()->DBPath();
  std::string header = chipWords(h, j);
  EXPECT_TRUE(h.ui().FindText(header)) << header;
  EXPECT_TRUE(h.ui().Find("inspector-facts"));

  // The store's own rows, read with the sqlite3 shell.
  auto fromStore = [&](const std::string& step, const std::string& sql) {
    // Puts the step's id into the query's %s.
    return sqlite(db, base::Sprintf(sql, step));
  };
  // Asks for the record itself, with the same code and frame the inspector has, so values can be
  // compared without reading them off the screen.
  auto facts = h.ws().mapPanes().inspector.factsWith(*p, h.ws().mapPanes().inspect.step.get(), first);
  // facts.To has to equal the step's stored navAfter, with a missing one read as empty.
  EXPECT_EQ(facts.To, fromStore(first.StepID, "SELECT coalesce(json_extract(doc, '$.navAfter'), '') FROM steps "
                                              "WHERE id = '%s'"));
  std::string source = fromStore(first.StepID, "SELECT json_extract(r.doc, '$.dataSource') FROM steps s JOIN runs r "
                                               "ON r.id = s.run_id WHERE s.id = '%s'");
  // Checks the store's own value first, so a wrong data name below can be told from a shop landed
  // with another source.
  EXPECT_EQ(source, "fixture");
  EXPECT_EQ(facts.Data, "Fixture data");
  EXPECT_EQ(facts.DataHelp, "Local test data from project fixtures. No server.");
  EXPECT_NE(facts.Action, "Loading…");

  // Right goes to the journey's next step, whose facts carry its requests.
  ASSERT_TRUE(h.ui().Key("Right"));
  h.Frame();
  ASSERT_EQ(h.ws().selected, j.Frames[1]);
  auto [second, has] = snap.Map->Frame(j.Frames[1]);
  ASSERT_TRUE(has);
  // The code at hand may still be the first step's just after the key, so the wait compares the
  // step's id and doesn't stop at any code.
  ASSERT_TRUE(h.loop().RunUntil(
      [&] { return h.ws().mapPanes().inspect.step && h.ws().mapPanes().inspect.step->Step.ID == second.StepID; }, "the next step's code"));
  h.Frame();
  header = chipWords(h, j);
  EXPECT_TRUE(h.ui().FindText(header)) << header;
  facts = h.ws().mapPanes().inspector.factsWith(*p, h.ws().mapPanes().inspect.step.get(), second);
  // The requests the store keeps for the step (in the blob its evidence row
  // names), other than static assets, one row per method and address.
  auto q = base::testing::ShellQuote;
  // The script puts the keys in lower case, passes over static types, keeps the first of each
  // method and address pair, and prints the methods in that order, joined by spaces like the
  // string built below.
  std::string rows = shellOut(
      "sqlite3 -readonly " + q(db) + " " +
      q(base::Sprintf("SELECT data FROM blobs WHERE hash = (SELECT json_extract(doc, '$.blob') FROM evidence "
                      "WHERE step_id = '%s' AND kind = 'action-detail')",
                      second.StepID)) +
      " | python3 -c " +
      q("import json,sys\nseen=[]\nfor r in json.load(sys.stdin)['requests']:\n"
        "  r={k.lower():v for k,v in r.items()}\n"
        "  if r.get('type') in ('script','stylesheet','image','font','media','manifest','texttrack'): continue\n"
        "  k=(r['method'],r['url'])\n"
        "  if k not in seen: seen.append(k)\n"
        "print(' '.join(m for m,_ in seen))"));
  ASSERT_FALSE(rows.empty());
  std::string methods;
  for (const auto& r : facts.Requests) methods += (methods.empty() ? "" : " ") + r.Method;
  EXPECT_EQ(methods, rows);
  // The repeated call for the cart is one row with Times 2, the second row is a failed request,
  // and the two static files show up just in Assets.
  ASSERT_EQ(facts.Requests.size(), 2u);
  EXPECT_EQ(facts.Requests[0].Where, "/api/cart");
  EXPECT_EQ(facts.Requests[0].Carried, "Cart");
  EXPECT_EQ(facts.Requests[0].Times, 2);
  EXPECT_TRUE(facts.Requests[1].Bad);
  EXPECT_EQ(facts.Assets, 2);
}

// "Open Screen in New Pane" makes a pane that shows that one screen's facts,
// its step's code loaded for it, whatever is selected after.
TEST_F(ShellTest, AScreenOpenedInANewPaneShowsItsFacts) {
  // The pane keeps a screenView of its own with its own loaded code, apart from the inspect state
  // that follows the selection.
  ShellHarness h(tmp_);
  auto p = openShop(h, tmp_);
  auto snap = p->Snapshot();
  const auto& j = longest(*snap.Map);
  ASSERT_GE(j.Frames.size(), 2u);
  auto [first, ok] = snap.Map->Frame(j.Frames[0]);
  ASSERT_TRUE(ok && !first.FrameID.empty() && !first.StepID.empty());
  // The pane is asked for by the stored frame's id, not the map frame's id that clicks and
  // selection use.
  h.ws().openInPane({"", "screen", first.FrameID, false});
  h.Frame();
  std::string pane;
  // The inspector's pane is passed over by its id, so pane ends up as the one just opened.
  for (const auto& e : h.ws().tiles.Panes)
    if (e.Kind == "screen" && e.ID != "inspector") pane = e.ID;
  ASSERT_FALSE(pane.empty());
  // The pane's entry, its screenView and the step's code may each come later than the one before,
  // so each is tested before the next is read.
  ASSERT_TRUE(h.loop().RunUntil(
      [&] {
        auto it = h.ws().panes.find(pane);
        return it != h.ws().panes.end() && it->second.scr && it->second.scr->step;
      },
      "the pane's step code"));
  h.Frame();
  const fw::Node* body = h.ui().tree().Find("screen-pane");
  ASSERT_TRUE(body) << "the pane has a body";
  EXPECT_TRUE(h.ui().Find("inspector-facts"));
  // The empty pane's words must be gone, which tells a loaded screen from a body that is there but
  // has nothing to show.
  EXPECT_FALSE(h.ui().FindText("No screen selected"));
  const screenView& view = *h.ws().panes[pane].scr;
  EXPECT_EQ(view.mf.FrameID, first.FrameID);
  EXPECT_EQ(view.step->Step.ID, first.StepID);
  EXPECT_NE(h.ws().mapPanes().inspector.factsWith(*p, view.step.get(), view.mf).Action, "Loading…");
  // Selecting another frame leaves the pane on its own screen.
  clickFrame(h, j.Frames[1]);
  h.Frame();
  // Read again from the panes after the click: the selection has moved to the second frame and the
  // pane has not.
  EXPECT_EQ(h.ws().panes[pane].scr->mf.FrameID, first.FrameID);
}

// Walks the hold to its end on a clock that moves only by hand, with the loop held still so the
// new code can't arrive early.
TEST_F(ShellTest, ANewFramesFactsWaitForItsCodeOrTheHold) {
  ShellHarness h(tmp_);
  auto p = openShop(h, tmp_);
  auto snap = p->Snapshot();
  const auto& j = longest(*snap.Map);
  ASSERT_GE(j.Frames.size(), 2u);
  auto& ws = h.ws();
  // showFrame chooses the frame without a click, and the inspector is then opened by its flag, so
  // no canvas flight or double click moves the clock here.
  ASSERT_TRUE(ws.mapPanes().inspector.showFrame(j.Frames[0]));
  ws.inspectorOpen = true;
  ASSERT_TRUE(h.loop().RunUntil([&] { return ws.mapPanes().inspect.step != nullptr; }, "the first step's code"));
  h.Frame();
  ASSERT_TRUE(ws.mapPanes().inspector.inspectorShown());
  // The second frame's code is posted, and runs only when the loop runs.
  int64_t loads = ws.mapPanes().inspect.loads;
  ASSERT_TRUE(ws.mapPanes().inspector.showFrame(j.Frames[1]));
  // The count goes up as soon as the frame is chosen, before any answer is in.
  EXPECT_EQ(ws.mapPanes().inspect.loads, loads + 1);
  auto shown = ws.mapPanes().inspector.shownFrame(*p);
  EXPECT_EQ(shown.frame.ID, j.Frames[0]) << "the first frame stays while the hold lasts";
  EXPECT_EQ(shown.wait, kFactsHold);
  // Moves the clock without running the loop: at 399 ms one millisecond of the hold is left and
  // the first frame still shows; at 400 ms the second shows, code or no code.
  h.clock().Advance(std::chrono::milliseconds(399));
  shown = ws.mapPanes().inspector.shownFrame(*p);
  EXPECT_EQ(shown.frame.ID, j.Frames[0]);
  EXPECT_EQ(shown.wait, std::chrono::milliseconds(1));
  h.clock().Advance(std::chrono::milliseconds(1));
  shown = ws.mapPanes().inspector.shownFrame(*p);
  EXPECT_EQ(shown.frame.ID, j.Frames[1]);
  // The hold is over but the second step's code isn't in, so its facts can say no more than
  // "Loading…".
  EXPECT_EQ(ws.mapPanes().inspector.factsWith(*p, ws.mapPanes().inspect.step.get(), shown.frame).Action, "Loading…");
  // stepFrame names the frame the code at hand was loaded for, so it tells the new answer from the
  // old one.
  ASSERT_TRUE(h.loop().RunUntil([&] { return ws.mapPanes().inspect.stepFrame == j.Frames[1]; }, "the second step's code"));
  auto& inspector = ws.mapPanes().inspector;
  EXPECT_NE(inspector.factsWith(*p, ws.mapPanes().inspect.step.get(), inspector.shownFrame(*p).frame).Action,
            "Loading…");
  // Choosing the same frame again asks for nothing.
  ASSERT_TRUE(ws.mapPanes().inspector.showFrame(j.Frames[1]));
  EXPECT_EQ(ws.mapPanes().inspect.loads, loads + 1);
  // A cleared selection clears the choice; several frames change nothing.
  ws.mapPanes().inspector.onSelect({j.Frames[0], j.Frames[1]});
  // A selection of two frames leaves the last single choice standing, while the empty selection
  // below clears it.
  EXPECT_EQ(ws.selected, j.Frames[1]);
  ws.mapPanes().inspector.onSelect({});
  EXPECT_TRUE(ws.selected.empty());
}

// Each choice asks for its own code, and an answer counts only if its step is still the chosen one
// when it comes.
TEST_F(ShellTest, AnOlderStepsCodeIsDropped) {
  ShellHarness h(tmp_);
  auto p = openShop(h, tmp_);
  auto snap = p->Snapshot();
  const auto& j = longest(*snap.Map);
  ASSERT_GE(j.Frames.size(), 3u);
  auto& ws = h.ws();
  // Two choices before either answer runs: only the later one's code is kept.
  ASSERT_TRUE(ws.mapPanes().inspector.showFrame(j.Frames[1]));
  ASSERT_TRUE(ws.mapPanes().inspector.showFrame(j.Frames[2]));
  auto [last, ok] = snap.Map->Frame(j.Frames[2]);
  ASSERT_TRUE(ok);
  // The earlier answer may come first; it is dropped either way.
  ASSERT_TRUE(h.loop().RunUntil([&] { return ws.mapPanes().inspect.step != nullptr; }, "the later code"));
  // The first code to be stored must already be the later choice's: had the earlier answer been
  // kept, the wait would have ended with the step of j.Frames[1].
  EXPECT_EQ(ws.mapPanes().inspect.step->Step.ID, last.StepID);
  EXPECT_EQ(ws.mapPanes().inspect.stepFrame, j.Frames[2]);
  // Bad ids change nothing.
  EXPECT_FALSE(ws.mapPanes().inspector.showFrame(""));
  // An id the map doesn't have is refused like the empty one, and the frame chosen before stays
  // selected.
  EXPECT_FALSE(ws.mapPanes().inspector.showFrame("no-such-frame"));
  EXPECT_EQ(ws.selected, j.Frames[2]);
}

// The bundled demo as scripts/make-demo-bundle makes it, opened from the
// resources folder it is made in.
class DemoInspector : public ShellTest {
 protected:
  Options demoOptions() {
    auto q = base::testing::ShellQuote;
    std::string res = tmp_ / "resources";
    // The script's own output is thrown away and "made" is printed just when it succeeds, so the
    // one comparison below tells whether the bundle is there.
    auto made = base::testing::Run("TANDREL_DEMO_CACHE=" + q(TANDREL_DEMO_CACHE) + " " + q(TANDREL_MAKE_DEMO_BUNDLE) +
                                   " " + q(res) + " " + q(TANDREL_PROGRAM) + " >/dev/null 2>&1 && echo made");
    EXPECT_EQ(made.Stdout, "made\n");
    Options opts;
    // The harness has to be built with these options, since they tell the app where the demo lies.
    opts.Resources = res;
    return opts;
  }
  std::shared_ptr<app::Project> openDemo(ShellHarness& h) {
    h.app().OpenDemo();
    // Waits for the opening to be over as well as for a project, since either alone could be true
    // too early.
    EXPECT_TRUE(h.loop().RunUntil(
        [&] {
          h.Frame();
          return h.app().ctl().Opening.empty() && h.app().ctl().Project() != nullptr;
        },
        "the demo"));
    EXPECT_TRUE(h.app().inDemo());
    return mapShown(h);
  }
};

// The longest of the map's journeys whose frames are all its own steps' (a
// screen two journeys share shows once, as one of them) and whose first
// frame no earlier journey shows, so a click on it walks this journey.
const app::MapJourney& longestOwn(const app::Map& m) {
  // Null until a journey qualifies; if none does, the map's first journey is returned, so the map
  // must have one.
  const app::MapJourney* best = nullptr;
  for (size_t i = 0; i < m.Journeys.size(); ++i) {
    const auto& j = m.Journeys[i];
    // Starting from a journey with frames keeps j.Frames[0] below within range.
    bool own = !j.Frames.empty();
    for (const auto& id : j.Frames) own = own && m.Frame(id).first.Journey == j.ID;
    // Looks for the first frame in the journeys before this one and stops at the first that has
    // it. A journey already ruled out is not searched.
    for (size_t e = 0; own && e < i; ++e) own = std::ranges::find(m.Journeys[e].Frames, j.Frames[0]) == m.Journeys[e].Frames.end();
    if (own && (!best || j.Frames.size() > best->Frames.size())) best = &j;
  }
  return best ? *best : m.Journeys.front();
}

// The requests the store keeps for a step (in the blob its action-detail
// evidence names), read with the sqlite3 shell: static assets counted, the
// rest one "method|operations|times" row per method and address, first seen
// first. The count's line comes first; a step without that evidence has none.
std::vector<std::string> storedRequests(const std::string& db, const std::string& step) {
  // Rows are keyed by method and address. The operations come from the first request of a pair and
  // the counts add up, a missing count being 1: counts 2 and 1 for one address give a single row
  // with 3. An empty answer from sqlite3 is read as no requests, leaving just "assets 0".
  auto q = base::testing::ShellQuote;
  std::string out = shellOut(
      "sqlite3 -readonly " + q(db) + " " +
      q(base::Sprintf("SELECT data FROM blobs WHERE hash = (SELECT json_extract(doc, '$.blob') FROM evidence "
                      "WHERE step_id = '%s' AND kind = 'action-detail')",
                      step)) +
      " | python3 -c " +
      q("import json,sys\nrows={}\nassets=0\nt=sys.stdin.read()\n"
        "for r in (json.loads(t)['requests'] if t.strip() else []):\n"
        "  r={k.lower():v for k,v in r.items()}\n"
        "  if r.get('type') in ('script','stylesheet','image','font','media','manifest','texttrack'):\n"
        "    assets+=1\n    continue\n"
        "  k=(r['method'],r['url'])\n"
        "  if k not in rows: rows[k]=[', '.join(r.get('operations') or []),0]\n"
        "  rows[k][1]+=r.get('count',1)\n"
        "print('assets %d' % assets)\n"
        "for (m,_),(ops,n) in rows.items(): print('%s|%s|%d' % (m,ops,n))"));
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

// Writes the facts in the very form storedRequests returns, the asset line first, so the two lists
// are compared whole and in order. The address is in neither.
std::vector<std::string> shownRequests(const inspector::Facts& f) {
  std::vector<std::string> lines{base::Sprintf("assets %d", int64_t(f.Assets))};
  for (const auto& r : f.Requests) lines.push_back(base::Sprintf("%s|%s|%d", r.Method, r.Carried, int64_t(r.Times)));
  return lines;
}

// Goes through every step of one demo journey by key and compares each step's facts with the
// store.
TEST_F(DemoInspector, AClickedFrameShowsItsStepsFactsAsTheStoreHoldsThemAndRightGoesOn) {
  ShellHarness h(tmp_, demoOptions());
  auto p = openDemo(h);
  ASSERT_TRUE(p);
  auto snap = p->Snapshot();
  ASSERT_FALSE(snap.Map->Journeys.empty());
  const auto& j = longestOwn(*snap.Map);
  ASSERT_GE(j.Frames.size(), 2u);
  const std::string db = p->Store()->DBPath();
  EXPECT_EQ(sqlite(db, base::Sprintf("SELECT json_extract(doc, '$.name') FROM journeys WHERE id = '%s'", j.ID)),
            j.Title);
  // Relies on all the demo's runs having the same source: two different ones would come back as
  // two lines and match no known words.
  const std::string dataSource = sqlite(db, "SELECT DISTINCT json_extract(doc, '$.dataSource') FROM runs");
  ASSERT_FALSE(dataSource.empty());
  const auto words = dataSourceWords(dataSource);

  // A click selects the frame, a double click shows the inspector.
  clickFrame(h, j.Frames[0]);
  EXPECT_EQ(h.ws().selected, j.Frames[0]);
  ASSERT_NO_FATAL_FAILURE(openByDoubleClick(h, j.Frames[0]));
  const size_t n = j.Frames.size();
  // Each round starts with frame i selected and ends by pressing Right, so the selection check at
  // its head also tests the key press of the round before.
  for (size_t i = 0; i < n; ++i) {
    SCOPED_TRACE(i);
    auto [f, found] = snap.Map->Frame(j.Frames[i]);
    ASSERT_TRUE(found);
    ASSERT_EQ(h.ws().selected, f.ID);
    // Compares the step's id, because after Right the previous step's code can still be the one at
    // hand.
    ASSERT_TRUE(h.loop().RunUntil(
        [&] {
          h.Frame();
          return h.ws().mapPanes().inspect.step && h.ws().mapPanes().inspect.step->Step.ID == f.StepID;
        },
        "the step's code"));
    h.Frame();
    const std::string header = chipWords(h, j);
    EXPECT_TRUE(h.ui().FindText(header)) << header;
    EXPECT_TRUE(h.ui().Find("inspector-facts"));
    auto facts = h.ws().mapPanes().inspector.factsWith(*p, h.ws().mapPanes().inspect.step.get(), f);
    EXPECT_EQ(facts.Data, words.name);
    EXPECT_EQ(facts.DataHelp, words.help);
    EXPECT_NE(facts.Action, "Loading…");
    auto stored = storedRequests(db, f.StepID);
    // The count's line is printed even for a step without requests, so an empty list means the
    // query or the script failed.
    ASSERT_GE(stored.size(), 1u) << "the count's line";
    EXPECT_EQ(shownRequests(facts), stored);
    // Right goes to the journey's next step.
    if (i + 1 < n) {
      // Pressed for every frame but the last, which has no next step in the journey.
      ASSERT_TRUE(h.ui().Key("Right"));
      h.Frame();
    }
  }
}

// Every screen of every row, clicked, is numbered as its step chip and its
// row's line number it: in the demo a row may begin with a screen of the
// journey it goes on from, and draws a step seen before where it was first
// seen, so the journey's walk would number its steps otherwise.
TEST_F(DemoInspector, AScreenIsNumberedAsItsStepChipAndItsRowNumberIt) {
  ShellHarness h(tmp_, demoOptions());
  auto p = openDemo(h);
  ASSERT_TRUE(p);
  auto snap = p->Snapshot();
  const std::string db = p->Store()->DBPath();
  // A screen standing in two rows is numbered in the row its chip stands
  // in, which a click chooses: the window test clicks those; left out here.
  std::map<std::string, int> rows;
  // Counts in how many places of the map's rows each frame stands; those with more than one are
  // skipped below.
  for (const auto& j : snap.Map->Journeys)
    for (const auto& id : j.Frames) ++rows[id];
  // Counts the journeys whose walk in the store has another number of steps than their row has
  // frames.
  int walkedOtherwise = 0;
  for (const auto& j : snap.Map->Journeys) {
    // Counts the steps of the journey in this run alone, since other runs may hold the same
    // journey.
    const std::string walked = sqlite(db, base::Sprintf("SELECT count(*) FROM steps WHERE journey_id = '%s' AND run_id = '%s'", j.ID, j.RunID));
    if (walked != std::to_string(j.Frames.size())) ++walkedOtherwise;
    for (const auto& id : j.Frames) {
      auto [f, ok] = snap.Map->Frame(id);
      ASSERT_TRUE(ok);
      // Leaves out frames drawn here but belonging to another journey, and those that stand in
      // several rows.
      if (f.Journey != j.ID || rows[id] > 1) continue;
      SCOPED_TRACE(j.Title + ": " + f.Title);
      // Chosen as a click chooses it, where the whole map shows.
      h.ws().mapCanvas->cv->Select({id});
      // The canvas and the workspace each keep a selection. Both are set, as the chip comes from
      // the canvas's current step and the title from the selected frame.
      h.ws().mapPanes().inspector.selectFrame(id);
      for (int i = 0; i < 20; ++i) h.Advance(std::chrono::milliseconds(50));
      auto row = h.ui().Find(j.ID);
      ASSERT_TRUE(row) << "the row's line";
      // The row's line counts its steps, and its chip numbers one of them.
      ASSERT_TRUE(row->label.starts_with(j.Title + " ")) << row->label;
      // Cuts the number out of the row's label: in "Checkout 5 steps" the title is 8 long and "
      // steps" begins at 10, so one character from position 9 is taken, "5".
      const std::string count = row->label.substr(j.Title.size() + 1, row->label.find(" steps") - j.Title.size() - 1);
      EXPECT_TRUE(row->value.ends_with(" of " + count)) << "the chip " << row->value << ", the row " << row->label;
      // The header must repeat the chip word for word, not just agree on the total.
      EXPECT_EQ(h.ws().mapPanes().inspector.inspectorTitle(*p).detail, j.Title + " · " + row->value);
    }
  }
  // Without such a row the test would pass even if the header numbered by the journey's walk, so
  // the demo has to contain one.
  EXPECT_GT(walkedOtherwise, 0) << "a row that draws fewer steps than its journey's walk";
}

// Tests both ways a hold ends: by the code coming in, and by the time running out.
TEST_F(DemoInspector, ASecondFramesFactsWaitForItsCodeOrTheHold) {
  ShellHarness h(tmp_, demoOptions());
  auto p = openDemo(h);
  ASSERT_TRUE(p);
  auto snap = p->Snapshot();
  const auto& j = longestOwn(*snap.Map);
  ASSERT_GE(j.Frames.size(), 3u);
  auto& ws = h.ws();
  auto [first, found] = snap.Map->Frame(j.Frames[0]);
  ASSERT_TRUE(found);
  ASSERT_TRUE(ws.mapPanes().inspector.showFrame(first.ID));
  ws.inspectorOpen = true;
  // Waits until the first frame is on show with its code, as the hold needs complete facts to
  // keep.
  ASSERT_TRUE(h.loop().RunUntil(
      [&] {
        h.Frame();
        return ws.mapPanes().inspect.step && ws.mapPanes().inspect.step->Step.ID == first.StepID &&
               ws.mapPanes().inspector.inspectorShown();
      },
      "the first step's code, shown"));
  // The second frame's code comes in before the hold ends: shown at once.
  ASSERT_TRUE(ws.mapPanes().inspector.showFrame(j.Frames[1]));
  EXPECT_EQ(ws.mapPanes().inspector.shownFrame(*p).frame.ID, j.Frames[0]);
  ASSERT_TRUE(h.loop().RunUntil([&] { return ws.mapPanes().inspect.stepFrame == j.Frames[1]; }, "the second step's code"));
  auto shown = ws.mapPanes().inspector.shownFrame(*p);
  // The clock wasn't moved by the test here, so it is the arrival of the code that ends the hold.
  EXPECT_EQ(shown.frame.ID, j.Frames[1]);
  EXPECT_NE(ws.mapPanes().inspector.factsWith(*p, ws.mapPanes().inspect.step.get(), shown.frame).Action, "Loading…");
  // The third frame's code is not in yet: the second stays for 400 ms on
  // the clock, then the third shows, loading.
  ASSERT_TRUE(ws.mapPanes().inspector.showFrame(j.Frames[2]));
  shown = ws.mapPanes().inspector.shownFrame(*p);
  // What is held is the frame last shown in full, now the second, and the new choice starts a
  // whole hold of 400 ms again.
  EXPECT_EQ(shown.frame.ID, j.Frames[1]);
  EXPECT_EQ(shown.wait, kFactsHold);
  // Just the clock moves from here to the third frame's showing, so its code stays outstanding and
  // the time alone ends the hold.
  h.clock().Advance(std::chrono::milliseconds(399));
  shown = ws.mapPanes().inspector.shownFrame(*p);
  EXPECT_EQ(shown.frame.ID, j.Frames[1]);
  EXPECT_EQ(shown.wait, std::chrono::milliseconds(1));
  h.clock().Advance(std::chrono::milliseconds(1));
  shown = ws.mapPanes().inspector.shownFrame(*p);
  EXPECT_EQ(shown.frame.ID, j.Frames[2]);
  EXPECT_EQ(ws.mapPanes().inspector.factsWith(*p, ws.mapPanes().inspect.step.get(), shown.frame).Action, "Loading…");
  ASSERT_TRUE(h.loop().RunUntil([&] { return ws.mapPanes().inspect.stepFrame == j.Frames[2]; }, "the third step's code"));
  auto& inspector = ws.mapPanes().inspector;
  EXPECT_NE(inspector.factsWith(*p, ws.mapPanes().inspect.step.get(), inspector.shownFrame(*p).frame).Action,
            "Loading…");
}

// The map frame of a step.
app::MapFrame frameOfStep(const app::Map& m, const std::string& step) {
  // The first frame of that step is returned as a copy, so it outlives the map. Without one the
  // test is marked failed and goes on with an empty frame.
  for (const auto& f : m.Frames)
    if (f.StepID == step) return f;
  ADD_FAILURE() << "no frame of " << step;
  return {};
}

// Follows one element from the loaded tree to its facts, its tap, the editor and its parent, then
// does the same wait for a frame that has no tree.
TEST_F(ShellTest, APickedElementShowsItsCodeAndWhatTappedIt) {
  ShellHarness h(tmp_, stubOptions(tmp_, true));
  // openShop makes no stubs, so they are written here for the paths the options already name.
  stubEditors(tmp_);
  auto p = openShop(h, tmp_, "code", "and1");
  // The tree's nodes name app/cart.rb, so the file is written for the editor to be given a real
  // place.
  gitx::testing::WriteFile(tmp_ / "shop/app/cart.rb", "class Cart\nend\n");
  auto snap = p->Snapshot();
  auto cart = frameOfStep(*snap.Map, "and1/and1-c1");
  auto home = frameOfStep(*snap.Map, "and1/and1-h1");
  auto& ws = h.ws();
  auto& cv = *ws.mapCanvas->cv;

  // The selected frame's elements are loaded once and given to the canvas.
  clickFrame(h, cart.ID);
  ASSERT_EQ(cv.Selected(), std::vector<std::string>{cart.ID});
  ASSERT_TRUE(h.loop().RunUntil(
      [&] {
        h.Frame();
        return cv.HasElements(cart.ID);
      },
      "the cart's elements"));
  // Drawing must not ask again for what is loaded: five more frames leave the count of requests as
  // it was.
  int64_t asked = ws.mapPanes().els.asked;
  for (int i = 0; i < 5; ++i) h.Frame();
  EXPECT_EQ(ws.mapPanes().els.asked, asked);
  // The loads are kept by the stored frame's id, while the canvas knows the same elements by the
  // map frame's id.
  auto& load = ws.mapPanes().els.elems.at(cart.FrameID);
  ASSERT_TRUE(load.fe);
  ASSERT_EQ(load.fe->Elements.Len(), 3);

  // The label inside the button: its code, the names around it and the tap.
  int label = -1;
  for (int i = 0; i < 3; ++i)
    if (load.fe->Elements.Node(i)->Name == "PayLabel") label = i;
  // The index starts at -1, so a tree without the label stops the test here and a bad index is not
  // passed on.
  ASSERT_GE(label, 0);
  ws.mapPanes().inspector.chooseElement(cv, cart.ID, label);
  EXPECT_TRUE(ws.mapPanes().inspector.inspectorShown());
  auto [ef, ok] = ws.mapPanes().inspector.elementFacts();
  ASSERT_TRUE(ok);
  EXPECT_EQ(ef.Name, "PayLabel");
  EXPECT_EQ(ef.File, "app/cart.rb");
  EXPECT_EQ(ef.Line, 10);
  // The names around the element run from the nearest outward: the button first, then the screen
  // that holds it.
  EXPECT_EQ(ef.Path, (std::vector<std::string>{"PayButton", "CartScreen"}));
  EXPECT_TRUE(ef.Tap.Loading);
  // The element's own facts come from the tree at once, but what a tap runs is looked up apart and
  // shows as loading until act is set.
  ASSERT_TRUE(h.loop().RunUntil([&] { return ws.mapPanes().els.elem.act.has_value(); }, "what a tap on it runs"));
  // Read again, because the facts are a record made at the time of the call and don't change when
  // the answer comes.
  std::tie(ef, ok) = ws.mapPanes().inspector.elementFacts();
  EXPECT_TRUE(ef.Tap.Tapped);
  EXPECT_EQ(ef.Tap.Where, "Next step");
  // The step tapped the button and not the label; the label counts as tapped for being part of it,
  // and the help says so.
  EXPECT_EQ(ef.Tap.Help, "Part of PayButton “Pay”, which the step tapped.");
  auto [tf, has] = ws.mapPanes().inspector.treeFacts();
  ASSERT_TRUE(has);
  EXPECT_EQ(tf.Len, 3);
  EXPECT_EQ(tf.Chosen, label);
  // The tree's functions take and give indexes, so the parent's index is turned into a name before
  // it is compared.
  EXPECT_EQ(tf.Name(tf.Parent(label)), "PayButton");

  // Open goes to the outside editor at the element's line.
  ef.Open();
  ASSERT_TRUE(h.loop().RunUntil([&] { return !readAll(tmp_ / "calls").empty(); }, "the editor"));
  EXPECT_EQ(readAll(tmp_ / "calls"),
            "zed " + std::string(tmp_ / "shop") + " " + std::string(tmp_ / "shop/app/cart.rb") + ":10:1\n");
  // The parent, then no element: each drops what the inspector showed.
  ef.OnParent();
  EXPECT_EQ(ws.mapPanes().inspector.elementFacts().first.Name, "PayButton");
  // 99 is past the tree's three elements, so the choice stays on the parent.
  ws.mapPanes().inspector.onElement(cv, cart.ID, 99);
  EXPECT_EQ(ws.mapPanes().inspector.elementFacts().first.Name, "PayButton");
  ws.mapPanes().inspector.elementFacts().first.OnClose();
  EXPECT_FALSE(ws.mapPanes().inspector.elementFacts().second);

  // A frame without a tree is told it has none, and asked for once.
  clickFrame(h, home.ID);
  // A finished load without a tree still marks the canvas as having been given the elements, so
  // the wait asks for both and then finds fe null.
  ASSERT_TRUE(h.loop().RunUntil(
      [&] {
        h.Frame();
        auto it = ws.mapPanes().els.elems.find(home.FrameID);
        return it != ws.mapPanes().els.elems.end() && !it->second.loading && cv.HasElements(home.ID);
      },
      "the home frame's empty tree"));
  EXPECT_FALSE(ws.mapPanes().els.elems.at(home.FrameID).fe);
  asked = ws.mapPanes().els.asked;
  for (int i = 0; i < 5; ++i) h.Frame();
  // The entry without a tree stays in the table, and that keeps the frame from being asked for on
  // each draw.
  EXPECT_EQ(ws.mapPanes().els.asked, asked);
}

TEST_F(ShellTest, AltClickOpensTheCodeUnderThePoint) {
  ShellHarness h(tmp_, stubOptions(tmp_, true));
  stubEditors(tmp_);
  auto p = openShop(h, tmp_, "code", "and1");
  gitx::testing::WriteFile(tmp_ / "shop/app/cart.rb", "class Cart\nend\n");
  auto snap = p->Snapshot();
  auto cart = frameOfStep(*snap.Map, "and1/and1-c1");
  auto home = frameOfStep(*snap.Map, "and1/and1-h1");
  auto& ws = h.ws();
  auto& cv = *ws.mapCanvas->cv;
  clickFrame(h, cart.ID);
  auto box = h.ui().Find("canvas-box");
  ASSERT_TRUE(box);
  auto [there, r] = cv.FrameOnScreen(cart.ID);
  ASSERT_TRUE(there);
  // The label lies at (10, 102) in a tree twice the picture's size.
  auto at = [&](const app::MapFrame& f, double fx, double fy) {
    // The reverse of the picture's fraction: the picture is scaled to fit its frame, centred in
    // it, and the fraction is measured from the picture's corner, so the margins don't shift the
    // point.
    auto [in, fr] = cv.FrameOnScreen(f.ID);
    double s = std::min(fr.W / double(f.W), fr.H / double(f.H));
    double left = fr.X + (fr.W - double(f.W) * s) / 2, top = fr.Y + (fr.H - double(f.H) * s) / 2;
    return std::pair{left + fx * double(f.W) * s, top + fy * double(f.H) * s};
  };
  // The point is (20, 108) on a scale of 72 by 156, which is 10 to the right of the label's corner
  // and 6 below it.
  auto [x, y] = at(cart, 20.0 / 72, 108.0 / 156);
  ws.mapPanes().inspector.optionClick(*p, cv, x, y);
  // Also ends on a notice, so a failed lookup shows in the check below at once and not as a wait
  // that ran out.
  ASSERT_TRUE(h.loop().RunUntil([&] { return !readAll(tmp_ / "calls").empty() || !ws.notice.empty(); }, "the code"));
  EXPECT_EQ(readAll(tmp_ / "calls"),
            "zed " + std::string(tmp_ / "shop") + " " + std::string(tmp_ / "shop/app/cart.rb") + ":10:1\n");
  // Opening code this way must leave the selection as it was.
  EXPECT_EQ(ws.selected, cart.ID);
  // A frame without a tree says the lookup's own sentence.
  clickFrame(h, home.ID);
  std::tie(x, y) = at(home, 0.5, 0.5);
  ws.mapPanes().inspector.optionClick(*p, cv, x, y);
  ASSERT_TRUE(h.loop().RunUntil([&] { return !ws.notice.empty(); }, "the sentence"));
  EXPECT_EQ(ws.notice, "this frame has no element tree, so its pixels can't be traced to code");
  // What a lookup's answer says.
  struct {
    base::Status st;
    app::SourceHit hit;
    std::string notice;
  } cases[] = {
      {base::Fail(base::Error("read scene: gone")), {}, "read scene: gone"},
      {{}, {}, "No source location recorded here"},
      {{}, {.File = "app/cart.rb", .Line = 0}, "No source location recorded here"},
  };
  for (const auto& c : cases) {
    ws.notice.clear();
    ws.mapPanes().inspector.showSource(c.st, c.hit);
    EXPECT_EQ(ws.notice, c.notice);
  }
}

// The Map menu's row of that title.
std::optional<Command> mapRow(App& a, const std::string& title) {
  // The menu is built anew for each call, so the row reflects the state at that moment. No value
  // means there is no such row, which differs from a row that is there with its reason in Why.
  for (const auto& m : a.MenuBar())
    if (m.Title == "Map")
      for (const auto& c : m.Items)
        if (c.Title == title) return c;
  return std::nullopt;
}

// The rows and the facts' own editor list must agree: both offer the editors when the step has
// code of the project, and neither does for a server's code alone.
TEST_F(ShellTest, OpenInRowsNeedTheProjectsOwnCode) {
  ShellHarness h(tmp_, stubOptions(tmp_));
  openWithStubs(h, tmp_);
  auto code = std::make_shared<app::StepCode>();
  code->Step.ID = "st_1";
  // Set to the code's own step id, so that what differs between the two cases is the attributions
  // alone.
  h.ws().mapPanes().inspect.stepID = "st_1";
  struct {
    std::string name;
    std::vector<model::Attribution> attrs;
    std::string why;
  } cases[] = {
      {"only a server's code", {attr("api.rb", "server", 4, "api")}, "Select a screen with project code first"},
      {"the project's own code", {attr("api.rb", "server", 4, "api"), attr("src/f1.kt", "state", 2)}, ""},
  };
  for (const auto& c : cases) {
    code->Attributions = c.attrs;
    h.ws().mapPanes().inspect.step = code;
    for (std::string title : {"Open in Zed", "Open in VS Code"}) {
      auto row = mapRow(h.app(), title);
      ASSERT_TRUE(row) << title;
      // An empty Why means the row can be used; otherwise it holds the words that say what is
      // needed.
      EXPECT_EQ(row->Why, c.why) << c.name << ": " << title;
    }
    auto facts = h.ws().mapPanes().inspector.factsWith(*h.app().ctl().Project(), code.get(),
                                                       app::MapFrame{.StepID = "st_1"});
    // One entry for each of the two editors, or none at all.
    EXPECT_EQ(facts.OpenIn.size(), c.why.empty() ? 2u : 0u) << c.name;
  }
  // Another step's code is none of the chosen step's.
  h.ws().mapPanes().inspect.stepID = "st_2";
  // The code at hand is still st_1's and does have project code, but the chosen step is now st_2,
  // so the row must not offer it.
  EXPECT_EQ(mapRow(h.app(), "Open in Zed")->Why, "Select a screen with project code first");
  h.app().editors.clear();
  // Without editors the row is gone altogether, where a missing choice of screen just gives it a
  // reason.
  EXPECT_FALSE(mapRow(h.app(), "Open in Zed"));
}

TEST_F(ShellTest, AServerFolderIsKeptOrSaidToBeLost) {
  std::string api = tmp_ / "api";
  std::filesystem::create_directories(api);
  Options opts = stubOptions(tmp_);
  // Declared before the harness that takes the hook, so the reference the hook holds stays valid
  // for as long as the harness lives.
  std::string asked;
  opts.ChooseRepoFolder = [&asked, api](std::string_view name) {
    asked = std::string(name);
    return api;
  };
  ShellHarness h(tmp_, std::move(opts));
  openWithStubs(h, tmp_);
  auto p = h.app().ctl().Project();
  // The hook answers for the folder dialog. It is given the short name "api", while the folder is
  // kept under the full "org/api".
  h.ws().mapPanes().inspector.chooseRepo("org/api");
  ASSERT_TRUE(h.loop().RunUntil([&] { return !h.ws().notice.empty(); }, "the kept folder"));
  EXPECT_EQ(asked, "api");
  EXPECT_EQ(h.ws().notice, "Api's code is now in " + app::TildePath(api));
  EXPECT_EQ(p->RepoFolder("org/api"), api);
  // Closed while the person chose: the folder is not kept.
  // The window refuses to close the project while a dialog is up, but the
  // model may close it.
  h.ws().notice.clear();
  h.ws().mapPanes().inspector.chooseRepo("org/web");
  // Closed before the loop runs, so the answer finds the project gone. p still holds the object,
  // which is why its name and folders can be read after.
  h.app().ctl().CloseProject();
  ASSERT_TRUE(h.loop().RunUntil([&] { return !h.ws().notice.empty(); }, "the lost folder"));
  EXPECT_EQ(h.ws().notice, "The folder chosen for web wasn't kept: " + p->Name + " closed while you chose it");
  // With nothing kept, RepoFolder gives the repository's name back.
  EXPECT_EQ(p->RepoFolder("org/web"), "org/web");
}

// The table of loads holds up to 32 entries; asking for one more empties it except for the frame
// whose element is picked.
TEST_F(ShellTest, ElementLoadsAreForgottenPastThirtyTwoButThePicked) {
  ShellHarness h(tmp_);
  auto p = openShop(h, tmp_, "code", "and1");
  auto& ws = h.ws();
  for (int i = 0; i < 32; ++i) ws.mapPanes().inspector.loadElements(*p, "missing-" + std::to_string(i));
  // Waits until no load is under way, so the table holds 32 finished entries before the next is
  // asked for.
  ASSERT_TRUE(h.loop().RunUntil(
      [&] {
        for (const auto& [id, l] : ws.mapPanes().els.elems)
          if (l.loading) return false;
        return true;
      },
      "the loads"));
  EXPECT_EQ(ws.mapPanes().els.elems.size(), 32u);
  // Makes missing-3 the picked element's frame by hand, as the frame isn't in the store to be
  // clicked.
  ws.mapPanes().els.elem.fe = app::NewFrameElements("missing-3", "", std::nullopt, 0, 0);
  ws.mapPanes().inspector.loadElements(*p, "next");
  std::vector<std::string> kept;
  for (const auto& [id, l] : ws.mapPanes().els.elems) kept.push_back(id);
  // 31 entries go at once, not just the oldest one, leaving the picked frame and the new request.
  EXPECT_EQ(kept, (std::vector<std::string>{"missing-3", "next"}));
}

// Lands the same step from three runs, two on Android and one on the web, and checks which of them
// count as repeats and which as platforms.
TEST_F(ShellTest, RepeatsAndPlatformsComeFromTheOtherCaptures) {
  ShellHarness h(tmp_);
  auto p = openShop(h, tmp_, "", "and1 and2 web1");
  auto snap = p->Snapshot();
  auto& ws = h.ws();
  // Points into snap's map, so it is good for as long as snap is. With several matches the last
  // one is taken.
  const app::MapFrame* cart = nullptr;
  for (const auto& f : snap.Map->Frames)
    if (f.StepID.ends_with("-c1")) cart = &f;
  // On failure the message lists every frame with its step, made by a function called on the spot.
  ASSERT_TRUE(cart) << [&] {
    std::string all;
    for (const auto& f : snap.Map->Frames) all += f.ID + "=" + f.StepID + " ";
    return all;
  }();
  ASSERT_TRUE(ws.mapPanes().inspector.showFrame(cart->ID));
  ASSERT_TRUE(h.loop().RunUntil([&] { return ws.mapPanes().inspect.step != nullptr; }, "the cart's code"));
  auto facts = ws.mapPanes().inspector.factsWith(*p, ws.mapPanes().inspect.step.get(), *cart);
  EXPECT_EQ(facts.Platform.Name, "Android");
  // The cart was captured on Android by two runs, and on the web.
  std::vector<std::string> runs;
  for (const auto& r : facts.Repeats) runs.push_back(r.Run);
  // Sorted so that the check doesn't depend on the order in which the captures are listed.
  std::sort(runs.begin(), runs.end());
  EXPECT_EQ(runs, (std::vector<std::string>{"and1", "and2"}));
  // The web capture adds to the platforms, Android and web making 2, but is no repeat, as repeats
  // are of the frame's own platform.
  EXPECT_EQ(facts.Platforms, 2);
  EXPECT_TRUE(facts.OnCompare);
  // Code of another step is never used for this frame's facts.
  app::StepCode other = *ws.mapPanes().inspect.step;
  other.Step.ID = "another-step";
  // The copy differs from the right code in its step id alone, so that id is what factsWith goes
  // by.
  EXPECT_EQ(ws.mapPanes().inspector.factsWith(*p, &other, *cart).Action, "Loading…");
}

// Selecting a card acts by its kind: one for server calls is chosen and opens the inspector, the
// other three do neither.
TEST_F(ShellTest, ACardOpensTheInspectorUnlessItIsANoteGoneOrDraft) {
  ShellHarness h(tmp_);
  std::string repo = tmp_ / "shop";
  app::testing::MakeRepo(repo);
  ASSERT_TRUE(h.Open(repo));
  h.Frame();
  auto& ws = h.ws();
  // A pane's own map holding one card of each kind.
  auto pc = std::make_shared<paneCanvas>("journey-cards");
  auto m = std::make_shared<app::Map>();
  for (std::string kind : {"calls", "note", "gone", "draft"}) {
    app::MapFrame f{.ID = "card-" + kind};
    auto card = std::make_shared<app::MapCard>();
    card->Kind = kind;
    f.Card = card;
    m->Frames.push_back(f);
  }
  pc->m = m;
  // Putting the canvas among the panes lets onSelect find these cards, which the project's own map
  // doesn't have.
  ws.panes["journey-cards"].canvas = pc;
  struct {
    std::string kind;
    bool opens;
  } cases[] = {{"calls", true}, {"note", false}, {"gone", false}, {"draft", false}};
  for (const auto& c : cases) {
    // Both are reset each round, or the first case, which opens the inspector, would leave its
    // state for the others.
    ws.selected.clear();
    ws.inspectorOpen = false;
    ws.mapPanes().inspector.onSelect({"card-" + c.kind});
    EXPECT_EQ(ws.selected, c.opens ? "card-" + c.kind : "") << c.kind;
    EXPECT_EQ(ws.inspectorOpen, c.opens) << c.kind;
  }
  // The last case, a draft, left nothing selected, so the header is back to its plain title.
  auto t = ws.mapPanes().inspector.inspectorTitle(*h.app().ctl().Project());
  EXPECT_EQ(t.title, "Inspector");
  ws.mapPanes().inspector.onSelect({"card-calls"});
  // The title is looked up in the pane's map as well, since no other map holds this card.
  EXPECT_EQ(ws.mapPanes().inspector.inspectorTitle(*h.app().ctl().Project()).title, "Server call");
  // The pane was put in by hand, so it is taken out again before the harness goes.
  ws.panes.erase("journey-cards");
}

}  // namespace
}  // namespace tandrel::ui::shell
