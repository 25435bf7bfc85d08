/*
 * Feeds traces held in memory through Reader and ReadAll and compares the results, down to the
 * error texts. By default a trace arrives in reads of seven bytes, so lines are pieced together
 * across buffer fills. The Reader tests cover skipped lines, the size limit and failed reads; the
 * ReadAll tests cover record order and what a loaded file keeps.
 */
#include "trace/reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "trace/errors.h"

namespace tandrel::trace {
namespace {

// A source over bytes in memory, handing out at most `chunk` bytes a read so
// lines are gathered across reads; a failure after `fail_after` bytes.
Reader::Source memorySource(std::string data, size_t chunk = 7,
                            size_t fail_after = std::string::npos) {
  // Shared because std::function may copy the lambda: all copies must advance one position, and
  // the bytes must outlive this call.
  auto state = std::make_shared<std::pair<std::string, size_t>>(std::move(data), 0);
  return [state, chunk, fail_after](std::span<char> buf) -> base::Result<size_t> {
    auto& [bytes, pos] = *state;
    // Tested before a read, so the failure falls on a read boundary: with chunk 7 and fail_after
    // 60 the read at 56 still succeeds, and the one at 63 fails, as does each one after it.
    if (pos >= fail_after) return base::Fail(base::Error("disk on fire"));
    size_t n = std::min({chunk, buf.size(), bytes.size() - pos});
    std::memcpy(buf.data(), bytes.data() + pos, n);
    pos += n;
    return n;
  };
}

// The records of a reader, each as a word, or the error's text; up to the end.
std::vector<std::string> drain(Reader& r) {
  std::vector<std::string> out;
  for (;;) {
    auto rec = r.Next();
    if (!rec) {
      if (base::Is(rec.error(), ErrEOF)) return out;
      out.push_back("error: " + rec.error().Message());
      // Going on is right for a faulty line, which Next has consumed. A source that fails on every
      // read would keep this loop from ending, so drain is used only on sources without a failure.
      continue;
    }
    if (rec->Meta) out.push_back("meta " + rec->Meta->Run);
    if (rec->Journey) out.push_back("journey " + rec->Journey->ID);
    if (rec->Step) out.push_back("step " + rec->Step->ID);
    if (rec->Attribution) out.push_back("attribution " + rec->Attribution->Step);
    if (rec->End) out.push_back("end " + rec->End->Status);
    if (!rec->Unknown.empty()) out.push_back("unknown " + rec->Unknown);
  }
}

constexpr std::string_view kMeta = R"({"type":"meta","schema":"tandrel.trace/1","run":"r1"})";

TEST(Reader, SkipsWhatCarriesNothingAndCountsEveryLine) {
  // The carriage return stays in the line that gather returns, so the parser has to accept it.
  std::string trace = std::string(kMeta) + "\r\n" +
                      "\n"
                      "   \n"
                      "null\n"
                      "{\"seq\":1}\n"
                      "{\"type\":\"step\",\"id\":\"s1\",\"status\":\"passed\"}\r\n"
                      "{\"type\":\"heartbeat\"}\n"
                      "{broken\n"
                      "{\"type\":\"end\",\"status\":\"passed\"}";  // no final line feed
  Reader r = NewReader(memorySource(trace));
  EXPECT_EQ(drain(r), (std::vector<std::string>{
                          "meta r1", "step s1", "unknown heartbeat",
                          "error: line 8: trace: bad record: invalid character 'b' looking for "
                          "beginning of object key string",
                          "end passed"}));
  // The skipped lines count too; the end of the trace does not, since gather fails before the
  // parser is called.
  EXPECT_EQ(r.Line(), 9);
}

TEST(Reader, LineLimit) {
  // A journey line padded to exactly n bytes.
  auto journey = [](std::string_view id, size_t n) {
    std::string head = R"({"type":"journey","id":")" + std::string(id) + R"(","name":")";
    std::string line = head;
    // The 2 is for the closing quote and brace added below; n must be at least head.size() + 2, or
    // the subtraction wraps round.
    line.append(n - head.size() - 2, 'x');
    return line + "\"}";
  };
  std::string trace = std::string(kMeta) + "\n" + journey("at", kMaxLineBytes) + "\n" +
                      journey("over", kMaxLineBytes + 1) + "\n" +
                      R"({"type":"end","status":"passed"})" + "\n" +
                      journey("tail", kMaxLineBytes + 1);
  // The reader's 64 KiB buffer caps these reads, not the chunk; at seven bytes each long line
  // would take over nine million reads.
  Reader r = NewReader(memorySource(std::move(trace), 1 << 20));
  // The limit is inclusive and leaves out the line feed, so "at" passes. The tail ends without a
  // line feed after its bytes were dropped, and must still give an error before the end.
  EXPECT_EQ(drain(r), (std::vector<std::string>{
                          "meta r1", "journey at", "error: line 3: trace: line over 64 MB",
                          "end passed", "error: line 5: trace: line over 64 MB"}));
}

TEST(Reader, ReadFailureIsReturnedUnchanged) {
  // The meta line and its line feed take 54 bytes, so the eighth read, up to byte 56, completes
  // it. The step line gets bytes up to 63 before the failure, and they must not come back as a
  // last line cut short.
  Reader r = NewReader(memorySource(std::string(kMeta) + "\n{\"type\":\"step\"", 7, 60));
  ASSERT_TRUE(r.Next().has_value());
  auto failed = r.Next();
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().Message(), "disk on fire");
}

TEST(Reader, AReadThatFailedOnceReplaysNothing) {
  const std::string meta = std::string(kMeta) + "\n";
  const std::string data = meta + R"({"type":"step","id":"s1"})" "\n";
  auto pos = std::make_shared<size_t>(0);
  auto failed_once = std::make_shared<bool>(false);
  // Hands out the meta line in one read, fails once, then goes on.
  Reader r = NewReader([&, pos, failed_once](std::span<char> buf) -> base::Result<size_t> {
    if (*pos == meta.size() && !*failed_once) {
      *failed_once = true;
      return base::Fail(base::Error("disk hiccup"));
    }
    // The first read stops at the end of the meta line, so the second Next finds the buffer used
    // up and meets the failure.
    size_t n = std::min(buf.size(), (*pos == 0 ? meta.size() : data.size()) - *pos);
    std::memcpy(buf.data(), data.data() + *pos, n);
    *pos += n;
    return n;
  });
  auto first = r.Next();
  ASSERT_TRUE(first && first->Meta);
  ASSERT_FALSE(r.Next().has_value());
  auto next = r.Next();
  ASSERT_TRUE(next) << next.error().Message();
  ASSERT_TRUE(next->Step);  // not the meta line read again
  EXPECT_EQ(next->Step->ID, "s1");
}

TEST(ReadAll, RecordOrder) {
  const std::string meta(kMeta);
  const std::string step = R"({"type":"step","id":"s1","status":"passed"})";
  const std::string end = R"({"type":"end","status":"passed"})";
  struct Case {
    std::string_view name;
    std::string trace;
    const base::Error* error;  // null: reads
    std::string_view message = {};
  };
  const Case cases[] = {
      {"whole", meta + "\n" + step + "\n" + end + "\n", nullptr},
      {"cut short, no end", meta + "\n" + step + "\n", nullptr},
      {"blank lines before the meta", "\n \n" + meta + "\n" + end, nullptr},
      {"empty file", "", &ErrNoMeta, "trace: no meta record"},
      {"no meta", step + "\n" + end + "\n", &ErrMetaNotFirst,
       "line 1: trace: the meta record must come first"},
      {"late meta", step + "\n" + meta + "\n", &ErrMetaNotFirst,
       "line 1: trace: the meta record must come first"},
      {"two metas", meta + "\n" + meta + "\n", &ErrSecondMeta,
       R"(line 2: trace: a second meta record; the first stands (it names run "r1"))"},
      {"two ends", meta + "\n" + end + "\n" + end + "\n", &ErrSecondEnd,
       "line 3: trace: a second end record"},
      {"a step after the end", meta + "\n" + end + "\n" + step + "\n", &ErrAfterEnd,
       "line 3: trace: a record after the end record"},
      {"end without status", meta + "\n" + R"({"type":"end","error":"x"})" + "\n",
       &ErrEndWithoutStatus, "line 2: trace: the end record has no status"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reader r = NewReader(memorySource(c.trace));
    auto file = ReadAll(r);
    if (!c.error) {
      ASSERT_TRUE(file.has_value()) << file.error().Message();
      EXPECT_EQ(file->Meta->Run, "r1");
      continue;
    }
    ASSERT_FALSE(file.has_value());
    EXPECT_TRUE(base::Is(file.error(), *c.error)) << file.error().Message();
    // The text pins the line number, which the match above does not show. An empty file has none:
    // ErrNoMeta comes after the loop, with no record to point at.
    EXPECT_EQ(file.error().Message(), c.message);
  }
}

TEST(ReadAll, KeepsRecordsInFileOrder) {
  // An attribution stands between the two steps, yet each list keeps its own order; the "other"
  // record leaves nothing in the file.
  std::string trace = std::string(kMeta) + "\n" +
                      R"({"type":"journey","id":"j1","name":"J"})"
                      "\n"
                      R"({"type":"step","id":"s1","journey":"j1","status":"passed"})"
                      "\n"
                      R"({"type":"attribution","step":"s1","file":"a.ts","lines":"3F"})"
                      "\n"
                      R"({"type":"step","id":"s2","status":"failed"})"
                      "\n"
                      R"({"type":"other"})"
                      "\n"
                      R"({"type":"end","status":"failed","error":"s2"})"
                      "\n";
  Reader r = NewReader(memorySource(trace));
  auto file = ReadAll(r);
  ASSERT_TRUE(file.has_value()) << file.error().Message();
  ASSERT_EQ(file->Journeys.size(), 1u);
  ASSERT_EQ(file->Steps.size(), 2u);
  EXPECT_EQ(file->Steps[0].ID, "s1");
  EXPECT_EQ(file->Steps[1].ID, "s2");
  ASSERT_EQ(file->Attributions.size(), 1u);
  EXPECT_EQ(file->Attributions[0].Lines, "3F");
  ASSERT_TRUE(file->End);
  EXPECT_EQ(file->End->Error, "s2");
}

}  // namespace
}  // namespace tandrel::trace
