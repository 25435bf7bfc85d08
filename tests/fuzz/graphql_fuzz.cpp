// Arbitrary bytes as a GraphQL document of the client under test: its
// tokens, the selection opening at every "{", and its named operations.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "app/code/graphql.h"
#include "app/code/server_calls.h"

using namespace tandrel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  auto tokens = app::gqlTokens(in);
  for (size_t i = 0; i < tokens.size(); ++i) {
    if (tokens[i].empty()) __builtin_trap();
    if (tokens[i] != "{") continue;
    auto sel = app::gqlSelection(tokens, i);
    if (sel.next <= i || sel.next > tokens.size()) __builtin_trap();
  }
  for (const auto& op : app::ParseGQLOperations(in)) {
    if (op.Kind != "query" && op.Kind != "mutation" && op.Kind != "subscription") __builtin_trap();
  }
  return 0;
}
