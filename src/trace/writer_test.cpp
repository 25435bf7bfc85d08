/*
 * Drives the trace writer against real files in temporary folders and checks the bytes that end up
 * on disk. Records come from fixtures or are built by hand, go through Write in the order the
 * format demands, and are then compared with a golden file, read by jq or parsed back by the trace
 * reader. Other tests cover refused records, which must leave the file unchanged, appending to a
 * trace that already has lines, writes from several threads, and a FIFO in the file's place.
 */
#include "trace/writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <thread>

#include "base/testing/programs.h"
#include "model/testing/golden.h"
#include "trace/errors.h"
#include "trace/reader.h"
#include "trace/run_folder.h"
#include "trace/testing/support.h"

namespace tandrel::trace {
namespace {

using tracetest::TempDir;

// The first line of a record fixture, read into T with its type cleared, so
// the writer has to set it.
template <class T>
T fixture(std::string_view name) {
  // Only the first line is used; at(0) throws if the fixture has none.
  auto lines =
      modeltest::ReadLines(modeltest::TestdataPath("trace/" + std::string(name) + ".jsonl"));
  T v{};
  EXPECT_TRUE(base::FromJson(lines.at(0), v).has_value());
  v.Type.clear();
  return v;
}

std::unique_ptr<Writer> create(const std::string& path) {
  auto w = Create(path);
  // The streamed message is evaluated only when the expectation fails, so error() is read only
  // when there is an error.
  EXPECT_TRUE(w.has_value()) << w.error().Message();
  return w ? std::move(*w) : nullptr;
}

TEST(Writer, WritesTheGoldenTrace) {
  TempDir dir;
  auto w = create(dir / "trace.ndjson");
  Meta meta = fixture<Meta>("Meta");
  Journey journey = fixture<Journey>("Journey");
  Step step = fixture<Step>("Step");
  Attribution attribution = fixture<Attribution>("Attribution");
  // End has no fixture here; it needs a non-empty status, or the writer refuses it with
  // ErrEndWithoutStatus.
  End end;
  end.Status = "passed";
  ASSERT_TRUE(w->Write(meta).has_value());
  ASSERT_TRUE(w->Write(journey).has_value());
  ASSERT_TRUE(w->Write(step).has_value());
  ASSERT_TRUE(w->Write(attribution).has_value());
  ASSERT_TRUE(w->Write(end).has_value());
  ASSERT_TRUE(w->Close().has_value());
  EXPECT_EQ(tracetest::ReadFile(dir / "trace.ndjson"),
            tracetest::ReadFile(modeltest::TestdataPath("trace/written.ndjson")));
  // The type words stay in the caller's records.
  EXPECT_EQ(meta.Type, "meta");
  EXPECT_EQ(end.Type, "end");

  struct stat st;
  ASSERT_EQ(::stat((dir / "trace.ndjson").c_str(), &st), 0);
  // The process umask also applies to the mode given to open: 022 leaves 0644 as it is, while 077
  // would give 0600.
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST(Writer, OutputPassesJq) {
  if (!base::testing::HaveProgram("jq")) GTEST_SKIP() << "jq is not installed";
  TempDir dir;
  auto w = create(dir / "trace.ndjson");
  Meta meta = fixture<Meta>("Meta");
  Journey journey = fixture<Journey>("Journey");
  // A raw newline is not allowed inside a JSON string, so jq would refuse the line if the writer
  // left it unescaped.
  journey.Name = "line\nbreak \u2028 <tag> & \"quote\" \xff";  // escapes and invalid UTF-8
  Step step = fixture<Step>("Step");
  Attribution attribution = fixture<Attribution>("Attribution");
  End end;
  end.Status = "failed";
  ASSERT_TRUE(w->Write(meta).has_value());
  ASSERT_TRUE(w->Write(journey).has_value());
  ASSERT_TRUE(w->Write(step).has_value());
  ASSERT_TRUE(w->Write(attribution).has_value());
  ASSERT_TRUE(w->Write(end).has_value());
  ASSERT_TRUE(w->Close().has_value());

  // jq reads the file value by value: every line must be one JSON object with a type.
  std::string cmd = "jq -ec '.type' " + base::testing::ShellQuote(dir / "trace.ndjson") + " 2>&1";
  // With -e, jq also exits non-zero when its last output is null or false, as it would be for a
  // last record without a type.
  std::optional<std::string> out = base::testing::Output(cmd);
  ASSERT_TRUE(out.has_value()) << "jq refused the trace";
  // jq prints strings with their quotes unless told otherwise, hence the escaped quotes around
  // each word.
  EXPECT_EQ(*out, "\"meta\"\n\"journey\"\n\"step\"\n\"attribution\"\n\"end\"\n");
}

TEST(Writer, MetaSchema) {
  TempDir dir;
  struct Case {
    std::string_view given;
    std::string_view want;
  };
  const Case cases[] = {{"", "tandrel.trace/1"}, {"ostmere.trace/1", "ostmere.trace/1"}};
  // Each case gets its own file: a second Create on the first one would find it started and refuse
  // the meta record.
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    auto w = create(dir / ("trace" + std::to_string(++n) + ".ndjson"));
    Meta meta;
    meta.Schema = c.given;
    ASSERT_TRUE(w->Write(meta).has_value());
    // The schema is filled in only when empty, and in the caller's own record; a different one is
    // kept.
    EXPECT_EQ(meta.Schema, c.want);
  }
}

TEST(Writer, RefusesWhatBreaksTheRecordOrder) {
  struct Case {
    std::string_view name;
    std::vector<std::string_view> before;  // written first, in order
    std::string_view refused;
    const base::Error* error;
  };
  const Case cases[] = {
      {"a step first", {}, "step", &ErrMetaNotFirst},
      {"an end first", {}, "end", &ErrMetaNotFirst},
      {"a second meta", {"meta", "step"}, "meta", &ErrSecondMeta},
      {"an end without status", {"meta"}, "end-no-status", &ErrEndWithoutStatus},
      {"a step after the end", {"meta", "end"}, "step", &ErrAfterEnd},
      {"a second end", {"meta", "end"}, "end", &ErrSecondEnd},
      {"a line over 64 MiB", {"meta"}, "huge-step", &ErrLineTooLong},
  };
  // Turns a case's word into a record. "huge-step" and "end-no-status" are words of this test, not
  // record types; the latter falls through to an End whose Status stays empty.
  auto write = [](Writer& w, std::string_view what) -> base::Status {
    if (what == "meta") {
      Meta m;
      return w.Write(m);
    }
    if (what == "step" || what == "huge-step") {
      Step s;
      // The text alone fills the limit, so the JSON around it pushes the line over.
      if (what == "huge-step") s.Error.assign(kMaxLineBytes, 'x');
      return w.Write(s);
    }
    End e;
    if (what == "end") e.Status = "passed";
    return w.Write(e);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    auto w = create(dir / "trace.ndjson");
    for (std::string_view b : c.before) ASSERT_TRUE(write(*w, b).has_value());
    // Can be read while the writer is open, because it hands each line straight to write() and
    // keeps no buffer of its own.
    std::string was = tracetest::ReadFile(dir / "trace.ndjson");
    base::Status s = write(*w, c.refused);
    ASSERT_FALSE(s.has_value());
    EXPECT_TRUE(base::Is(s.error(), *c.error)) << s.error().Message();
    EXPECT_EQ(tracetest::ReadFile(dir / "trace.ndjson"), was) << "nothing is written";
  }
}

TEST(Writer, AppendsToAStartedTrace) {
  TempDir dir;
  // A non-empty file makes Create pass `started`, so the step below is accepted without a meta
  // record from this writer.
  tracetest::WriteFile(dir / "trace.ndjson", R"({"type":"meta","schema":"tandrel.trace/1"})"
                                             "\n");
  auto w = create(dir / "trace.ndjson");
  Step s;
  s.ID = "s1";
  ASSERT_TRUE(w->Write(s).has_value());
  EXPECT_EQ(
      tracetest::ReadFile(dir / "trace.ndjson"),
      R"({"type":"meta","schema":"tandrel.trace/1"})"
      "\n"
      R"({"type":"step","id":"s1","seq":0,"status":"","action":{"kind":"","semantic":{}},"nav":{}})"
      "\n");
}

TEST(Writer, LinesFromManyThreadsNeverInterleave) {
  TempDir dir;
  auto w = create(dir / "trace.ndjson");
  Meta meta;
  // Written before the threads start, since a step that came first would be refused with
  // ErrMetaNotFirst.
  ASSERT_TRUE(w->Write(meta).has_value());
  constexpr int kThreads = 8, kSteps = 200;
  {
    // jthread joins when destroyed, so the end of this block waits for all writes before the file
    // is closed.
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      // t is captured by value because the loop changes it while the threads run.
      threads.emplace_back([&, t] {
        for (int i = 0; i < kSteps; ++i) {
          Step s;
          s.ID = "t" + std::to_string(t) + "-" + std::to_string(i);
          // Each thread repeats its own letter, 'a' to 'h', over lengths from 5000 to 5199.
          s.Error.assign(5000 + i, 'a' + t);  // long enough to need several pages
          EXPECT_TRUE(w->Write(s).has_value());
        }
      });
    }
  }
  ASSERT_TRUE(w->Close().has_value());
  auto file = OpenRegular(dir / "trace.ndjson");
  ASSERT_TRUE(file.has_value());
  Reader r = NewReader(file->Fd());
  auto all = ReadAll(r);
  ASSERT_TRUE(all.has_value()) << all.error().Message();
  // 8 threads with 200 steps each give 1600; a torn line would fail the parse or change the count.
  EXPECT_EQ(all->Steps.size(), size_t{kThreads * kSteps});
}

TEST(Create, RefusesAFifoWithoutWaiting) {
  TempDir dir;
  std::string path = dir / "trace.ndjson";
  ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
  // Once without a reader on the other end, once with one.
  auto alone = Create(path);
  // Without a reader, a non-blocking open for writing fails by itself, so only the failure is
  // checked, not its kind.
  EXPECT_FALSE(alone.has_value());
  // Opening the reading end non-blocking succeeds at once, with no writer needed.
  int reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  // Now the open succeeds, and it is the file type check that has to refuse the FIFO.
  auto with_reader = Create(path);
  ::close(reader);
  ASSERT_FALSE(with_reader.has_value());
  EXPECT_TRUE(base::Is(with_reader.error(), ErrNotPlainFile)) << with_reader.error().Message();
}

}  // namespace
}  // namespace tandrel::trace
