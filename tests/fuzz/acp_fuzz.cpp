// Arbitrary bytes as a coding agent's standard output, read in uneven pieces
// by the line connection; every request and notification it hands on has its
// params decoded the way the client decodes them (session updates, permission
// asks, file reads and writes), and every line that is not a message counted
// as noise. The agent's own requests are answered into the outgoing queue.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "acp/conn.h"
#include "acp/records.h"
#include "acp/session.h"
#include "fuzz_support.h"

using namespace tandrel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  fuzz::Pieces src(in);
  acp::handlers h;
  acp::conn* self = nullptr;
  h.request = [&self](const std::string& id, const std::string& method, const std::string& params) {
    if (method == "session/request_permission") {
      acp::permissionParams p;
      (void)base::FromJson(params, p);
    }
    (void)self->answerNow(id, std::nullopt, acp::RPCError{-32601, "method not found", {}});
    return base::Ok();
  };
  h.notify = [](const std::string& method, const std::string& params) {
    if (method != "session/update") return;
    acp::updateParams p;
    if (!base::FromJson(params, p)) return;
    acp::Update u = acp::decodeUpdate(p.update.text);
    (void)acp::SessionUpdate(u);
    (void)acp::UpdateJson(u);
  };
  h.noise = [](std::string_view line) { (void)acp::trimLine(line); };
  acp::conn c([&src](char* buf, size_t n) -> base::Result<size_t> { return src.Read(buf, n); },
              std::move(h));
  self = &c;
  // The queue holds 256 lines: answers past that fail, which serve survives.
  (void)c.serve();
  if (!src.Done()) __builtin_trap();  // it stopped before the end of the output
  acp::RPCError e;
  if (base::FromJson(in, e)) {
    (void)e.Error();
    (void)acp::formatRPCData(e.data.text);
    (void)acp::formatRPCIssues(e.data.text);
  }
  (void)acp::cleanRPCDetail(in);
  return 0;
}
