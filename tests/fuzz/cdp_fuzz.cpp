// Arbitrary bytes as one message from the browser over the DevTools
// connection, read as the reading loop routes it: a reply's outcome taken, or
// an event's parameters written out for its subscribers.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "browser/cdp/conn.h"
#include "browser/cdp/message.h"

using namespace tandrel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  auto m = browser::cdp::ReadMessage(in);
  if (!m) return 0;
  if (m->id) {
    auto reply = browser::cdp::TakeReply(*m);
    if (!reply) (void)reply.error().Message();
  } else if (!m->method.empty()) {
    (void)browser::cdp::EventParams(*m);
  }
  return 0;
}
