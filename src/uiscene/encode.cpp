// PNG encoding through libpng, writing into memory.
#include "uiscene/encode.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <vector>

#include "base/error.h"
#include "base/format.h"

namespace tandrel::uiscene {

namespace {

void appendTo(png_structp png, png_bytep data, png_size_t n) {
  auto* out = static_cast<std::string*>(png_get_io_ptr(png));
  out->append(reinterpret_cast<const char*>(data), n);
}

void noFlush(png_structp) {}

// One row of NRGBA out of a premultiplied one, each channel rounded.
void unpremultiply(const uint8_t* in, uint8_t* out, int64_t width) {
  for (int64_t x = 0; x < width; ++x, in += 4, out += 4) {
    const unsigned a = in[3];
    out[3] = static_cast<uint8_t>(a);
    for (int c = 0; c < 3; ++c) {
      out[c] = a == 0 ? 0 : static_cast<uint8_t>(std::min(255u, (in[c] * 255u + a / 2) / a));
    }
  }
}

}  // namespace

base::Result<std::string> EncodePNG(const Image& img) {
  if (img.Width <= 0 || img.Height <= 0 || img.Width > 0x7fffffff || img.Height > 0x7fffffff) {
    return base::Fail(base::Errorf("png: cannot encode a %dx%d picture", img.Width, img.Height));
  }
  if (img.Pix.size() < static_cast<size_t>(img.Width * img.Height * 4)) {
    return base::Fail(base::Errorf("png: picture holds fewer pixels than its size"));
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return base::Fail(base::Errorf("png: out of memory"));
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return base::Fail(base::Errorf("png: out of memory"));
  }
  std::string out;
  std::vector<uint8_t> row;
  // libpng reports its failures by longjmp; nothing with a destructor is
  // made between here and the end, so jumping back only leaks nothing.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return base::Fail(base::Errorf("png: encoding failed"));
  }
  png_set_write_fn(png, &out, appendTo, noFlush);
  png_set_IHDR(png, info, static_cast<png_uint_32>(img.Width), static_cast<png_uint_32>(img.Height),
               8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  const bool premultiplied = img.Format == PixelFormat::kRGBA;
  row.resize(static_cast<size_t>(img.Width) * 4);
  for (int64_t y = 0; y < img.Height; ++y) {
    const uint8_t* src = img.Pix.data() + static_cast<size_t>(y * img.Width * 4);
    if (premultiplied) {
      unpremultiply(src, row.data(), img.Width);
    } else {
      std::copy(src, src + row.size(), row.begin());
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

}  // namespace tandrel::uiscene
