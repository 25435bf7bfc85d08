// PNG encoding through libpng and JPEG through libjpeg-turbo, writing into memory.
#include "uiscene/encode.h"

#include <jpeglib.h>
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "base/error.h"
#include "base/format.h"

namespace tandrel::uiscene {

namespace {

// libpng hands over the file in pieces, in order; the io pointer is the string that EncodePNG
// returns.
void appendTo(png_structp png, png_bytep data, png_size_t n) {
  auto* out = static_cast<std::string*>(png_get_io_ptr(png));
  out->append(reinterpret_cast<const char*>(data), n);
}

// Nothing is buffered, yet the function is needed: given a null pointer, libpng would use its own
// flush, which treats the io pointer as a FILE.
void noFlush(png_structp) {}

// One row of NRGBA out of a premultiplied one, each channel rounded.
void unpremultiply(const uint8_t* in, uint8_t* out, int64_t width) {
  for (int64_t x = 0; x < width; ++x, in += 4, out += 4) {
    const unsigned a = in[3];
    out[3] = static_cast<uint8_t>(a);
    for (int c = 0; c < 3; ++c) {
      // Half of a is added to round to nearest: 100 at alpha 200 gives (25500 + 100) / 200 = 128.
      // A colour above its alpha, such as 210 at 200, would give 268 and is held at 255. Alpha 0
      // avoids the division and gives black.
      out[c] = a == 0 ? 0 : static_cast<uint8_t>(std::min(255u, (in[c] * 255u + a / 2) / a));
    }
  }
}

}  // namespace

base::Result<std::string> EncodePNG(const Image& img) {
  // PNG stores each side in 31 bits and does not allow zero.
  if (img.Width <= 0 || img.Height <= 0 || img.Width > 0x7fffffff || img.Height > 0x7fffffff) {
    return base::Fail(base::Errorf("png: cannot encode a %dx%d picture", img.Width, img.Height));
  }
  // The rows below are read through raw pointers, so the buffer must hold the full size first.
  if (img.Pix.size() < static_cast<size_t>(img.Width * img.Height * 4)) {
    return base::Fail(base::Errorf("png: picture holds fewer pixels than its size"));
  }
  // No error functions are given, so libpng's default handler jumps to png_jmpbuf, armed below.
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
  // PNG stores straight alpha, so premultiplied rows are converted and straight ones copied as
  // they are.
  const bool premultiplied = img.Format == PixelFormat::kRGBA;
  row.resize(static_cast<size_t>(img.Width) * 4);
  for (int64_t y = 0; y < img.Height; ++y) {
    // Rows are packed at Width * 4 bytes. The picture's X and Y play no part, so its position is
    // not kept in the file.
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

namespace {

// libjpeg reports errors by longjmp; the jump stays inside EncodeJPEG, whose
// objects with destructors all live outside its reach.
struct jpegFailure {
  // Has to stay first: jpegFail casts the manager's address back to the whole struct.
  jpeg_error_mgr mgr;
  std::jmp_buf back;
  char words[JMSG_LENGTH_MAX];
};

// libjpeg does not expect its error handler to return. The words are kept before the jump, because
// EncodeJPEG destroys the compressor and then builds its error from them.
[[noreturn]] void jpegFail(j_common_ptr info) {
  auto* f = reinterpret_cast<jpegFailure*>(info->err);
  info->err->format_message(info, f->words);
  std::longjmp(f->back, 1);
}

// One row as RGB over white, from premultiplied or plain RGBA.
void overWhite(const Image& img, int64_t y, uint8_t* out) {
  // At takes coordinates in the picture's own bounds, so X and Y are added to the row counted from
  // zero.
  const uint8_t* p = img.At(img.X, img.Y + y);
  const bool premultiplied = img.Format == PixelFormat::kRGBA;
  for (int64_t x = 0; x < img.Width; ++x, p += 4, out += 3) {
    const unsigned a = p[3];
    for (int c = 0; c < 3; ++c) {
      // Plain 200 at alpha 128 is weighted to 100, and white adds 255 - 128 = 127, giving 227. A
      // fully transparent plain pixel becomes white.
      const unsigned colour = premultiplied ? p[c] : (p[c] * a + 127) / 255;
      out[c] = static_cast<uint8_t>(colour + 255 - a);
    }
  }
}

}  // namespace

// The size is left to libjpeg to judge: a side of zero fails in jpeg_start_compress and comes back
// as an error.
base::Result<std::string> EncodeJPEG(const Image& img, int quality) {
  std::vector<uint8_t> row(static_cast<size_t>(img.Width) * 3);
  // Starting from null makes libjpeg allocate the buffer with malloc; it belongs to this function,
  // which frees it on both ways out.
  unsigned char* mem = nullptr;
  unsigned long size = 0;
  jpeg_compress_struct cinfo{};
  jpegFailure failure{};
  cinfo.err = jpeg_std_error(&failure.mgr);
  failure.mgr.error_exit = jpegFail;
  if (setjmp(failure.back) != 0) {
    jpeg_destroy_compress(&cinfo);
    std::free(mem);
    return base::Fail(base::Errorf("encode jpeg: %s", std::string(failure.words)));
  }
  jpeg_create_compress(&cinfo);
  jpeg_mem_dest(&cinfo, &mem, &size);
  cinfo.image_width = static_cast<JDIMENSION>(img.Width);
  cinfo.image_height = static_cast<JDIMENSION>(img.Height);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  // Needs in_color_space set beforehand, and has to precede the quality call, whose tables it
  // would otherwise overwrite.
  jpeg_set_defaults(&cinfo);  // baseline, 4:2:0
  jpeg_set_quality(&cinfo, quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  // jpeg_write_scanlines advances next_scanline, which ends the loop; the one row buffer is
  // refilled for each line.
  for (JSAMPROW line = row.data(); cinfo.next_scanline < cinfo.image_height;) {
    overWhite(img, cinfo.next_scanline, row.data());
    jpeg_write_scanlines(&cinfo, &line, 1);
  }
  // Writes out what is still pending; only after this do mem and size describe the complete file.
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::string out(reinterpret_cast<const char*>(mem), size);
  std::free(mem);
  return out;
}

}  // namespace tandrel::uiscene
