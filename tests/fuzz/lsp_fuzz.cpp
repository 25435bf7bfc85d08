// Arbitrary bytes as what an editor sends the language server, read in uneven
// pieces through the Content-Length framing; each message that reads has its
// params decoded into the record its method takes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"
#include "fuzz_support.h"
#include "lspserver/conn.h"
#include "lspserver/stream.h"
#include "lspserver/wire.h"

using namespace tandrel;

namespace {

class PieceInput final : public lspserver::Input {
 public:
  explicit PieceInput(std::string_view in) : p_(in) {}
  base::Result<size_t> Read(char* buf, size_t n) override { return p_.Read(buf, n); }
  void Interrupt() override {}

 private:
  fuzz::Pieces p_;
};

class NullOutput final : public lspserver::Output {
 public:
  base::Status Write(std::string_view) override { return base::Ok(); }
};

template <class T>
void decode(const base::RawJson& params) {
  T v;
  if (base::FromJson(params.text, v)) (void)base::ToJson(v);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  PieceInput input(in);
  NullOutput output;
  lspserver::conn c(input, output);
  // Each read takes a header block or fails at the end, so the bytes bound the reads.
  for (size_t reads = 0; reads <= size + 1; ++reads) {
    auto m = c.read();
    if (!m) {
      if (base::Is(m.error(), lspserver::ErrEOF) || base::Is(m.error(), lspserver::ErrUnexpectedEOF)) break;
      if (lspserver::parseFailure(m.error()) == nullptr && !base::Is(m.error(), lspserver::ErrOverLimit)) break;
      continue;  // a body that is not a message: the server answers and reads on
    }
    const std::string& method = m->Method;
    if (method == "initialize") decode<lspserver::initializeParams>(m->Params);
    else if (method == "textDocument/didOpen") decode<lspserver::didOpenParams>(m->Params);
    else if (method == "textDocument/didChange") decode<lspserver::didChangeParams>(m->Params);
    else if (method == "textDocument/didClose") decode<lspserver::didCloseParams>(m->Params);
    else if (method == "textDocument/hover") decode<lspserver::textDocumentPositionParams>(m->Params);
    else if (method == "textDocument/codeLens") decode<lspserver::codeLensParams>(m->Params);
    else if (method == "textDocument/codeAction") decode<lspserver::codeActionParams>(m->Params);
    else if (method == "workspace/executeCommand") decode<lspserver::executeCommandParams>(m->Params);
    else if (method == "tandrel/ranLines") decode<lspserver::ranLinesParams>(m->Params);
    if (lspserver::isRequest(*m)) (void)c.reply(m->ID, std::string("null"), std::nullopt);
  }
  return 0;
}
