// store_peer: a second process for the store's tests, opening and writing the
// same file as the test program does.
//
//   store_peer open DB BLOBS GO             open and close once GO exists
//   store_peer write DB BLOBS GO TAG N      then write N settings rows TAG-1..TAG-N
//   store_peer writeloop DB BLOBS           write rows loop-1, loop-2, ... for ever,
//                                           printing each number once it committed
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "base/format.h"
#include "store/store.h"
#include "store/internal/raw.h"

using namespace tandrel;

namespace {

// Lets several peers start at one moment: the test creates GO once all run.
void waitFor(const std::string& go) {
  while (::access(go.c_str(), F_OK) != 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

int fail(const base::Error& err) {
  std::fprintf(stderr, "store_peer: %s\n", err.Message().c_str());
  return 1;
}

base::Status putRow(const base::Context& ctx, store::Store& s, const std::string& key) {
  auto r = dbOf(s).write(ctx, {{"INSERT INTO settings(key, value) VALUES (?, ?)", {key, "peer"}}});
  if (!r) return base::Fail(r.error());
  return base::Ok();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: store_peer open|write|writeloop DB BLOBS ...\n");
    return 2;
  }
  const std::string cmd = argv[1];
  const auto ctx = base::Background();
  if ((cmd == "open" && argc == 5) || (cmd == "write" && argc == 7)) waitFor(argv[4]);

  auto s = store::Store::OpenAt(ctx, argv[2], argv[3]);
  if (!s) return fail(s.error());

  if (cmd == "write" && argc == 7) {
    const int n = std::stoi(argv[6]);
    for (int i = 1; i <= n; ++i) {
      if (auto st = putRow(ctx, **s, base::Sprintf("%s-%d", argv[5], i)); !st) return fail(st.error());
    }
  } else if (cmd == "writeloop") {
    for (int i = 1;; ++i) {
      if (auto st = putRow(ctx, **s, base::Sprintf("loop-%d", i)); !st) return fail(st.error());
      std::printf("%d\n", i);
      std::fflush(stdout);
    }
  } else if (cmd != "open") {
    std::fprintf(stderr, "store_peer: unknown command %s\n", cmd.c_str());
    return 2;
  }
  if (auto st = (*s)->Close(); !st) return fail(st.error());
  return 0;
}
