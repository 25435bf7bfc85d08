// Hostile and broken run folders, read the way an ingest reads one: the trace
// through the folder, whole, then every artifact its steps name.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>

#include "trace/errors.h"
#include "trace/reader.h"
#include "trace/run_folder.h"
#include "trace/testing/support.h"

namespace tandrel::trace {
namespace {

using tracetest::TempDir;

// Reads the whole trace before opening the artifacts its steps name, and TRY returns the first
// failure, so a fault in the trace hides any fault in an artifact. The test writes a new run
// folder for each case, lets the case alter it, and passes it through this function. The outcome
// must be either a clean read or the exact message and, where the case names one, the matching
// error value.
base::Result<File> readRunFolder(const std::string& dir) {
  RunFolder folder = TRY(RunFolder::Open(dir));
  FileHandle trace = TRY(folder.OpenTrace());
  Reader reader = NewReader(trace.Fd());
  File file = TRY(ReadAll(reader));
  for (const Step& s : file.Steps) {
    for (const Artifact& a : s.Artifacts) TRY(folder.OpenArtifact(a.Path));
  }
  return file;
}

TEST(BadInput, RunFolders) {
  const std::string meta = R"({"type":"meta","schema":"tandrel.trace/1","run":"r1"})";
  const std::string end = R"({"type":"end","status":"passed"})";
  // The path goes into the JSON unescaped, so it must not contain a quote or a backslash.
  auto stepWith = [](std::string_view path) {
    return R"({"type":"step","id":"s1","status":"passed","artifacts":[{"kind":"screenshot","path":")" +
           std::string(path) + R"("}]})";
  };
  std::string over_long = R"({"type":"journey","id":"j","name":")";
  // The filler alone reaches the limit, so the JSON around it takes the line over.
  over_long.append(kMaxLineBytes, 'x');
  over_long += "\"}";

  struct Case {
    std::string_view name;
    std::string trace;  // the bytes of trace.ndjson
    std::function<void(const std::string& dir)> setup;
    const base::Error* error;  // null: the folder reads
    // DIR in a message marks the place of the run folder, whose path is known only when the case
    // runs.
    std::string message;
  };
  const Case cases[] = {
      {"a sound folder", meta + "\n" + stepWith("shots/1.png") + "\n" + end + "\n", nullptr,
       nullptr, ""},
      {"a line that is not JSON", meta + "\n<html>\n" + end + "\n", nullptr, nullptr,
       "line 2: trace: bad record: invalid character '<' looking for beginning of value"},
      {"an over-long line", meta + "\n" + over_long + "\n" + end + "\n", nullptr, &ErrLineTooLong,
       "line 2: trace: line over 64 MB"},
      {"no meta record", end + "\n", nullptr, &ErrMetaNotFirst,
       "line 1: trace: the meta record must come first"},
      {"an empty trace", "", nullptr, &ErrNoMeta, "trace: no meta record"},
      {"a late meta record", stepWith("shots/1.png") + "\n" + meta + "\n", nullptr,
       &ErrMetaNotFirst, "line 1: trace: the meta record must come first"},
      {"two end records", meta + "\n" + end + "\n" + end + "\n", nullptr, &ErrSecondEnd,
       "line 3: trace: a second end record"},
      {"an unsupported schema",
       R"({"type":"meta","schema":"tandrel.trace/9"})"
       "\n",
       nullptr, &ErrUnsupportedSchema,
       R"(line 1: trace: meta record: trace: unsupported schema "tandrel.trace/9", want "tandrel.trace/1")"},
      {"invalid UTF-8 reads as U+FFFD",
       meta + "\n" + "{\"type\":\"end\",\"status\":\"pa\xc0ssed\"}\n", nullptr, nullptr, ""},
      {"an absolute artifact path", meta + "\n" + stepWith("/etc/passwd") + "\n", nullptr,
       &ErrLeavesRunFolder, R"(trace: artifact "/etc/passwd": path leaves the run folder)"},
      {"an artifact path climbing out", meta + "\n" + stepWith("shots/../../x") + "\n", nullptr,
       &ErrLeavesRunFolder, R"(trace: artifact "shots/../../x": path leaves the run folder)"},
      {"an artifact through a link out", meta + "\n" + stepWith("out/passwd") + "\n",
       [](const std::string& dir) {
         // The text out/passwd stays inside the folder and only following the link leaves it, so a
         // check of the text alone would miss this.
         std::filesystem::create_directory_symlink("/etc", dir + "/out");
       },
       &ErrLeavesRunFolder, R"(trace: artifact "out/passwd": path leaves the run folder)"},
      {"an artifact naming the trace", meta + "\n" + stepWith("./trace.ndjson") + "\n", nullptr,
       &ErrNamesTrace, R"(trace: artifact "./trace.ndjson": names the trace itself)"},
      {"an artifact that is a FIFO", meta + "\n" + stepWith("shots/1.png") + "\n",
       [](const std::string& dir) {
         // mkfifo fails on a name that exists, so the plain file goes first. An ordinary blocking
         // open of a FIFO with no writer would hang the test instead of failing it.
         std::filesystem::remove(dir + "/shots/1.png");
         ::mkfifo((dir + "/shots/1.png").c_str(), 0644);
       },
       &ErrNotPlainFile, R"(trace: artifact "shots/1.png": not a plain file)"},
      {"a FIFO as trace.ndjson", "",
       [](const std::string& dir) {
         // Here the trace itself is the FIFO, so the failure comes before any record is read.
         std::filesystem::remove(dir + "/trace.ndjson");
         ::mkfifo((dir + "/trace.ndjson").c_str(), 0644);
       },
       &ErrNotPlainFile, "trace: DIR/trace.ndjson: not a plain file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::string run = dir / "run";
    tracetest::WriteFile(run + "/trace.ndjson", c.trace);
    // Written for every case, so shots/1.png opens unless setup replaces it.
    tracetest::WriteFile(run + "/shots/1.png", "png");
    if (c.setup) c.setup(run);
    auto got = readRunFolder(run);
    if (!c.error && c.message.empty()) {
      EXPECT_TRUE(got.has_value()) << got.error().Message();
      continue;
    }
    // Leaves the test function on failure, because error() below needs a failed result; the
    // remaining cases then do not run.
    ASSERT_FALSE(got.has_value());
    if (c.error) {
      EXPECT_TRUE(base::Is(got.error(), *c.error)) << got.error().Message();
    }
    std::string want = c.message;
    // "trace: " takes 7 characters, so this swaps the 3 characters of DIR for the real path.
    if (want.starts_with("trace: DIR")) want.replace(7, 3, run);
    EXPECT_EQ(got.error().Message(), want);
  }
}

}  // namespace
}  // namespace tandrel::trace
