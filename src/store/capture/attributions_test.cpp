// Attribution storage on a real store file: interning in chunks, commits kept
// only where they differ from the run's, nulls for zeros, the flags and lines
// texts, and the filtered, paged, tier-ordered and summarised reads.
#include "store/capture/attributions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "store/capture/drop.h"
#include "store/capture/ingest.h"
#include "store/capture/internal/attributions.h"
#include "store/capture/internal/drop.h"
#include "store/internal/raw.h"
#include "store/store.h"
#include "store/capture/testing/runs_fixture.h"
#include "store/testing/test_support.h"

namespace tandrel::store {
namespace {

using storetest::CaptureStore;
using storetest::kBg;

// Everything not passed in stays at its default, so a test sets only the fields it is about. In
// particular Commit stays empty, which reads back as the run's own commit.
model::Attribution Attr(std::string step, std::string run, std::string file,
                        std::string tier = "handler") {
  model::Attribution a;
  a.StepID = std::move(step);
  a.RunID = std::move(run);
  a.File = std::move(file);
  a.Tier = std::move(tier);
  return a;
}

class AttributionsTest : public CaptureStore {
 protected:
  // A fatal assertion in the base SetUp only returns from that function, so the failure is checked
  // before the store is used. Run r1 at commit c1 is what the later commit expectations rest on.
  void SetUp() override {
    CaptureStore::SetUp();
    if (HasFatalFailure()) return;
    addRun("r1", "c1");
  }

  // ASSERT_TRUE needs a void function and leaves only this helper when it fails; the calling test
  // goes on with the failure recorded.
  void addRun(const std::string& id, const std::string& commit) {
    model::Run run;
    run.ID = id;
    run.Commit = commit;
    auto created = BeginIngest(kBg, store(), "/runs/" + id, "", run, {});
    ASSERT_TRUE(created) << created.error().Message();
  }
  // A failed read is recorded as a failure and gives an empty list, so callers that index the
  // result assert its size first.
  std::vector<model::Attribution> list(const AttributionFilter& f) {
    auto got = ListAttributions(kBg, store(), f);
    EXPECT_TRUE(got) << got.error().Message();
    return got.value_or(std::vector<model::Attribution>{});
  }
};

TEST_F(AttributionsTest, InternsInChunks) {
  model::Attribution one = Attr("s1", "r1", "a.kt");
  one.Lines = {{3, "F"}};
  // All rows are copies of one record, so they share a single step key, target and lines text.
  // Three inserts for 12'001 rows fit an even chunk size from 4'001 to 6'000: at 4'000 there would
  // be four, at 6'001 only two.
  std::vector<model::Attribution> many(12'001, one);
  auto seen = storetest::TracedSQL(store(), [&] { attributions(many); });
  // The trace names each row's run of the table's no-replace trigger after
  // the statement that fired it, so the statements are what is left over.
  EXPECT_EQ(storetest::Starting(seen, "INSERT INTO attributions(") - many.size(), 3u);
  EXPECT_EQ(storetest::Starting(seen, "INSERT OR IGNORE INTO attr_steps"), 1u);
  EXPECT_EQ(storetest::Starting(seen, "INSERT OR IGNORE INTO attr_targets"), 1u);
  EXPECT_EQ(storetest::Starting(seen, "INSERT OR IGNORE INTO attr_lines"), 1u);
  EXPECT_EQ(count("SELECT count(*) FROM attributions"), 12'001);
  EXPECT_EQ(count("SELECT count(*) FROM attr_steps"), 1);
  EXPECT_EQ(count("SELECT count(*) FROM attr_targets"), 1);
  EXPECT_EQ(count("SELECT count(*) FROM attr_lines"), 1);

  // Writing them again adds rows but no keys.
  attributions({one});
  // Attributions are not deduplicated: an identical record is one more row, while the interned
  // target it names is reused.
  EXPECT_EQ(count("SELECT count(*) FROM attributions"), 12'002);
  EXPECT_EQ(count("SELECT count(*) FROM attr_targets"), 1);

  // Nothing to write runs no statement; no lines run no lines interning.
  EXPECT_TRUE(storetest::TracedSQL(store(), [&] { attributions({}); }).empty());
  seen = storetest::TracedSQL(store(), [&] { attributions({Attr("s2", "r1", "b.kt")}); });
  EXPECT_EQ(storetest::Starting(seen, "INSERT OR IGNORE INTO attr_lines"), 0u);
}

TEST_F(AttributionsTest, CommitsAndZeros) {
  struct Case {
    std::string_view name;
    std::string run;
    std::string commit;
    std::string stored;  // commit_sha, "<null>" for NULL
    std::string read;
  };
  // A commit is stored only where the run's cannot stand in for it. Run r1 is at c1, so c1 and an
  // empty commit both become NULL and read back as c1. Run r9 has no row to take a commit from, so
  // c3 is kept even though nothing contradicts it.
  const Case cases[] = {
      {"same as the run's", "r1", "c1", "<null>", "c1"},
      {"empty", "r1", "", "<null>", "c1"},
      {"differs from the run's", "r1", "c2", "c2", "c2"},
      {"run not stored", "r9", "c3", "c3", "c3"},
      {"no run, a commit", "", "c4", "c4", "c4"},
      {"no run, no commit", "", "", "<null>", ""},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a step id of its own, so the StepID filter below finds just this case's row
    // among those the earlier cases left.
    model::Attribution a = Attr("s" + std::to_string(++n), c.run, "a.kt");
    a.Commit = c.commit;
    attributions({a});
    // The highest row number is the attribution just written. Asking SQL for IS NULL tells a
    // stored NULL from a stored zero, which the record read back cannot do.
    auto rows = dbOf(store()).query(kBg,
                              "SELECT coalesce(commit_sha, '<null>'), line IS NULL, count IS NULL, "
                              "confidence IS NULL, lines_no IS NULL FROM attributions "
                              "ORDER BY no DESC LIMIT 1");
    ASSERT_TRUE(rows);
    EXPECT_EQ(str(rows->Values[0][0]), c.stored);
    // Columns 1 to 4 are the IS NULL tests, each 1 when the zero or the empty list was written as
    // NULL.
    for (size_t i = 1; i < 5; ++i) EXPECT_EQ(num(rows->Values[0][i]), 1);
    AttributionFilter f;
    f.StepID = a.StepID;
    auto got = list(f);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].Commit, c.read);
    EXPECT_TRUE(got[0].Lines.empty());
    EXPECT_EQ(got[0].Line, 0);
    EXPECT_EQ(got[0].Confidence, 0);
  }
}

TEST_F(AttributionsTest, RecordsReadBack) {
  model::Attribution full = Attr("s1", "r1", "src/a.kt", "state");
  full.Repo = "app";
  full.Symbol = "A.b";
  full.Source = "coverage";
  // The third hit has the outcome "?", which is also what a bare number in the stored text is read
  // as.
  full.Lines = {{1, "F"}, {2, "P"}, {3, "?"}};
  full.Count = 4;
  // The records are compared whole, so this value has to come back as exactly the same double
  // after its trip through text.
  full.Confidence = 1e-07;
  full.Flags = {"generated", "accessor"};
  full.Commit = "c1";
  // The quote, the backslash and the non-ASCII letters need correct JSON handling on the way in.
  model::Attribution quoted = Attr("s\"2", "r1", "ünï/\\path.kt");
  quoted.Line = 7;
  quoted.Confidence = 0.5;
  // The commit is set although it equals the run's, because the reader fills it in and the
  // comparison covers every field.
  quoted.Commit = "c1";
  attributions({full, quoted});
  auto got = list({});
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], full);
  EXPECT_EQ(got[1], quoted);
}

TEST_F(AttributionsTest, FlagsText) {
  struct Case {
    std::string_view name;
    std::vector<std::string> flags;
    std::string text;
    std::vector<std::string> read;
  };
  // Flags are stored as one text split at commas, so a comma inside a flag is written %2C and a
  // percent sign %25. Without the second rule a flag that really contains "%2C" would read back as
  // a comma. Empty flags are dropped, so three entries here come back as two.
  const Case cases[] = {
      {"none", {}, "", {}},
      {"one plain", {"accessor"}, "accessor", {"accessor"}},
      {"two with an empty between", {"a", "", "b"}, "a,b", {"a", "b"}},
      {"one holding a comma", {"x,y"}, "x%2Cy", {"x,y"}},
      {"one holding a percent", {"50%"}, "50%25", {"50%"}},
      {"order kept", {"b", "a"}, "b,a", {"b", "a"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(joinFlags(c.flags), c.text);
    EXPECT_EQ(splitFlags(c.text), c.read);
  }

  // A filter naming the comma flag matches it; a flag matches whole entries only.
  model::Attribution comma = Attr("s1", "r1", "a.kt");
  comma.Flags = {"x,y"};
  model::Attribution longer = Attr("s2", "r1", "b.kt");
  longer.Flags = {"accessors", "x"};
  attributions({comma, longer});
  struct Filter {
    std::string_view name;
    std::vector<std::string> flags, exclude;
    std::vector<std::string> files;
  };
  // The rows hold "x%2Cy" and "accessors,x". Flag "x" therefore finds only b.kt, as the encoded
  // comma flag is one entry, and "accessor" finds nothing, since being the start of a longer entry
  // is not a match.
  const Filter filters[] = {
      {"comma flag", {"x,y"}, {}, {"a.kt"}},
      {"part of it", {"x"}, {}, {"b.kt"}},
      {"accessor is not accessors", {"accessor"}, {}, {}},
      {"excluding accessor", {}, {"accessor"}, {"a.kt", "b.kt"}},
      {"excluding accessors", {}, {"accessors"}, {"a.kt"}},
  };
  for (const Filter& c : filters) {
    SCOPED_TRACE(c.name);
    AttributionFilter f;
    f.Flags = c.flags;
    f.ExcludeFlags = c.exclude;
    std::vector<std::string> files;
    for (const auto& a : list(f)) files.push_back(a.File);
    EXPECT_EQ(files, c.files);
  }
}

TEST_F(AttributionsTest, StoredLinesAreReadLeniently) {
  struct Case {
    std::string_view text;
    std::vector<model::LineHit> hits;
  };
  // An entry that does not begin with a number is skipped and the rest are kept; a number without
  // an outcome gets "?". A bad entry costs only itself, not the list.
  const Case cases[] = {
      {"", {}},
      {"1F,2P,3", {{1, "F"}, {2, "P"}, {3, "?"}}},
      {"1F,zz,3P", {{1, "F"}, {3, "P"}}},
      {"x", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(storedLines(c.text), c.hits);
  }
  // A lines row written by an older program reads back without its bad entry.
  ASSERT_TRUE(dbOf(store()).write(kBg, {{"INSERT INTO attr_lines(lines) VALUES ('4F,?,6')", {}}}));
  attributions({Attr("s1", "r1", "a.kt")});
  // The trigger has to be dropped first or it would refuse the update. The attribution was written
  // without lines, so the hand-written row is the only one in attr_lines and the subquery yields
  // its number.
  ASSERT_TRUE(
      dbOf(store()).write(kBg, {{"DROP TRIGGER attributions_no_update", {}},
                          {"UPDATE attributions SET lines_no = (SELECT no FROM attr_lines)", {}}}));
  auto got = list({});
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].Lines, (std::vector<model::LineHit>{{4, "F"}, {6, "?"}}));
}

TEST_F(AttributionsTest, FiltersAndPages) {
  addRun("r2", "c1");
  // The step is stored under r2 so that the run filter can find an attribution through its step
  // even when the attribution names no run.
  ASSERT_TRUE(Commit(kBg, store(), [] {
    Batch b;
    StepInput st;
    st.Step.ID = "s-of-r2";
    st.Step.RunID = "r2";
    st.Step.Seq = 1;
    b.Steps = {st};
    return b;
  }()));
  std::vector<model::Attribution> all;
  // The fields change at different rates so that filters select different rows: steps, symbols and
  // sources alternate, tier "server" falls on 0, 3 and 6, and the repository changes at 4. Symbol
  // S0 in lib thus leaves f4.kt and f6.kt.
  for (int i = 0; i < 8; ++i) {
    model::Attribution a = Attr("s" + std::to_string(i % 2), "r1", "f" + std::to_string(i) + ".kt",
                                i % 3 == 0 ? "server" : "handler");
    a.Repo = i < 4 ? "app" : "lib";
    a.Symbol = "S" + std::to_string(i % 2);
    a.Source = i % 2 == 0 ? "coverage" : "trace";
    all.push_back(a);
  }
  all.push_back(Attr("s-of-r2", "", "g.kt"));      // no run recorded, a step of r2
  all.push_back(Attr("elsewhere", "r2", "h.kt"));  // recorded under r2
  attributions(all);

  struct Case {
    std::string_view name;
    AttributionFilter filter;
    std::vector<std::string> files;
  };
  auto filter = [](auto&& set) {
    AttributionFilter f;
    set(f);
    return f;
  };
  // Ten rows are stored, so offset 8 leaves the last two. SQLite's grammar accepts OFFSET only
  // after a LIMIT, which makes an offset on its own a case to cover.
  const Case cases[] = {
      {"step", filter([](auto& f) { f.StepID = "s1"; }), {"f1.kt", "f3.kt", "f5.kt", "f7.kt"}},
      {"run, through steps", filter([](auto& f) { f.RunID = "r2"; }), {"g.kt", "h.kt"}},
      {"file", filter([](auto& f) { f.File = "f2.kt"; }), {"f2.kt"}},
      {"symbol and repo",
       filter([](auto& f) {
         f.Symbol = "S0";
         f.Repo = "lib";
       }),
       {"f4.kt", "f6.kt"}},
      {"source", filter([](auto& f) { f.Source = "trace"; }), {"f1.kt", "f3.kt", "f5.kt", "f7.kt"}},
      {"tiers", filter([](auto& f) { f.Tiers = {"server"}; }), {"f0.kt", "f3.kt", "f6.kt"}},
      {"limit", filter([](auto& f) { f.Limit = 2; }), {"f0.kt", "f1.kt"}},
      {"offset without limit", filter([](auto& f) { f.Offset = 8; }), {"g.kt", "h.kt"}},
      {"limit and offset",
       filter([](auto& f) {
         f.Limit = 1;
         f.Offset = 3;
       }),
       {"f3.kt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> files;
    for (const auto& a : list(c.filter)) files.push_back(a.File);
    // The names are compared as a sequence, so each case checks insertion order as well as the
    // selection.
    EXPECT_EQ(files, c.files);
  }
}

TEST_F(AttributionsTest, StepAttributionsInTierOrder) {
  // The ranks are 6, 7, 0, 1, 0 and 5. Sorted, they give f2, f4, f3, f5, f0, f1; the two handlers
  // stay in insertion order only if the sort is stable.
  const char* tiers[] = {"server", "custom", "handler", "state", "handler", "async"};
  std::vector<model::Attribution> in;
  for (int i = 0; i < 6; ++i) in.push_back(Attr("s1", "r1", "f" + std::to_string(i), tiers[i]));
  in.push_back(Attr("s2", "r1", "other"));
  attributions(in);

  auto files = [&](int64_t limit) {
    AttributionFilter f;
    f.StepID = "s2";  // ignored
    f.Limit = limit;
    auto got = StepAttributions(kBg, store(), "s1", f);
    EXPECT_TRUE(got) << got.error().Message();
    std::vector<std::string> out;
    for (const auto& a : got.value_or(std::vector<model::Attribution>{})) out.push_back(a.File);
    return out;
  };
  EXPECT_EQ(files(0), (std::vector<std::string>{"f2", "f4", "f3", "f5", "f0", "f1"}));
  // The page is cut before the sort: a limit of 2 takes f0 and f1, the first inserted, and then
  // orders those two. The handlers f2 and f4 are not pulled in although they rank first.
  EXPECT_EQ(files(2), (std::vector<std::string>{"f0", "f1"}));
  EXPECT_EQ(tierRank("handler"), 0);
  EXPECT_EQ(tierRank("server"), 6);
  // Tier names are matched with their case, so "Handler" ranks with the unknown tiers.
  EXPECT_EQ(tierRank("Handler"), 7);
}

TEST_F(AttributionsTest, Summary) {
  // A step nobody has written is not an error; its summary is all zeros, and the empty maps are
  // still written out as {} in the JSON.
  auto empty = StepAttributionSummary(kBg, store(), "s1");
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, AttributionSummary{});
  EXPECT_EQ(base::ToJson(*empty).value_or(""),
            R"({"total":0,"byTier":{},"bySource":{},"hidden":0})");

  model::Attribution hidden = Attr("s1", "r1", "a.kt");
  hidden.Source = "coverage";
  hidden.Flags = {"x", "accessor"};
  model::Attribution longer = Attr("s1", "r1", "b.kt", "state");
  longer.Source = "coverage";
  longer.Flags = {"accessors"};
  model::Attribution plain = Attr("s1", "r1", "c.kt");
  plain.Source = "trace";
  attributions({hidden, longer, plain, Attr("s2", "r1", "d.kt")});
  auto sum = StepAttributionSummary(kBg, store(), "s1");
  ASSERT_TRUE(sum) << sum.error().Message();
  // The fourth record belongs to s2 and is left out. Only a.kt counts as hidden, because
  // "accessors" on b.kt is a different flag.
  EXPECT_EQ(sum->Total, 3);
  EXPECT_EQ(sum->Hidden, 1);
  EXPECT_EQ(sum->ByTier, (std::unordered_map<std::string, int64_t>{{"handler", 2}, {"state", 1}}));
  EXPECT_EQ(sum->BySource,
            (std::unordered_map<std::string, int64_t>{{"coverage", 2}, {"trace", 1}}));
}

// A run's commit is looked up once per handle, by the write or the read that
// needs it first; a run dropped and captured again under its id is looked up
// anew.
TEST_F(AttributionsTest, EachRunsCommitIsLookedUpOnce) {
  // This is the start of the lookup statement; if the wording of that query changes, the zero
  // counts below would hold without proving anything.
  constexpr std::string_view kLookup = "SELECT doc ->> '$.commit' FROM runs";
  // This untraced write makes the store look up r1's commit, so the traced write that follows
  // should find it known.
  attributions({Attr("s1", "r1", "a.kt")});
  auto seen = storetest::TracedSQL(store(), [&] {
    attributions({Attr("s2", "r1", "b.kt"), Attr("s3", "r1", "c.kt")});
  });
  EXPECT_EQ(storetest::Starting(seen, kLookup), 0u);

  // The readers, traced as the writer is.
  std::mutex mu;
  std::vector<std::string> read;
  // The loop empties the pool of its idle connections, so each gets a trace before going back. A
  // connection left out would run its statements unseen.
  std::vector<Conn*> readers;
  auto& pool = StoreTestHook::readers(store());
  while (auto c = pool.TryRecv()) readers.push_back(*c);
  for (Conn* c : readers) {
    // Reads may run on more than one connection, so the shared list is filled under the lock.
    c->Trace([&](std::string_view sql) {
      std::lock_guard lock(mu);
      read.emplace_back(sql);
    });
    pool.TrySend(c);
  }
  AttributionFilter f;
  f.RunID = "r1";
  for (int i = 0; i < 2; ++i) {
    auto got = list(f);
    ASSERT_EQ(got.size(), 3u);
    for (const auto& a : got) EXPECT_EQ(a.Commit, "c1");
  }
  // The trace callbacks hold references to this test's locals, so they are removed before those go
  // out of scope.
  for (Conn* c : readers) c->Trace(nullptr);
  EXPECT_EQ(storetest::Starting(read, kLookup), 0u);

  // Dropped, then captured again at another commit: an attribution at the
  // old commit now differs from its run's and keeps it.
  auto mark = RunMark(kBg, store());
  ASSERT_TRUE(mark);
  addRun("r2", "c2");
  auto dropped = Drop(kBg, store(), *mark, true, "");
  ASSERT_TRUE(dropped) << dropped.error().Message();
  ASSERT_EQ(dropped->Runs, std::vector<std::string>{"r1"});
  addRun("r1", "c3");
  model::Attribution old = Attr("s4", "r1", "d.kt");
  old.Commit = "c1";
  attributions({old, Attr("s5", "r1", "e.kt")});
  // The dropped run's three rows are gone. With r1 now at c3, the old c1 must be stored, while the
  // empty commit stays NULL and reads back as c3; a remembered c1 would have stored NULL for both.
  EXPECT_EQ(text("SELECT group_concat(coalesce(commit_sha, '<null>'), ' ') FROM attributions"),
            "c1 <null>");
  f.RunID = "r1";
  auto got = list(f);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].Commit, "c1");
  EXPECT_EQ(got[1].Commit, "c3");
}

// Enough rows of one file that the records outgrow any small reservation.
std::vector<model::Attribution> manyRows(const std::string& run, int n) {
  std::vector<model::Attribution> out;
  // The periods 5, 3, 7 and 11 share no factor, so each combination of file, repository, flag and
  // commit occurs. Even rows carry Lines and odd rows a Line, and adding 1 keeps line numbers
  // above zero, which would be stored as NULL.
  for (int i = 0; i < n; ++i) {
    model::Attribution a = Attr("s" + std::to_string(i % 9), run, i % 5 == 0 ? "b.kt" : "a.kt");
    a.Repo = i % 3 == 0 ? "api" : "";
    a.Symbol = "A.f" + std::to_string(i % 40);
    if (i % 7 == 0) a.Flags = {"accessor"};
    if (i % 2 == 0) a.Lines = {{i % 300 + 1, "F"}, {i % 300 + 2, "P"}};
    a.Line = i % 2 == 0 ? 0 : i % 300 + 1;
    a.Commit = i % 11 == 0 ? "c2" : "";
    out.push_back(std::move(a));
  }
  return out;
}

TEST_F(AttributionsTest, RepoRowsAsTheListHasThem) {
  attributions(manyRows("r1", 12'000));
  auto filter = [](std::string repo, std::string file, bool accessors, int64_t limit = 0,
                   int64_t offset = 0) {
    AttributionFilter f;
    f.Repo = std::move(repo);
    f.File = std::move(file);
    if (!accessors) f.ExcludeFlags = {"accessor"};
    f.Limit = limit;
    f.Offset = offset;
    return f;
  };
  struct Case {
    std::string_view name;
    AttributionFilter filter;
  };
  const Case cases[] = {
      {"no repository, one file, no accessors", filter("", "a.kt", false)},
      {"a repository", filter("api", "a.kt", false)},
      {"no repository, every file", filter("", "", true)},
      {"a page", filter("", "a.kt", false, 5, 4000)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The expected rows come from ListAttributions with the repository and the page taken out. An
    // empty Repo means any repository there, but exactly none in ListRepoAttributions, so the
    // match is done here by hand.
    AttributionFilter whole = c.filter;
    whole.Repo.clear();
    whole.Limit = whole.Offset = 0;
    std::vector<model::Attribution> want = list(whole);
    std::erase_if(want, [&](const model::Attribution& a) { return a.Repo != c.filter.Repo; });
    // Paging comes after the repository match, as the offset counts matching rows only: 5'485 rows
    // fit the paged case, so offset 4'000 and limit 5 give a full page. The bounds are clamped so
    // the iterators cannot pass the end.
    const auto first = want.begin() + std::min<int64_t>(c.filter.Offset, want.size());
    want = {first, c.filter.Limit > 0 ? first + std::min<int64_t>(c.filter.Limit, want.end() - first)
                                      : want.end()};
    // Two empty lists would compare equal and prove nothing.
    ASSERT_FALSE(want.empty());
    // Room made for too few, too many or no records gives the same rows.
    for (size_t expected : {size_t{0}, size_t{10}, want.size(), size_t{50'000}}) {
      auto got = ListRepoAttributions(kBg, store(), c.filter, expected);
      ASSERT_TRUE(got) << got.error().Message();
      EXPECT_EQ(got->size(), want.size()) << "room for " << expected;
      EXPECT_TRUE(*got == want) << "room for " << expected;
    }
  }
}

TEST_F(AttributionsTest, FailureAfterInterningLandsNothing) {
  Batch end;
  // This first batch ends the run, which makes the second Finish below, with another outcome, the
  // one refused.
  end.Finish = store::Finish{"r1", "passed", "", "", true};
  ASSERT_TRUE(Commit(kBg, store(), end));
  // The run's end is final, so the closing statements fail after the
  // attributions were interned and written.
  Batch b;
  b.Attributions = {Attr("s1", "r1", "a.kt")};
  b.Finish = store::Finish{"r1", "failed", "", "", true};
  auto st = Commit(kBg, store(), b);
  ASSERT_FALSE(st);
  EXPECT_NE(st.error().Message().find("a run that ended is final"), std::string::npos)
      << st.error().Message();
  // The interned keys must vanish along with the attribution, which holds only if they are written
  // in the batch's own transaction.
  EXPECT_EQ(count("SELECT count(*) FROM attributions"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM attr_steps"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM attr_targets"), 0);
}

TEST(AttrJSON, PlainAndEncodedStrings) {
  struct Case {
    std::string_view text;
    std::string json;
  };
  // Only what JSON requires is escaped, so < and & stay as they are. A byte that is not valid
  // UTF-8 becomes the replacement character, which keeps the text valid JSON.
  const Case cases[] = {
      {"plain/path.kt", R"("plain/path.kt")"}, {"a\"b", R"("a\"b")"},   {"a<b&c", R"("a<b&c")"},
      {"tab\there", R"("tab\there")"},         {"\xff", R"("\ufffd")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string buf;
    appendJSONString(buf, c.text);
    EXPECT_EQ(buf, c.json);
  }
  model::Attribution a;
  a.Line = 3;
  a.Confidence = 1e-07;
  std::string buf;
  // Zeros and empty texts become null: here the lines number 0, the unset Count and the empty
  // commit, in the third, fifth and last places.
  appendAttrTuple(buf, 1, 2, 0, a, "");
  EXPECT_EQ(buf, "[1,2,null,3,null,1e-07,null]");
}

}  // namespace
}  // namespace tandrel::store
