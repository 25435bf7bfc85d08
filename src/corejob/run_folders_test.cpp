// Run folders and trace files found without following links, and the
// problems of a folder that should have held a trace.
#include "corejob/run_folders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/testing/temp_dir.h"

namespace tandrel::corejob {
namespace {

using Strings = std::vector<std::string>;

// ASSERT_EQ returns from this helper alone: a failed link marks the test as failed, but the test
// runs on. A relative target is resolved from the folder holding the link.
void link(const std::string& target, const std::string& at) {
  ASSERT_EQ(::symlink(target.c_str(), at.c_str()), 0) << at;
}

TEST(RunFolders, LevelZeroTracesFolderWithoutLinks) {
  base::testing::TempDir dir;
  dir.Write("p/.tandrel/traces/b/trace.ndjson", "{}\n");
  dir.Write("p/.tandrel/traces/a/trace.ndjson", "{}\n");
  dir.Mkdir("p/.tandrel/traces/c");  // no trace
  dir.Write("p/.tandrel/traces/file", "");
  dir.Mkdir("elsewhere");
  // The target is a real folder, so this entry is left out for being a link and for no other
  // reason.
  link(dir / "elsewhere", dir / "p/.tandrel/traces/linked");
  // "b" was written before "a", so the result shows the sorting; "c" counts as a run folder even
  // without a trace.
  EXPECT_EQ(RunFolders(dir / "p"), (Strings{dir / "p/.tandrel/traces/a", dir / "p/.tandrel/traces/b",
                                            dir / "p/.tandrel/traces/c"}));
  EXPECT_EQ(tracesUnder(dir / "p"), (Strings{dir / "p/.tandrel/traces/a/trace.ndjson",
                                             dir / "p/.tandrel/traces/b/trace.ndjson"}));

  // A `.tandrel` that is a link to a real folder counts for nothing.
  dir.Mkdir("q");
  // The target holds three run folders, so following the link would make the next check fail.
  link(dir / "p/.tandrel", dir / "q/.tandrel");
  EXPECT_TRUE(RunFolders(dir / "q").empty());
  EXPECT_TRUE(RunFolders(dir / "missing").empty());
}

TEST(RunFolders, OutputFolderTracesOwnFirstThenSubfoldersByName) {
  base::testing::TempDir dir;
  dir.Write("out/trace.ndjson", "");
  dir.Write("out/z/trace.ndjson", "");
  dir.Write("out/a/trace.ndjson", "");
  dir.Mkdir("out/fifo");
  // Opening a FIFO for reading can block until a writer comes, so the trace must be judged by its
  // status alone.
  ASSERT_EQ(::mkfifo((dir / "out/fifo/trace.ndjson").c_str(), 0644), 0);
  dir.Mkdir("out/linked");
  link(dir / "out/a/trace.ndjson", dir / "out/linked/trace.ndjson");
  dir.Mkdir("out/folder/trace.ndjson");
  // The FIFO, the link and the folder named like a trace all drop out, and the own trace precedes
  // "a" despite the name order.
  EXPECT_EQ(runFolderTraces(dir / "out"),
            (Strings{dir / "out/trace.ndjson", dir / "out/a/trace.ndjson", dir / "out/z/trace.ndjson"}));
  link(dir / "out", dir / "outlink");
  EXPECT_TRUE(runFolderTraces(dir / "outlink").empty());
  EXPECT_TRUE(runFolderTraces(dir / "missing").empty());
}

TEST(RunFolders, ProblemsNameWhatIsWrongWithEscapedNames) {
  base::testing::TempDir dir;
  dir.Mkdir("out");
  dir.Mkdir("outside");
  dir.Mkdir("out/trace.ndjson");  // a folder where the trace should be
  dir.Mkdir("out/a\tb");
  // Links are followed for direct entries only, so this one, a level down, is reported as not a
  // regular file rather than as leading out.
  link(dir / "outside", dir / "out/a\tb/trace.ndjson");
  dir.Mkdir("out/fifo");
  ASSERT_EQ(::mkfifo((dir / "out/fifo/trace.ndjson").c_str(), 0644), 0);
  // From "out" the ".." climbs above the root, which counts as outside, while "fifo" below
  // resolves to an entry within it.
  link("../outside", dir / "out/leads-out");
  link("fifo", dir / "out/stays");
  // The name contains "trace.ndjson" without being equal to it, so the entry gets the link check
  // and not the trace check.
  link(dir / "outside", dir / "out/run-trace.ndjson");
  EXPECT_EQ(runFolderProblems(dir / "out"),
            (Strings{"a\\tb/trace.ndjson is not a regular file",
                     "fifo/trace.ndjson is not a regular file",
                     "leads-out is a symlink leading out of the job's folder",
                     "run-trace.ndjson is a symlink leading out of the job's folder",
                     "trace.ndjson is not a regular file"}));

  link(dir / "out", dir / "outlink");
  EXPECT_EQ(runFolderProblems(dir / "outlink"), (Strings{"outlink is not a real folder"}));
  EXPECT_TRUE(runFolderProblems(dir / "missing").empty());

  // Only problems naming the trace file count, folder by folder in order.
  dir.Mkdir("clean");
  link("../outside", dir / "clean/leads-out");
  const Strings folders{dir / "missing", dir / "clean", dir / "out"};
  // The missing folder has no problems and the text for "clean" does not name the trace, so the
  // answer is the first one from "out".
  EXPECT_EQ(traceWriteProblem(folders), "a\\tb/trace.ndjson is not a regular file");
  EXPECT_EQ(traceWriteProblem(Strings{dir / "clean"}), "");
}

TEST(RunFolders, LinkNamedTraceInsideIsNoProblemAndNoTrace) {
  base::testing::TempDir dir;
  dir.Write("out/real.ndjson", "");
  // The target resolves to "out/real.ndjson", inside the root, so there is no problem to report;
  // the entry itself is still a link, so it is not listed as a trace.
  link("real.ndjson", dir / "out/trace.ndjson");
  EXPECT_TRUE(runFolderProblems(dir / "out").empty());
  EXPECT_TRUE(runFolderTraces(dir / "out").empty());
}

}  // namespace
}  // namespace tandrel::corejob
