// The inspection commands as their users meet them: map, ops, op, hot and
// dark over a project made by `tandrel ingest` of hand-written run folders,
// their usage texts and refusals, the projects they refuse to open, and the
// freshness line.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string_view>

#include "base/join.h"
#include "base/testing/programs.h"
#include "cli/inspect_project.h"
#include "cli/testing/captured.h"
#include "cli/testing/program.h"
#include "gitx/testing/test_repo.h"
#include "ingest/testing/fixture.h"
#include "project/testing/data_folder.h"
#include "store/capture/routes.h"
#include "store/store.h"

namespace tandrel::cli {
namespace {

namespace it = ingest::ingesttest;
namespace fs = std::filesystem;
using gitx::testing::Sh;
using gitx::testing::ShOut;

using testing::tandrel;

// Commits with fixed dates, so the fixture's commit ids are the same on every run.
const std::string kFixedDates =
    "export GIT_AUTHOR_DATE='2025-01-02T03:04:05Z' GIT_COMMITTER_DATE='2025-01-02T03:04:05Z'; ";

// Tier and lines are taken as plain text and not checked, so a misspelt tier would go into the
// trace as it stands.
trace::Attribution code(std::string step, std::string file, std::string symbol, std::string tier,
                        std::string lines, std::vector<std::string> flags = {}) {
  trace::Attribution a;
  a.Step = std::move(step);
  a.File = std::move(file);
  a.Symbol = std::move(symbol);
  a.Tier = std::move(tier);
  a.Lines = std::move(lines);
  a.Source = "v8-coverage";
  a.Flags = std::move(flags);
  return a;
}

// An empty label makes the step a launch without a target. A caller that wants a tap without a
// label has to set the kind back afterwards, as the ban step in webRun does. The sequence number
// is also the picture's number, so the steps of one run differ in it.
trace::Step tap(const it::Folder& f, std::string id, int64_t seq, std::string journey,
                std::string label, std::string before, std::string after, std::string screen) {
  trace::Step s = it::Step(std::move(id), seq, std::move(journey));
  s.Action.Kind = "tap";
  if (!label.empty()) {
    // Target is optional and has to be created before its fields can be set; a launch leaves it
    // unset. Screen below follows the same pattern.
    s.Action.Target.emplace();
    s.Action.Target->Role = "button";
    s.Action.Target->Label = std::move(label);
  } else {
    s.Action.Kind = "launch";
  }
  s.Nav.Before = std::move(before);
  s.Nav.After = std::move(after);
  s.Screen.emplace();
  // Copied and not moved, because the name is needed again for the key and the tree below.
  s.Screen->Name = screen;
  s.Screen->Surface = "screen";
  s.Screen->Identity.Method = "typed";
  // Steps on screens of the same name get the same key: "open" and "add" are both "Home#1".
  s.Screen->Identity.Key = screen + "#1";
  // The paths come from the step id, so ids must differ within one folder: "add" gives
  // shots/add.png and trees/add.json, and a second "add" would reuse both.
  s.Artifacts = {f.shot("shots/" + s.ID + ".png", static_cast<uint32_t>(seq)),
                 f.tree("trees/" + s.ID + ".json", {screen})};
  return s;
}

// The section matters to the filters: the golden cases ask map for " CHECK " against the section
// "Checkout" set through here.
trace::Journey journey(std::string id, std::string name, std::string section) {
  trace::Journey j;
  j.ID = std::move(id);
  j.Name = std::move(name);
  j.Section = std::move(section);
  return j;
}

// A new folder and a script run in it.
void shIn(const std::string& dir, const std::string& script) {
  // Makes missing parents too, and does nothing when the folder is already there.
  fs::create_directories(dir);
  Sh(dir, script);
}

// TANDREL_TESTDATA has to be set for these tests, since a string can't be built from the null
// pointer that getenv gives for a missing variable.
std::string golden(const std::string& name) {
  return std::string(std::getenv("TANDREL_TESTDATA")) + "/inspect/" + name;
}

// A small shop: two commits, the captures made at the first. A web run walks
// checkout (four taps, server code, a join file) and runs an admin action
// with its request window; an android run adds to the cart.
class InspectTest : public project::testing::DataFolderTest {
 protected:
  void SetUp() override {
    DataFolderTest::SetUp();
    repo_ = tmp_ / "shop";
    // The mix serves dark: src/unused.ts and app/mailer.rb get no attribution in either run, next
    // to a test file, a file under node_modules and a README.
    for (std::string_view file :
         {"src/cart.ts", "src/pay.ts", "src/ui/frame.ts", "src/ui/rare.ts", "src/unused.ts",
          "src/cart.test.ts", "app/orders.rb", "app/admin/ban.rb", "app/mailer.rb",
          "node_modules/left/index.js", "README.md"}) {
      gitx::testing::WriteFile(repo_ + "/" + std::string(file), "x\n");
    }
    Sh(repo_, kFixedDates + "git init -q . && git add -A && git commit -qm shop");
    // Read between the two commits. Both runs carry this id, so HEAD ends up one commit ahead of
    // what was captured, and src/pay.ts has changed since.
    first_ = ShOut(repo_, "git rev-parse HEAD");
    Sh(repo_, kFixedDates + "echo y >> src/pay.ts && git commit -qam pay");
  }

  // Five steps in the checkout journey and one in ban. With the two of androidRun that makes the 8
  // steps that HotCountsDistinctSampledSteps sees in the sample line.
  std::string webRun() {
    it::Folder f(tmp_ / "runs/web");
    trace::Meta meta = it::Meta("web-1");
    meta.Commit = first_;
    f.meta(meta);
    f.add(journey("checkout", "Buy one thing", "Checkout"), "journey");
    f.add(journey("ban", "Ban a user", "Admin"), "journey");
    f.step(tap(f, "open", 1, "checkout", "", "", "/", "Home"));
    f.step(tap(f, "add", 2, "checkout", "Add to cart", "/", "/", "Home"));
    f.step(tap(f, "cart", 3, "checkout", "Cart", "/", "/cart", "Cart"));
    // Held in a variable because the join file has to be added to the artifacts, after the picture
    // and the tree that tap put there, before the step is written.
    trace::Step checkout = tap(f, "checkout", 4, "checkout", "Checkout", "/cart", "/pay", "Pay");
    checkout.Artifacts.push_back(it::Art(
        "server-join", "after", "join.json",
        f.file("join.json",
               R"({"join":{"requests":[{"method":"POST","path":"/orders","controller":"Orders",)"
               R"("action":"create","status":201,"written":["orders"]}]}})")));
    f.step(checkout);
    // A label holding a right-to-left override, an escape and a line break.
    f.step(tap(f, "pay", 5, "checkout", "Pay\u202e\x1b[31m now\n", "/pay", "/done", "Done"));
    // The empty label makes tap return a launch; the next line turns it back into a tap. The step
    // is left with no target, so the typed action below is what names it.
    trace::Step ban = tap(f, "ban", 6, "ban", "", "/admin", "/admin/users", "Users");
    ban.Action.Kind = "tap";
    // This name is the same for whatever action goes through that controller. The window's params
    // tell them apart: with resource users and action ban, the golden case looks the operation up
    // as "POST avo/actions#handle(users/ban)".
    ban.Action.Semantic.TypedAction = "POST avo/actions#handle";
    ban.Artifacts.push_back(it::Art(
        "rails-window", "after", "window.json",
        f.file("window.json",
               R"({"requests":[{"method":"POST","path":"/admin/resources/users/actions/ban",)"
               R"("controller":"Avo::ActionsController","action":"handle","status":302,)"
               R"("redirect_to":"/admin/resources/users",)"
               R"("params":{"resource_name":"users","action_id":"ban"},"written":["users"],)"
               R"("sql":{"UPDATE":2},"events":[{"e":"enqueue","job":"BanNoticeJob"}]}]})")));
    f.step(ban);
    // Frame runs on four steps here and on one in the android run. These five make it the most
    // widely run symbol, the count of 5 in the hot test.
    for (const std::string step : {"add", "cart", "checkout", "pay"}) {
      f.add(code(step, "src/ui/frame.ts", "Frame", "shell", "1F"), "attribution");
    }
    // addToCart and items share a step and a file but not the accessor flag, and hot's usage text
    // promises to rank non-accessor symbols only.
    f.add(code("add", "src/cart.ts", "addToCart", "handler", "2F"), "attribution");
    f.add(code("add", "src/cart.ts", "items", "handler", "5F", {"accessor"}), "attribution");
    f.add(code("cart", "src/cart.ts", "openCart", "handler", "9F"), "attribution");
    // One attribution can name several lines, here two with different letters after the number.
    f.add(code("checkout", "src/cart.ts", "checkout", "handler", "6F,7P"), "attribution");
    f.add(code("checkout", "app/orders.rb", "OrdersController#create", "server", "3F"),
          "attribution");
    f.add(code("pay", "src/pay.ts", "pay", "handler", "3F,4F,5P"), "attribution");
    // In the same tier as Frame but on a single step, so the shell tier holds one symbol that is
    // nearly everywhere and one that is not.
    f.add(code("checkout", "src/ui/rare.ts", "Rare", "shell", "2F"), "attribution");
    f.add(code("ban", "app/admin/ban.rb", "BanUser#handle", "server", "4F"), "attribution");
    f.end("passed").write();
    return f.dir();
  }

  // Repeats the journey id and the step ids "open" and "add" of the web run on purpose: the 5
  // steps expected for Frame hold only if the two "add" steps count as different ones.
  std::string androidRun() {
    it::Folder f(tmp_ / "runs/android");
    trace::Meta meta = it::Meta("android-1");
    meta.Commit = first_;
    meta.Facets.Platform = "android";
    f.meta(meta);
    f.add(journey("checkout", "Buy one thing", "Checkout"), "journey");
    f.step(tap(f, "open", 1, "checkout", "", "", "/", "Home"));
    f.step(tap(f, "add", 2, "checkout", "Add to cart", "/", "/", "Home"));
    f.add(code("add", "src/cart.ts", "addToCart", "handler", "2F"), "attribution");
    f.add(code("add", "src/ui/frame.ts", "Frame", "shell", "1F"), "attribution");
    f.end("passed").write();
    return f.dir();
  }

  // The store file the data folder keeps for a repository.
  std::string storePath(const std::string& repo) {
    // Needs a repository with a commit but no store: the path is only put together here, so a test
    // can ask where a store would be and then check that none was made.
    std::string root = ShOut(repo, "git rev-list --max-parents=0 HEAD");
    return tmp_ / ("data/projects/" + root + "/project.db");
  }

  // Uses the command itself, so the store is made the way a user makes it. An ASSERT in a helper
  // ends only the helper, so after a failed ingest the calling test still goes on.
  void ingest(const std::string& repo, const std::vector<std::string>& runs) {
    std::vector<std::string> args = {"ingest", "--project", repo};
    // All runs go into one command, so captureShop takes ingest's bulk path while tests with one
    // run take the single-folder path.
    args.insert(args.end(), runs.begin(), runs.end());
    testing::Ran ran = tandrel(args);
    ASSERT_EQ(ran.status, 0) << ran.err;
  }

  // Both runs, and two declared routes no capture reached.
  void captureShop() {
    ingest(repo_, {webRun(), androidRun()});
    const std::string db = storePath(repo_);
    auto st =
        store::Store::OpenAt(it::kBg, db, (fs::path(db).parent_path() / "blobs/sha256").string());
    ASSERT_TRUE(st) << st.error().Message();
    // "/" is visited by both runs, so of the three declared routes only the other two stay
    // unreached. The line break in the last one brings a control character into what map and dark
    // have to print.
    ASSERT_TRUE(store::SetRoutes(it::kBg, **st, "fixture", {"/", "/settings", "/help\nme"}));
    // Closed before any command runs, as each command opens the store on its own.
    ASSERT_TRUE((*st)->Close());
  }

  // A run of one passed step at commit, its code in files.
  std::string oneStepRun(const std::string& name, const std::string& commit,
                         const std::vector<std::string>& files = {"src/cart.ts"}) {
    // The name is both the folder and the run id, so two runs in one test need different names.
    it::Folder f(tmp_ / ("runs/" + name));
    trace::Meta meta = it::Meta(name);
    // Taken as it comes: FreshnessAgainstHead passes text that is no commit id at all.
    meta.Commit = commit;
    f.meta(meta);
    f.add(journey("checkout", "Buy one thing", "Checkout"), "journey");
    f.step(tap(f, "add", 1, "checkout", "Add to cart", "/", "/", "Home"));
    // One attribution per file, all on the single step, which lets the dark test mark a whole list
    // of files as covered with one run.
    for (const std::string& file : files) {
      f.add(code("add", file, "sym", "handler", "1F"), "attribution");
    }
    f.end("passed").write();
    return f.dir();
  }

  std::string repo_, first_;
};

// Every entry gets its line break, the last one too, and an empty entry gives a blank line.
std::string lines(std::initializer_list<std::string_view> each) {
  std::string out;
  for (std::string_view line : each) {
    out += line;
    out += '\n';
  }
  return out;
}

// The usage texts are written out in full and not taken from the commands, so a change to a
// command's text has to be repeated here.
const std::string kMapUsage = lines({
    "usage: tandrel map [--project DIR] [--section NAME] [--json]",
    "",
    "Shows a project's behavioral overview: totals, platforms, capture freshness, domain areas",
    "(constellations) and unreached routes. Reads the store only.",
    "",
    "  --project DIR    repository path (default \".\")",
    "  --section NAME   only areas whose name contains NAME",
    "  --json           print the result as JSON",
    "",
    "Exit status: 0 on success, 1 on error, 2 on a usage mistake.",
});

// The first two literals have no comma between them, so they join into one long usage line. A
// comma there would split the line in two and fail the comparison.
const std::string kOpsUsage = lines({
    "usage: tandrel ops [--project DIR] [--category CAT] [--section NAME] [--query TEXT] "
    "[--limit N] [--json]",
    "",
    "Lists canonical behavioral operations captured for a project, busiest first.",
    "",
    "  --project DIR    repository path (default \".\")",
    "  --category CAT   action, navigation, form, read or system",
    "  --section NAME   only operations seen in sections matching NAME",
    "  --query TEXT     match operation key, labels or UI slots",
    "  --limit N        maximum rows (default 50, 0 for all)",
    "  --json           print the result as JSON",
    "",
    "Exit status: 0 on success, 1 on error, 2 on a usage mistake.",
});

const std::string kOpUsage = lines({
    "usage: tandrel op <id|key> [--project DIR] [--tier TIER] [--include-ui] [--limit N] "
    "[--json]",
    "",
    "Inspects one canonical operation: screen transition outcomes, UI component triggers, code",
    "by architectural tier (keeping partial branch lines distinct) and server side effects.",
    "",
    "  --project DIR    repository path (default \".\")",
    "  --tier TIER      handler, state, async, server, presenter, composable or shell",
    "  --include-ui     list presenter/composable/shell rows in code.ui",
    "  --limit N        maximum code rows per tier bucket (default 25)",
    "  --json           print the result as JSON",
    "",
    "Exit status: 0 on success, 1 on error, 2 on a usage mistake.",
});

// The bounds named here are the ones the refusal cases try from outside: a sample of 0 and one of
// 501.
const std::string kHotUsage = lines({
    "usage: tandrel hot [--project DIR] [--tier TIER] [--repo NAME] [--sample N] [--limit N] "
    "[--json]",
    "",
    "Ranks non-accessor symbols executing on the largest share of captured steps.",
    "",
    "  --project DIR    repository path (default \".\")",
    "  --tier TIER      handler, state, async, server, presenter, composable or shell",
    "  --repo NAME      restrict to attributions from repository NAME",
    "  --sample N       evenly spaced steps to sample (default 200, max 500)",
    "  --limit N        maximum symbols (default 40)",
    "  --json           print the result as JSON",
    "",
    "Exit status: 0 on success, 1 on error, 2 on a usage mistake.",
});

const std::string kDarkUsage = lines({
    "usage: tandrel dark [--project DIR] [--prefix DIR] [--repo NAME] [--include-tests] "
    "[--exact] [--limit N] [--json]",
    "",
    "Lists tracked source files with no captured execution beside unreached routes.",
    "",
    "  --project DIR    repository path (default \".\")",
    "  --prefix DIR     restrict to tracked files under this repo-relative folder",
    "  --repo NAME      restrict attributed files to repository NAME",
    "  --include-tests  include test files in the dark file report",
    "  --exact          scan every captured step instead of the screen/op-covering subset",
    "  --limit N        maximum dark file paths (default 100)",
    "  --json           print the result as JSON",
    "",
    "Exit status: 0 on success, 1 on error, 2 on a usage mistake.",
});

// Refusals come before any store is opened: the repository is a real one,
// so a store opened by mistake would leave its project folder behind.
TEST_F(InspectTest, UsageTextsAndRefusals) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out, err;
  };
  // A bad value is answered with this one line alone, whereas a missing or unexpected argument is
  // answered with the whole usage text.
  const std::string tier =
      "tier must be one of handler, state, async, server, presenter, composable or shell\n";
  const std::string prefix =
      "tandrel dark: prefix must be a repository-relative folder path with no leading / or ..\n";
  // No name and two names are refused in the same words.
  const std::string one_op = "tandrel op: name one operation id or key\n\n" + kOpUsage;
  // The lower limit differs by command: ops takes 0 to mean all rows, so only -1 is refused there,
  // while op, hot and dark start at 1, and op is tried with 0.
  std::vector<Case> cases = {
      {{"map", "-h"}, 0, kMapUsage, ""},
      {{"ops", "--help"}, 0, kOpsUsage, ""},
      {{"op", "-h"}, 0, kOpUsage, ""},
      {{"hot", "-h"}, 0, kHotUsage, ""},
      {{"dark", "--help"}, 0, kDarkUsage, ""},
      {{"map", "x"}, 2, "", "tandrel map: unexpected argument\n\n" + kMapUsage},
      {{"ops", "x"}, 2, "", "tandrel ops: unexpected argument\n\n" + kOpsUsage},
      {{"hot", "x"}, 2, "", "tandrel hot: unexpected argument\n\n" + kHotUsage},
      {{"dark", "x"}, 2, "", "tandrel dark: unexpected argument\n\n" + kDarkUsage},
      {{"op"}, 2, "", one_op},
      {{"op", "a", "b"}, 2, "", one_op},
      {{"op", "--tier", "Handler", "a"}, 2, "", "tandrel op: " + tier},
      {{"hot", "--tier", "Handler"}, 2, "", "tandrel hot: " + tier},
      {{"ops", "--category", "Form"},
       2,
       "",
       "tandrel ops: category must be one of action, navigation, form, read or system\n"},
      {{"ops", "--limit", "-1"}, 2, "", "tandrel ops: limit must be 0 or greater\n"},
      {{"op", "a", "--limit", "0"}, 2, "", "tandrel op: limit must be 1 or greater\n"},
      {{"hot", "--limit", "-1"}, 2, "", "tandrel hot: limit must be 1 or greater\n"},
      {{"dark", "--limit", "-1"}, 2, "", "tandrel dark: limit must be 1 or greater\n"},
      {{"hot", "--sample", "0"}, 2, "", "tandrel hot: sample must be between 1 and 500\n"},
      {{"hot", "--sample", "501"}, 2, "", "tandrel hot: sample must be between 1 and 500\n"},
  };
  // Windows forms such as "C:src", a backslash and "NUL" are refused whatever the platform.
  // "a/../../x" starts harmlessly, but its first ".." only undoes "a" and the second climbs out,
  // the same as "../x".
  for (std::string bad : {"/src", "C:src", "a\\b", "../x", "a/../../x", "NUL"}) {
    cases.push_back({{"dark", "--prefix", bad}, 2, "", prefix});
  }
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    // The project goes right behind the command word, ahead of the case's own arguments: "op a b"
    // becomes "op --project REPO a b".
    args.insert(args.begin() + 1, {"--project", repo_});
    SCOPED_TRACE(base::Join(args, " "));
    testing::Ran ran = tandrel(args);
    EXPECT_EQ(ran.status, c.status);
    EXPECT_EQ(ran.out, c.out);
    EXPECT_EQ(ran.err, c.err);
  }
  // Checked once for all cases, since a store opened by any of them would have left this folder.
  EXPECT_FALSE(fs::exists(tmp_ / "data/projects"));
}

// Each command refuses the same projects in the same words, and none of them
// makes a store.
TEST_F(InspectTest, ProjectsThatCannotBeInspected) {
  const std::string plain = tmp_ / "plain";
  fs::create_directories(plain);
  const std::string fresh = tmp_ / "fresh";
  // An empty commit is enough: it gives the repository a root commit, and with it a store path,
  // without any files.
  shIn(fresh, "git init -q . && git commit -q --allow-empty -m fresh");
  const std::string fresh_db = storePath(fresh);
  const std::string no_project = "Tandrel has no project for this repository yet";
  const std::string empty_repo = tmp_ / "emptystore";
  // The message must differ from the one above. Two empty root commits by the same author in the
  // same second would otherwise get the same id, and both repositories would share one store path.
  shIn(empty_repo, "git init -q . && git commit -q --allow-empty -m other");
  const std::string empty_db = storePath(empty_repo);
  fs::create_directories(fs::path(empty_db).parent_path());
  // The file is there but has no bytes, which gets past the missing-file check and reaches the one
  // for size.
  it::WriteFile(empty_db, "");
  struct Case {
    std::string project, message;
    bool prefix_only;
  };
  // Only the plain folder is compared by its beginning, because the words that follow there come
  // from further down; the other messages are fixed to the end.
  const Case cases[] = {
      {"", "no repository given: pass --project <repo>", false},
      {plain, "reading the root commit of " + plain + ": ", true},
      {fresh, no_project + ": " + fresh + " (expected store at " + fresh_db + ")", false},
      {empty_repo, no_project + ": store at " + empty_db + " is empty", false},
  };
  // Four projects times five commands, so a command that opened its project in a way of its own
  // would stand out.
  for (const Case& c : cases) {
    for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
             {"map"}, {"ops"}, {"op", "launch"}, {"hot"}, {"dark"}}) {
      const std::string name = args.front();
      // In the first case the value is an empty string, which is not the same as leaving the
      // option out: the default "." doesn't apply.
      args.insert(args.begin() + 1, {"--project", c.project});
      SCOPED_TRACE(base::Join(args, " "));
      testing::Ran ran = tandrel(args);
      EXPECT_EQ(ran.status, 1);
      EXPECT_EQ(ran.out, "");
      const std::string want = "tandrel " + name + ": " + c.message;
      if (c.prefix_only) {
        EXPECT_TRUE(ran.err.starts_with(want)) << ran.err;
      } else {
        EXPECT_EQ(ran.err, want + "\n");
      }
    }
  }
  // No command may create the missing store folder, nor, on the next line, fill in the empty file
  // by opening it as a database.
  EXPECT_FALSE(fs::exists(fs::path(fresh_db).parent_path()));
  EXPECT_EQ(fs::file_size(empty_db), 0u);
}

// The freshness line against repositories made here: behind HEAD, on a side
// branch, past the counting limit, and commits that look like git options.
TEST_F(InspectTest, FreshnessAgainstHead) {
  // The commits are c1 to c10 with HEAD at c10, so HEAD~7 is c3, the captured one, and the side
  // branch starts at HEAD~9, which is c1.
  const std::string repo = tmp_ / "ten";
  shIn(repo,
       "git init -q . && for i in 1 2 3 4 5 6 7 8 9 10; do "
       "git commit -q --allow-empty -m c$i; done && git branch -q side HEAD~9");
  const std::string c3 = ShOut(repo, "git rev-parse HEAD~7");
  ingest(repo, {oneStepRun("at-c3", c3)});
  // Cuts the one line out of map's output. Without such a line find gives npos and substr throws,
  // which fails the test as well.
  auto freshness = [&] {
    testing::Ran ran = tandrel({"map", "--project", repo});
    EXPECT_EQ(ran.status, 0) << ran.err;
    std::string line = ran.out.substr(ran.out.find("freshness: "));
    return line.substr(0, line.find('\n'));
  };
  // Asked anew each time, because the checkouts below move HEAD.
  auto head10 = [&] { return ShOut(repo, "git rev-parse HEAD").substr(0, 10); };
  const std::string captured = "freshness: captured " + c3.substr(0, 10) + ", HEAD is ";
  // Checks the history just built with git's own count, so a wrong number in the next line points
  // at the command.
  EXPECT_EQ(ShOut(repo, "git rev-list --count " + c3 + "..HEAD"), "7");
  EXPECT_EQ(freshness(), captured + head10() + " (7 commits behind)");

  // The side branch left at c1, so c3 is not among the ancestors of its HEAD and there is no
  // distance to count.
  Sh(repo, "git checkout -q side && git commit -q --allow-empty -m side");
  EXPECT_EQ(freshness(), captured + head10() + " (diverged)");

  // Each round makes a commit on top of the last with the same tree, so c ends as the tip of 600
  // commits above c3. The line says 501, so counting stops at one past 500 and the figure is not
  // the true distance.
  Sh(repo, "t=$(git rev-parse HEAD^{tree}); c=" + c3 +
               "; for i in $(seq 600); do c=$(echo x | git commit-tree -p $c $t); done; "
               "git checkout -q -b long $c");
  EXPECT_EQ(freshness(), captured + head10() + " (501 commits behind)");

  // A stored commit is only ever a revision: no option reaches git.
  const std::string out_file = tmp_ / "written.txt";
  // Read as an option, the text would have git write its output to that file. The second form
  // covers a range, where the stored text is followed by "..HEAD".
  for (const std::string& commit : {"--output=" + out_file, "--output=" + out_file + "..HEAD"}) {
    SCOPED_TRACE(commit);
    // The two texts differ in length by the 6 characters of "..HEAD", so the length serves to tell
    // apart the folders, commit messages and run names.
    const std::string other = tmp_ / ("opt" + std::to_string(commit.size()));
    shIn(other, "git init -q . && git commit -q --allow-empty -m " + std::to_string(commit.size()));
    ingest(other, {oneStepRun("opt-" + std::to_string(commit.size()), commit)});
    testing::Ran map = tandrel({"map", "--project", other});
    ASSERT_EQ(map.status, 0) << map.err;
    // A commit that git can't find counts as diverged and is no error: the command still ends with
    // status 0.
    EXPECT_NE(map.out.find(" (diverged)\n"), std::string::npos) << map.out;
    // dark prints the freshness line as well, so it gets the same check.
    testing::Ran dark = tandrel({"dark", "--project", other});
    EXPECT_EQ(dark.status, 0) << dark.err;
    EXPECT_NE(dark.out.find(" (diverged)\n"), std::string::npos) << dark.out;
    EXPECT_FALSE(fs::exists(out_file));
  }
}

TEST_F(InspectTest, EachCommandPrintsItsGoldenTextAndJSON) {
  captureShop();
  struct Case {
    std::string golden;
    std::vector<std::string> args;
  };
  // Some inputs are untidy on purpose: the section has spaces and capitals, the op-shell key has
  // other capitals and a trailing space, and the prefix has "./" and a closing slash. Each still
  // has to end with status 0.
  const std::vector<Case> cases = {
      {"map", {"map"}},
      {"map-section", {"map", "--section", " CHECK "}},
      {"ops", {"ops"}},
      {"ops-limit", {"ops", "--limit", "2", "--category", "action"}},
      {"op", {"op", "Tap(/pay: Checkout)"}},
      // Frame is plumbing only when judged against the baseline's steps, as the MCP tool does.
      {"op-shell", {"op", "--tier", "shell", "tap(/pay: checkout) "}},
      {"op-admin", {"op", "POST avo/actions#handle(users/ban)", "--include-ui"}},
      {"hot", {"hot"}},
      {"dark", {"dark"}},
      {"dark-prefix", {"dark", "--prefix", "./src/", "--include-tests", "--limit", "1"}},
  };
  // With this variable set, the file is written from the output and then compared with it, so such
  // a run accepts whatever was printed. The changed files have to be read before they are kept.
  const bool update = std::getenv("TANDREL_UPDATE_GOLDEN") != nullptr;
  for (const Case& c : cases) {
    for (bool as_json : {false, true}) {
      SCOPED_TRACE(c.golden + (as_json ? " --json" : ""));
      std::vector<std::string> args = c.args;
      args.insert(args.begin() + 1, {"--project", repo_});
      if (as_json) args.push_back("--json");
      testing::Ran first = tandrel(args);
      ASSERT_EQ(first.status, 0) << first.err;
      EXPECT_EQ(first.err, "");
      // The same command over an unchanged store must print the same bytes, so an order that
      // varies from run to run shows up here, even while the golden files are being updated.
      testing::Ran again = tandrel(args);
      EXPECT_EQ(again.out, first.out);
      const std::string path = golden(c.golden + (as_json ? ".json" : ".txt"));
      if (update) {
        std::ofstream(path, std::ios::binary) << first.out;
      }
      EXPECT_EQ(first.out, it::ReadFile(path));
      // Without jq only this extra check is left out; the golden comparison has already run. jq
      // prints the type as a JSON string, hence the quotes in the expected text.
      if (as_json && base::testing::HaveProgram("jq")) {
        const std::string file = tmp_ / "out.json";
        it::WriteFile(file, first.out);
        EXPECT_EQ(ShOut(tmp_.Path(), "jq -e type out.json"), "\"object\"");
      }
    }
  }
}

// dark's counts and paths against a Python oracle over `git ls-tree -r HEAD`
// of a generated repository, with and without a prefix and test files.
TEST_F(InspectTest, DarkAgreesWithAnOracleOverTheTree) {
  if (!base::testing::HaveProgram("python3") || !base::testing::HaveProgram("jq")) {
    GTEST_SKIP() << "needs python3 and jq";
  }
  // One script does both jobs: "make" writes the files into the current folder, and "oracle" later
  // prints the expected answer for the same repository.
  const std::string script = std::string(std::getenv("TANDREL_TESTDATA")) + "/inspect/dark_repo.py";
  const std::string repo = tmp_ / "generated";
  shIn(repo, "python3 " + base::testing::ShellQuote(script) +
                 " make && git init -q . && git add -A && git commit -qm generated");
  // Code ran in every 23rd tracked file, whatever kind it is.
  std::vector<std::string> covered;
  // Takes files 23, 46, 69 and so on. The check below for more than 20 covered files therefore
  // needs a repository of at least 483 tracked files, 21 times 23.
  const std::string every_23rd = ShOut(repo, "git ls-files | awk 'NR % 23 == 0'");
  // Splits the listing without copying it, so every_23rd has to stay alive. The last name may have
  // no line break: then eol is npos, substr takes all that is left, and the emptied rest ends the
  // loop.
  for (std::string_view rest = every_23rd; !rest.empty();) {
    const size_t eol = rest.find('\n');
    covered.emplace_back(rest.substr(0, eol));
    rest = eol == std::string_view::npos ? "" : rest.substr(eol + 1);
  }
  ASSERT_GT(covered.size(), 20u);
  ingest(repo, {oneStepRun("generated", ShOut(repo, "git rev-parse HEAD"), covered)});
  // Each name brings its own leading space, so the list can be put straight behind the oracle's
  // last argument.
  std::string quoted_covered;
  for (const std::string& f : covered) quoted_covered += " " + base::testing::ShellQuote(f);
  // Prints the three counts on one line and then a path on each line, the form the oracle is
  // compared in. The "// []" stands in when the dark list is absent or null, so that jq prints
  // just the counts.
  const std::string jq =
      "jq -r '\"\\(.totalSourceFiles) \\(.coveredFiles) \\(.darkCount)\", "
      "(.dark // [])[]'";
  struct Case {
    std::string prefix;
    bool tests;
  };
  for (const Case& c : {Case{"", false}, Case{"", true}, Case{"src", false}, Case{"src", true}}) {
    SCOPED_TRACE(c.prefix + (c.tests ? " with tests" : ""));
    // The limit is far above the number of files, because the default of 100 could cut the list
    // the oracle prints in full.
    std::vector<std::string> args = {"dark", "--project", repo, "--limit", "100000", "--json"};
    // The command gets "./src/" where the oracle gets "src", so agreement also shows that the
    // prefix is brought to its plain form.
    if (!c.prefix.empty()) args.insert(args.end(), {"--prefix", "./" + c.prefix + "/"});
    if (c.tests) args.push_back("--include-tests");
    testing::Ran ran = tandrel(args);
    ASSERT_EQ(ran.status, 0) << ran.err;
    it::WriteFile(tmp_ / "dark.json", ran.out);
    const std::string want = ShOut(repo, "python3 " + base::testing::ShellQuote(script) +
                                             " oracle " + base::testing::ShellQuote(c.prefix) +
                                             (c.tests ? " 1" : " 0") + quoted_covered);
    // Makes sure that the oracle really answered; otherwise two empty texts would count as
    // agreement.
    EXPECT_GT(want.size(), 100u);
    EXPECT_EQ(ShOut(tmp_.Path(), jq + " dark.json"), want);
  }
}

// hot's top entry against a count in the sqlite3 shell, and shares of a
// sample of three steps.
TEST_F(InspectTest, HotCountsDistinctSampledSteps) {
  if (!base::testing::HaveProgram("sqlite3") || !base::testing::HaveProgram("jq")) {
    GTEST_SKIP() << "needs sqlite3 and jq";
  }
  captureShop();
  testing::Ran ran = tandrel({"hot", "--project", repo_, "--json"});
  ASSERT_EQ(ran.status, 0) << ran.err;
  it::WriteFile(tmp_ / "hot.json", ran.out);
  // The symbol is taken from hot's own answer and then counted separately, so the query checks the
  // number and not which symbol comes first.
  const std::string symbol = ShOut(tmp_.Path(), "jq -r '.entries[0].Symbol' hot.json");
  // The attribution rows hold only numbers for step and symbol, so both names come from joined
  // tables. DISTINCT is needed because a step may have more than one attribution for the same
  // symbol.
  const std::string counted =
      ShOut(tmp_.Path(), "sqlite3 " + base::testing::ShellQuote(storePath(repo_)) +
                             " \"SELECT count(DISTINCT s.step_id) FROM attributions a "
                             "JOIN attr_steps s ON s.no = a.step_no JOIN attr_targets t ON t.no = "
                             "a.target_no WHERE t.symbol = '" +
                             symbol + "'\"");
  EXPECT_EQ(ShOut(tmp_.Path(), "jq '.entries[0].StepsHit' hot.json"), counted);
  // A fixed number beside the comparison: Frame on four web steps and one android step. Without
  // it, two wrong but equal counts would pass.
  EXPECT_EQ(counted, "5");

  // Shares are taken of the sample and not of all steps: a symbol on one of the three sampled
  // steps shows 1/3, which is 33.3%, however many of the 8 steps it ran on.
  testing::Ran three = tandrel({"hot", "--project", repo_, "--sample", "3"});
  ASSERT_EQ(three.status, 0) << three.err;
  EXPECT_TRUE(three.out.starts_with("sampled 3 of 8 steps\n")) << three.out;
  EXPECT_NE(three.out.find("   33.3%  (  1/3  )"), std::string::npos) << three.out;
}

}  // namespace
}  // namespace tandrel::cli
