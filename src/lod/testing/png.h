// Test pictures: an RGBA PNG written from pixels in memory (zlib and the
// format's few chunks), so thumbnail tests make exact inputs of any size.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tandrel::lod::testing {

// With claim_only, the header's size is all: the pixel data holds one row of
// one pixel, as a header that lies about its picture.
inline std::string PNG(int64_t w, int64_t h, const std::vector<uint8_t>& rgba,
                       bool claim_only = false) {
  auto be32 = [](std::string& s, uint32_t v) {
    for (int i = 3; i >= 0; i--) s.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
  };
  std::string out("\x89PNG\r\n\x1a\n", 8);
  auto chunk = [&](const char* type, const std::string& data) {
    be32(out, static_cast<uint32_t>(data.size()));
    std::string body = std::string(type, 4) + data;
    out += body;
    be32(out, static_cast<uint32_t>(
                  crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size())));
  };
  std::string ihdr;
  be32(ihdr, static_cast<uint32_t>(w));
  be32(ihdr, static_cast<uint32_t>(h));
  ihdr += std::string("\x08\x06\x00\x00\x00", 5);  // 8-bit RGBA, no interlace
  chunk("IHDR", ihdr);
  std::string raw;
  for (int64_t y = 0; y < (claim_only ? 1 : h); y++) {
    raw.push_back(0);  // no filter
    raw.append(reinterpret_cast<const char*>(rgba.data()) + y * w * 4, static_cast<size_t>((claim_only ? 1 : w) * 4));
  }
  uLongf len = compressBound(raw.size());
  std::string z(len, '\0');
  compress2(reinterpret_cast<Bytef*>(z.data()), &len, reinterpret_cast<const Bytef*>(raw.data()),
            raw.size(), 6);
  z.resize(len);
  chunk("IDAT", z);
  chunk("IEND", "");
  return out;
}

// A w × h picture whose pixels follow a smooth pattern, every alpha 255
// unless alpha says otherwise.
inline std::vector<uint8_t> Pattern(int64_t w, int64_t h, uint8_t alpha = 255) {
  std::vector<uint8_t> p(static_cast<size_t>(w * h * 4));
  for (int64_t y = 0; y < h; y++)
    for (int64_t x = 0; x < w; x++) {
      uint8_t* q = p.data() + (y * w + x) * 4;
      q[0] = static_cast<uint8_t>(x * 255 / std::max<int64_t>(w - 1, 1));
      q[1] = static_cast<uint8_t>(y * 255 / std::max<int64_t>(h - 1, 1));
      q[2] = static_cast<uint8_t>((x + y) & 0xff);
      q[3] = alpha;
    }
  return p;
}

}  // namespace tandrel::lod::testing
