// Arbitrary bytes as the agent registry feed: its records read and checked,
// and every record's download for this platform and the others looked up.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "agentcatalog/registry.h"

using namespace tandrel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  auto agents = agentcatalog::parseFeed(in);
  if (!agents) return 0;
  for (const auto& a : *agents) {
    (void)agentcatalog::check(a);
    if (a.Distribution.Npx) (void)agentcatalog::check(*a.Distribution.Npx);
    if (a.Distribution.Uvx) (void)agentcatalog::check(*a.Distribution.Uvx);
    if (agentcatalog::hasBinary(a.Distribution)) {
      (void)agentcatalog::build(a.Distribution, agentcatalog::kPlatformKey);
      (void)agentcatalog::build(a.Distribution, "darwin-aarch64");
    }
  }
  return 0;
}
