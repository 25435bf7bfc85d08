// The text rules: needles and redaction, routes, screen names, repository
// paths and the UI tree clean-up.
#include "recorder/page_text.h"

#include <gtest/gtest.h>

namespace tandrel::recorder {
namespace {

// " hunter22 " and "hunter22" are one secret after trimming. "short7x" has 7 characters, one too
// few for a half, and "pässwört" shows that the half counts characters, not bytes.
TEST(NeedlesTest, DropsBlanksAndRepeatsAndAddsHalves) {
  EXPECT_EQ(secretNeedles({" hunter22 ", "", "  ", "hunter22", "short7x", "pässwört"}),
            (std::vector<std::string>{"hunter22", "hunt", "short7x", "pässwört", "päss"}));
  EXPECT_TRUE(secretNeedles({}).empty());
}

TEST(RedactTest, ReplacesEachNeedleInOrder) {
  struct Case {
    std::string text;
    std::vector<std::string> needles;
    std::string want;
  };
  // The secret has 14 characters, so the needles are the whole of it and its first 7, "s3cretP".
  const std::vector<std::string> secret = secretNeedles({"s3cretPassword"});
  // In the first case the whole secret is replaced before the half, which then catches only the
  // cut-off copy at the end. The last case has an empty needle, which must be skipped, not looped
  // on.
  const Case cases[] = {
      {"pw=s3cretPassword&x=s3cretP", secret, "pw=[redacted]&x=[redacted]"},
      {"s3cretPassword s3cretPassword", secret, "[redacted] [redacted]"},
      {"nothing here", secret, "nothing here"},
      {"", secret, ""},
      {"keep", {}, "keep"},
      {"aXa", {"", "a"}, "[redacted]X[redacted]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(RedactText(c.text, c.needles), c.want);
  }
}

TEST(RouteTest, IdSegmentsAndEmptyPaths) {
  struct Case {
    std::string url, want;
  };
  const Case cases[] = {
      {"/orders/12345/items", "/orders/:id/items"},
      {"", "/"},
      {"/", "/"},
      {"/a//b/", "/a//b"},
      {"/orders/new", "/orders/new"},
      {"/x/0123456789abcdef", "/x/:id"},
      {"/x/deadbeef", "/x/deadbeef"},
      {"/u/550E8400-e29b-41d4-a716-446655440000/edit", "/u/:id/edit"},
      {"http://127.0.0.1:3000/orders/123?tab=2#top", "/orders/:id"},
      {"  https://example.com  ", "/"},
      {"http://[bad", "/"},
      {"/caf%C3%A9/7", "/café/:id"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(NormalizeRoute(c.url), c.want);
  }
}

// Each step down blanks one more source; whitespace alone counts as blank, and the chosen text
// comes back trimmed.
TEST(ScreenNameTest, FallsBackFromScreenToTitleToRoute) {
  EXPECT_EQ(ScreenNameFromPage(" Cart ", "Shop", "/cart"), "Cart");
  EXPECT_EQ(ScreenNameFromPage(" ", " Shop ", "/cart"), "Shop");
  EXPECT_EQ(ScreenNameFromPage("", "  ", "/cart"), "/cart");
  EXPECT_EQ(ScreenNameFromPage("", "", ""), "/");
}

TEST(RepoFileTest, Table) {
  struct Case {
    std::string path, root, want;
  };
  // Cases with an empty root cover the bundler prefixes and the clean-up of relative paths; those
  // with "/repo" cover absolute paths inside it, outside it and equal to it. The root itself
  // reduces to "." and names no file, hence the empty result.
  const Case cases[] = {
      {"webpack://_N_E/./src/app/page.tsx", "", "src/app/page.tsx"},
      {"webpack://app/./src/x.js?v=3", "", "src/x.js"},
      {"webpack-internal:///(app-pages-browser)/./src/a.tsx", "", "src/a.tsx"},
      {"turbopack:///[project]/src/b.ts", "", "src/b.ts"},
      {"/@fs/repo/src/c.ts", "/repo", "src/c.ts"},
      {"file:///repo/lib/d.rb", "/repo", "lib/d.rb"},
      {"/elsewhere/e.ts", "/repo", ""},
      {"/repo", "/repo", ""},
      {"node_modules/lib/index.js", "", ""},
      {"src/node_modules/x.js", "", ""},
      {"<anonymous>", "", ""},
      {"../outside.js", "", ""},
      {"/abs/f.js", "", ""},
      {"./src//g/./h.ts", "", "src/g/h.ts"},
      {"src\\win\\i.ts", "", "src/win/i.ts"},
      {"a/../../j.ts", "", ""},
      {"  ", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(normalizeRepoFile(c.path, c.root), c.want);
  }
}

TEST(ScriptURLTest, HttpPathsAndOtherURLs) {
  EXPECT_EQ(normalizeScriptURL("http://127.0.0.1:5173/src/main.ts?t=1", ""), "src/main.ts");
  // A URL whose path is just "/" leaves nothing once the slash is removed.
  EXPECT_EQ(normalizeScriptURL("https://h.example/", ""), "");
  EXPECT_EQ(normalizeScriptURL("src/x.ts#frag", ""), "src/x.ts");
  EXPECT_EQ(normalizeScriptURL("", "/repo"), "");
}

TEST(NormalizeTreeTest, FilesLinesSchemaAndRedaction) {
  auto node = [](std::string label, std::string id, std::string file, int64_t line) {
    model::TreeNode n;
    // The name has to be copied from id before id is moved into the node two lines below.
    n.Name = id;
    n.Label = std::move(label);
    n.ID = std::move(id);
    n.File = std::move(file);
    n.Line = line;
    return n;
  };
  model::UITree tree;
  tree.Root.emplace();
  tree.Root->Children = {node("pw hunter2000", "hunter2000", "/repo/src/App.tsx", 4),
                         node("", "", "/other/x.ts", 9),
                         node("", "", "http://127.0.0.1:5173/src/Counter.tsx?t=1:12:5", 12)};
  NormalizeTree(&tree, "/repo", {"hunter2000"});
  EXPECT_EQ(tree.Schema, "tandrel.tree/1");
  const auto& kids = tree.Root->Children;
  EXPECT_EQ(kids[0].File, "src/App.tsx");
  EXPECT_EQ(kids[0].Line, 4);
  EXPECT_EQ(kids[0].Label, "pw [redacted]");
  EXPECT_EQ(kids[0].ID, "[redacted]");
  EXPECT_EQ(kids[0].Name, "hunter2000");  // names are left as they are
  EXPECT_EQ(kids[1].File, "");
  EXPECT_EQ(kids[1].Line, 0);
  EXPECT_EQ(kids[2].File, "src/Counter.tsx");
  EXPECT_EQ(kids[2].Line, 12);

  // This tree has no root node and a schema of its own, so nothing in it may change. The null tree
  // below must simply return.
  model::UITree kept;
  kept.Schema = "ostmere.tree/1";
  NormalizeTree(&kept, "", {});
  EXPECT_EQ(kept.Schema, "ostmere.tree/1");
  NormalizeTree(nullptr, "", {});
}

}  // namespace
}  // namespace tandrel::recorder
