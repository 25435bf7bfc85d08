// Arbitrary bytes as one trace line (ParseLine) and as a whole trace read by
// a Reader in small, uneven pieces, so that lines span buffer fills; and the
// same trace through ReadAll's order checks. Nothing may crash or hang, and
// whatever the direct decoder takes as a record, the general decoder must
// read to the same record.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

#include "base/error.h"
#include "base/json.h"
#include "base/json_codec.h"
#include "trace/errors.h"
#include "trace/parse.h"
#include "trace/reader.h"
#include "trace/records.h"

using namespace tandrel;

namespace {

// A source handing out the input `step` bytes at a time (the first byte picks
// the step), as a pipe or a slow disk would.
trace::Reader::Source pieces(std::string_view in) {
  size_t step = in.empty() ? 1 : 1 + static_cast<unsigned char>(in[0]) % 61;
  return [in, step, at = size_t{0}](std::span<char> buf) mutable -> base::Result<size_t> {
    size_t n = std::min({step, buf.size(), in.size() - at});
    std::memcpy(buf.data(), in.data() + at, n);
    at += n;
    return n;
  };
}

template <class T>
void sameAsGeneral(std::string_view in) {
  T direct;
  if (!base::FromJsonDirect(in, direct)) return;
  T general;
  base::Status s = base::json_detail::Decode(
      in, [](const base::JsonValue& j, void* p) { return ReadJson(j, *static_cast<T*>(p)); },
      &general);
  if (!s || !(direct == general)) __builtin_trap();
  // Written out, so that -0 and 0 differ too.
  auto a = base::ToJson(direct), b = base::ToJson(general);
  if (a.has_value() != b.has_value() || (a && *a != *b)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);

  (void)trace::ParseLine(in);
  sameAsGeneral<trace::Meta>(in);
  sameAsGeneral<trace::Journey>(in);
  sameAsGeneral<trace::Step>(in);
  sameAsGeneral<trace::Attribution>(in);
  sameAsGeneral<trace::End>(in);

  trace::Reader reader = trace::NewReader(pieces(in));
  // Every call consumes a line, so the lines bound the calls.
  for (size_t calls = 0; calls <= size + 1; ++calls) {
    auto r = reader.Next();
    if (!r && base::Is(r.error(), trace::ErrEOF)) break;
  }

  trace::Reader whole = trace::NewReader(pieces(in));
  (void)trace::ReadAll(whole);
  return 0;
}
