// Arbitrary bytes as a blueprint.json: decoded and checked, and an accepted
// manifest asked for its passes, gates and apply brief over all its stacks.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "blueprint/manifest.h"

using namespace tandrel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  auto m = blueprint::Parse(in);
  if (!m) return 0;
  std::vector<std::string> stacks, modules;
  for (const auto& [id, _] : m->Stacks) stacks.push_back(id);
  for (const auto& [id, _] : m->Modules) modules.push_back(id);
  (void)m->PassesFor(stacks);
  (void)m->GatesFor(stacks);
  (void)m->RenderApplyBrief("/nonexistent/blueprint", stacks, modules);
  (void)base::ToJson(*m);
  return 0;
}
