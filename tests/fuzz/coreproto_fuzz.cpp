// Arbitrary bytes as what a core writes to its host, one message per line,
// read in uneven pieces by a protocol connection; every line's envelope read
// by the quick reader must equal the general decoder's, and notifications
// have their params bound to the records the host takes. The same bytes as a
// display frame stream and as a server event line.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/context.h"
#include "coreproto/conn.h"
#include "coreproto/display.h"
#include "coreproto/envelope.h"
#include "coreproto/messages.h"
#include "coreproto/reports.h"
#include "fuzz_support.h"

using namespace tandrel;

namespace {

class PieceSource : public coreproto::Source {
 public:
  explicit PieceSource(std::string_view in) : p_(in) {}
  base::Result<size_t> Read(std::span<char> buf) override { return p_.Read(buf.data(), buf.size()); }

 private:
  fuzz::Pieces p_;
};

class NullSink : public coreproto::Sink {
 public:
  base::Status Write(std::string_view) override { return base::Ok(); }
};

bool sameWire(const coreproto::Wire& a, const coreproto::Wire& b) {
  return a.JSONRPC == b.JSONRPC && a.ID.text == b.ID.text && a.Method == b.Method &&
         a.Params.text == b.Params.text && a.Result.text == b.Result.text && a.Error == b.Error;
}

template <class T>
void bind(const base::RawJson& params) {
  if (auto v = coreproto::Bind<T>(params)) (void)base::ToJson(*v);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);

  // Line by line: the quick reader agrees with the general one.
  for (size_t at = 0; at < in.size();) {
    size_t nl = in.find('\n', at);
    std::string_view line = in.substr(at, nl == in.npos ? in.npos : nl - at);
    at = nl == in.npos ? in.size() : nl + 1;
    coreproto::Wire fast;
    if (coreproto::readEnvelopeFast(line, fast)) {
      coreproto::Wire general;
      if (!base::FromJson(line, general) || !sameWire(fast, general)) __builtin_trap();
    }
    (void)coreproto::ParseServerEvent(line);
  }

  {
    PieceSource src(in);
    NullSink sink;
    coreproto::Conn c(src, sink);
    c.OnUnhandled([](coreproto::Wire& note) {
      if (note.Method == "job/progress") bind<coreproto::JobProgress>(note.Params);
      else if (note.Method == "job/log") bind<coreproto::JobLog>(note.Params);
      else if (note.Method == "job/finished") bind<coreproto::JobFinished>(note.Params);
      else if (note.Method == "mirror/frame") bind<coreproto::MirrorFrame>(note.Params);
      else {
        bind<coreproto::InitializeResult>(note.Params);
        bind<coreproto::DetectResult>(note.Params);
        bind<coreproto::DoctorResult>(note.Params);
        bind<coreproto::DiscoverResult>(note.Params);
        bind<coreproto::JoinRequest>(note.Params);
      }
    });
    (void)c.Serve(base::Background());
  }

  {
    PieceSource frames(in);
    coreproto::DisplayImage reuse;
    for (int i = 0; i < 64; ++i) {
      auto f = coreproto::ReadDisplayFrame(frames, &reuse);
      if (!f) break;
      reuse = std::move(f->Image);
    }
  }
  return 0;
}
