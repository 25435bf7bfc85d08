// Arbitrary bytes as a stored part's elements ("tandrel seen" JSON), as a
// room host sends them: decoded, and what decodes encodes to a text that
// decodes to the same and encodes back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "components/seen.h"

using namespace tandrel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  auto seen = components::Decode(in);
  if (!seen) return 0;
  for (size_t i = 0; i < seen->Elements.size(); ++i) {
    const components::Element& e = seen->Elements[i];
    if (e.Up >= static_cast<int64_t>(i) || e.Up < -1) __builtin_trap();
  }
  auto text = components::Encode(*seen);
  if (!text) return 0;  // a number JSON cannot carry
  auto back = components::Decode(*text);
  if (!back) __builtin_trap();
  auto again = components::Encode(*back);
  if (!again) __builtin_trap();
  auto third = components::Decode(*again);
  if (!third) __builtin_trap();
  auto fourth = components::Encode(*third);
  if (!fourth || *fourth != *again) __builtin_trap();
  return 0;
}
