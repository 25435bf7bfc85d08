// Blueprints in the model: the library through imports, attaching through the
// store with the chosen stacks, and the passes an agent run makes.
#include "app/capture/blueprint.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>

#include "app/capture/capture_setup.h"
#include "app/root/app.h"
#include "app/testing/fixtures.h"
#include "base/log.h"
#include "base/testing/log_lines.h"
#include "base/testing/programs.h"
#include "blueprint/library.h"

namespace tandrel::app {
namespace {

namespace fs = std::filesystem;
using base::testing::ShellQuote;

void put(const fs::path& p, const std::string& content) {
  // The stream below doesn't create folders, so they are made first. It is a temporary, closed at
  // the end of its statement, and the content is in the file when put returns.
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << content;
}

// A blueprint with two stacks whose passes overlap the person's; "web" is
// detected only where a never-made file exists.
void writeBlueprint(const fs::path& dir) {
  // The names are chosen to collide: Perf and perf differ in case, and " security " carries spaces
  // that comparing must ignore. The pass Off must never show up.
  put(dir / "blueprint.json", R"({"schema":"tandrel.blueprint/1","id":"fx","name":"Fixture","version":"1.0.0",
    "stacks":{
      "web":{"name":"Web","detect":["no-such-file.never"],"passes":[
        {"name":" security ","prompt":"web security","on":true},
        {"name":"Perf","prompt":"web perf","on":true},
        {"name":"Off","prompt":"off","on":false}]},
      "api":{"name":"API","passes":[{"name":"perf","prompt":"api perf","on":true}]}},
    "modules":{"auth":{"name":"Auth","path":"modules/auth"}}})");
  put(dir / "modules/auth/README.md", "auth");
  put(dir / "README.md", "fixture");
}

using logLines = base::testing::LogLines;

class BlueprintTest : public testing::ModelTest {
 protected:
  void SetUp() override {
    // The base goes first, since the fixture is written under the tmp_ it looks after.
    ModelTest::SetUp();
    writeBlueprint(tmp_ / "bp");
  }

  // Turns the callback into a plain return value by running the loop until it has been called. If
  // the wait itself fails, that error is returned instead.
  base::Status import(const std::string& path) {
    bool ended = false;
    base::Status got;
    app_->ImportBlueprint(path, [&](base::Status err, blueprint::Entry) {
      got = err;
      ended = true;
    });
    if (auto s = loop_.RunUntil([&] { return ended; }, "the import"); !s) return s;
    // A path ending in missing is the one import that may fail; any other failure is reported
    // here, with its message.
    EXPECT_TRUE(got || path.ends_with("missing")) << got.error().Message();
    return got;
  }

  base::Status attach(std::vector<std::string> stacks, std::vector<std::string> modules = {}) {
    bool ended = false;
    base::Status got;
    app_->Project()->captureSetup().AttachBlueprint("fx", "", std::move(stacks), std::move(modules), [&](base::Status err) {
      got = err;
      ended = true;
    });
    if (auto s = loop_.RunUntil([&] { return ended; }, "the attachment"); !s) return s;
    return got;
  }

  // Reads the table with the sqlite3 program rather than through the model, so it shows what was
  // really written. Columns are separated by |, and no row gives no output.
  std::string stored() {
    auto out = base::testing::Run("sqlite3 " + ShellQuote(app_->Project()->Store()->DBPath()) +
                                  " 'SELECT blueprint_id, stacks, modules FROM project_blueprint'");
    return out.Stdout;
  }

  void openRepo() {
    const std::string repo = tmp_ / "app";
    testing::MakeRepo(repo);
    NewApp();
    OpenAndWait(repo);
    // A failed assertion here leaves this helper, not the test that called it.
    ASSERT_NE(app_->Project(), nullptr);
  }
};

TEST_F(BlueprintTest, ImportsAFolderAZipAndATarGz) {
  // Both archives are packed from inside the folder, which puts blueprint.json at their top level
  // instead of under bp.
  ASSERT_EQ(base::testing::Run("cd " + ShellQuote(tmp_ / "bp") + " && zip -qr ../bp.zip . && tar czf ../bp.tar.gz .")
                .Status,
            0);
  NewApp();
  // This call also starts the first listing, whose entries could arrive only later.
  EXPECT_TRUE(app_->Blueprints().empty());
  ASSERT_TRUE(loop_.RunUntil([&] { return app_->BlueprintError().empty(); }, "the first listing"));
  // Each round removes the blueprint first, so the single entry found afterwards must come from
  // that round's import. In the first round there is nothing to remove, hence the ignored result.
  for (const char* name : {"bp", "bp.zip", "bp.tar.gz"}) {
    SCOPED_TRACE(name);
    (void)blueprint::Remove("fx", "");
    base::Status s = import(tmp_ / name);
    ASSERT_TRUE(s) << s.error().Message();
    auto list = app_->Blueprints();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].ID, "fx");
    EXPECT_EQ(list[0].Version, "1.0.0");
    EXPECT_EQ(app_->BlueprintError(), "");
  }
  // A failed import keeps the list and says why.
  EXPECT_FALSE(import(tmp_ / "missing"));
  // The missing path sets the error but leaves the entry of the last good import.
  EXPECT_NE(app_->BlueprintError(), "");
  EXPECT_EQ(app_->Blueprints().size(), 1u);
}

TEST_F(BlueprintTest, AttachingStoresTheChosenStacksOrRefusesUnknownOnes) {
  openRepo();
  ASSERT_TRUE(import(tmp_ / "bp"));
  // An unknown stack or module writes nothing.
  struct Bad {
    const char* name;
    std::vector<std::string> stacks, modules;
    std::string want;
  };
  // Each row mixes a valid id with an unknown one, and in the second the stacks are valid as well.
  // The empty table after each shows that no part of a refused request is stored.
  for (const Bad& c : {Bad{"stack", {"web", "ios"}, {}, "Blueprint \"fx\" has no stack \"ios\"."},
                       Bad{"module", {"web"}, {"auth", "billing"}, "Blueprint \"fx\" has no module \"billing\"."}}) {
    SCOPED_TRACE(c.name);
    base::Status s = attach(c.stacks, c.modules);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().Message(), c.want);
    EXPECT_EQ(stored(), "");
  }
  struct Case {
    const char* name;
    std::vector<std::string> stacks, modules;
    std::string want;
  };
  // The cases share one project, and each expects a single row, so attaching again replaces the
  // earlier choice. In the second, web's detect file doesn't exist and api names none, so all
  // stacks are taken.
  const Case cases[] = {
      {"trimmed, once, sorted", {"web", " web", "api"}, {" auth", "auth"}, "fx|[\"api\",\"web\"]|[\"auth\"]\n"},
      {"none detected gives every stack", {}, {}, "fx|[\"api\",\"web\"]|[]\n"},
      {"only blanks give none", {" ", ""}, {}, "fx|[]|[]\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    base::Status s = attach(c.stacks, c.modules);
    ASSERT_TRUE(s) << s.error().Message();
    EXPECT_EQ(stored(), c.want);
  }
  // The reload that follows shows the attachment.
  ASSERT_TRUE(loop_.RunUntil([&] { return app_->Project()->captureSetup().Blueprint().second; }, "the reload"));
  bool ended = false;
  app_->Project()->captureSetup().DetachBlueprint([&](base::Status err) {
    EXPECT_TRUE(err);
    ended = true;
  });
  // Waits for both: the callback reports the write, while the snapshot has to be reloaded before
  // Blueprint shows the change.
  ASSERT_TRUE(loop_.RunUntil([&] { return ended && !app_->Project()->captureSetup().Blueprint().second; }, "the detachment"));
  EXPECT_EQ(stored(), "");
}

TEST_F(BlueprintTest, EffectivePassesPutThePersonsFirstAndDropRepeatedNames) {
  openRepo();
  Project& p = *app_->Project();
  AgentSettings settings;
  // One case for each rule: review repeats Review in another case, Perf is off, Security has a
  // blank prompt, and the two nameless passes are both to be kept.
  settings.Passes = {{"Review", "review it", true},
                     {"review", "again", true},
                     {"Perf", "mine", false},
                     {"Security", "  ", true},
                     {"", "nameless", true},
                     {"", "nameless too", true}};
  const std::vector<AgentPass> mine{{"Review", "review it", true}, {"", "nameless", true}, {"", "nameless too", true}};
  EXPECT_EQ(p.captureSetup().EffectivePasses(settings), mine);
  ASSERT_TRUE(import(tmp_ / "bp"));
  ASSERT_TRUE(attach({"web", "api"}));
  // EffectivePasses reads the snapshot, so a finished attachment isn't enough; the reload must
  // have come in too.
  ASSERT_TRUE(loop_.RunUntil([&] { return p.captureSetup().Blueprint().second; }, "the reload"));
  // Stored stacks are sorted: api's perf comes before web's Perf; a switched
  // off or blank personal pass hides nothing.
  std::vector<AgentPass> want = mine;
  // Web's own Perf is missing from the list because api's took the name.
  want.push_back({"perf", "api perf", true});
  // Security is offered by the blueprint after all, with the spaces of its name intact.
  want.push_back({" security ", "web security", true});
  EXPECT_EQ(p.captureSetup().EffectivePasses(settings), want);
  // Now the person has a pass of that name with a real prompt. Its key equals that of " security
  // ", so web's is dropped.
  settings.Passes.push_back({"SECURITY", "mine", true});
  want = mine;
  want.push_back({"SECURITY", "mine", true});
  want.push_back({"perf", "api perf", true});
  EXPECT_EQ(p.captureSetup().EffectivePasses(settings), want);
  // A blueprint changed on disk costs only its passes and one log line.
  put(fs::path(blueprint::Folder("fx", "1.0.0")) / "README.md", "changed");
  logLines logs;
  // Takes SECURITY out again, which makes the expected list the person's passes alone.
  settings.Passes.pop_back();
  EXPECT_EQ(p.captureSetup().EffectivePasses(settings), mine);
  const std::string text = logs.text();
  EXPECT_NE(text.find("app: load blueprint fx@1.0.0 for passes: "), std::string::npos) << text;
  EXPECT_NE(text.find("changed on disk"), std::string::npos) << text;
  // The first and last match are at the same place, so the line was logged exactly once.
  EXPECT_EQ(text.find("load blueprint"), text.rfind("load blueprint")) << text;
}

}  // namespace
}  // namespace tandrel::app
