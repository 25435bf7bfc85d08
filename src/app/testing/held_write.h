// A store write held open until released, so a test can make a store slow
// to close without waiting on any clock.
#pragma once

#include <atomic>
#include <string>
#include <thread>

#include "base/sync.h"
#include "store/session/changes.h"
#include "store/session/edits.h"
#include "store/store.h"

namespace tandrel::app::testing {

// A write the store's close has to wait for: it holds the store's writer
// until released. A shared session's edit is the one write that runs code of
// the caller's inside the writer's transaction.
struct HeldWrite {
  base::Signal holding, release;
  std::atomic<bool> done{false};
  std::string err;
  std::jthread writer;
  explicit HeldWrite(store::Store& st)
      : writer([this, &st] {
          if (auto armed = store::StartChanges(base::Background(), st); !armed) err = armed.error().Message();
          auto r = store::ApplySessionEdit(base::Background(), st, "test", "held", "Hold", "[]",
                                           [this](const base::Context&) -> base::Result<std::string> {
                                             holding.Raise();
                                             release.Wait();
                                             return std::string();
                                           });
          if (!r) err = r.error().Message();
          done = true;
          holding.Raise();
        }) {
    holding.Wait();
  }
};

}  // namespace tandrel::app::testing
