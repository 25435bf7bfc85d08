// Arbitrary bytes as a server link and as an invite link: what reads must
// write back to a link that reads to the same endpoint or invite.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "rooms/links/links.h"

using namespace tandrel;
namespace links = tandrel::rooms::links;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  if (auto e = links::ParseEndpoint(in)) {
    auto again = links::ParseEndpoint(e->String());
    if (!again || !(*again == *e)) __builtin_trap();
  }
  if (auto i = links::ParseInvite(in)) {
    auto again = links::ParseInvite(i->String());
    if (!again || !(*again == *i)) __builtin_trap();
  }
  (void)links::parseServerURL(in, "server");
  (void)links::ValidateEndpointAddress(in);
  (void)links::IsToken(in);
  return 0;
}
