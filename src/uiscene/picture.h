// Picture headers: which of the formats the program reads a picture is in, its
// size and its colour model, read from the first bytes without decoding it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"

namespace tandrel::uiscene {

enum class PictureFormat { kPNG, kJPEG, kGIF, kWebP, kBMP };

// "png", "jpeg", "gif", "webp", "bmp".
std::string_view FormatName(PictureFormat f);

// The colour model a header implies. N is non-premultiplied alpha; 16 and 64
// are 16 bits per channel.
enum class ColorModel {
  kGray,
  kGray16,
  kRGBA,
  kRGBA64,
  kNRGBA,
  kNRGBA64,
  kAlpha,
  kAlpha16,
  kPaletted,
  kYCbCr,
  kNYCbCrA,
  kCMYK,
};

std::string_view ModelName(ColorModel m);

// False for the models that can carry transparency; the one table of it.
bool Opaque(ColorModel m);

struct PictureConfig {
  PictureFormat Format = PictureFormat::kPNG;
  ColorModel Model = ColorModel::kRGBA;
  int64_t Width = 0;
  int64_t Height = 0;
};

// Something the header readers pull bytes from, in order.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Up to n bytes into p; 0 at the end. A read failure is an error.
  virtual base::Result<size_t> Read(uint8_t* p, size_t n) = 0;
};

// Reads just enough of the source to know the format, size and colour model.
// Unknown content is "image: unknown format".
base::Result<PictureConfig> ReadConfig(ByteSource& src);
base::Result<PictureConfig> ReadConfig(std::span<const uint8_t> bytes);
inline base::Result<PictureConfig> ReadConfig(std::string_view bytes) {
  return ReadConfig(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()),
                                             bytes.size()));
}
// From an open file descriptor, read from where it stands; the caller keeps
// and closes it.
base::Result<PictureConfig> ReadConfigFd(int fd);

}  // namespace tandrel::uiscene
