// The repository and landed run the comment benchmarks share: code the run's
// UI tree and handler attributions name (tests/app/make_comment_runs.py),
// landed with the built tandrel at the first commit.
#pragma once

#include <stdlib.h>

#include <string>

#include "app/root/project.h"
#include "base/testing/programs.h"
#include "base/testing/temp_dir.h"

namespace tandrel::bench {

struct CommentFixture {
  base::testing::TempDir dir;
  std::string repo, first, err;
  // beforeLanding: a shell command run in the run's folder before it lands.
  explicit CommentFixture(const std::string& beforeLanding = "") {
    ::setenv("TANDREL_DATA_DIR", (dir / "data").c_str(), 1);
    ::setenv("TANDREL_CACHE_DIR", (dir / "cache").c_str(), 1);
    repo = dir / "shop";
    auto q = base::testing::ShellQuote;
    auto made = base::testing::Run(
        "mkdir -p " + q(repo) + " && cd " + q(repo) +
        " && git init -q . && mkdir -p app/views app/handlers && seq -f 'cart line %g' 1 60 > app/views/cart.rb && "
        "for i in 0 1 2 3 4 5 6 7; do seq -f \"h$i line %g\" 1 20 > app/handlers/h$i.rb; done && git add -A && "
        "git -c user.name=b -c user.email=b@x commit -qm first && git rev-parse HEAD");
    first = made.Stdout.substr(0, made.Stdout.find('\n'));
    const std::string run = dir / "runs/run1";
    auto landed = base::testing::Run("python3 " + q(TANDREL_COMMENT_RUNS) + " " + q(dir / "runs") + " run1 " + first +
                                     " && cd " + q(run) + (beforeLanding.empty() ? "" : " && " + beforeLanding) +
                                     " && " TANDREL_PROGRAM " ingest --project " + q(repo) + " " + q(run) +
                                     " >/dev/null 2>&1 && echo landed");
    if (first.size() != 40 || landed.Stdout != "landed\n") err = "the fixture run wasn't landed";
  }
  // The run's frame after its step s1, the one the benchmarks comment on.
  static std::string S1After(app::Project& p) {
    std::string frame;
    for (const auto& [id, f] : p.Snapshot().View->Frames) {
      if (f->StepID.ends_with("s1") && f->Phase == "after") frame = id;
    }
    return frame;
  }
  // n commits, each inserting ten lines above the cart's code.
  void Move(int n) {
    auto q = base::testing::ShellQuote;
    for (int i = 0; i < n; ++i) {
      base::testing::Run("cd " + q(repo) +
                         " && { seq -f 'inserted %g' 1 10; cat app/views/cart.rb; } > c.new && mv c.new "
                         "app/views/cart.rb && git -c user.name=b -c user.email=b@x commit -qam more");
    }
  }
};

// The comment benchmarks' repository and run, with the run's screenshots
// made phone-sized (1170 × 2532) before it lands; made once.
inline CommentFixture& PhoneShots() {
  auto q = base::testing::ShellQuote;
  static CommentFixture fx(
      "python3 -c " +
      q("import runpy, sys\n"
        "png = runpy.run_path(sys.argv[1])['png']\n"
        "for i, s in enumerate(['s1', 's2', 's3'], 1):\n"
        "    open('shots/%s.png' % s, 'wb').write(png(1170, 2532, i))\n") +
      " " + q(TANDREL_COMMENT_RUNS) + " && sed -i 's/\"w\": 100, \"h\": 200/\"w\": 1170, \"h\": 2532/' trace.ndjson");
  return fx;
}

}  // namespace tandrel::bench
