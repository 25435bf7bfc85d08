// The inspection commands as their users meet them: map, ops, op, hot and
// dark over a project made by `tandrel ingest` of hand-written run folders,
// their usage texts and refusals, the projects they refuse to open, and the
// freshness line.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/testing/programs.h"
#include "cli/inspect_project.h"
#include "gitx/testing/test_repo.h"
#include "ingest/testing/fixture.h"
#include "project/testing/data_folder.h"
#include "store/capture/routes.h"
#include "store/store.h"
#include "cli/testing/program.h"

namespace tandrel::cli {
namespace {

namespace it = ingest::ingesttest;
namespace fs = std::filesystem;
using gitx::testing::Sh;
using gitx::testing::ShOut;

testing::Ran tandrel(const std::vector<std::string>& args) {
  return testing::Run(TANDREL_PROGRAM, args);
}

// Commits with fixed dates, so the fixture's commit ids are the same on every run.
const std::string kFixedDates =
    "export GIT_AUTHOR_DATE='2025-01-02T03:04:05Z' GIT_COMMITTER_DATE='2025-01-02T03:04:05Z'; ";

trace::Attribution code(std::string step, std::string file, std::string symbol,
                        std::string tier, std::string lines,
                        std::vector<std::string> flags = {}) {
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

trace::Step tap(const it::Folder& f, std::string id, int64_t seq, std::string journey,
                std::string label, std::string before, std::string after, std::string screen) {
  trace::Step s = it::Step(std::move(id), seq, std::move(journey));
  s.Action.Kind = "tap";
  if (!label.empty()) {
    s.Action.Target.emplace();
    s.Action.Target->Role = "button";
    s.Action.Target->Label = std::move(label);
  } else {
    s.Action.Kind = "launch";
  }
  s.Nav.Before = std::move(before);
  s.Nav.After = std::move(after);
  s.Screen.emplace();
  s.Screen->Name = screen;
  s.Screen->Surface = "screen";
  s.Screen->Identity.Method = "typed";
  s.Screen->Identity.Key = screen + "#1";
  s.Artifacts = {f.shot("shots/" + s.ID + ".png", static_cast<uint32_t>(seq)),
                 f.tree("trees/" + s.ID + ".json", {screen})};
  return s;
}

trace::Journey journey(std::string id, std::string name, std::string section) {
  trace::Journey j;
  j.ID = std::move(id);
  j.Name = std::move(name);
  j.Section = std::move(section);
  return j;
}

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
    for (std::string_view file :
         {"src/cart.ts", "src/pay.ts", "src/ui/frame.ts", "src/ui/rare.ts", "src/unused.ts",
          "src/cart.test.ts", "app/orders.rb", "app/admin/ban.rb", "app/mailer.rb",
          "node_modules/left/index.js", "README.md"}) {
      gitx::testing::WriteFile(repo_ + "/" + std::string(file), "x\n");
    }
    Sh(repo_, kFixedDates + "git init -q . && git add -A && git commit -qm shop");
    first_ = ShOut(repo_, "git rev-parse HEAD");
    Sh(repo_, kFixedDates + "echo y >> src/pay.ts && git commit -qam pay");
  }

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
    trace::Step checkout = tap(f, "checkout", 4, "checkout", "Checkout", "/cart", "/pay", "Pay");
    checkout.Artifacts.push_back(it::Art(
        "server-join", "after", "join.json",
        f.file("join.json",
               R"({"join":{"requests":[{"method":"POST","path":"/orders","controller":"Orders",)"
               R"("action":"create","status":201,"written":["orders"]}]}})")));
    f.step(checkout);
    // A label holding a right-to-left override, an escape and a line break.
    f.step(tap(f, "pay", 5, "checkout", "Pay\u202e\x1b[31m now\n", "/pay", "/done", "Done"));
    trace::Step ban = tap(f, "ban", 6, "ban", "", "/admin", "/admin/users", "Users");
    ban.Action.Kind = "tap";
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
    for (const std::string step : {"add", "cart", "checkout", "pay"}) {
      f.add(code(step, "src/ui/frame.ts", "Frame", "shell", "1F"), "attribution");
    }
    f.add(code("add", "src/cart.ts", "addToCart", "handler", "2F"), "attribution");
    f.add(code("add", "src/cart.ts", "items", "handler", "5F", {"accessor"}), "attribution");
    f.add(code("cart", "src/cart.ts", "openCart", "handler", "9F"), "attribution");
    f.add(code("checkout", "src/cart.ts", "checkout", "handler", "6F,7P"), "attribution");
    f.add(code("checkout", "app/orders.rb", "OrdersController#create", "server", "3F"),
          "attribution");
    f.add(code("pay", "src/pay.ts", "pay", "handler", "3F,4F,5P"), "attribution");
    f.add(code("checkout", "src/ui/rare.ts", "Rare", "shell", "2F"), "attribution");
    f.add(code("ban", "app/admin/ban.rb", "BanUser#handle", "server", "4F"), "attribution");
    f.end("passed").write();
    return f.dir();
  }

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
    std::string root = ShOut(repo, "git rev-list --max-parents=0 HEAD");
    return tmp_ / ("data/projects/" + root + "/project.db");
  }

  void ingest(const std::string& repo, const std::vector<std::string>& runs) {
    std::vector<std::string> args = {"ingest", "--project", repo};
    args.insert(args.end(), runs.begin(), runs.end());
    testing::Ran ran = tandrel(args);
    ASSERT_EQ(ran.status, 0) << ran.err;
  }

  // Both runs, and two declared routes no capture reached.
  void captureShop() {
    ingest(repo_, {webRun(), androidRun()});
    const std::string db = storePath(repo_);
    auto st = store::Store::OpenAt(it::kBg, db, (fs::path(db).parent_path() / "blobs/sha256").string());
    ASSERT_TRUE(st) << st.error().Message();
    ASSERT_TRUE(store::SetRoutes(it::kBg, **st, "fixture", {"/", "/settings", "/help\nme"}));
    ASSERT_TRUE((*st)->Close());
  }

  std::string repo_, first_;
};

TEST_F(InspectTest, EachCommandPrintsItsGoldenTextAndJSON) {
  captureShop();
  struct Case {
    std::string golden;
    std::vector<std::string> args;
  };
  const std::vector<Case> cases = {
      {"map", {"map"}},
      {"map-section", {"map", "--section", " CHECK "}},
      {"ops", {"ops"}},
      {"ops-limit", {"ops", "--limit", "2", "--category", "action"}},
      {"op", {"op", "Tap(/pay: Checkout)"}},
      {"op-shell", {"op", "--tier", "shell", "tap(/pay: checkout) "}},
      {"op-admin", {"op", "POST avo/actions#handle(users/ban)", "--include-ui"}},
      {"hot", {"hot"}},
      {"dark", {"dark"}},
      {"dark-prefix", {"dark", "--prefix", "./src/", "--include-tests", "--limit", "1"}},
  };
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
      testing::Ran again = tandrel(args);
      EXPECT_EQ(again.out, first.out);
      const std::string path = golden(c.golden + (as_json ? ".json" : ".txt"));
      if (update) {
        std::ofstream(path, std::ios::binary) << first.out;
      }
      EXPECT_EQ(first.out, it::ReadFile(path));
      if (as_json && base::testing::HaveProgram("jq")) {
        const std::string file = tmp_ / "out.json";
        it::WriteFile(file, first.out);
        EXPECT_EQ(ShOut(tmp_.Path(), "jq -e type out.json"), "\"object\"");
      }
    }
  }
}

}  // namespace
}  // namespace tandrel::cli
