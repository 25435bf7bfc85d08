// The blueprint commands: the library commands' texts and statuses, and
// attaching, showing and detaching in a real repository's store.
#include "cli/blueprint.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/testing/programs.h"
#include "blueprint/library.h"
#include "blueprint/manifest.h"
#include "gitx/testing/test_repo.h"
#include "project/testing/data_folder.h"
#include "store/testing/raw_access.h"

namespace tandrel::cli {
namespace {

namespace fs = std::filesystem;

// What one command left behind: its exit status and the two streams kept apart, so a test can tell
// a result on out from a complaint on err.
struct Called {
  int status;
  std::string out, err;
};

using Body = int (*)(const std::vector<std::string>&, stickyWriter&, stickyWriter&);
// Runs a body in this process over two string streams, which takes no child program. The text is
// read only after the body has returned, so it holds everything the command wrote.
Called call(Body body, const std::vector<std::string>& args) {
  StringStream o, e;
  stickyWriter out(o), err(e);
  const int status = body(args, out, err);
  return {status, o.Text(), e.Text()};
}

// name and version are pasted into the JSON as they stand, so a caller must pass text already
// escaped for JSON. The id stays fx whatever is passed. The manifest names web before ios, which
// lets the tests see sorting, and marks auth as a default module, which lets them see that it
// still has to be asked for.
std::string manifestJSON(const std::string& name, const std::string& version) {
  return R"({"schema":"tandrel.blueprint/1","id":"fx","name":")" + name + R"(","version":")" + version +
         R"(","stacks":{
      "web":{"name":"Web","detect":["package.json","src/*.ts"],
        "gates":[{"id":"lint","command":["npm","run","lint"]},{"id":"typecheck","command":["tsc","--noEmit"]}],
        "passes":[{"name":"a11y","prompt":"check labels","on":true},{"name":"off","prompt":"x","on":false}]},
      "ios":{"name":"iOS","detect":["*.xcodeproj"]}},
    "modules":{"auth":{"name":"Auth","path":"modules/auth","default":true}}})";
}

class BlueprintCommandTest : public project::testing::DataFolderTest {
 protected:
  // The folder is named by version alone, so a second call with the same version rewrites the
  // first one's files. name reaches only the README; the manifest's name comes from title.
  std::string source(const std::string& name, const std::string& version, const std::string& title = "Fixture") {
    const std::string dir = tmp_ / ("src-" + version);
    tmp_.Write("src-" + version + "/blueprint.json", manifestJSON(title, version));
    tmp_.Write("src-" + version + "/modules/auth/README.md", name);
    return dir;
  }
  // Made on the first call within a test and reused after that. Its files match web's detect
  // patterns and there is no .xcodeproj, so detection yields web and not ios.
  std::string repo() {
    const std::string r = tmp_ / "shop";
    if (!fs::exists(r)) {
      tmp_.Write("shop/package.json", "{}");
      tmp_.Write("shop/src/app.ts", "export {}\n");
      gitx::testing::Sh(r, "git init -q . && git add -A && git commit -qm shop");
    }
    return r;
  }
};

// The steps share one library and build on each other: the empty listing must come before the
// first import, and 3.0 must be gone again before the full listing is compared.
TEST_F(BlueprintCommandTest, LibraryCommands) {
  Called empty = call(blueprintList, {});
  EXPECT_EQ(empty.status, 0);
  EXPECT_EQ(empty.out, "No blueprints imported. Run 'tandrel blueprint import <path>' to import one.\n");
  EXPECT_EQ(call(blueprintList, {"--json"}).out,
            "{\n  \"schema\": \"tandrel.blueprints/1\",\n  \"blueprints\": []\n}\n");

  // Neither this order nor its reverse is the order expected from the listing below, so a list
  // that merely echoed the imports would fail.
  for (const char* v : {"1.9", "2.0", "1.10"}) {
    Called r = call(blueprintImport, {source("fx", v), "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out.find("\"version\": \"" + std::string(v) + "\"") != std::string::npos) << r.out;
  }
  // The C++ literal is the characters Tab\there, which JSON reads as a tab followed by "here". The
  // output must show the tab as \t again and not print it raw.
  Called text = call(blueprintImport, {source("fx", "3.0", "Tab\\there")});
  EXPECT_EQ(text.status, 0) << text.err;
  EXPECT_TRUE(text.out.starts_with("Imported Tab\\there (fx v3.0)  sha256=")) << text.out;
  EXPECT_TRUE(text.out.ends_with("\n  stacks:  ios, web\n  modules: auth\n")) << text.out;
  // With --version only that one version goes; the next listing still has the other three.
  EXPECT_EQ(call(blueprintRemove, {"fx", "--version", "3.0"}).out, "Removed blueprint fx.\n");

  // Versions are ordered as text, descending: 1.9 comes before 1.10 because '9' is greater than
  // '1' at the third character. Comparing them as numbers would swap those two rows.
  EXPECT_EQ(call(blueprintList, {}).out,
            "fx                        v2.0         Fixture  [ios, web]\n"
            "fx                        v1.9         Fixture  [ios, web]\n"
            "fx                        v1.10        Fixture  [ios, web]\n");

  // err_start is only a prefix, so the usage text after it can change without touching the table.
  struct Usage {
    Body body;
    std::vector<std::string> args;
    std::string err_start;
  };
  // Flag errors name the flag with a single dash even when it was typed with two. In the last row
  // the missing value is reported, not the missing id.
  const Usage usage[] = {
      {blueprintImport, {}, "tandrel blueprint import: pass one blueprint folder or archive\n\nusage: "},
      {blueprintImport, {"a", "b"}, "tandrel blueprint import: pass one blueprint folder or archive\n\n"},
      {blueprintImport, {"--nope", "a"}, "tandrel blueprint import: flag provided but not defined: -nope\n\n"},
      {blueprintList, {"x"}, "tandrel blueprint list: takes no arguments\n\nusage: tandrel blueprint list"},
      {blueprintRemove, {}, "tandrel blueprint remove: name one blueprint id\n\n"},
      {blueprintRemove, {"--version"}, "tandrel blueprint remove: flag needs an argument: -version\n\n"},
  };
  for (const Usage& u : usage) {
    Called r = call(u.body, u.args);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_TRUE(r.err.starts_with(u.err_start)) << r.err;
    EXPECT_TRUE(r.err.ends_with("Exit status: 0 on success, 1 on error, 2 on a usage mistake.\n"));
  }
  // Help that was asked for goes to out with status 0, while the same kind of text after a mistake
  // goes to err with status 2.
  Called help = call(blueprintRemove, {"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(help.out.starts_with("usage: tandrel blueprint remove <id> [--version VER] [--json]\n"));

  // The argument count is right and the source is at fault, so the status is 1 and no usage
  // follows. The message gives the file name without its folder.
  tmp_.Write("fx.rar", "Rar!");
  Called rar = call(blueprintImport, {tmp_ / "fx.rar"});
  EXPECT_EQ(rar.status, 1);
  EXPECT_EQ(rar.err,
            "tandrel blueprint import: unsupported blueprint source \"fx.rar\": pass a folder, .zip or .tar.gz\n");
  // Errors stay plain text on err even under --json.
  Called unknown = call(blueprintRemove, {"nope", "--json"});
  EXPECT_EQ(unknown.status, 1);
  EXPECT_EQ(unknown.err, "tandrel blueprint remove: blueprint \"nope\" is not imported in Tandrel\n");
  // Without --version the reported version is empty and all three remaining fx versions go, which
  // the empty listing on the next line confirms.
  EXPECT_EQ(call(blueprintRemove, {"--json", "fx"}).out, "{\n  \"removed\": \"fx\",\n  \"version\": \"\"\n}\n");
  EXPECT_EQ(call(blueprintList, {}).out.substr(0, 3), "No ");
}

// Follows one project through its states in order: nothing attached, attached, attached again with
// other choices, library copy altered, detached.
TEST_F(BlueprintCommandTest, AttachShowDetach) {
  const std::string r = repo();
  Called none = call(blueprintShow, {"--project", r});
  EXPECT_EQ(none.status, 0) << none.err;
  EXPECT_EQ(none.out, "No blueprint is attached to this project.\n");
  EXPECT_EQ(call(blueprintShow, {"--project", r, "--json"}).out, "{\n  \"attached\": false\n}\n");
  // Showing only reads, so it must leave no folder behind. This has to be checked before the first
  // attach, which does write.
  EXPECT_FALSE(fs::exists(tmp_ / "data/projects")) << "show created a store";
  ASSERT_EQ(call(blueprintImport, {source("fx", "1.0.0")}).status, 0);

  // One unknown stack fails the whole request although web is valid, and it counts as a usage
  // mistake.
  Called missing = call(blueprintAttach, {"fx", "--project", r, "--stack", "web,nope"});
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.err, "tandrel blueprint attach: blueprint has no stack nope\n");

  // No stack is named, so detection picks web. There is no modules line, since the default module
  // was not requested.
  Called attached = call(blueprintAttach, {"fx", "--project", r});
  ASSERT_EQ(attached.status, 0) << attached.err;
  EXPECT_EQ(attached.out, "Attached Fixture (fx v1.0.0) to " + r + "\n  stacks:  web\n");
  // The list splits to web, ios once the blank and the repeat are dropped, then sorts to ios, web.
  // Attaching over an existing attachment replaces its choices, as the show below confirms.
  Called both = call(blueprintAttach, {"--stack", " web, ,ios,web", "--module", "auth", "fx", "--project", r, "--json"});
  ASSERT_EQ(both.status, 0) << both.err;
  EXPECT_NE(both.out.find("\"stacks\": [\n    \"ios\",\n    \"web\"\n  ],\n  \"modules\": [\n    \"auth\"\n  ]"),
            std::string::npos)
      << both.out;

  Called shown = call(blueprintShow, {"--project", r});
  ASSERT_EQ(shown.status, 0) << shown.err;
  // Taken from the library entry because the digest depends on the imported content; the text
  // output shows its first 12 characters.
  const std::string hash = blueprint::Load("fx", "").value().Entry.SHA256;
  EXPECT_EQ(shown.out, "fx v1.0.0  sha256=" + hash.substr(0, 12) +
                           "\n  stacks:  ios, web\n  modules: auth\n  name:    Fixture\n  dir:     " +
                           blueprint::Folder("fx", "1.0.0") +
                           "\n  gates:\n    lint           npm run lint\n    typecheck      tsc --noEmit\n");
  Called json = call(blueprintShow, {"--json", "--project", r});
  EXPECT_NE(json.out.find("\"attached\": true,\n  \"blueprint\": {"), std::string::npos) << json.out;
  EXPECT_NE(json.out.find("\"passes\": [\n    {\n      \"name\": \"a11y\""), std::string::npos) << json.out;

  // Edits the library's own copy, not the source folder it came from, so the content no longer
  // matches the recorded hash. Show must still succeed and give the mismatch as a status, leaving
  // the attachment visible.
  tmp_.Write("data/blueprints/fx/1.0.0/modules/auth/README.md", "changed");
  Called changed = call(blueprintShow, {"--project", r});
  EXPECT_EQ(changed.status, 0);
  EXPECT_NE(changed.out.find("  status:  unavailable (blueprint fx@1.0.0 changed on disk (expected sha256 " +
                             hash.substr(0, 12) + ", got "),
            std::string::npos)
      << changed.out;
  EXPECT_NE(call(blueprintShow, {"--project", r, "--json"}).out.find("\"loadError\": \"blueprint fx@1.0.0 changed"),
            std::string::npos);

  EXPECT_EQ(call(blueprintDetach, {"--project", r}).out, "Detached blueprint from " + r + ".\n");
  // After a detach the message names the repository, unlike the "this project" wording seen before
  // the first attach.
  EXPECT_EQ(call(blueprintShow, {"--project", r}).out, "No blueprint is attached to " + r + ".\n");
  // Detaching a second time is not an error and still prints the full object.
  EXPECT_EQ(call(blueprintDetach, {"--project", r, "--json"}).out,
            "{\n  \"detached\": true,\n  \"repository\": \"" + r + "\"\n}\n");

  // This folder is never created. Detach accepts that with status 0, while show on the same path
  // fails with 1.
  const std::string gone = tmp_ / "gone";
  Called detachGone = call(blueprintDetach, {"--project", gone});
  EXPECT_EQ(detachGone.status, 0) << detachGone.err;
  EXPECT_EQ(detachGone.out, "No blueprint is attached to this project.\n");
  EXPECT_EQ(call(blueprintShow, {"--project", gone}).status, 1);
  Called extra = call(blueprintShow, {"x"});
  EXPECT_EQ(extra.status, 2);
  EXPECT_TRUE(extra.err.starts_with("tandrel blueprint show: unexpected argument\n\nusage: ")) << extra.err;
}

// If two programs read the same list of entries and each wrote back its own copy, one import would
// vanish and the count would fall below 20.
TEST_F(BlueprintCommandTest, TwoProgramsImportingAtOnceLoseNoEntry) {
  // The sources are all written first, so the two loops do nothing but import and overlap as much
  // as they can.
  for (int i = 0; i < 20; ++i) source("fx", "1." + std::to_string(i));
  // Each wait returns its loop's status, which is that of the loop's last import; an earlier
  // failure shows in the count below.
  gitx::testing::Sh(tmp_.Path(),
                    "prog=" + base::testing::ShellQuote(TANDREL_PROGRAM) +
                        "\n(for i in 0 1 2 3 4 5 6 7 8 9; do \"$prog\" blueprint import src-1.$i >/dev/null; done) &"
                        "\n(for i in 10 11 12 13 14 15 16 17 18 19; do \"$prog\" blueprint import src-1.$i >/dev/null; done) &"
                        "\nwait %1 && wait %2");
  EXPECT_EQ(blueprint::List().value().size(), 20u);
}

TEST(BlueprintHelpers, SplitAndResolve) {
  // Splitting keeps first-seen order, web before ios; the sorting belongs to the resolve step
  // tested below.
  EXPECT_EQ(splitCSV(" web, ,ios,web , "), (std::vector<std::string>{"web", "ios"}));
  EXPECT_TRUE(splitCSV("  ").empty());
  auto m = blueprint::Parse(manifestJSON("F", "1"));
  ASSERT_TRUE(m.has_value()) << m.error().Message();
  // An empty folder matches no detect pattern, which forces the fallback to the full set of
  // stacks.
  base::testing::TempDir empty;
  EXPECT_EQ(resolveCLIStacks(empty.Path(), {}, *m).value(), (std::vector<std::string>{"ios", "web"}))
      << "nothing detected: every stack";
  EXPECT_EQ(resolveCLIStacks(empty.Path(), {"web", "ios"}, *m).value(), (std::vector<std::string>{"ios", "web"}));
  EXPECT_TRUE(resolveCLIModules({}, *m).value().empty()) << "a default module is not enabled unasked";
  EXPECT_EQ(resolveCLIModules({"x"}, *m).error().Message(), "blueprint has no module x");
  // The name depends on the account running the test, so only its presence can be checked.
  const auto [kind, name] = cliPersonActor();
  EXPECT_EQ(kind, "person");
  EXPECT_FALSE(name.empty());
}

}  // namespace
}  // namespace tandrel::cli
