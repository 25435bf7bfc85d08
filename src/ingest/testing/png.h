// Writing a real PNG for tests and benchmarks: 8-bit RGB from rows already
// filtered (each a filter byte, then three bytes a pixel).
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace tandrel::ingest::ingesttest {

inline std::string EncodePNG(uint32_t w, uint32_t h, const std::string& rows,
                             int level = Z_DEFAULT_COMPRESSION) {
  auto be32 = [](std::string& s, uint32_t v) {
    for (int i = 3; i >= 0; --i) s += static_cast<char>((v >> (i * 8)) & 0xff);
  };
  auto chunk = [&](std::string& out, std::string_view type, const std::string& data) {
    be32(out, static_cast<uint32_t>(data.size()));
    std::string body = std::string(type) + data;
    out += body;
    be32(out, static_cast<uint32_t>(
                  crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size())));
  };
  uLongf len = compressBound(rows.size());
  std::string z(len, '\0');
  compress2(reinterpret_cast<Bytef*>(z.data()), &len, reinterpret_cast<const Bytef*>(rows.data()),
            rows.size(), level);
  z.resize(len);
  std::string ihdr;
  be32(ihdr, w);
  be32(ihdr, h);
  ihdr += std::string("\x08\x02\x00\x00\x00", 5);
  std::string out = "\x89PNG\r\n\x1a\n";
  chunk(out, "IHDR", ihdr);
  chunk(out, "IDAT", z);
  chunk(out, "IEND", "");
  return out;
}

}  // namespace tandrel::ingest::ingesttest
