/*
 * Checks the GraphQL reader, the search for the code behind a call, and the documents of a commit.
 * Most tests are tables: describe or spots flattens a result into one string, so a single
 * comparison covers content and order. Hand-written cases pin the edge behaviour, and docMaker
 * then generates random documents whose reading must match that of a reference parser run under
 * node. The project test commits files to a real git repository, opens it and reads the documents
 * back through the project's cache.
 */
#include "app/code/graphql.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "app/code/code_views.h"
#include "base/json.h"
#include "base/testing/programs.h"

#include "app/root/project.h"
#include "app/testing/fixtures.h"

namespace tandrel::app {
namespace {

using Strings = std::vector<std::string>;

// Writes each operation as its kind, name and root fields, so Feed with posts and viewer becomes
// "query Feed: posts viewer;". File is left out, so results that differ just there compare equal.
std::string describe(const std::vector<GQLOperation>& ops) {
  std::string out;
  for (const GQLOperation& op : ops) {
    out += op.Kind + " " + op.Name + ":";
    for (const std::string& f : op.Fields) out += " " + f;
    out += ";";
  }
  return out;
}

TEST(GraphQLTest, FindsEachOperationsRootFields) {
  struct Case {
    const char* name;
    std::string doc;
    std::string want;
  };
  // The expected text fixes the order too, with root fields in first-seen order. In the fragment
  // case Save spreads Parts, which yields save, but the spread of More inside Parts is not
  // followed, so other must not appear. The unclosed cases must still yield the operations and
  // fields read before the text broke off.
  std::vector<Case> cases = {
      {"variables, arguments, sub-selection and a directive with arguments",
       "query Feed($first: Int = 10, $after: String) {\n"
       "  posts(first: $first, after: $after) { id author { name } }\n"
       "  viewer @include(if: true) { id }\n}",
       "query Feed: posts viewer;"},
      {"alias and type-name field", "query Me { me: viewer { id } __typename }", "query Me: viewer;"},
      {"a fragment defined after, its own spreads not followed",
       "mutation Save { ...Parts }\nfragment Parts on Mutation { save(x: 1) { id } ...More }\n"
       "fragment More on Mutation { other }",
       "mutation Save: save;"},
      {"inline fragment at the root", "subscription Live { ... on Subscription { ticks } clock }",
       "subscription Live: ticks clock;"},
      {"brackets in comments and strings",
       "query Q { # } other {\n a(s: \"}{\") b(t: \"\"\"{ \\\"\"\" }\"\"\") }", "query Q: a b;"},
      {"anonymous operations are dropped", "{ a } query { b } query($x: Int) { c } query Named { d }",
       "query Named: d;"},
      {"a repeated name stays", "query A { x } query A { y }", "query A: x;query A: y;"},
      {"a later fragment replaces an earlier one",
       "fragment F on Query { old } query A { ...F } fragment F on Query { new }", "query A: new;"},
      {"fields once, spread fields too", "query A { x x ...F } fragment F on Query { x y }", "query A: x y;"},
      {"a spread of an unknown fragment", "query A { ...Nothing @skip(if: true) z }", "query A: z;"},
      {"a byte-order mark mid-file", "query A { x }\xEF\xBB\xBFquery B { y }", "query A: x;query B: y;"},
      {"unclosed string", "query A { x(s: \"open\n) y }", "query A: x y;"},
      {"unclosed block string", "query A { x } query B { y(s: \"\"\"open", "query A: x;query B: y;"},
      {"unclosed selection", "query A { x { y", "query A: x;"},
      {"keywords are exact", "Query A { x } QUERY B { y }", ""},
      {"not GraphQL", "<html><body>{}</body></html>", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(describe(ParseGQLOperations(c.doc)), c.want);
  }
}

// A reader that called itself for each level could run out of stack on 100000 levels of nesting,
// so both documents must be read with a stack that does not grow with depth.
TEST(GraphQLTest, DeepNestingReadsWithoutRecursion) {
  constexpr int kDepth = 100000;
  std::string inlines = "query Deep { ";
  std::string fields = "query Tall { top ";
  // One document nests inline fragments, whose fields still count as root fields however deep they
  // sit; i % 3 repeats f0, f1 and f2, so each may appear once only. The other nests plain
  // sub-selections, whose f fields must not appear at all.
  for (int i = 0; i < kDepth; ++i) {
    inlines += "... on X { f" + std::to_string(i % 3) + " ";
    fields += "{ f ";
  }
  // These braces close exactly the levels the loop opened, which leaves the operation's own brace
  // open. The field after them is therefore at the root again and shows that the reader counted
  // its way back correctly.
  inlines += std::string(kDepth, '}') + " last }";
  fields += std::string(kDepth, '}') + " next }";
  EXPECT_EQ(describe(ParseGQLOperations(inlines)), "query Deep: f0 f1 f2 last;");
  EXPECT_EQ(describe(ParseGQLOperations(fields)), "query Tall: top next;");
}

TEST(GraphQLTest, TokensKeepStringsWhole) {
  // Dots and dashes inside a word do not split it, each string shrinks to its opening quotes so
  // the brace in it is not seen as a token, and the comment disappears up to its newline. The
  // views may point into the literal, which lives as long as the program.
  auto t = gqlTokens("a.b-c...x \"s{\\\"}\" \"\"\"q\"\"\" # c\n{}~");
  std::vector<std::string> got(t.begin(), t.end());
  EXPECT_EQ(got, (Strings{"a.b-c...x", "\"", "\"\"\"", "{", "}", "~"}));
  // The token at index 0 is x and not an opening brace, so no selection is read and next stays 0.
  auto sel = gqlSelection(gqlTokens("x { a }"), 0);
  EXPECT_TRUE(sel.fields.empty());
  EXPECT_EQ(sel.next, 0u);
}

TEST(GraphQLTest, NamesTheFieldAResolverAnswers) {
  struct Case {
    const char* symbol;
    const char* kind;
    const char* want;
  };
  // An empty kind accepts query, mutation and subscription types, while "mutation" turns
  // Query.posts away. The type must be named exactly, so QueryType gives nothing, and the text
  // after the first dot is kept whole: Subscription.ticks.x gives ticks.x. A symbol with no field
  // after its type gives nothing.
  std::vector<Case> cases = {
      {"Types::Query.posts", "", "posts"},
      {"Types::Mutation.save", "", "save"},
      {"Subscription.ticks.x", "", "ticks.x"},
      {"Types::Query.posts", "mutation", ""},
      {"Types::Mutation.save", "mutation", "save"},
      {"Types::QueryType.posts", "", ""},
      {"Types::User.name", "", ""},
      {"Query", "", ""},
      {"Query.", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.symbol);
    EXPECT_EQ(rootField(c.symbol, c.kind), c.want);
  }
}

// The source tells resolver hits ("graphql") from ordinary covered code, the default here. A line
// of 0 means that no line is known.
model::Attribution attr(std::string file, std::string symbol, int64_t line, std::string source = "coverage") {
  model::Attribution a;
  a.File = std::move(file);
  a.Symbol = std::move(symbol);
  a.Line = line;
  a.Source = std::move(source);
  return a;
}

// Writes one text line per spot, in list order. Where() keeps just the file's base name, so the
// expected texts hold no directories.
std::string spots(const std::vector<CodeSpot>& list) {
  std::string out;
  for (const CodeSpot& s : list) out += s.Where() + " " + s.Symbol + " | " + s.Why + " | " + s.By + "\n";
  return out;
}

TEST(GraphQLTest, FindsTheCodeBehindACall) {
  gqlDocuments docs;
  docs.ops["Feed"] = {"Feed", "query", {"posts", "viewer"}, "app/gql/feed.graphql"};
  docs.ops["Save"] = {"Save", "mutation", {"save"}, "app/gql/save.graphql"};
  model::Attribution hits = attr("app/graphql/types/query_type.rb", "Types::Query.viewer", 0, "graphql");
  // The attribution's own line is 0, so the spot's line has to come from this list: the lowest
  // above zero, which is 7 and neither the first entry nor the 0.
  hits.Lines = {{.Line = 9, .Status = {}}, {.Line = 0, .Status = {}}, {.Line = 7, .Status = {}}};
  std::vector<model::Attribution> all = {
      attr("app/graphql/types/query_type.rb", "Types::Query.posts", 3, "graphql"),
      hits,
      attr("app/graphql/types/query_type.rb", "Types::Query.posts", 3, "graphql"),  // twice: one spot
      attr("app/graphql/types/query_type.rb", "Types::Query.unknownOp", 20, "graphql"),
      attr("app/controllers/graphql_controller.rb", "GraphqlController#execute", 5),
      attr("app/controllers/users_controller.rb", "UsersController#index", 40),
      attr("app/controllers/users_controller.rb", "UsersController#load", 12),
      attr("app/controllers/users_controller.rb", "UsersController", 0),
  };
  struct Case {
    const char* name;
    ServerCall call;
    const gqlDocuments* docs;
    std::string want;
  };
  std::vector<Case> cases = {
      {"an operation in the documents",
       {.Operation = "Feed", .Controller = "GraphqlController", .Action = "execute"}, &docs,
       "query_type.rb:3 Types::Query.posts | resolves posts | the client's document app/gql/feed.graphql\n"
       "query_type.rb:7 Types::Query.viewer | resolves viewer | the client's document app/gql/feed.graphql\n"
       "graphql_controller.rb:5 GraphqlController#execute | the controller action every GraphQL request goes "
       "through | the request's controller action\n"},
      {"an operation no document defines",
       {.Operation = "UnknownOp", .Controller = "GraphqlController", .Action = "other"}, &docs,
       "query_type.rb:20 Types::Query.unknownOp | resolves unknownOp | its name: no client document "
       "defines UnknownOp\n"},
      {"a mutation counts only mutation types", {.Operation = "Save", .Controller = "X", .Action = "y"}, &docs, ""},
      {"without documents", {.Operation = "Feed", .Controller = "X", .Action = "y"}, nullptr, ""},
      {"the controller action", {.Controller = "GraphqlController", .Action = "execute"}, &docs,
       "graphql_controller.rb:5 GraphqlController#execute | the controller action | the request's controller "
       "action\n"},
      {"an inherited action: the controller's code with the lowest line, none counting as 0",
       {.Controller = "UsersController", .Action = "show"}, &docs,
       "users_controller.rb UsersController | the controller's own code that ran: its show action is inherited "
       "| the request's controller\n"},
      {"nothing ran", {.Controller = "Nobody", .Action = "show"}, &docs, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(spots(codeFor(all, c.docs, c.call)), c.want);
  }
  // With real lines on both entries, 12 wins over 40 although it is listed second and sits in
  // another file, so neither list order nor file name decides.
  std::vector<model::Attribution> two = {attr("a/b/c.rb", "UsersController#b", 40),
                                         attr("a/b/d.rb", "UsersController#a", 12)};
  EXPECT_EQ(spots(codeFor(two, nullptr, {.Controller = "UsersController", .Action = "show"})),
            "d.rb:12 UsersController#a | the controller's own code that ran: its show action is inherited | the "
            "request's controller\n");
}

// Valid documents of every shape the reader meets: aliases, arguments with
// brackets in strings and block strings, directives, comments, inline
// fragments, spreads of fragments defined before and after, repeated names.
class docMaker {
 public:
  // The same seed gives the same documents on one standard library; the values
  // uniform_int_distribution picks may differ between libraries.
  explicit docMaker(unsigned seed) : rng_(seed) {}

  // Names come from small ranges on purpose: up to four definitions share Op0 to Op5 and Frag0 to
  // Frag3, so repeated operations and replaced fragments turn up often.
  std::string document() {
    std::string out;
    int defs = pick(1, 4);
    for (int i = 0; i < defs; ++i) {
      if (pick(0, 3) == 0) {
        out += "fragment Frag" + std::to_string(pick(0, 3)) + " on " + type() + " " + selection(1) + "\n";
      } else {
        static const char* kinds[] = {"query", "mutation", "subscription"};
        out += std::string(kinds[pick(0, 2)]) + " Op" + std::to_string(pick(0, 5));
        // The default value holds a closing brace inside a string, before the selection has even
        // opened.
        if (pick(0, 1)) out += "($a: Int = 3, $b: [String!]! = [\"}\"])";
        if (pick(0, 3) == 0) out += " @live(s: \"{\")";
        out += " " + selection(0) + "\n";
      }
      // The newline ends the comment; without it the next definition would be swallowed.
      if (pick(0, 4) == 0) out += "# a comment { with } brackets\n";
    }
    return out;
  }

 private:
  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  std::string type() {
    static const char* types[] = {"Query", "Mutation", "User", "Post"};
    return types[pick(0, 3)];
  }
  // Depth bounds the recursion. Operations start at 0 and fragments at 1, and at depth 4 an item
  // can only be a field with no selection of its own, so nothing nests further.
  std::string selection(int depth) {
    std::string out = "{";
    int items = pick(1, 5);
    for (int i = 0; i < items; ++i) {
      out += " ";
      // Of ten values, 0 to 5 make a field, 6 and 7 an inline fragment, 8 and 9 a spread.
      int kind = depth > 3 ? 0 : pick(0, 9);
      if (kind <= 5) {
        // on, query and fragment are legal field names, so the reader must tell them from keywords
        // by their position.
        static const char* names[] = {"viewer", "posts", "user", "on", "query", "fragment", "__typename", "id"};
        if (pick(0, 3) == 0) out += "al" + std::to_string(pick(0, 9)) + ": ";
        out += names[pick(0, 7)];
        if (pick(0, 2) == 0) out += "(first: 10, s: \"a}{\\\"b\", d: \"\"\" } { \\\"\"\" \"\"\", e: {x: [1, 2]})";
        if (pick(0, 4) == 0) out += " @include(if: true)";
        if (depth < 4 && pick(0, 2) == 0) out += " " + selection(depth + 1);
      } else if (kind <= 7) {
        out += pick(0, 1) ? "... on " + type() + " " : std::string("... @skip(if: false) ");
        out += selection(depth + 1);
      } else {
        // This range reaches Frag4, one more than document() ever defines, so some spreads name an
        // unknown fragment.
        out += "...Frag" + std::to_string(pick(0, 4));
        if (pick(0, 2) == 0) out += " @defer";
      }
      if (pick(0, 6) == 0) out += " # } {\n";
    }
    return out + " }";
  }
  // One generator feeds every pick and moves on with each, which is why successive documents
  // differ.
  std::mt19937 rng_;
};

TEST(GraphQLTest, AgreesWithTheReferenceParser) {
  std::vector<std::string> docs = {
      "query Feed($first: Int = 10) { posts(first: $first) { id } viewer @include(if: true) { id } }",
      "query Me { me: viewer { id } __typename }",
      "mutation Save { ...Parts }\nfragment Parts on Mutation { save(x: 1) { id } ...More }\n"
      "fragment More on Mutation { other }",
      "subscription Live { ... on Subscription { ticks } clock }",
      "query Q { # } other {\n a(s: \"}{\") b(t: \"\"\"{ \\\"\"\" }\"\"\") }",
      "{ a } query { b } query Named { d }",
      "query A { x } query A { y }",
      "query A { x }\xEF\xBB\xBFquery B { y }",
  };
  docMaker make(69);
  for (int i = 0; i < 200; ++i) docs.push_back(make.document());

  base::testing::TempDir tmp;
  std::string input = tmp / "docs.json";
  // The stream is a temporary, closed and flushed at the end of this statement, so node finds the
  // whole file.
  std::ofstream(input) << *base::ToJson(docs);
  auto q = base::testing::ShellQuote;
  // Error output is joined to standard output so that a failed run shows its message in the
  // assertion below. In a good run the output has to be pure JSON, one array of operations per
  // document, in input order.
  auto ran = base::testing::Run("NODE_PATH=" + q(TANDREL_NODE_MODULES) + " node " + q(TANDREL_GQL_REFERENCE) +
                                " < " + q(input) + " 2>&1");
  ASSERT_EQ(ran.Status, 0) << ran.Stdout;
  auto want = nlohmann::json::parse(ran.Stdout);
  // Without this check a short answer would make want[i] read past the end of the array.
  ASSERT_EQ(want.size(), docs.size());
  for (size_t i = 0; i < docs.size(); ++i) {
    SCOPED_TRACE(docs[i]);
    std::vector<GQLOperation> ref;
    for (const auto& op : want[i]) {
      ref.push_back({op["name"], op["kind"], op["fields"].get<Strings>(), ""});
    }
    EXPECT_EQ(describe(ParseGQLOperations(docs[i])), describe(ref));
  }
}

// The documents of a real commit, read through an open project.
class GraphQLProjectTest : public testing::ModelTest {};

TEST_F(GraphQLProjectTest, ReadsTheClientsDocumentsOncePerCommit) {
  std::string repo = tmp_ / "shop";
  testing::MakeRepo(repo);
  // Feed is defined three times, twice here and once in b/feed.graphql; the first in path order
  // must win, so its fields are posts alone.
  gitx::testing::WriteFile(repo + "/a/feed.graphql", "query Feed { posts }\nquery Feed { ignored }");
  gitx::testing::WriteFile(repo + "/b/feed.graphql", "query Feed { other } mutation Save { save }");
  gitx::testing::WriteFile(repo + "/c/LIVE.GQL", "subscription Live { ticks }");
  // The query is 15 characters long, so the padding brings the file to 1048577 bytes, one more
  // than 1 MiB, and it must be skipped.
  gitx::testing::WriteFile(repo + "/d/big.graphql", "query Big { x }" + std::string(1048577 - 15, ' '));
  gitx::testing::WriteFile(repo + "/e/notes.graphql.txt", "query Txt { x }");
  gitx::testing::WriteFile(repo + "/f.gql/readme", "query Dir { x }");
  gitx::testing::ShOut(repo, "git add -A && git commit -qm docs");
  std::string head = gitx::testing::ShOut(repo, "git rev-parse HEAD");
  // rev-parse ends its output with a newline, which is not part of the commit's name.
  if (!head.empty() && head.back() == '\n') head.pop_back();
  NewApp();
  OpenAndWait(repo);
  ASSERT_NE(app_->Project(), nullptr) << app_->Err;
  Project& p = *app_->Project();

  // A copy, because the shared documents are const and the lookup with ops["Feed"] below needs a
  // map it may change.
  gqlDocuments got = *graphqlOperations(base::Background(), p, head);
  EXPECT_EQ(got.files, (Strings{"a/feed.graphql", "b/feed.graphql", "c/LIVE.GQL"}));
  std::string ops;
  for (const auto& [name, op] : got.ops) ops += name + " " + op.Kind + " " + op.File + ";";
  EXPECT_EQ(ops, "Feed query a/feed.graphql;Live subscription c/LIVE.GQL;Save mutation b/feed.graphql;");
  EXPECT_EQ(got.ops["Feed"].Fields, (Strings{"posts"}));
  {
    // The inner block releases the lock before graphqlOperations is called again. That call takes
    // the same mutex, and std::mutex cannot be locked twice by one thread.
    std::lock_guard lock(p.code().gql.mu);
    EXPECT_EQ(p.code().gql.docs.size(), 1u);
  }
  EXPECT_EQ(graphqlOperations(base::Background(), p, head), graphqlOperations(base::Background(), p, head));  // shared
  EXPECT_EQ(graphqlOperations(base::Background(), p, head)->files, got.files);

  // A commit git cannot list leaves nothing and is not kept.
  EXPECT_TRUE(graphqlOperations(base::Background(), p, "0000000000000000000000000000000000000000")->ops.empty());
  std::lock_guard lock(p.code().gql.mu);
  EXPECT_EQ(p.code().gql.docs.size(), 1u);
}

}  // namespace
}  // namespace tandrel::app
