// A store holding one run "r" of ten steps ("s0" to "s9") and n handler
// attributions spread over them, each filled in by the caller, for the
// benchmarks that read attributions back.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "store/capture/attributions.h"
#include "store/capture/testing/capture_fixture.h"
#include "store_fixture.h"

namespace tandrel::bench {

struct AttributionsStore {
  StoreFixture f;
  AttributionsStore(int n, const std::function<void(int i, model::Attribution& a)>& fill) {
    if (!f.err.empty()) return;
    namespace st = store::storetest;
    const base::Context ctx = base::Background();
    store::Batch b;
    b.Journeys = {st::makeJourney("j", "Browse")};
    for (int i = 0; i < 10; ++i) b.Steps.push_back(st::makeStep({"s" + std::to_string(i), "r", i + 1, "j", "", "", "Go"}));
    if (auto landed = st::landRun(ctx, *f.s, st::makeRun("r", "web", "dom"), b); !landed) {
      f.err = landed.error().Message();
      return;
    }
    std::vector<model::Attribution> rows;
    rows.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
      model::Attribution a;
      a.StepID = "s" + std::to_string(i % 10);
      a.RunID = "r";
      a.Tier = "handler";
      fill(i, a);
      rows.push_back(std::move(a));
    }
    if (auto added = store::AddAttributions(ctx, *f.s, rows); !added) f.err = added.error().Message();
  }
};

}  // namespace tandrel::bench
