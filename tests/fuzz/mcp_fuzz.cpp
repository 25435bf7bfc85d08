// Arbitrary bytes as what a coding agent sends the MCP server, read in uneven
// pieces through the line transport (a 4 KiB limit stands in for the 4 MiB
// one, so refusals are reached) and served as a session: JSON-RPC decoding,
// initialize, tools/list, and tools/call through every tool's argument checks
// against its input schema. The tools' bodies are left out: they need a store.
// The same bytes also go through the checks tools run on their arguments.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/context.h"
#include "fuzz_support.h"
#include "mcpserver/checks.h"
#include "mcpserver/server.h"
#include "mcpserver/tool_binding.h"
#include "mcpserver/transport.h"

using namespace tandrel;

namespace {

class PieceInput final : public mcpserver::Input {
 public:
  explicit PieceInput(std::string_view in) : p_(in) {}
  base::Result<size_t> Read(std::span<char> buf) override { return p_.Read(buf.data(), buf.size()); }

 private:
  fuzz::Pieces p_;
};

class NullOutput final : public mcpserver::Output {
 public:
  base::Status Write(std::string_view) override { return base::Ok(); }
};

// A server whose tools check their arguments and do nothing else.
mcpserver::Server& checkingServer() {
  static std::unique_ptr<mcpserver::Server> server = [] {
    auto s = mcpserver::Server::newServer(mcpserver::Options{});
    std::vector<mcpserver::Tool> tools = s->tools();
    for (mcpserver::Tool t : tools) {
      t.handler = [schema = t.inputSchema](const base::Context&, const base::JsonValue& arguments) {
        base::JsonValue args = mcpserver::withoutNulls(arguments);
        if (schema) {
          if (auto misfit = mcpserver::ValidateArguments(*schema, args)) {
            return mcpserver::ToolResult{true, *misfit, ""};
          }
        }
        return mcpserver::ToolResult{false, "{}", "{}"};
      };
      s->addTool(std::move(t));
    }
    return s;
  }();
  return *server;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  mcpserver::Server& server = checkingServer();
  {
    PieceInput input(in);
    NullOutput output;
    (void)server.Run(base::Background(), input, output);
  }
  {
    // The transport alone, with a limit small enough for the fuzzer's inputs.
    PieceInput input(in);
    NullOutput output;
    mcpserver::lockedWriter writer(output);
    const base::Logger logger;
    mcpserver::frameFilter filter(input, 4096, writer, logger);
    for (size_t calls = 0; calls <= size + 1; ++calls) {
      auto msg = filter.Next();
      if (!msg || !*msg) break;
      if (msg->value().size() > 4096) __builtin_trap();  // over the limit, yet handed on
    }
  }
  (void)mcpserver::requestID(in.substr(0, 4096), in.substr(in.size() > 1024 ? in.size() - 1024 : 0));
  (void)mcpserver::validRequestID(in);
  (void)mcpserver::safeID(in);
  (void)mcpserver::checkRepoPath(in);
  (void)mcpserver::checkText("text", in, 200);
  (void)mcpserver::oneLine(in, 80);
  (void)mcpserver::validUTF8(in);
  return 0;
}
