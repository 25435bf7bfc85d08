// Arbitrary bytes as a project's capture configuration, and as a host name
// through the host normaliser and the allowed-host filter.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "recorder/config.h"

using namespace tandrel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  if (auto c = recorder::ParseConfig(in)) (void)base::ToJson(*c);
  if (auto h = recorder::NormalizeHost(in)) {
    // A normal host stays as it is.
    auto again = recorder::NormalizeHost(*h);
    if (!again || *again != *h) __builtin_trap();
  }
  (void)recorder::FilterAllowedHosts({std::string(in)}, {"example.com", "*.example.org"});
  return 0;
}
