/*
 * Encodes an image as JPEG in memory, one row at a time. EncodeJPEG sets up libjpeg and feeds it
 * rows that overWhite has blended onto white, so only one RGB row is held besides the output. A
 * libjpeg error enters fail, which stores the message in Failure and jumps back to EncodeJPEG.
 */
#include "roomserver/jpeg.h"

#include <jpeglib.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace tandrel::roomtest {

namespace {

// libjpeg's errors end by longjmp back into EncodeJPEG, whose objects with
// destructors all live outside the jump's reach.
struct Failure {
  // Must stay the first member: fail casts libjpeg's pointer to mgr back to the whole Failure.
  jpeg_error_mgr mgr;
  std::jmp_buf back;
  char words[JMSG_LENGTH_MAX];
};

[[noreturn]] void fail(j_common_ptr info) {
  auto* f = reinterpret_cast<Failure*>(info->err);
  info->err->format_message(info, f->words);
  std::longjmp(f->back, 1);
}

// One row as RGB over white, from premultiplied or plain RGBA.
void overWhite(const uiscene::Image& img, int64_t y, uint8_t* out) {
  const uint8_t* p = img.At(img.X, img.Y + y);
  const bool premultiplied = img.Format == uiscene::PixelFormat::kRGBA;
  for (int64_t x = 0; x < img.Width; ++x, p += 4, out += 3) {
    const unsigned a = p[3];
    for (int c = 0; c < 3; ++c) {
      // Plain colour is first scaled by alpha. With alpha 128, plain 200 gives (25600 + 127) / 255
      // = 100, and 100 + 255 - 128 = 227. A premultiplied 100 gives the same 227, and alpha 0
      // gives white.
      const unsigned colour = premultiplied ? p[c] : (p[c] * a + 127) / 255;
      out[c] = static_cast<uint8_t>(colour + 255 - a);
    }
  }
}

}  // namespace

base::Result<std::string> EncodeJPEG(const uiscene::Image& img, int quality) {
  std::vector<uint8_t> row(static_cast<size_t>(img.Width) * 3);
  unsigned char* mem = nullptr;
  unsigned long size = 0;
  jpeg_compress_struct cinfo{};
  Failure failure{};
  cinfo.err = jpeg_std_error(&failure.mgr);
  failure.mgr.error_exit = fail;
  if (setjmp(failure.back) != 0) {
    jpeg_destroy_compress(&cinfo);
    std::free(mem);
    return base::Fail(base::Error(std::string("encode jpeg: ") + failure.words));
  }
  jpeg_create_compress(&cinfo);
  jpeg_mem_dest(&cinfo, &mem, &size);
  cinfo.image_width = static_cast<JDIMENSION>(img.Width);
  cinfo.image_height = static_cast<JDIMENSION>(img.Height);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  for (JSAMPROW line = row.data(); cinfo.next_scanline < cinfo.image_height;) {
    // jpeg_write_scanlines advances next_scanline, which is both the loop's counter and the row to
    // blend.
    overWhite(img, cinfo.next_scanline, row.data());
    jpeg_write_scanlines(&cinfo, &line, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::string out(reinterpret_cast<const char*>(mem), size);
  std::free(mem);
  return out;
}

}  // namespace tandrel::roomtest
