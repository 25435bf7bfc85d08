// A store of the current schema in a temporary folder, for the benchmarks that
// fill one and measure it. The folder goes when the fixture does.
#pragma once

#include <memory>
#include <string>

#include "base/context.h"
#include "base/testing/temp_dir.h"
#include "store/store.h"

namespace tandrel::bench {

struct StoreFixture {
  base::testing::TempDir dir;
  std::shared_ptr<store::Store> s;
  std::string err;  // why the store could not be opened or filled; empty when it is ready

  StoreFixture() {
    auto opened = store::Store::OpenAt(base::Background(), dir / "project.db", dir / "blobs");
    if (opened) {
      s = *opened;
    } else {
      err = opened.error().Message();
    }
  }
  ~StoreFixture() {
    if (s) (void)s->Close();
  }
  StoreFixture(const StoreFixture&) = delete;
  StoreFixture& operator=(const StoreFixture&) = delete;
};

}  // namespace tandrel::bench
