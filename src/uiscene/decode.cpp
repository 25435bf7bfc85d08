// Decoders: libpng, libjpeg-turbo, giflib, libwebp and stb_image (BMP), each
// behind one function that gives an Image or an error and never throws.
#include "uiscene/decode.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

// clang-format off
#include <png.h>
#include <jpeglib.h>
#include <jerror.h>
#include <gif_lib.h>
#include <webp/decode.h>
#include <stb/stb_image.h>
// clang-format on

#include "base/format.h"
#include "uiscene/picture.h"

namespace tandrel::uiscene {
namespace {

using base::Fail;
using base::Result;

// libpng and libjpeg report errors by longjmp. The jumps stay inside one
// function of plain C data: no C++ object is created between the setjmp and
// any call that may jump back to it.
struct PngRead {
  // Borrowed from the caller's span, which must stay alive until the read struct is destroyed.
  const uint8_t* data;
  size_t size;
  // Never passes size, because pngReadData checks before it advances; size - pos therefore cannot
  // wrap.
  size_t pos;
  std::jmp_buf jump;
  char message[200];
};

// libpng requires that this does not return. It keeps the text, cut to the buffer if long, and
// jumps to the setjmp of pngDecode or pngRows, which frees the structs. Their own png_error calls
// take the same path, so a stop reads "png: stopped".
void pngError(png_structp png, png_const_charp msg) {
  auto* r = static_cast<PngRead*>(png_get_error_ptr(png));
  std::snprintf(r->message, sizeof r->message, "png: %s", msg);
  std::longjmp(r->jump, 1);
}

// Replaces libpng's default, which prints warnings to stderr; a picture with warnings still
// decodes.
void pngWarning(png_structp, png_const_charp) {}

// Delivers exactly n bytes or fails, since libpng has no notion of a short read. png_error does
// not return, so the copy runs only when enough bytes remain.
void pngReadData(png_structp png, png_bytep out, png_size_t n) {
  auto* r = static_cast<PngRead*>(png_get_io_ptr(png));
  if (r->size - r->pos < n) png_error(png, "unexpected EOF");
  std::memcpy(out, r->data + r->pos, n);
  r->pos += n;
}

// Fills m (already sized from the header) or returns false with r.message set.
bool pngDecode(PngRead& r, Image& m, png_bytep* rows) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &r, pngError, pngWarning);
  if (!png) {
    std::snprintf(r.message, sizeof r.message, "png: out of memory");
    return false;
  }
  png_infop info = png_create_info_struct(png);
  // Every later libpng failure lands here a second time, with setjmp returning non-zero, and both
  // structs are released in this one place.
  if (!info || setjmp(r.jump)) {
    png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    return false;
  }
  png_set_read_fn(png, &r, pngReadData);
  // Makes libpng refuse a header larger than the size m was allocated for.
  png_set_user_limits(png, static_cast<png_uint_32>(m.Width), static_cast<png_uint_32>(m.Height));
  png_read_info(png, info);
  // Gamma and colour-profile chunks are not applied: the stored values are the picture.
  png_set_expand(png);
  // Rounds 16-bit samples where dropping the low byte would truncate: 0x12ff becomes 19, not 18.
  // Together with the calls around it, this turns every colour type into 8-bit RGBA, with alpha
  // 255 where the file has none.
  png_set_scale_16(png);
  png_set_gray_to_rgb(png);
  png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
  // Lets png_read_image run all the passes of an interlaced file and merge them into full rows.
  png_set_interlace_handling(png);
  // From here info describes the transformed rows, so the check below sees four bytes per pixel
  // and not the file's own layout.
  png_read_update_info(png, info);
  if (png_get_image_width(png, info) != static_cast<png_uint_32>(m.Width) ||
      png_get_image_height(png, info) != static_cast<png_uint_32>(m.Height) ||
      png_get_rowbytes(png, info) != static_cast<size_t>(m.Width) * 4) {
    png_error(png, "unexpected row layout");
  }
  // The row pointers lead straight into m's packed buffer, so libpng writes the picture in place.
  for (int64_t y = 0; y < m.Height; ++y) rows[y] = m.Pix.data() + y * m.Width * 4;
  png_read_image(png, rows);
  // Reads on to the end chunk, so a file cut off after its last pixel row still fails.
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

// The same transformations as pngDecode, one row at a time into `row` (width
// × 4 bytes), each handed to fn with its place: whole rows (x0 0, dx 1), or,
// with passes, an interlaced picture's rows pass by pass as the file holds
// them. Without passes an interlaced picture sets interlaced and reads no
// row. False with r.message set on an error or a stop.
bool pngRows(PngRead& r, int64_t width, int64_t height, uint8_t* row, const PassRowFunc& fn,
             bool passes, bool& interlaced) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &r, pngError, pngWarning);
  if (!png) {
    std::snprintf(r.message, sizeof r.message, "png: out of memory");
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (!info || setjmp(r.jump)) {
    png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    return false;
  }
  png_set_read_fn(png, &r, pngReadData);
  png_set_user_limits(png, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height));
  png_read_info(png, info);
  // Set before any row is read, because pngRowsOf builds its answer from it.
  interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
  if (interlaced && !passes) {
    // Not an error: true with interlaced set makes pngRowsOf answer false, and the caller then
    // knows that no row was delivered.
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
  }
  png_set_expand(png);
  png_set_scale_16(png);
  png_set_gray_to_rgb(png);
  png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
  // No interlace handling: libpng then hands out each pass's own rows, and
  // nothing is held beyond one of them.
  png_read_update_info(png, info);
  if (png_get_image_width(png, info) != static_cast<png_uint_32>(width) ||
      png_get_image_height(png, info) != static_cast<png_uint_32>(height) ||
      png_get_rowbytes(png, info) != static_cast<size_t>(width) * 4) {
    png_error(png, "unexpected row layout");
  }
  if (!interlaced) {
    for (int64_t y = 0; y < height; ++y) {
      png_read_row(png, row, nullptr);
      // A refusal by fn leaves through the error path, so the structs are freed just as after a
      // damaged file.
      if (!fn(y, 0, 1, width, row)) png_error(png, "stopped");
    }
  } else {
    const auto w = static_cast<png_uint_32>(width), h = static_cast<png_uint_32>(height);
    for (int pass = 0; pass < 7; ++pass) {
      // libpng skips a pass without pixels.
      const png_uint_32 cols = PNG_PASS_COLS(w, pass), rows = PNG_PASS_ROWS(h, pass);
      // Must match libpng's own skipping, or a row of a later pass would be taken for this one. A
      // 1 by 1 picture has pixels in pass 0 only.
      if (cols == 0 || rows == 0) continue;
      for (png_uint_32 i = 0; i < rows; ++i) {
        png_read_row(png, row, nullptr);
        // Maps row i of the pass to its row in the picture. Pass 4 starts at row 2 and steps by 4,
        // so i = 3 is row 14; its columns are 0, 2, 4 and so on, handed to fn as x0 0 and dx 2.
        const int64_t y = int64_t{PNG_PASS_START_ROW(pass)} + (int64_t{i} << PNG_PASS_ROW_SHIFT(pass));
        if (!fn(y, PNG_PASS_START_COL(pass), int64_t{1} << PNG_PASS_COL_SHIFT(pass), cols, row))
          png_error(png, "stopped");
      }
    }
  }
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

Result<Image> decodePNG(std::span<const uint8_t> b, const PictureConfig& c) {
  // Straight alpha even for grey and RGB: a transparent colour (tRNS) gives them alpha too.
  Image m = Image::New(c.Width, c.Height, PixelFormat::kNRGBA);
  // The vector and the image are made here, outside pngDecode, so a jump inside it skips no
  // destructor.
  std::vector<png_bytep> rows(static_cast<size_t>(c.Height));
  PngRead r{b.data(), b.size(), 0, {}, {}};
  if (!pngDecode(r, m, rows.data())) return Fail(base::Error(r.message));
  return m;
}

// mgr has to stay the first member: libjpeg knows only its address, and jpegExit casts that back
// to the whole struct. The eight extra bytes of message hold the "jpeg: " prefix.
struct JpegError {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX + 8];
};

// Replaces libjpeg's default handler, which would end the process. The message is formatted before
// the jump, because the decompress struct is destroyed right after it.
void jpegExit(j_common_ptr info) {
  auto* e = reinterpret_cast<JpegError*>(info->err);
  char text[JMSG_LENGTH_MAX];
  e->mgr.format_message(info, text);
  std::snprintf(e->message, sizeof e->message, "jpeg: %s", text);
  std::longjmp(e->jump, 1);
}

// Warnings pass, except data that ends early: libjpeg would pad the picture
// with grey where a truncated file simply has no pixels.
void jpegMessage(j_common_ptr info, int level) {
  // Negative levels are warnings and the others are trace output. The end-of-data warning is
  // raised to an error that does not return.
  if (level < 0 && info->err->msg_code == JWRN_JPEG_EOF) jpegExit(info);
}

// m must already have the scaled size, and row must hold one line of it; row is used for CMYK
// files only. On false, err.message holds the reason.
bool jpegDecode(const uint8_t* data, size_t size, Image& m, JpegError& err, uint8_t* row,
                int eighths) {
  jpeg_decompress_struct d;
  d.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = jpegExit;
  err.mgr.emit_message = jpegMessage;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&d);
    return false;
  }
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, data, static_cast<unsigned long>(size));
  jpeg_read_header(&d, TRUE);
  const bool cmyk = d.jpeg_color_space == JCS_CMYK || d.jpeg_color_space == JCS_YCCK;
  // libjpeg turns YCCK into CMYK but not CMYK into RGB, so those files are converted by hand
  // below. All others arrive as RGBA with alpha 255, directly in the image.
  d.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
  // The scale counts only if set after the header is read and before decompression starts.
  d.scale_num = static_cast<unsigned int>(eighths);
  d.scale_denom = 8;
  jpeg_start_decompress(&d);
  // The output size is final once decompression has started. Any difference from m would let the
  // rows below run past its buffer, so it leaves through the cleanup above.
  if (d.output_width != m.Width || d.output_height != m.Height || d.output_components != 4) {
    std::snprintf(err.message, sizeof err.message, "jpeg: decoded size differs from the header's");
    std::longjmp(err.jump, 1);
  }
  // Adobe's CMYK files store the inks inverted.
  const bool inverted = d.saw_Adobe_marker;
  // jpeg_read_scanlines advances output_scanline itself, so out has to be computed before the
  // call.
  while (d.output_scanline < d.output_height) {
    uint8_t* out = m.Pix.data() + static_cast<size_t>(d.output_scanline) * m.Width * 4;
    JSAMPROW rows[1] = {cmyk ? row : out};
    jpeg_read_scanlines(&d, rows, 1);
    if (!cmyk) continue;
    for (int64_t x = 0; x < m.Width; ++x) {
      const uint8_t* s = row + x * 4;
      // Here k and ink mean the light left over, 255 for no ink. An inverted file with cyan stored
      // as 255 and black as 128 gives red (255 * 128 + 127) / 255 = 128; the 127 rounds to
      // nearest.
      uint32_t k = inverted ? s[3] : 255 - s[3];
      for (int i = 0; i < 3; ++i) {
        uint32_t ink = inverted ? s[i] : 255 - s[i];
        out[x * 4 + i] = static_cast<uint8_t>((ink * k + 127) / 255);
      }
      out[x * 4 + 3] = 255;
    }
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  return true;
}

// A side of `side` pixels decoded at eighths/8, as libjpeg rounds it.
int64_t scaledSide(int64_t side, int eighths) { return (side * eighths + 7) / 8; }

// With eighths at 8 the size is the header's own. At 3, a side of 1001 becomes (3003 + 7) / 8 =
// 376, and jpegDecode checks that libjpeg arrives at the same number.
Result<Image> decodeJPEG(std::span<const uint8_t> b, const PictureConfig& c, int eighths = 8) {
  Image m = Image::New(scaledSide(c.Width, eighths), scaledSide(c.Height, eighths),
                       PixelFormat::kRGBA);
  std::vector<uint8_t> row(static_cast<size_t>(m.Width) * 4);
  JpegError err{};
  if (!jpegDecode(b.data(), b.size(), m, err, row.data(), eighths)) {
    return Fail(base::Error(err.message));
  }
  return m;
}

struct GifRead {
  // The bytes not yet read; gifReadData shortens the view from the front.
  std::span<const uint8_t> rest;
};

// Gives fewer bytes than asked at the end of the data, which giflib reports as a read error. A
// negative n counts as zero, since converted to size_t it would become huge.
int gifReadData(GifFileType* gif, GifByteType* out, int n) {
  auto* r = static_cast<GifRead*>(gif->UserData);
  size_t k = std::min(static_cast<size_t>(std::max(n, 0)), r->rest.size());
  std::memcpy(out, r->rest.data(), k);
  r->rest = r->rest.subspan(k);
  return static_cast<int>(k);
}

base::Error gifError(int code) {
  // GifErrorString returns null for codes it does not know.
  const char* text = GifErrorString(code);
  return base::Error(base::Sprintf("gif: %s", text ? text : "decoding failed"));
}

// The first frame, placed on a transparent logical screen.
Result<Image> gifFirstFrame(GifFileType* gif, const PictureConfig& c) {
  if (gif->SWidth != c.Width || gif->SHeight != c.Height) {
    return Fail(base::Error("gif: decoded size differs from the header's"));
  }
  Image m = Image::New(gif->SWidth, gif->SHeight, PixelFormat::kNRGBA);
  // No pixel index is negative, so -1 means that no colour is transparent.
  int transparent = -1;
  for (;;) {
    GifRecordType type;
    if (DGifGetRecordType(gif, &type) == GIF_ERROR) return Fail(gifError(gif->Error));
    if (type == TERMINATE_RECORD_TYPE) return Fail(base::Error("gif: no image"));
    if (type == EXTENSION_RECORD_TYPE) {
      int code;
      GifByteType* ext;
      if (DGifGetExtension(gif, &code, &ext) == GIF_ERROR) return Fail(gifError(gif->Error));
      // ext[0] is the length of the block, so the flags in ext[1] and the index in ext[4] are read
      // only if it holds them. A later control block without the flag clears an earlier index.
      if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4) {
        transparent = (ext[1] & 1) ? ext[4] : -1;
      }
      // The remaining sub-blocks must be read out, or the next record type would be taken from the
      // middle of this extension.
      while (ext) {
        if (DGifGetExtensionNext(gif, &ext) == GIF_ERROR) return Fail(gifError(gif->Error));
      }
      continue;
    }
    if (type != IMAGE_DESC_RECORD_TYPE) continue;
    if (DGifGetImageDesc(gif) == GIF_ERROR) return Fail(gifError(gif->Error));
    const GifImageDesc& desc = gif->Image;
    // The frame's own colour table takes precedence over the global one.
    const ColorMapObject* map = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
    if (!map) return Fail(base::Error("gif: no color table"));
    // Keeps every pixel that put writes inside m. The sums are made in 64 bits so that large
    // offsets cannot overflow.
    if (desc.Left < 0 || desc.Top < 0 || desc.Width <= 0 || desc.Height <= 0 ||
        int64_t(desc.Left) + desc.Width > m.Width || int64_t(desc.Top) + desc.Height > m.Height) {
      return Fail(base::Error("gif: frame bounds larger than image bounds"));
    }
    std::vector<GifPixelType> line(static_cast<size_t>(desc.Width));
    // Reads the next line in file order and writes it to frame row y, so the order of the calls
    // must follow the file's.
    auto put = [&](int y) -> base::Status {
      if (DGifGetLine(gif, line.data(), desc.Width) == GIF_ERROR) return Fail(gifError(gif->Error));
      uint8_t* out = m.At(desc.Left, desc.Top + y);
      for (int x = 0; x < desc.Width; ++x, out += 4) {
        int i = line[x];
        // Leaves the screen's transparent pixel in place. Tested before the table size, so a
        // transparent index beyond the colour table is accepted.
        if (i == transparent) continue;
        if (i >= map->ColorCount) return Fail(base::Error("gif: invalid pixel value"));
        out[0] = map->Colors[i].Red;
        out[1] = map->Colors[i].Green;
        out[2] = map->Colors[i].Blue;
        out[3] = 255;
      }
      return base::Ok();
    };
    if (desc.Interlace) {
      // A frame of 10 rows comes as 0, 8, then 4, then 2, 6, then 1, 3, 5, 7, 9.
      const int start[] = {0, 4, 2, 1}, step[] = {8, 8, 4, 2};
      for (int pass = 0; pass < 4; ++pass) {
        for (int y = start[pass]; y < desc.Height; y += step[pass]) TRY_STATUS(put(y));
      }
    } else {
      for (int y = 0; y < desc.Height; ++y) TRY_STATUS(put(y));
    }
    // Returns from inside the loop after the first frame; later records are never read.
    return m;
  }
}

Result<Image> decodeGIF(std::span<const uint8_t> b, const PictureConfig& c) {
  GifRead r{b};
  int code = 0;
  GifFileType* gif = DGifOpen(&r, gifReadData, &code);
  if (!gif) return Fail(gifError(code));
  // The work sits in its own function so that each of its early returns still passes the close
  // below. The close reports into code, which is not looked at: m alone decides the result.
  Result<Image> m = gifFirstFrame(gif, c);
  DGifCloseFile(gif, &code);
  return m;
}

Result<Image> decodeWebP(std::span<const uint8_t> b, const PictureConfig& c) {
  WebPBitstreamFeatures f;
  if (WebPGetFeatures(b.data(), b.size(), &f) != VP8_STATUS_OK) {
    return Fail(base::Error("webp: invalid format"));
  }
  if (f.has_animation) return Fail(base::Error("webp: animated pictures are not read"));
  // libwebp sizes its buffer from its own reading of the header: it must be the one checked.
  if (f.width != c.Width || f.height != c.Height) {
    return Fail(base::Error("webp: decoded size differs from the header's"));
  }
  int w = 0, h = 0;
  // The buffer belongs to libwebp and must go back through WebPFree, so nothing returns between
  // here and that call.
  uint8_t* px = WebPDecodeRGBA(b.data(), b.size(), &w, &h);
  if (!px) return Fail(base::Error("webp: decoding failed"));
  Image m;
  // On a size mismatch m stays empty, and the error is reported only after the buffer is freed.
  if (w == c.Width && h == c.Height) {
    m = Image::New(w, h, f.has_alpha ? PixelFormat::kNRGBA : PixelFormat::kRGBA);
    std::memcpy(m.Pix.data(), px, m.Pix.size());
  }
  WebPFree(px);
  if (m.Pix.empty()) return Fail(base::Error("webp: decoded size differs from the header's"));
  return m;
}

Result<Image> decodeBMP(std::span<const uint8_t> b, const PictureConfig& c) {
  // stb_image takes the length as an int.
  if (b.size() > static_cast<size_t>(std::numeric_limits<int>::max())) {
    return Fail(base::Error("bmp: file too large"));
  }
  // stb_image fills missing rows with black; a file must hold every row its
  // header promises (ReadConfig has checked that the header is there).
  const uint64_t offset = uint64_t(b[10]) | uint64_t(b[11]) << 8 | uint64_t(b[12]) << 16 |
                          uint64_t(b[13]) << 24;
  const uint64_t bpp = uint64_t(b[28]) | uint64_t(b[29]) << 8;
  // Rows are padded to four bytes: 3 pixels at 24 bits take (72 + 31) / 32 * 4 = 12 bytes, not 9.
  const uint64_t stride = (static_cast<uint64_t>(c.Width) * bpp + 31) / 32 * 4;
  if (offset + stride * static_cast<uint64_t>(c.Height) > b.size()) {
    return Fail(base::Error("bmp: unexpected EOF"));
  }
  int w = 0, h = 0, comp = 0;
  // The final 4 asks for four channels whatever the file holds, while comp reports the file's own
  // count; below, comp decides whether the alpha is real.
  stbi_uc* px = stbi_load_from_memory(b.data(), static_cast<int>(b.size()), &w, &h, &comp, 4);
  if (!px) {
    const char* why = stbi_failure_reason();
    return Fail(base::Error(base::Sprintf("bmp: %s", why ? why : "decoding failed")));
  }
  Image m;
  if (w == c.Width && h == c.Height) {
    m = Image::New(w, h, comp == 4 ? PixelFormat::kNRGBA : PixelFormat::kRGBA);
    std::memcpy(m.Pix.data(), px, m.Pix.size());
  }
  stbi_image_free(px);
  if (m.Pix.empty()) return Fail(base::Error("bmp: decoded size differs from the header's"));
  return m;
}

}  // namespace

namespace {

// Looks at the header alone, so an oversized picture is refused before its pixels are allocated. A
// side equal to max_side passes.
Result<PictureConfig> configWithin(std::span<const uint8_t> bytes, int64_t max_side) {
  PictureConfig c = TRY(ReadConfig(bytes));
  if (c.Width > max_side || c.Height > max_side) {
    return Fail(base::Errorf("%s: %d by %d is larger than the %d by %d a picture may be",
                             FormatName(c.Format), c.Width, c.Height, max_side, max_side));
  }
  return c;
}

}  // namespace

base::Result<Image> DecodeAtLeast(std::span<const uint8_t> bytes, int64_t min_w, int64_t min_h,
                                  int64_t max_side) {
  // The limit applies to the full size in the header, even where the JPEG would be decoded much
  // smaller.
  PictureConfig c = TRY(configWithin(bytes, max_side));
  if (c.Format != PictureFormat::kJPEG) return Decode(bytes, max_side);
  int eighths = 1;
  // Takes the first step at which both sides are large enough. For 4000 by 3000 and a minimum of
  // 600 by 600, 1/8 gives 500 by 375 and 2/8 gives 1000 by 750, so it stops at 2. A picture
  // smaller than the minimum ends at 8, its whole size.
  while (eighths < 8 &&
         (scaledSide(c.Width, eighths) < min_w || scaledSide(c.Height, eighths) < min_h)) {
    ++eighths;
  }
  return decodeJPEG(bytes, c, eighths);
}

namespace {

base::Result<bool> pngRowsOf(std::span<const uint8_t> bytes, const PassRowFunc& row, bool passes,
                             int64_t max_side) {
  PictureConfig c = TRY(configWithin(bytes, max_side));
  if (c.Format != PictureFormat::kPNG) return Fail(base::Error("png: not a PNG picture"));
  std::vector<uint8_t> line(static_cast<size_t>(c.Width) * 4);
  PngRead r{bytes.data(), bytes.size(), 0, {}, {}};
  bool interlaced = false;
  if (!pngRows(r, c.Width, c.Height, line.data(), row, passes, interlaced)) {
    return Fail(base::Error(r.message));
  }
  // False only for an interlaced picture read without passes, when no row was handed out.
  return passes || !interlaced;
}

}  // namespace

base::Result<bool> DecodePNGRows(std::span<const uint8_t> bytes, const RowFunc& row,
                                 int64_t max_side) {
  // Without passes each row comes whole, with x0 0 and dx 1, so the three position arguments carry
  // nothing and are dropped.
  const PassRowFunc whole = [&row](int64_t y, int64_t, int64_t, int64_t, const uint8_t* nrgba) {
    return row(y, nrgba);
  };
  return pngRowsOf(bytes, whole, false, max_side);
}

base::Status DecodePNGPasses(std::span<const uint8_t> bytes, const PassRowFunc& row,
                             int64_t max_side) {
  auto read = pngRowsOf(bytes, row, true, max_side);
  // With passes on, a successful answer is always true, so only the error is passed on.
  if (!read) return Fail(read.error());
  return base::Ok();
}

base::Result<Image> Decode(std::span<const uint8_t> bytes, int64_t max_side) {
  PictureConfig c = TRY(configWithin(bytes, max_side));
  switch (c.Format) {
    case PictureFormat::kPNG: return decodePNG(bytes, c);
    case PictureFormat::kJPEG: return decodeJPEG(bytes, c);
    case PictureFormat::kGIF: return decodeGIF(bytes, c);
    case PictureFormat::kWebP: return decodeWebP(bytes, c);
    case PictureFormat::kBMP: return decodeBMP(bytes, c);
  }
  return Fail(base::Error("image: unknown format"));
}

}  // namespace tandrel::uiscene
