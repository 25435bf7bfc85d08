// Arbitrary bytes as a picture from a run folder, a core or a room host: the
// header read whole and in uneven pieces, decoding (whole, at a reduced
// size, row by row) within a small side so no input takes much memory, and
// the room preview's JPEG header check. Whatever decodes has the size the
// header promised.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_support.h"
#include "rooms/preview/preview.h"
#include "uiscene/decode.h"
#include "uiscene/picture.h"

using namespace tandrel;

namespace {

// 1024 × 1024 × 4 bytes at the most for a decoded picture.
constexpr int64_t kMaxSide = 1024;

class PieceSource : public uiscene::ByteSource {
 public:
  explicit PieceSource(std::string_view in) : pieces_(in) {}
  base::Result<size_t> Read(uint8_t* p, size_t n) override {
    return pieces_.Read(reinterpret_cast<char*>(p), n);
  }

 private:
  fuzz::Pieces pieces_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  auto config = uiscene::ReadConfig(in);
  PieceSource src(in);
  auto pieced = uiscene::ReadConfig(src);
  if (config.has_value() != pieced.has_value()) __builtin_trap();
  if (config && (config->Width != pieced->Width || config->Height != pieced->Height ||
                 config->Format != pieced->Format || config->Model != pieced->Model)) {
    __builtin_trap();
  }

  (void)rooms::preview::readHeader(in);
  (void)rooms::preview::checkPreview(in, 540);
  if (!config) return 0;
  (void)uiscene::FormatName(config->Format), (void)uiscene::ModelName(config->Model);

  auto whole = uiscene::Decode(in, kMaxSide);
  if (whole) {
    if (whole->Width != config->Width || whole->Height != config->Height ||
        whole->Pix.size() != static_cast<size_t>(whole->Width * whole->Height * 4)) {
      __builtin_trap();
    }
  }
  const int64_t min_w = 1 + (size > 0 ? data[size - 1] : 0), min_h = 1 + (size > 1 ? data[size - 2] : 0);
  auto reduced = uiscene::DecodeAtLeast(in, min_w, min_h, kMaxSide);
  if (reduced && (reduced->Width > config->Width || reduced->Height > config->Height ||
                  reduced->Pix.size() != static_cast<size_t>(reduced->Width * reduced->Height * 4))) {
    __builtin_trap();
  }
  if (config->Format == uiscene::PictureFormat::kPNG) {
    int64_t next = 0;
    const int64_t w = config->Width;
    uint64_t sum = 0;
    auto rows = uiscene::DecodePNGRows(
        in,
        [&](int64_t y, const uint8_t* row) {
          if (y != next++) __builtin_trap();
          for (int64_t i = 0; i < w * 4; ++i) sum += row[i];  // every byte of the row is there
          return true;
        },
        kMaxSide);
    if (rows && *rows && next != config->Height) __builtin_trap();
    // Rows and the whole picture agree on whether the picture is sound.
    if (rows && *rows && !whole) __builtin_trap();
    (void)sum;
  }
  return 0;
}
