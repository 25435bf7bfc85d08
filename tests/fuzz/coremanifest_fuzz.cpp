// Arbitrary bytes as a core's tandrel-core.toml: parsed and checked, and an
// accepted manifest asked for everything the core host reads from it.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "coreproc/manifest.h"

using namespace tandrel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  coreproc::ManifestRead got = coreproc::ParseManifest(in);
  for (const auto& p : got.problems) (void)p.String();
  if (got.manifest) {
    const coreproc::Manifest& m = *got.manifest;
    (void)m.DisplayName(), (void)m.Command(), (void)m.Disclosure();
    for (const auto& t : m.Targets) (void)m.FindTarget(t.ID);
    for (const auto& [verb, _] : m.Commands) (void)m.IsJoin(verb);
    (void)base::ToJson(m);
  }
  return 0;
}
