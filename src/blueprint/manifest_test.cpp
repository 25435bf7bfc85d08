// The blueprint manifest: its rules, its paths on disk, the stack questions
// and the folder hash.
#include "blueprint/manifest.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/sha256.h"
#include "base/testing/temp_dir.h"

namespace tandrel::blueprint {
namespace {

namespace fs = std::filesystem;

// A manifest with one stack, with fields replaced by the test.
std::string manifest(const std::string& fields = "", const std::string& stacks =
                                                         R"({"web":{"name":"Web"}})") {
  // fields is spliced in front of "stacks", so a non-empty value must end with a comma. Values go
  // in as raw JSON, unescaped.
  return R"({"schema":"tandrel.blueprint/1","id":"fx","name":"Fixture","version":"1.0.0",)" +
         fields + R"("stacks":)" + stacks + "}";
}

TEST(Manifest, CheckNamesTheFirstBrokenRule) {
  // The pattern allows one leading character and up to 63 more, so 64 letters are the longest id
  // accepted and the 65th, added in a later case, is refused.
  const std::string id64(64, 'a');
  struct Case {
    std::string json;
    std::string want;  // "" for accepted
  };
  // Each refused case breaks a single rule, which leaves no doubt about the message it should get.
  // The accepted ones include some near a limit: keys in another letter case, an empty optional
  // path, a command with a leading space.
  const Case cases[] = {
      {manifest(), ""},
      {R"({"schema":"ostmere.blueprint/1","id":"fx","name":"F","version":"1","stacks":{"w":{}}})",
       R"(blueprint schema "ostmere.blueprint/1" is not "tandrel.blueprint/1")"},
      {R"({"SCHEMA":"tandrel.blueprint/1","ID":"fx","Name":"F","version":"1","stacks":{"w":{}}})", ""},
      {R"({"schema":"tandrel.blueprint/1","id":")" + id64 + R"(","name":"F","version":"1","stacks":{"w":{}}})", ""},
      {R"({"schema":"tandrel.blueprint/1","id":")" + id64 + R"(a","name":"F","version":"1","stacks":{"w":{}}})",
       "blueprint id \"" + id64 + "a\" must match ^[a-z0-9][a-z0-9._-]{0,63}$"},
      {R"({"schema":"tandrel.blueprint/1","id":"Fx","name":"F","version":"1","stacks":{"w":{}}})",
       "blueprint id \"Fx\" must match ^[a-z0-9][a-z0-9._-]{0,63}$"},
      {R"({"schema":"tandrel.blueprint/1","id":".fx","name":"F","version":"1","stacks":{"w":{}}})",
       "blueprint id \".fx\" must match ^[a-z0-9][a-z0-9._-]{0,63}$"},
      {R"({"schema":"tandrel.blueprint/1","id":"fx","name":"   ","version":"1","stacks":{"w":{}}})",
       "blueprint name is empty"},
      {R"({"schema":"tandrel.blueprint/1","id":"fx","name":"F","version":"1.0.0+build.7","stacks":{"w":{}}})", ""},
      {R"({"schema":"tandrel.blueprint/1","id":"fx","name":"F","version":"1.0 beta","stacks":{"w":{}}})",
       "blueprint version \"1.0 beta\" must match ^[A-Za-z0-9][A-Za-z0-9._+-]{0,63}$"},
      {manifest("", "{}"), "blueprint declares no stacks"},
      {manifest("", R"({"Web":{}})"), R"(stack id "Web" is not a plain id)"},
      {manifest("", R"({"web":{"templates":"templates\\web"}})"),
       R"(stacks.web.templates ("templates\\web") must stay inside the blueprint folder)"},
      {manifest("", R"({"web":{"templates":"../shared"}})"),
       R"(stacks.web.templates ("../shared") must stay inside the blueprint folder)"},
      {manifest("", R"({"web":{"agentsTemplate":"/etc"}})"),
       R"(stacks.web.agentsTemplate ("/etc") must stay inside the blueprint folder)"},
      {manifest("", R"({"web":{"packages":[{"kind":"npm","name":"x","path":"C:/x"}]}})"),
       R"(stacks.web.packages ("C:/x") must stay inside the blueprint folder)"},
      {manifest("", R"({"web":{"skills":["NUL"]}})"),
       R"(stacks.web.skills ("NUL") must stay inside the blueprint folder)"},
      {manifest("", R"({"web":{"skills":[" "]}})"), "stacks.web.skills is empty"},
      {manifest("", R"({"web":{"agentsTemplate":""}})"), ""},
      {manifest("", R"({"web":{"gates":[{"id":"t","command":["","x"]}]}})"),
       R"(stack "web" gate "t" has no command)"},
      {manifest("", R"({"web":{"gates":[{"id":"t","command":[]}]}})"), R"(stack "web" gate "t" has no command)"},
      {manifest("", R"({"web":{"gates":[{"id":"t","command":[" go","test"]}]}})"), ""},
      {manifest(R"("modules":{"m":{"name":"M"}},)"), "modules.m.path is empty"},
      {manifest(R"("modules":{"M":{"path":"m"}},)"), R"(module id "M" is not a plain id)"},
      {manifest(R"("commit":{"hookTemplate":"../hook"},)"),
       R"(commit.hookTemplate ("../hook") must stay inside the blueprint folder)"},
      {manifest(R"("agents":{"prSkill":"/pr"},)"), R"(agents.prSkill ("/pr") must stay inside the blueprint folder)"},
  };
  for (const Case& c : cases) {
    auto m = Parse(c.json);
    if (c.want.empty()) {
      // gtest builds the streamed text only when the expectation fails, so error() isn't asked of
      // a successful result.
      EXPECT_TRUE(m.has_value()) << c.json << ": " << m.error().Message();
    } else {
      ASSERT_FALSE(m.has_value()) << c.json;
      EXPECT_EQ(m.error().Message(), c.want) << c.json;
    }
  }
  auto bad = Parse("{");
  ASSERT_FALSE(bad.has_value());
  EXPECT_TRUE(bad.error().Message().starts_with("read blueprint.json: ")) << bad.error().Message();
  EXPECT_FALSE(Parse(R"({"schema":"tandrel.blueprint/1","id":7})").has_value());
}

TEST(Manifest, ValidateInDirResolvesEveryPathInsideTheFolder) {
  base::testing::TempDir dir;
  const fs::path root(dir.Path());
  // A second folder, so that a link can point to a real file beyond root; a dangling link would
  // fail as missing, not as an escape.
  base::testing::TempDir outside;
  outside.Write("secret.md", "x");
  dir.Write("templates/web/index.html", "x");
  dir.Write("AGENTS.md", "x");
  fs::create_symlink(fs::path(outside.Path()) / "secret.md", root / "leak.md");
  fs::create_symlink("AGENTS.md", root / "inner.md");

  // Wraps the JSON of one stack as "web". When parsing fails the expectation has already marked
  // the test failed, and Ok is returned only to have a value.
  auto check = [&](const std::string& stack) {
    auto m = Parse(manifest("", R"({"web":)" + stack + "}"));
    EXPECT_TRUE(m.has_value()) << m.error().Message();
    return m ? m->ValidateInDir(root.string()) : base::Status(base::Ok());
  };
  // Links are allowed here as long as they end inside the folder. TreeSHA256 is stricter and would
  // fail on the same inner.md.
  EXPECT_TRUE(check(R"({"templates":"templates/web","agentsTemplate":"inner.md"})").has_value());
  auto missing = check(R"({"agentsTemplate":"missing.md"})");
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(missing.error().Message().starts_with("blueprint stacks.web.agentsTemplate (missing.md): "))
      << missing.error().Message();
  auto leak = check(R"({"agentsTemplate":"leak.md"})");
  ASSERT_FALSE(leak.has_value());
  // leak.md passes the text rule, being a plain local name; its resolved target is what gives it
  // away.
  EXPECT_EQ(leak.error().Message(), "blueprint stacks.web.agentsTemplate (leak.md) escapes the blueprint directory");
  // An unresolvable root has its own message, since it fails before any path of the manifest is
  // looked at.
  auto gone = Parse(manifest())->ValidateInDir((root / "nope").string());
  ASSERT_FALSE(gone.has_value());
  EXPECT_TRUE(gone.error().Message().starts_with("resolve blueprint root: "));
}

TEST(Manifest, StacksPassesAndGates) {
  auto m = Parse(manifest("", R"({
    "web":{"name":"Web","detect":["package.json","src/*.ts"],
      "gates":[{"id":"lint","command":["npm","run","lint"]},{"id":"test","command":["go","test","./..."],"when":"x"}],
      "passes":[{"name":"a","prompt":"check a","on":true},{"name":"b","prompt":"  ","on":true},
                {"name":"c","prompt":"check c","on":false},{"name":"d","prompt":" keep ","on":true}]},
    "ios":{"name":"iOS","detect":["*.xcodeproj"],"gates":[{"id":"build","command":["xcodebuild"]}]},
    "none":{"name":"None"}})"));
  ASSERT_TRUE(m.has_value()) << m.error().Message();
  base::testing::TempDir dir;
  const fs::path p(dir.Path());
  dir.Write("package.json", "{}");
  EXPECT_TRUE(m->DetectStacks(p.string()).empty()) << "both patterns must match";
  dir.Write("src/app.ts", "");
  EXPECT_EQ(m->DetectStacks(p.string()), std::vector<std::string>{"web"});
  // A folder satisfies a pattern as well as a file. The result follows the map, ios before web,
  // and none stays out because it has no patterns.
  fs::create_directories(p / "App.xcodeproj");
  EXPECT_EQ(m->DetectStacks(p.string()), (std::vector<std::string>{"ios", "web"}));

  std::vector<std::string> names;
  for (const Pass& pass : m->PassesFor({"web", "nope", "ios"})) names.push_back(pass.Name + "=" + pass.Prompt);
  // b is dropped for its blank prompt, c for being off and nope for being unknown; ios has no
  // passes. d keeps the spaces around its prompt.
  EXPECT_EQ(names, (std::vector<std::string>{"a=check a", "d= keep "}));
  std::vector<std::string> gates;
  for (const Gate& g : m->GatesFor({"ios", "nope", "web", "ios"})) gates.push_back(g.ID);
  // Here the order is that of the argument, not of the map, and ios given twice brings build
  // twice.
  EXPECT_EQ(gates, (std::vector<std::string>{"build", "lint", "test", "build"}));
}

TEST(TreeSHA256, HashesPathsSizesAndContentOfPlainFilesOnly) {
  base::testing::TempDir dir;
  const fs::path root(dir.Path());
  dir.Write("a.txt", "hi");
  base::Sha256 want;
  // The literal is split because "\02" would be read as one octal escape. Its length is spelled
  // out, 5 + 1 + 1 + 1 + 2 = 10, since the text holds NULs.
  want.Update(std::string_view("a.txt\0" "2\0" "hi", 10));
  EXPECT_EQ(TreeSHA256(root.string()).value(), want.HexSum());

  dir.Write("sub/b.md", "text");
  const std::string before = TreeSHA256(root.string()).value();
  dir.Write(".git/HEAD", "ref");
  // A link is tolerated here only because the walk doesn't enter .git; the same kind of link in
  // sub fails at the end of the test.
  fs::create_symlink("../a.txt", root / ".git" / "link");
  dir.Write("node_modules/x/index.js", "1");
  dir.Write("sub/.DS_Store", "finder");
  EXPECT_EQ(TreeSHA256(root.string()).value(), before) << "left-out entries changed the hash";

  // Same name and same length of four bytes, so only the content can change the hash.
  dir.Write("sub/b.md", "texT");
  EXPECT_NE(TreeSHA256(root.string()).value(), before);
  // Puts the old content back, so that the rename is the only difference from before.
  dir.Write("sub/b.md", "text");
  fs::rename(root / "sub" / "b.md", root / "sub" / "c.md");
  EXPECT_NE(TreeSHA256(root.string()).value(), before);

  // The link dangles, as a.txt would be looked for in sub. lstat sees the link itself, so the
  // outcome is still the symlink error.
  fs::create_symlink("a.txt", root / "sub" / "link");
  auto linked = TreeSHA256(root.string());
  ASSERT_FALSE(linked.has_value());
  EXPECT_EQ(linked.error().Message(),
            R"(blueprint contains symlink "sub/link"; blueprints must hold plain files only)");
}

}  // namespace
}  // namespace tandrel::blueprint
