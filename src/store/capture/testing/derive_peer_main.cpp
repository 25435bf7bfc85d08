// store_derive_peer: a second process deriving screens in the same store as
// the test program, or landing captures into it while others derive.
//
//   store_derive_peer derive DB BLOBS GO ROUNDS       once GO exists, derive ROUNDS times
//   store_derive_peer land DB BLOBS GO TAG RUNS STEPS  land RUNS runs TAG-1.. of STEPS
//                                                     steps each, deriving after each
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "base/context.h"
#include "store/capture/derive.h"
#include "store/store.h"
#include "store/capture/testing/capture_fixture.h"

using namespace tandrel;

namespace {

void waitFor(const std::string& go) {
  while (::access(go.c_str(), F_OK) != 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

int fail(const base::Error& err) {
  std::fprintf(stderr, "store_derive_peer: %s\n", err.Message().c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string cmd = argc > 1 ? argv[1] : "";
  if (!((cmd == "derive" && argc == 6) || (cmd == "land" && argc == 8))) {
    std::fprintf(stderr, "usage: store_derive_peer derive|land DB BLOBS GO ...\n");
    return 2;
  }
  const auto ctx = base::Background();
  auto s = store::Store::OpenAt(ctx, argv[2], argv[3]);
  if (!s) return fail(s.error());
  waitFor(argv[4]);

  if (cmd == "derive") {
    const int rounds = std::stoi(argv[5]);
    for (int i = 0; i < rounds; ++i) {
      if (auto st = store::Derive(ctx, **s); !st) return fail(st.error());
    }
  } else {
    const int runs = std::stoi(argv[6]);
    const int steps = std::stoi(argv[7]);
    for (int i = 1; i <= runs; ++i) {
      const std::string id = std::string(argv[5]) + "-" + std::to_string(i);
      auto run = store::storetest::makeRun(id, "android", "native-tap");
      if (auto st = store::storetest::landRun(ctx, **s, run,
                                              store::storetest::syntheticRun(id, steps));
          !st) {
        return fail(st.error());
      }
      if (auto st = store::Derive(ctx, **s); !st) return fail(st.error());
    }
  }
  if (auto st = (*s)->Close(); !st) return fail(st.error());
  return 0;
}
