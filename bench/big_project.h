// A repository and the store of its root commit in a private data folder,
// filled as load_project fills its own: 50 runs of 2,000 synthetic steps
// (100,000 steps and frames), derived. The benchmarks of opening and showing
// a large project start from it.
#pragma once

#include <stdlib.h>

#include <string>

#include "base/context.h"
#include "base/testing/programs.h"
#include "base/testing/temp_dir.h"
#include "store/capture/derive.h"
#include "store/capture/testing/capture_fixture.h"
#include "store/store.h"

namespace tandrel::bench {

struct BigProject {
  static constexpr int kRuns = 50;
  static constexpr int kStepsPerRun = 2000;

  base::testing::TempDir dir;
  std::string repo = dir / "repo";
  std::string kKey;  // the repository's root commit: the store's key
  std::string err;
  BigProject() {
    const base::Context bg = base::Background();
    ::setenv("TANDREL_DATA_DIR", (dir / "data").c_str(), 1);
    ::setenv("TANDREL_CACHE_DIR", (dir / "cache").c_str(), 1);
    auto q = base::testing::ShellQuote;
    kKey = base::testing::Run("mkdir -p " + q(repo) + " && cd " + q(repo) +
                              " && git init -q . && git -c user.name=b -c user.email=b@b commit -q --allow-empty"
                              " -m one && git rev-list --max-parents=0 HEAD")
               .Stdout;
    while (!kKey.empty() && kKey.back() == '\n') kKey.pop_back();
    if (kKey.size() != 40) {
      err = "no repository for the fixture";
      return;
    }
    auto s = store::Store::Open(bg, kKey);
    if (!s) {
      err = s.error().Message();
      return;
    }
    for (int i = 1; i <= kRuns && err.empty(); ++i) {
      std::string id = "run" + std::to_string(i);
      auto st = store::storetest::landRun(bg, **s, store::storetest::makeRun(id, "android", "native-tap"),
                                          store::storetest::syntheticRun(id, kStepsPerRun));
      if (!st) err = st.error().Message();
    }
    if (err.empty()) {
      if (auto st = store::Derive(bg, **s); !st) err = st.error().Message();
    }
    (void)(*s)->Close();
  }
};

}  // namespace tandrel::bench
