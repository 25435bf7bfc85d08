// The outline client against the built program, with fake parsing libraries
// that crash or spin, and the anchor outliner's view of what it gets.
#include "symbols/client.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <thread>

#include "base/testing/temp_dir.h"

extern char** environ;

namespace tandrel::symbols {
namespace {

using namespace std::chrono_literals;
using base::testing::TempDir;

// The built program as the helper, with a fake library when one is named.
void withLibrary(Client& c, const std::string& lib) {
  c.Helper = TANDREL_PROGRAM;
  if (!lib.empty()) {
    for (char** e = environ; *e; ++e) c.Env.emplace_back(*e);
    c.Env.push_back("TANDREL_TS_LIBRARY=" + lib);
  }
}

const std::string kFakes = TANDREL_TS_FAKES_DIR;

TEST(OutlineClient, OutlinesFromOneServerUntilClosed) {
  Client c;
  withLibrary(c, "");
  EXPECT_EQ(c.PID(), 0);
  auto parser = c.Parser();
  ASSERT_TRUE(parser) << parser.error().Message();
  EXPECT_TRUE(parser->ends_with(";indexer=8"));
  const pid_t pid = c.PID();
  EXPECT_GT(pid, 0);
  auto [o, st] = c.OutlineFile("a.ts", "class A { b() {} }\n");
  ASSERT_TRUE(st) << st.error().Message();
  ASSERT_TRUE(o.Symbols);
  EXPECT_EQ(o.Symbols->size(), 2u);
  auto syms = c.Outline("README.md", "# hi\n");
  ASSERT_TRUE(syms);
  EXPECT_TRUE(syms->empty());
  EXPECT_EQ(c.PID(), pid);
  c.Close();
  c.Close();
  EXPECT_EQ(c.PID(), 0);
}

TEST(OutlineClient, ACrashIsRetriedOnceWithANewServer) {
  Client c;
  withLibrary(c, kFakes + "/crash.so");
  auto [o, st] = c.OutlineFile("a.ts", "TANDREL-CRASH");
  ASSERT_FALSE(st);
  const HelperError* h = base::As<HelperError>(st.error());
  ASSERT_NE(h, nullptr) << st.error().Message();
  EXPECT_TRUE(h->Crashed);
  EXPECT_EQ(h->Op, "outline a.ts");
  EXPECT_TRUE(h->Exit.starts_with("signal: ")) << h->Exit;  // a sanitizer aborts instead
  // Through the anchor outliner a crash that survived the retry is a file without symbols.
  auto anchored = AnchorOutliner([&](std::string_view p, std::string_view s) {
    return c.Outline(p, s);
  })("a.ts", "TANDREL-CRASH");
  ASSERT_FALSE(anchored);
  EXPECT_TRUE(base::Is(anchored.error(), anchors::ErrNoOutline));
}

// The CPU time of the children that ended and were waited for.
std::chrono::microseconds childrenCPU() {
  rusage u{};
  EXPECT_EQ(::getrusage(RUSAGE_CHILDREN, &u), 0);
  auto of = [](const timeval& t) {
    return std::chrono::seconds(t.tv_sec) + std::chrono::microseconds(t.tv_usec);
  };
  return of(u.ru_utime) + of(u.ru_stime);
}

TEST(OutlineClient, ASpinningParseIsTimedOutByTheServersWatchWithoutRetry) {
  Client c;
  withLibrary(c, kFakes + "/spin.so");
  const auto before = childrenCPU();
  auto [o, st] = c.OutlineFile("a.rb", "x = 1\n");
  ASSERT_FALSE(st);
  // One server spins through its budget, about 3 s of CPU for these 6 bytes; a
  // retry would spin through a second. Counted in CPU time, which a loaded
  // machine does not stretch as it stretches the wall clock.
  EXPECT_LT(childrenCPU() - before, 5s);
  EXPECT_EQ(st.error().Message(), "the parser used up its CPU time");
  EXPECT_EQ(o.Quality.State, "timed-out");
  EXPECT_EQ(o.Quality.Bytes, 6);
}

TEST(OutlineClient, NoAnswerInTimeStopsTheServerAndTheNextRequestStartsAnother) {
  Client c;
  withLibrary(c, kFakes + "/spin.so");
  ASSERT_TRUE(c.Parser());
  // Short only once the server runs: its start shares the limit, and a loaded
  // machine may take longer than this to start one.
  c.RequestTimeout = 300ms;
  const pid_t first = c.PID();
  auto [o, st] = c.OutlineFile("a.rb", "x = 1\n");
  ASSERT_FALSE(st);
  EXPECT_NE(st.error().Message().find("no answer in 300ms"), std::string::npos)
      << st.error().Message();
  const HelperError* h = base::As<HelperError>(st.error());
  ASSERT_NE(h, nullptr);
  EXPECT_FALSE(h->Crashed);
  EXPECT_EQ(c.PID(), 0);
  // A passing failure for the anchor engine: not the no-outline error.
  auto anchored = AnchorOutliner([&](std::string_view p, std::string_view s) {
    return c.Outline(p, s);
  })("a.rb", "x = 1\n");
  ASSERT_FALSE(anchored);
  EXPECT_FALSE(base::Is(anchored.error(), anchors::ErrNoOutline));
  EXPECT_NE(c.PID(), first);
}

TEST(OutlineClient, AServerThatEndedIsReportedOnceThenReplaced) {
  Client c;
  withLibrary(c, "");
  ASSERT_TRUE(c.Parser());
  const pid_t server = c.PID();
  ASSERT_EQ(::kill(server, SIGTERM), 0);
  // Until the client's waiter has reaped it (on a busy machine that can take
  // longer than the pause after it), and a little for the waiter to say so.
  const std::string proc = "/proc/" + std::to_string(server);
  for (int i = 0; i < 2000 && std::filesystem::exists(proc); ++i) std::this_thread::sleep_for(5ms);
  std::this_thread::sleep_for(300ms);
  auto [o, st] = c.OutlineFile("a.ts", "let a = 1\n");
  ASSERT_FALSE(st);
  EXPECT_NE(st.error().Message().find("it had ended before the request"), std::string::npos)
      << st.error().Message();
  auto [o2, st2] = c.OutlineFile("a.ts", "let a = 1\n");
  EXPECT_TRUE(st2) << st2.error().Message();
}

TEST(OutlineClient, IndexDecodesTheReport) {
  TempDir repo, data;
  repo.Write("a.ts", "export class A {}\n");
  Client c;
  withLibrary(c, "");
  c.Env = {"TANDREL_DATA_DIR=" + data.Path(), "PATH=/usr/bin:/bin"};
  auto [report, st] = c.Index(base::Background(), repo.Path(), {data / "g.db", false, 1});
  ASSERT_TRUE(st) << st.error().Message();
  EXPECT_EQ(report.DB, data / "g.db");
  EXPECT_EQ(report.Files.Parsed, 1);
  EXPECT_EQ(report.Symbols, 1);
  auto [missing, st2] = c.Index(base::Background(), repo / "missing", {});
  ASSERT_FALSE(st2);
  const HelperError* h = base::As<HelperError>(st2.error());
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->Exit, "exit status 1");
  Client none;
  EXPECT_EQ(none.Index(base::Background(), repo.Path(), {}).second.error().Message(),
            "tandrel helper failed during index " + repo.Path() + ": no helper path was given");
}

TEST(AnchorOutliner, NamesKindsAndParents) {
  Symbol top;
  top.Name = "A";
  top.Kind = "struct";
  top.Qualified = "A\u266Fb";
  top.Range.StartLine = 1;
  top.Range.EndLine = 9;
  Symbol child;
  child.Name = "c";
  child.Kind = "method";
  child.Parent = "A";
  child.ParentIndex = 0;
  child.Qualified = "A.B.c";
  child.Range.StartLine = 2;
  child.Range.EndLine = 3;
  Symbol cut = child;
  cut.Name = "long";
  cut.Kind = "section";
  cut.Qualified = "A";
  auto outliner = AnchorOutliner([&](std::string_view, std::string_view) {
    return base::Result<std::vector<Symbol>>(std::vector<Symbol>{top, child, cut});
  });
  auto got = outliner("a.swift", "");
  ASSERT_TRUE(got);
  std::vector<anchors::Symbol> want{{"A#b", "class", {1, 9}, -1},
                                    {"B.c", "method", {2, 3}, 0},
                                    {"long", "module", {2, 3}, 0}};
  EXPECT_EQ(*got, want);
  auto failed = AnchorOutliner([](std::string_view, std::string_view) {
    return base::Result<std::vector<Symbol>>(base::Fail(base::Error("tree-sitter parse timed out")));
  })("a.ts", "");
  ASSERT_FALSE(failed);
  EXPECT_TRUE(base::Is(failed.error(), anchors::ErrNoOutline));
  EXPECT_EQ(failed.error().Message(),
            "anchors: no outline for this file: tree-sitter parse timed out");
}

}  // namespace
}  // namespace tandrel::symbols
