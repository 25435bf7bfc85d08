// Arbitrary bytes as the person's grants file ("grants.json" of the trust
// folder): listed, each listed grant's own request checked against the file,
// and the file's grants pruned without writing. A grant that counts has a
// key equal to its request's.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string_view>

#include "coreproc/trust_store.h"
#include "fuzz_support.h"

using namespace tandrel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzz::Scratch scratch;
  std::string_view in(reinterpret_cast<const char*>(data), size);
  const coreproc::TrustStore store(scratch.Root());
  std::ofstream(store.Path(), std::ios::binary | std::ios::trunc).write(in.data(), static_cast<std::streamsize>(in.size()));
  auto grants = store.List();
  if (!grants) return 0;
  for (size_t i = 0; i < grants->size() && i < 16; ++i) {
    const coreproc::Grant& g = (*grants)[i];
    auto checked = store.Check(g.Request);
    if (checked && checked->granted && (!checked->grant.KeyMatches() || !checked->grant.InForce())) __builtin_trap();
  }
  (void)coreproc::pruneGrantsList(*grants);
  (void)store.Prune(true);
  return 0;
}
