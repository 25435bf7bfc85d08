/*
 * Runs the engine against real git repositories built in temporary directories. The reanchoring
 * tests mostly follow one path: write and commit files, create an anchor at HEAD, edit and commit
 * again, then ask for the anchor at the new commit and compare state, stage, path and line range.
 * Expected line numbers are counted from the texts held here, so adding a line to such a text
 * shifts them. Other tests cover refused requests, golden JSON, the size of the snapshot index,
 * concurrent callers and failing outliners. Commit dates are fixed, as is the clock of engines
 * built by the shared helper, so whole anchors can be compared.
 */
#include "anchors/engine.h"

#include <gtest/gtest.h>

#include <thread>

#include "anchors/fallback_outliner.h"
#include "anchors/testing/memory_blobs.h"
#include "anchors/testing/probe.h"
#include "base/format.h"
#include "base/json.h"
#include "base/testing/golden.h"
#include "base/testing/temp_dir.h"
#include "gitx/testing/test_repo.h"

namespace tandrel::anchors {
namespace {

using base::testing::TempDir;
namespace gt = gitx::testing;

const char kShapes[] =
    "import math\n"
    "\n"
    "\n"
    "class Circle:\n"
    "    def __init__(self, radius):\n"
    "        self.radius = radius\n"
    "\n"
    "    def area(self):\n"
    "        total = math.pi * self.radius * self.radius\n"
    "        rounded = round(total, 2)\n"
    "        return rounded\n"
    "\n"
    "    def perimeter(self):\n"
    "        return 2 * math.pi * self.radius\n"
    "\n"
    "\n"
    "def describe(shape):\n"
    "    name = type(shape).__name__\n"
    "    return \"shape \" + name\n";

// A git repository in its own temporary directory, initialised on construction. Edits touch only
// the working tree until commit() stages them, so a test can write, delete and rename freely
// between two commits.
class Repo {
 public:
  Repo() { gt::Sh(dir(), "git init -q ."); }
  std::string dir() const { return tmp_.Path(); }
  void write(const std::string& path, std::string_view content) { gt::WriteFile(tmp_ / path, content); }
  void sh(const std::string& script) { gt::Sh(dir(), script); }
  // Stages everything, deletions and new files included, and returns the id of the new commit. An
  // empty commit is allowed, so a call after no change still succeeds.
  std::string commit() {
    // Fixed dates keep commit ids, and so golden files, stable.
    sh("git add -A && GIT_AUTHOR_DATE='1700000000 +0000' GIT_COMMITTER_DATE='1700000000 +0000' "
       "git commit -qm step --allow-empty");
    return gt::ShOut(dir(), "git rev-parse HEAD");
  }

 private:
  TempDir tmp_;
};

// Keeps the blob store beside the engine that shares it, so a test can count what the engine
// stored.
struct Made {
  std::shared_ptr<testing::MemoryBlobs> blobs = std::make_shared<testing::MemoryBlobs>();
  std::unique_ptr<Engine> engine;
};

// Builds an engine with a fresh blob store. The clock is replaced whatever cfg holds, so CheckedAt
// is the same in every anchor and whole anchors compare equal. Without the outliner flag an empty
// Outliner is passed and no file has symbols. EXPECT is used because the fatal ASSERT macros need
// a function returning void.
Made makeEngine(const std::string& dir, bool outliner = true, Config cfg = {}) {
  Made m;
  cfg.Now = [] { return std::string("2026-01-02T03:04:05.000000000Z"); };
  auto e = Engine::New(dir, m.blobs, outliner ? Outliner(FallbackOutliner) : Outliner(), cfg);
  EXPECT_TRUE(e) << e.error().Message();
  m.engine = std::move(*e);
  return m;
}

// The revision is the name HEAD, resolved when the engine is called, so an anchor has to be
// created before the commit that edits its file. An end of 0 asks for the single line start, and
// an empty gran for plain lines.
Request lines(std::string path, int64_t start, int64_t end, std::string gran = "") {
  Request r;
  r.ID = "a1";
  r.CommentID = "c1";
  r.Role = std::string(model::kAnchorRenders);
  r.Granularity = std::move(gran);
  r.Commit = "HEAD";
  r.Path = std::move(path);
  r.Range = {start, end};
  return r;
}

TEST(Create, RecordsTheOriginAndAFirstPlace) {
  Repo repo;
  repo.write("shapes.py", kShapes);
  const std::string c1 = repo.commit();
  Made m = makeEngine(repo.dir());
  // The leading ./ is there on purpose: the origin must record the plain path shapes.py.
  auto a = m.engine->Create(base::Background(), lines("./shapes.py", 9, 10));
  ASSERT_TRUE(a) << a.error().Message();
  EXPECT_EQ(a->Granularity, "lines");
  EXPECT_EQ(a->Origin.Commit, c1);
  EXPECT_EQ(a->Origin.Blob, gt::ShOut(repo.dir(), "git rev-parse HEAD:shapes.py"));
  EXPECT_EQ(a->Origin.Path, "shapes.py");
  EXPECT_EQ(a->Origin.Lang, "python");
  EXPECT_EQ(a->Origin.Range, (model::LineRange{9, 10}));
  ASSERT_TRUE(a->Origin.Symbol);
  EXPECT_EQ(a->Origin.Symbol->Path, "Circle/area");
  EXPECT_EQ(a->Origin.Symbol->Kind, "function");
  EXPECT_EQ(a->Origin.Symbol->Params, "self");
  // The offset counts from the symbol's first line: the range starts at 9 and area at 8, so 9 - 8
  // = 1.
  EXPECT_EQ(a->Origin.Symbol->LineOffset, 1);
  // The quote ends without the last line's newline, while the prefix below keeps its own. That
  // prefix is the three lines before the range, 6 to 8, the blank one included.
  EXPECT_EQ(a->Origin.Quote.Exact,
            "        total = math.pi * self.radius * self.radius\n        rounded = round(total, 2)");
  EXPECT_EQ(a->Origin.Quote.Prefix, "        self.radius = radius\n\n    def area(self):\n");
  EXPECT_EQ(a->Origin.Quote.LineHashes.size(), 2u);
  ASSERT_TRUE(a->Current);
  EXPECT_EQ(a->Current->State, "anchored");
  EXPECT_EQ(a->Current->Stage, "blob");
  EXPECT_EQ(a->Current->Similarity, 1.0);
  EXPECT_EQ(a->Current->CheckedAt, "2026-01-02T03:04:05.000000000Z");
  EXPECT_EQ(a->History.size(), 1u);
  // This count has to be read before the further Create calls below, as it speaks for the first
  // anchor alone.
  EXPECT_EQ(m.blobs->puts(), 1);
  auto kept = m.engine->OriginFile(base::Background(), *a);
  ASSERT_TRUE(kept);
  EXPECT_EQ(*kept, kShapes);

  auto sym = m.engine->Create(base::Background(), lines("shapes.py", 10, 0, "symbol"));
  ASSERT_TRUE(sym) << sym.error().Message();
  EXPECT_EQ(sym->Origin.Range, (model::LineRange{8, 11}));
  auto file = m.engine->Create(base::Background(), lines("shapes.py", 3, 3, "file"));
  ASSERT_TRUE(file) << file.error().Message();
  EXPECT_EQ(file->Origin.Range, (model::LineRange{1, 19}));
  EXPECT_FALSE(file->Origin.Symbol);
}

TEST(Create, RefusesBadRequestsAndKeepsNothing) {
  Repo repo;
  repo.write("shapes.py", kShapes);
  // The length 6 is given because the literal holds a NUL, at which the usual constructor would
  // stop; the bytes are a, b, NUL, c, d and newline.
  repo.write("blob.bin", std::string("ab\0cd\n", 6));
  // Gives the commit a directory named sub, asked for further down as if it were a file.
  repo.sh("mkdir -p sub && printf 'x\\n' > sub/x.txt");
  repo.commit();
  struct Case {
    Request req;
    std::string message;
  } cases[] = {
      {lines("", 1, 1), "anchors: empty path"},
      {lines("src/../../x.rb", 1, 1), "anchors: path \"src/../../x.rb\" is not inside the repo"},
      {lines("/etc/passwd", 1, 1), "anchors: path \"/etc/passwd\" is not inside the repo"},
      {lines("a/..", 1, 1), "anchors: path \"a/..\" is not inside the repo"},
      {lines("shapes.py", 18, 20), "anchors: range 18-20 is outside shapes.py, which has 19 lines"},
      {lines("shapes.py", 0, 2), "anchors: range 0-2 is outside shapes.py, which has 19 lines"},
      {lines("shapes.py", 5, 4), "anchors: range 5-4 is outside shapes.py, which has 19 lines"},
      {lines("shapes.py", 1, 1, "word"), "anchors: unknown granularity \"word\""},
      {lines("shapes.py", 2, 2, "symbol"), "anchors: no symbol covers this range: shapes.py:2"},
      {lines("blob.bin", 1, 1), "anchors: binary file: blob.bin"},
  };
  Made m = makeEngine(repo.dir());
  for (const Case& c : cases) {
    auto a = m.engine->Create(base::Background(), c.req);
    ASSERT_FALSE(a) << c.req.Path;
    EXPECT_EQ(a.error().Message(), c.message);
  }
  Request bad_rev = lines("shapes.py", 1, 1);
  bad_rev.Commit = "no-such-rev";
  auto a = m.engine->Create(base::Background(), bad_rev);
  ASSERT_FALSE(a);
  EXPECT_TRUE(a.error().Message().starts_with("anchors: commit no-such-rev: ")) << a.error().Message();
  Request tree = lines("shapes.py", 1, 1);
  // This revision resolves, but to a tree rather than a commit, so being resolvable is not enough.
  tree.Commit = "HEAD^{tree}";
  EXPECT_FALSE(m.engine->Create(base::Background(), tree));
  // The error is tested by kind, through whatever the engine wrapped around it, because a
  // directory is reported as not found and not by an error of its own.
  auto dir = m.engine->Create(base::Background(), lines("sub", 1, 1));
  ASSERT_FALSE(dir);
  EXPECT_TRUE(base::Is(dir.error(), gitx::ErrNotFound)) << dir.error().Message();
  // Covers every refusal above on this engine: a request must be checked in full before its file
  // is stored. Any successful Create added before this line would break the count.
  EXPECT_EQ(m.blobs->puts(), 0);

  Made bare = makeEngine(repo.dir(), false);
  auto no_outliner = bare.engine->Create(base::Background(), lines("shapes.py", 9, 9, "symbol"));
  ASSERT_FALSE(no_outliner);
  EXPECT_TRUE(base::Is(no_outliner.error(), ErrNoSymbol));

  Config cfg;
  // StaleAt stays 0 and takes its default of 0.40 before the two are compared. The message shows
  // that: 0.30 is refused for being below 0.40, not accepted for being above 0.
  cfg.ChangedAt = 0.3;
  auto e = Engine::New(repo.dir(), std::make_shared<testing::MemoryBlobs>(), {}, cfg);
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().Message(), "anchors: thresholds out of order: changed 0.30, stale 0.40");
  auto no_blobs = Engine::New(repo.dir(), nullptr, {}, {});
  ASSERT_FALSE(no_blobs);
  EXPECT_EQ(no_blobs.error().Message(), "anchors: a blob store is required");
}

TEST(Create, FindsADecomposedNameAskedComposedAndRecordsItsStoredSpelling) {
  Repo repo;
  // The e is followed by the combining accent U+0301, bytes cc 81. The request below spells the
  // same name with the single character U+00E9, bytes c3 a9, so a comparison of bytes would not
  // find the file.
  const std::string nfd = "cafe\xcc\x81.py";
  repo.write(nfd, "x = 1\n");
  repo.commit();
  Made m = makeEngine(repo.dir());
  auto a = m.engine->Create(base::Background(), lines("caf\xc3\xa9.py", 1, 1));
  ASSERT_TRUE(a) << a.error().Message();
  EXPECT_EQ(a->Origin.Path, nfd);
  EXPECT_EQ(a->Current->Path, nfd);
}

// Pins the whole JSON of anchors on files with awkward contents. The anchors hold the commit id,
// which depends on every file committed here, so changing any of them changes the golden file even
// for the other anchors.
TEST(Create, AnchorsOfOddFilesMatchTheirGoldenJson) {
  Repo repo;
  // Ten bytes with a NUL in the middle, hence the explicit length. Its request asks for the whole
  // file: that works on a binary file, while a request for lines of one is refused.
  repo.write("nul.bin", std::string("head\0tail\n", 10));
  repo.write("crlf.py", "def f():\r\n    return 1\r\n\r\nx = f()\r\n");
  // The byte ff never occurs in valid UTF-8, so the golden file shows how a quote that is not text
  // comes out in JSON.
  repo.write("ff.rb", "def g\n  \"caf\xff\"\nend\n");
  // The four lines selected from big.ts take 1000 + 1 + 1999 + 1 + 1199 + 1 + 799 = 5000 bytes.
  // The quote is expected to be 3000 bytes long, so a selection this large is not kept whole.
  std::string big = std::string(1000, 'a') + "\n" + std::string(1999, 'b') + "\n" +
                    std::string(1199, 'c') + "\n" + std::string(799, 'd');
  repo.write("big.ts", "// above\n" + big + "\n// below\n");
  repo.write("cafe\xcc\x81.kt", "fun main() {\n    println(\"hi\")\n}\n");
  repo.commit();
  Made m = makeEngine(repo.dir());
  const Request reqs[] = {
      lines("nul.bin", 1, 1, "file"),
      lines("crlf.py", 1, 2),
      lines("ff.rb", 2, 2),
      lines("big.ts", 2, 5),
      lines("caf\xc3\xa9.kt", 2, 2),
  };
  // The anchors keep the order of reqs, which the golden file follows. Index 3 below is the big.ts
  // request, so a request put in before it moves that index too.
  std::vector<model::Anchor> made;
  for (const Request& r : reqs) {
    auto a = m.engine->Create(base::Background(), r);
    ASSERT_TRUE(a) << r.Path << ": " << a.error().Message();
    made.push_back(*a);
  }
  EXPECT_EQ(made[3].Origin.Quote.Exact.size(), 3000u);
  auto json = base::ToJsonIndent(made, "", "  ");
  ASSERT_TRUE(json);
  base::testing::ExpectGolden("anchors/create.json", *json + "\n");
}

TEST(Snapshot, IndexLeavesOutLinksSubmodulesAndBigFiles) {
  Repo repo;
  repo.write("a.py", "value = compute_everything(1)\nshort\n");
  // Exactly the default limit of 1,500,000 bytes, which is still indexed; big1.py is one byte
  // longer and is not. The newline at index 749,999 leaves lines of 749,999 and 750,000 bytes.
  // Differing in length, they are two distinct lines and make two postings.
  std::string exact(1'500'000, 'x');
  exact[749'999] = '\n';
  repo.write("big0.py", exact);
  repo.write("big1.py", exact + "y");
  // Only the file count can tell that link.py was left out. Git stores a link as a blob holding
  // its target's name, here the 4 bytes a.py, which is too short to add a posting anyway.
  repo.sh("ln -s a.py link.py && git add -A && "
          "git update-index --add --cacheinfo 160000,1111111111111111111111111111111111111111,sub");
  const std::string c = repo.commit();
  Made m = makeEngine(repo.dir());
  auto ix = testing::BuildIndex(*m.engine, c);
  ASSERT_TRUE(ix) << ix.error().Message();
  EXPECT_EQ(ix->files, 2u);     // a.py and the file of exactly 1,500,000 bytes
  EXPECT_EQ(ix->postings, 3u);  // one long line of a.py, two of big0.py; "short" is under 12 bytes
}

// One edit of the repository and where the anchor must come out.
struct Row {
  std::string label;
  std::string gran;
  int64_t start, end;
  // Run between the two commits; the test commits afterwards, so an edit need not stage anything.
  // It stays null where a Row serves only as an expectation.
  std::function<void(Repo&)> edit;
  // The expected outcome. An orphaned anchor has stage "none", an empty path and the range {0, 0}.
  std::string state, stage, path;
  model::LineRange rng;
  std::string origin = "shapes.py";  // the name the first commit stores
  std::string ask = "";              // the name the anchor is asked under, when another
};

// Compares the place alone. Commit, similarity and history are left to the tests that care about
// them. Current is optional, so it is checked before the lines that dereference it.
void expectRow(const Row& row, const model::Anchor& got) {
  ASSERT_TRUE(got.Current) << row.label;
  EXPECT_EQ(got.Current->State, row.state) << row.label;
  EXPECT_EQ(got.Current->Stage, row.stage) << row.label;
  EXPECT_EQ(got.Current->Path, row.path) << row.label;
  EXPECT_EQ(got.Current->Range, row.rng) << row.label << ": " << got.Current->Range.Start << "-"
                                         << got.Current->Range.End;
}

// One name in two Unicode spellings: "café.py" decomposed and composed.
constexpr char kNfd[] = "cafe\xcc\x81.py";
// A hex escape takes in every hex digit that follows it. Here the dot ends it, but a name going on
// with a digit or a letter from a to f would need the literal split in two.
constexpr char kNfc[] = "caf\xc3\xa9.py";

TEST(Reanchor, FindsTheCodeAgainAfterEachKindOfEdit) {
  // Works on its own copy and changes the first occurrence only. The text in from must occur:
  // otherwise find returns npos and std::string::replace throws out_of_range.
  const auto replace = [](std::string s, std::string_view from, std::string_view to) {
    s.replace(s.find(from), from.size(), to);
    return s;
  };
  const std::string circle_class(kShapes + std::string_view(kShapes).find("class Circle"),
                                 std::string_view(kShapes).find("\n\ndef describe") + 1 -
                                     std::string_view(kShapes).find("class Circle"));
  const Row rows[] = {
      {"unchanged", "", 9, 10, [](Repo& r) { r.write("other.txt", "x\n"); },
       "anchored", "blob", "shapes.py", {9, 10}},
      {"lines inserted above", "", 9, 10,
       [](Repo& r) { r.write("shapes.py", "# one\n# two\n# three\n" + std::string(kShapes)); },
       "moved", "line-map", "shapes.py", {12, 13}},
      {"renamed", "", 9, 10, [](Repo& r) { r.sh("git mv shapes.py geometry.py"); },
       "moved", "line-map", "geometry.py", {9, 10}},
      {"renamed with edits below", "", 9, 10,
       [](Repo& r) {
         // The rename is followed by an overwrite of the new file with four extra lines at its
         // end. Enough stays the same for git to pair the two names, and nothing above the anchor
         // changes, so 9-10 holds.
         r.sh("git mv shapes.py geometry.py");
         r.write("geometry.py", std::string(kShapes) + "\n\ndef more():\n    return 1\n");
       },
       "moved", "line-map", "geometry.py", {9, 10}},
      {"class moved to another file", "", 9, 10,
       [&](Repo& r) {
         // shapes.py stays in place without the class, so this is no rename and the lines have to
         // be found by their text in another file.
         r.write("shapes.py", replace(kShapes, circle_class, ""));
         r.write("circle.py", "import math\n\n\n" + circle_class);
       },
       "moved", "quote-repo", "circle.py", {9, 10}},
      {"body edited", "", 9, 10,
       [&](Repo& r) {
         r.write("shapes.py", replace(kShapes, "self.radius * self.radius", "self.radius ** 2"));
       },
       "changed", "symbol-fuzzy", "shapes.py", {9, 10}},
      {"symbol edited", "symbol", 9, 9,
       [&](Repo& r) {
         // The anchor was widened to area at 8-11. The blank line put on top moves everything down
         // by one and the edit adds no line, which gives 9-12.
         r.write("shapes.py", "\n" + replace(kShapes, "self.radius * self.radius", "self.radius ** 2"));
       },
       "changed", "symbol-fuzzy", "shapes.py", {9, 12}},
      {"crlf", "", 9, 10, [](Repo& r) { r.sh("sed -i 's/$/\\r/' shapes.py"); },
       "changed", "symbol-fuzzy", "shapes.py", {9, 10}},
      {"deleted", "", 9, 10, [](Repo& r) { r.sh("git rm -q shapes.py"); },
       "orphaned", "none", "", {0, 0}},
      {"file renamed", "file", 1, 1, [](Repo& r) { r.sh("git mv shapes.py geometry.py"); },
       "moved", "line-map", "geometry.py", {1, 19}},
      {"file edited", "file", 1, 1,
       [](Repo& r) { r.write("shapes.py", std::string(kShapes) + "x = 1\n"); },
       "changed", "file-fuzzy", "shapes.py", {1, 20}},
      // Unicode spellings: the stored spelling is kept until a commit stores another.
      {"decomposed name, lines inserted above", "", 9, 10,
       [&](Repo& r) { r.write(kNfd, "# one\n# two\n# three\n" + std::string(kShapes)); },
       "moved", "line-map", kNfd, {12, 13}, kNfd, kNfc},
      {"decomposed name committed again composed", "", 9, 10,
       [&](Repo& r) { r.sh("git mv " + std::string(kNfd) + " " + kNfc); },
       "moved", "line-map", kNfc, {9, 10}, kNfd, kNfc},
      {"composed name committed again decomposed, body edited", "", 9, 10,
       [&](Repo& r) {
         // The old spelling is removed and the other written with an edited body, so both the name
         // and the text differ from the origin.
         r.sh("git rm -q " + std::string(kNfc));
         r.write(kNfd, replace(kShapes, "self.radius * self.radius", "self.radius ** 2"));
       },
       "changed", "symbol-fuzzy", kNfd, {9, 10}, kNfc},
  };
  // Each row has its own repository and engine, so no snapshot carries over. Within a row one
  // engine serves both commits: the anchor is made first, then the edit is committed.
  for (const Row& row : rows) {
    Repo repo;
    repo.write(row.origin, kShapes);
    repo.commit();
    Made m = makeEngine(repo.dir());
    auto a = m.engine->Create(base::Background(),
                              lines(row.ask.empty() ? row.origin : row.ask, row.start, row.end, row.gran));
    ASSERT_TRUE(a) << row.label << ": " << a.error().Message();
    row.edit(repo);
    const std::string target = repo.commit();
    auto got = m.engine->Reanchor(base::Background(), *a, target);
    ASSERT_TRUE(got) << row.label << ": " << got.error().Message();
    // The origin holds the spelling git stored, not the one asked for. The check further down that
    // Origin is unchanged also means a file renamed since then never rewrites it.
    EXPECT_EQ(a->Origin.Path, row.origin) << row.label;
    expectRow(row, *got);
    EXPECT_EQ(got->Current->Commit, target);
    EXPECT_EQ(got->Origin, a->Origin) << row.label;
  }
}


// A file per language with one function whose two body lines are anchored
// (lines 3-4), and the same function in a second file for moves.
struct Lang {
  // The tests cut the extension at the first dot, so the stem must not contain one.
  std::string path;
  std::string head, body1, body2, tail;
  std::string edited1;  // body1 with a small edit
};

std::string langFile(const Lang& l, const std::string& body1) {
  return "// top\n" + l.head + "\n" + body1 + "\n" + l.body2 + "\n" + l.tail + "\n";
}

TEST(Reanchor, EachLanguageFollowsInsertsMovesAndEdits) {
  const Lang langs[] = {
      {"cart.kt", "fun total(items: List<Int>): Int {", "    val subtotal = items.sumOf { it * 2 }",
       "    return subtotal + shippingCostFor(items)", "}", "    val subtotal = items.sumOf { it * 3 }"},
      {"cart.swift", "func total(items: [Int]) -> Int {", "    let subtotal = items.reduce(0, +) * 2",
       "    return subtotal + shippingCostFor(items)", "}", "    let subtotal = items.reduce(0, +) * 3"},
      {"cart.ts", "export function total(items: number[]): number {",
       "  const subtotal = items.reduce((a, b) => a + b, 0) * 2;",
       "  return subtotal + shippingCostFor(items);", "}",
       "  const subtotal = items.reduce((a, b) => a + b, 0) * 3;"},
      {"cart.rb", "def total(items)", "  subtotal = items.sum * 2 + handling_fee",
       "  subtotal + shipping_cost_for(items)", "end", "  subtotal = items.sum * 3 + handling_fee"},
      {"cart.py", "def total(items):", "    subtotal = sum(items) * 2 + handling_fee",
       "    return subtotal + shipping_cost_for(items)", "", "    subtotal = sum(items) * 3 + handling_fee"},
  };
  for (const Lang& l : langs) {
    // A moved function goes to a file with the same extension, so that the new file is still read
    // as the same language.
    const std::string ext = l.path.substr(l.path.find('.'));
    const std::string original = langFile(l, l.body1);
    const Row rows[] = {
        {"inserted above", "", 3, 4,
         [&](Repo& r) { r.write(l.path, "// a\n// b\n" + original); }, "moved", "line-map", l.path, {5, 6}},
        {"file renamed, git sees it", "", 3, 4,
         [&](Repo& r) {
           // The old path has to go for git to see a rename. The new file has two more lines on
           // top, so 3-4 becomes 5-6.
           r.sh("git rm -q " + l.path);
           r.write("other" + ext, "// other\n// file\n" + original);
         },
         "moved", "line-map", "other" + ext, {5, 6}},
        {"function moved to another file", "", 3, 4,
         [&](Repo& r) {
           // The other file is the same as in the renamed row, but here the old path survives with
           // one line in it. Git does not take a surviving file as the source of a rename, so the
           // stage becomes "quote-repo" instead of "line-map".
           r.write(l.path, "// top\n");
           r.write("other" + ext, "// other\n// file\n" + original);
         },
         "moved", "quote-repo", "other" + ext, {5, 6}},
        {"body edited", "", 3, 4, [&](Repo& r) { r.write(l.path, langFile(l, l.edited1)); },
         "changed", "symbol-fuzzy", l.path, {3, 4}},
        {"deleted", "", 3, 4, [&](Repo& r) { r.write(l.path, "// top\n"); }, "orphaned", "none", "", {0, 0}},
        // Every line now ends in a carriage return, so no exact copy is left;
        // white space does not count in similarity, so the function's own lines score 1.
        {"turned to CRLF", "", 3, 4, [&](Repo& r) { r.sh("sed -i 's/$/\\r/' " + l.path); },
         "changed", "symbol-fuzzy", l.path, {3, 4}},
    };
    for (const Row& row : rows) {
      Repo repo;
      repo.write(l.path, original);
      repo.commit();
      Made m = makeEngine(repo.dir());
      auto a = m.engine->Create(base::Background(), lines(l.path, row.start, row.end, row.gran));
      ASSERT_TRUE(a) << l.path << " " << row.label << ": " << a.error().Message();
      // The rows that expect "symbol-fuzzy" work only if the anchor knows its function, so the
      // symbol is checked before any edit.
      ASSERT_TRUE(a->Origin.Symbol) << l.path;
      EXPECT_EQ(a->Origin.Symbol->Path, "total") << l.path;
      row.edit(repo);
      auto got = m.engine->Reanchor(base::Background(), *a, repo.commit());
      ASSERT_TRUE(got) << l.path << " " << row.label << ": " << got.error().Message();
      // The rows are const and their labels repeat for every language, so a copy gets the path in
      // front.
      Row labelled = row;
      labelled.label = l.path + " " + row.label;
      expectRow(labelled, *got);
      // The row is picked by its label: renaming it there without renaming it here would drop the
      // check unnoticed. The state is "changed" with a similarity of 1, because the text differs
      // only in white space.
      if (row.label == "turned to CRLF") {
        EXPECT_EQ(got->Current->Similarity, 1.0) << labelled.label;
      }
    }
  }
}

// A class whose own lines (not a method's) are anchored at lines 2-3; moved,
// they go to the end of the class. Every other line is too short to count as
// an agreeing neighbour, so only the identity tests can vouch for a window.
std::string settingsClass(const std::string& first, const std::string& second, bool moved) {
  const std::string own = "    " + first + "\n    " + second + "\n";
  const std::string methods = "    def a(s):\n        return 1\n\n    def b(s):\n        return 2\n";
  return "class Cart:\n" + (moved ? methods + "\n" + own : own + "\n" + methods);
}

TEST(Reanchor, ReflowOverloadsClassesCopiesOddBytesAndBinaries) {
  // Under 64 runes once white space is gone, and over it.
  const std::string short1 = "retries_for_checkout = 3", short2 = "timeout_for_checkout = 30";
  // Without white space the short pair has 22 + 23 = 45 runes and the long pair 31 + 43 = 74, on
  // either side of 64. Renaming these settings may carry a pair across that bound and change the
  // expected state.
  const std::string long1 = "retries_for_the_checkout_page = 3",
                    long2 = "timeout_for_the_checkout_page_in_seconds = 30";
  // The case that uses this has the block at 2-3 and again at 7-8, with three lines between. With
  // the first copy gone, the second stands at 5-6.
  const std::string limits =
      "LIMIT_FOR_THE_CART = compute_limit(cart, 42)\nCHECK_THE_LIMIT_NOW = check(LIMIT_FOR_THE_CART)\n";
  const std::string between = "print(\"one\")\nprint(\"two\")\nprint(\"three\")\n";
  struct Case {
    std::string label, path, before;
    int64_t start, end;
    std::string after;
    std::string state, stage;
    model::LineRange rng;
  } cases[] = {
      {"reflowed", "cart.ts",
       "// top\nexport function total(items: number[]): number {\n"
       "  const subtotal = items.reduce((a, b) => a + b, 0) * 2;\n"
       "  return subtotal + shippingCostFor(items);\n}\n",
       3, 4,
       "// top\nexport function total(items: number[]): number {\n"
       "  const subtotal = items.reduce(\n    (a, b) => a + b, 0) * 2;\n"
       "  return subtotal +\n    shippingCostFor(items);\n}\n",
       "changed", "symbol-fuzzy", {3, 6}},
      {"overload with a renamed parameter", "area.kt",
       "fun area(r: Int): Int {\n    val doubled = r * r * 314 / 100\n    return doubled\n}\n"
       "fun area(w: Int, h: Int): Int {\n    val doubled = w * h * 314 / 100\n    return doubled\n}\n",
       2, 2,
       "fun area(c: Int): Int {\n    val doubled = c * c * 314 / 100\n    return doubled\n}\n"
       "fun area(w: Int, h: Int): Int {\n    val doubled = w * h * 314 / 100\n    return doubled\n}\n",
       "changed", "symbol-fuzzy", {2, 2}},
      {"non-UTF-8 bytes", "latin.rb", "def g\n  \"caf\xe9 cr\xe8me\"\nend\n", 2, 2,
       "# one\n# two\ndef g\n  \"caf\xe9 cr\xe8me\"\nend\n", "moved", "line-map", {4, 4}},
      {"turned binary", "data.py", "x = 1\nvalue = compute_everything(x)\n", 2, 2,
       std::string("x = 1\nvalue = compute_everything(x)\n\0", 33), "orphaned", "none", {0, 0}},
      // A class's window is only "changed" when corroborated: edited where it stood...
      {"class lines edited in place", "settings.py", settingsClass(short1, short2, false), 2, 3,
       settingsClass("retries_for_checkout = 5", "timeout_for_checkout = 45", false),
       "changed", "symbol-fuzzy", {2, 3}},
      // ...or long enough to be telling; a short one elsewhere is only a guess.
      {"short class lines edited and moved", "settings.py", settingsClass(short1, short2, false), 2, 3,
       settingsClass("retries_for_checkout = 5", "timeout_for_checkout = 45", true),
       "stale", "symbol-fuzzy", {8, 9}},
      {"long class lines edited and moved", "settings.py", settingsClass(long1, long2, false), 2, 3,
       settingsClass("retries_for_the_checkout_page = 5", "timeout_for_the_checkout_page_in_seconds = 45", true),
       "changed", "symbol-fuzzy", {8, 9}},
      // The anchor's lines are removed; the copy left was there all along, so it
      // is not vouched for, and being rare it is only the guess.
      {"unvouched copy", "limits.py", "import x\n" + limits + between + limits, 2, 3,
       "import x\n" + between + limits, "stale", "quote-file", {5, 6}},
  };
  for (const Case& c : cases) {
    Repo repo;
    repo.write(c.path, c.before);
    repo.commit();
    Made m = makeEngine(repo.dir());
    auto a = m.engine->Create(base::Background(), lines(c.path, c.start, c.end));
    ASSERT_TRUE(a) << c.label << ": " << a.error().Message();
    // These cases are about lines that stand directly in a class. Were the anchor tied to a method
    // instead, they would test something else and might still pass.
    if (c.path == "settings.py") {
      ASSERT_TRUE(a->Origin.Symbol) << c.label;
      EXPECT_EQ(a->Origin.Symbol->Kind, "class") << c.label;
    }
    repo.write(c.path, c.after);
    auto got = m.engine->Reanchor(base::Background(), *a, repo.commit());
    ASSERT_TRUE(got) << c.label << ": " << got.error().Message();
    expectRow({c.label, "", 0, 0, nullptr, c.state, c.stage, c.state == "orphaned" ? "" : c.path, c.rng}, *got);
    if (c.state == "changed") {
      // 0.75 is the default ChangedAt, which these engines use since no Config is given.
      EXPECT_GE(got->Current->Similarity, 0.75) << c.label;
    }
  }
}

TEST(Reanchor, CopiesNeedVouchingAndTiesAreOnlyGuesses) {
  Repo repo;
  const std::string block = "LIMIT_FOR_THE_CART = compute_limit(cart, 42)\nCHECK_THE_LIMIT_NOW = check(LIMIT_FOR_THE_CART)\n";
  repo.write("conf.py", "import x\n" + block);
  repo.commit();
  Made m = makeEngine(repo.dir());
  auto a = m.engine->Create(base::Background(), lines("conf.py", 2, 3));
  ASSERT_TRUE(a) << a.error().Message();
  // Gone from its file; two copies elsewhere, neither with more claim than the other.
  repo.write("conf.py", "import x\n");
  // Both copies are new in this commit and equally good. The engine names one.py, the first, but
  // only as "stale".
  repo.write("one.py", "# one\n" + block);
  repo.write("two.py", "# two\n" + block);
  const std::string target = repo.commit();
  auto got = m.engine->Reanchor(base::Background(), *a, target);
  ASSERT_TRUE(got) << got.error().Message();
  expectRow({"tie", "", 0, 0, nullptr, "stale", "quote-repo", "one.py", {2, 3}}, *got);
  // One entry from Create and one for the change from "anchored" to "stale".
  EXPECT_EQ(got->History.size(), 2u);

  // Trusting copies, the first of the tied copies is taken.
  Config trust;
  // The same anchor and target as before, so only this setting accounts for "moved" in place of
  // "stale". The second engine has a blob store of its own that never received the origin file,
  // and it can still place the anchor.
  trust.TrustCopies = true;
  Made t = makeEngine(repo.dir(), true, trust);
  auto trusted = t.engine->Reanchor(base::Background(), *a, target);
  ASSERT_TRUE(trusted) << trusted.error().Message();
  expectRow({"trusted", "", 0, 0, nullptr, "moved", "quote-repo", "one.py", {2, 3}}, *trusted);

  // A single copy elsewhere that stood there unchanged all along is not the
  // anchor's code gone somewhere: only the guess, however rare.
  Repo old;
  old.write("conf.py", "import x\n" + block);
  // Committed together with conf.py and never touched again, unlike a copy that first appears when
  // the anchored lines go.
  old.write("old.py", "# old\n" + block);
  old.commit();
  Made o = makeEngine(old.dir());
  auto b = o.engine->Create(base::Background(), lines("conf.py", 2, 3));
  ASSERT_TRUE(b) << b.error().Message();
  old.write("conf.py", "import x\n");
  auto unvouched = o.engine->Reanchor(base::Background(), *b, old.commit());
  ASSERT_TRUE(unvouched) << unvouched.error().Message();
  expectRow({"unvouched", "", 0, 0, nullptr, "stale", "quote-repo", "old.py", {2, 3}}, *unvouched);
}

TEST(Reanchor, LaterChecksStartFromTheCurrentPlace) {
  Repo repo;
  repo.write("shapes.py", kShapes);
  repo.commit();
  Made m = makeEngine(repo.dir());
  auto a = m.engine->Create(base::Background(), lines("shapes.py", 9, 10));
  ASSERT_TRUE(a);
  repo.write("shapes.py", "# one\n# two\n" + std::string(kShapes));
  auto c2 = m.engine->Reanchor(base::Background(), *a, repo.commit());
  ASSERT_TRUE(c2);
  expectRow({"c2", "", 0, 0, nullptr, "moved", "line-map", "shapes.py", {11, 12}}, *c2);
  repo.sh("git mv shapes.py geometry.py");
  const std::string c3 = repo.commit();
  // Starts from the anchor as updated at the second commit, not from the first one. Its place is
  // then shapes.py 11-12, and the rename changes the file name but not the numbers.
  auto got = m.engine->Reanchor(base::Background(), *c2, c3);
  ASSERT_TRUE(got);
  expectRow({"c3", "", 0, 0, nullptr, "moved", "line-map", "geometry.py", {11, 12}}, *got);
  EXPECT_EQ(got->History.size(), 2u) << "a state that stays adds no history";
  // Checking again at the current place's own commit keeps its stage.
  auto again = m.engine->Reanchor(base::Background(), *got, c3);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->Current->Stage, "line-map");
}

TEST(Reanchor, SameResultsFromEightThreads) {
  Repo repo;
  repo.write("shapes.py", kShapes);
  repo.commit();
  Made m = makeEngine(repo.dir());
  std::vector<model::Anchor> anchors;
  for (int s = 1; s <= 18; s += 2) {
    auto a = m.engine->Create(base::Background(), lines("shapes.py", s, s + 1));
    ASSERT_TRUE(a);
    anchors.push_back(*a);
  }
  repo.write("shapes.py", "# head\n" + std::string(kShapes).replace(std::string(kShapes).find("* self.radius * self.radius"), 27, "* self.radius ** 2"));
  repo.write("copy.py", kShapes);
  const std::string target = repo.commit();
  std::vector<model::Anchor> single;
  for (const auto& a : anchors) {
    auto got = m.engine->Reanchor(base::Background(), a, target);
    ASSERT_TRUE(got) << got.error().Message();
    single.push_back(*got);
  }
  // Without this the threads would find the snapshots already built by the single-threaded pass.
  // Dropped, they must be built again while eight callers ask at once.
  m.engine->Forget();
  std::vector<std::vector<model::Anchor>> per(8);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    // t is copied because the loop goes on changing it. The rest is shared by reference, which
    // holds as the threads are joined before anything captured goes away. Each thread appends only
    // to its own vector, so no lock is needed.
    threads.emplace_back([&, t] {
      for (size_t k = 0; k < anchors.size(); ++k) {
        // Each thread starts at a different anchor, so that different anchors are worked on at the
        // same time.
        const auto& a = anchors[(k + static_cast<size_t>(t)) % anchors.size()];
        auto got = m.engine->Reanchor(base::Background(), a, target);
        // A failure is stored as an empty anchor, which cannot equal the expected one, and is
        // reported by the comparison after the join.
        per[static_cast<size_t>(t)].push_back(got ? *got : model::Anchor{});
      }
    });
  }
  for (auto& th : threads) th.join();
  for (size_t t = 0; t < 8; ++t) {
    for (size_t k = 0; k < anchors.size(); ++k) {
      // Undoes the rotation: the entry k = 7 of thread 3 is anchor (7 + 3) % 9 = 1. Whole anchors
      // are compared, CheckedAt included, which works because the clock is fixed.
      EXPECT_EQ(per[t][k], single[(k + t) % anchors.size()]) << "thread " << t << " anchor " << k;
    }
  }
}

TEST(Reanchor, FailuresRecordNothing) {
  Repo repo;
  repo.write("shapes.py", kShapes);
  repo.commit();
  int calls = 0;
  Outliner flaky = [&](std::string_view path, std::string_view text) -> base::Result<std::vector<Symbol>> {
    // The first call serves Create and succeeds; later ones fail. A broken outliner must fail
    // Reanchor rather than pass for a file without symbols, which could give the anchor a wrong
    // place.
    if (++calls > 1) return base::Fail(base::Errorf("parser went away"));
    return FallbackOutliner(path, text);
  };
  auto blobs = std::make_shared<testing::MemoryBlobs>();
  auto e = Engine::New(repo.dir(), blobs, flaky, {});
  ASSERT_TRUE(e);
  auto a = (*e)->Create(base::Background(), lines("shapes.py", 9, 10));
  ASSERT_TRUE(a);
  repo.write("shapes.py", "# head\n" + std::string(kShapes));
  const std::string target = repo.commit();
  auto got = (*e)->Reanchor(base::Background(), *a, target);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message(), "anchors: outline shapes.py: parser went away");
  EXPECT_GE((*e)->OutlineErrors(), 1);

  auto bad = (*e)->Reanchor(base::Background(), *a, "no-such-rev");
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().Message().starts_with("anchors: target no-such-rev: "));

  // A new engine with a working outliner, so that the error below can come only from the cancelled
  // context.
  Made m = makeEngine(repo.dir());
  auto [ctx, cancel] = base::WithCancel(base::Background());
  cancel();
  auto cancelled = m.engine->Reanchor(ctx, *a, target);
  ASSERT_FALSE(cancelled);
  EXPECT_TRUE(base::Is(cancelled.error(), base::ErrCanceled)) << cancelled.error().Message();

  // A hand-edited anchor: quoted path, range outside its file, blob nowhere.
  model::Anchor odd = *a;
  odd.Origin.Blob = "0123456789012345678901234567890123456789";
  odd.Origin.Range = {90, 91};
  odd.Origin.Path = "\"shapes.py\"";
  // Asks only that an answer comes back instead of an error; where the anchor ends up is left
  // open.
  auto survived = m.engine->Reanchor(base::Background(), odd, target);
  ASSERT_TRUE(survived) << survived.error().Message();
}

TEST(Reanchor, NoOutlineIsSettledOnce) {
  Repo repo;
  repo.write("shapes.py", kShapes);
  repo.commit();
  int calls = 0;
  Outliner none = [&](std::string_view, std::string_view) -> base::Result<std::vector<Symbol>> {
    ++calls;
    // Wrapping ErrNoOutline marks this as a file that has no outline, not as a failure. Create
    // then succeeds without a symbol and Reanchor goes on without one, unlike with the plain error
    // in the test above.
    return base::Fail(base::Errorf("%w: not today", ErrNoOutline));
  };
  auto e = Engine::New(repo.dir(), std::make_shared<testing::MemoryBlobs>(), none, {});
  ASSERT_TRUE(e);
  auto a = (*e)->Create(base::Background(), lines("shapes.py", 9, 10));
  ASSERT_TRUE(a) << a.error().Message();
  EXPECT_FALSE(a->Origin.Symbol);
  repo.write("shapes.py", "# head\n" + std::string(kShapes));
  const std::string target = repo.commit();
  // The second round asks the same question again and must not reach the outliner, as the answer
  // that there is no outline is kept too.
  for (int i = 0; i < 2; ++i) {
    auto got = (*e)->Reanchor(base::Background(), *a, target);
    ASSERT_TRUE(got) << got.error().Message();
    EXPECT_EQ(got->Current->State, "moved");
  }
  // Every refusal is counted, even though none fails a request. At most two calls are allowed, one
  // for the file at each of the two commits.
  EXPECT_EQ((*e)->OutlineErrors(), calls);
  EXPECT_LE(calls, 2);
}

}  // namespace
}  // namespace tandrel::anchors
