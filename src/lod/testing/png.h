// Test pictures: an RGBA PNG written from pixels in memory (zlib and the
// format's few chunks), so thumbnail tests make exact inputs of any size.
#pragma once

#include <zlib.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace tandrel::lod::testing {

namespace detail {

inline void be32(std::string& s, uint32_t v) {
  for (int i = 3; i >= 0; i--) s.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

// Appends a chunk of the type and data, with its length and CRC.
inline void chunk(std::string& out, const char* type, const std::string& data) {
  be32(out, static_cast<uint32_t>(data.size()));
  std::string body = std::string(type, 4) + data;
  out += body;
  be32(out, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size())));
}

// The signature and the header of an 8-bit RGBA picture.
inline std::string start(int64_t w, int64_t h, bool interlaced) {
  std::string out("\x89PNG\r\n\x1a\n", 8);
  std::string ihdr;
  be32(ihdr, static_cast<uint32_t>(w));
  be32(ihdr, static_cast<uint32_t>(h));
  ihdr += std::string("\x08\x06\x00\x00", 4);  // 8-bit RGBA
  ihdr.push_back(interlaced ? 1 : 0);
  chunk(out, "IHDR", ihdr);
  return out;
}

}  // namespace detail

// With claim_only, the header's size is all: the pixel data holds one row of
// one pixel, as a header that lies about its picture.
inline std::string PNG(int64_t w, int64_t h, const std::vector<uint8_t>& rgba,
                       bool claim_only = false) {
  std::string out = detail::start(w, h, false);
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
  detail::chunk(out, "IDAT", z);
  detail::chunk(out, "IEND", "");
  return out;
}

// A w × h RGBA PNG of the pixels fn(x, y, rgba) writes, interlaced (Adam7)
// when asked, compressed as it is made: a large picture is never held whole,
// neither as pixels nor as raw rows.
template <class Pixel>
std::string StreamedPNG(int64_t w, int64_t h, bool interlaced, Pixel fn, int level = 1) {
  std::string out = detail::start(w, h, interlaced);
  z_stream z{};
  deflateInit(&z, level);
  std::string idat;
  std::vector<uint8_t> piece(1 << 16);
  auto put = [&](const std::vector<uint8_t>& raw, int flush) {
    z.next_in = const_cast<Bytef*>(raw.data());
    z.avail_in = static_cast<uInt>(raw.size());
    do {
      z.next_out = piece.data();
      z.avail_out = static_cast<uInt>(piece.size());
      deflate(&z, flush);
      idat.append(reinterpret_cast<const char*>(piece.data()), piece.size() - z.avail_out);
    } while (z.avail_out == 0 || (flush == Z_FINISH && z.avail_in > 0));
  };
  // Adam7's passes: start row, start column, row step, column step.
  const int64_t kPasses[7][4] = {{0, 0, 8, 8}, {0, 4, 8, 8}, {4, 0, 8, 4}, {0, 2, 4, 4},
                                 {2, 0, 4, 2}, {0, 1, 2, 2}, {1, 0, 2, 1}};
  const int64_t kWhole[1][4] = {{0, 0, 1, 1}};
  const auto* passes = interlaced ? kPasses : kWhole;
  std::vector<uint8_t> raw;
  for (int p = 0; p < (interlaced ? 7 : 1); p++) {
    const auto [y0, x0, dy, dx] = std::array<int64_t, 4>{passes[p][0], passes[p][1], passes[p][2], passes[p][3]};
    if (x0 >= w || y0 >= h) continue;  // an empty pass has no rows at all
    for (int64_t y = y0; y < h; y += dy) {
      raw.clear();
      raw.push_back(0);  // no filter
      for (int64_t x = x0; x < w; x += dx) {
        uint8_t px[4];
        fn(x, y, px);
        raw.insert(raw.end(), px, px + 4);
      }
      put(raw, Z_NO_FLUSH);
    }
  }
  raw.clear();
  put(raw, Z_FINISH);
  deflateEnd(&z);
  detail::chunk(out, "IDAT", idat);
  detail::chunk(out, "IEND", "");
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
