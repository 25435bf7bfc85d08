// Our own header readers: a picture's size and colour model come from its first
// bytes, so a scene's pictures can be checked without decoding any of them.
#include "uiscene/picture.h"

#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "base/format.h"

namespace tandrel::uiscene {
namespace {

using base::Fail;
using base::Result;
using base::Status;

// Input::Take and readBMP fail with this one value, and named() recognises it by identity to put
// the format's name in front.
const base::Error kUnexpectedEOF = base::Sentinel("unexpected EOF");

// Serves bytes already in memory by shrinking its view from the front; once the view is empty Read
// returns 0, which Input takes as the end. It holds no copy, so the bytes must outlive it.
class SpanSource final : public ByteSource {
 public:
  explicit SpanSource(std::span<const uint8_t> b) : b_(b) {}
  Result<size_t> Read(uint8_t* p, size_t n) override {
    n = std::min(n, b_.size());
    std::memcpy(p, b_.data(), n);
    b_ = b_.subspan(n);
    return n;
  }

 private:
  std::span<const uint8_t> b_;
};

// Borrows the descriptor and reads from its current offset, without ever closing it.
class FdSource final : public ByteSource {
 public:
  explicit FdSource(int fd) : fd_(fd) {}
  Result<size_t> Read(uint8_t* p, size_t n) override {
    for (;;) {
      ssize_t r = ::read(fd_, p, n);
      if (r >= 0) return static_cast<size_t>(r);
      // A read interrupted by a signal is simply tried again; any other errno ends the reading as
      // an error, so it can't be mistaken for the end of the data.
      if (errno != EINTR) return Fail(base::ErrnoError(errno));
    }
  }

 private:
  int fd_;
};

// Sequential reading with look-ahead over a ByteSource. A span it gives stays
// valid only until the next call.
class Input {
 public:
  explicit Input(ByteSource& src) : src_(src) {}

  // Up to n bytes from the current position, without consuming them.
  Result<std::span<const uint8_t>> Peek(size_t n) {
    // A source may hand over fewer bytes than asked, as a pipe does, so this goes on until n are
    // buffered or a read gives 0. It asks only for the missing bytes, which keeps a descriptor
    // from being read further than the headers need. At the end of the data the result is shorter
    // than n, and the caller has to check.
    while (buf_.size() - pos_ < n) {
      size_t have = buf_.size();
      buf_.resize(pos_ + n);
      size_t got = TRY(src_.Read(buf_.data() + have, buf_.size() - have));
      buf_.resize(have + got);
      if (got == 0) break;
    }
    return std::span<const uint8_t>(buf_).subspan(pos_, std::min(n, buf_.size() - pos_));
  }

  // Exactly n bytes, consumed.
  Result<std::span<const uint8_t>> Take(size_t n) {
    auto b = TRY(Peek(n));
    // On short input nothing is consumed, as pos_ has not moved yet.
    if (b.size() < n) return Fail(kUnexpectedEOF);
    pos_ += n;
    compact();
    return b;
  }

  Result<uint8_t> Byte() {
    auto b = TRY(Take(1));
    return b[0];
  }

  Status Skip(uint64_t n) {
    while (n > 0) {
      // Going in steps of at most 64 KiB means a long stretch need not be buffered at once. Bytes
      // are read rather than seeked over, so a segment that runs past the end of the data is
      // noticed.
      size_t step = static_cast<size_t>(std::min<uint64_t>(n, 64 * 1024));
      TRY(Take(step));
      n -= step;
    }
    return base::Ok();
  }

 private:
  // Drops consumed bytes once they pile up, so skipping never grows the buffer.
  void compact() {
    if (pos_ > 64 * 1024) {
      buf_.erase(buf_.begin(), buf_.begin() + static_cast<ptrdiff_t>(pos_));
      pos_ = 0;
    }
  }

  ByteSource& src_;
  std::vector<uint8_t> buf_;
  size_t pos_ = 0;
};

uint32_t be16(const uint8_t* p) { return uint32_t(p[0]) << 8 | p[1]; }
// The bytes are widened before shifting, since a plain byte becomes a signed int and 0x80 << 24
// would not fit it.
uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
// Bytes 01 02 read as 513 here and as 258 with be16.
uint32_t le16(const uint8_t* p) { return uint32_t(p[1]) << 8 | p[0]; }
uint32_t le24(const uint8_t* p) { return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]; }
uint32_t le32(const uint8_t* p) { return uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]; }

bool startsWith(std::span<const uint8_t> b, std::string_view s, size_t at = 0) {
  // The length is compared first, so input shorter than the signature is just no match and nothing
  // past its end is read.
  return b.size() >= at + s.size() && std::memcmp(b.data() + at, s.data(), s.size()) == 0;
}

// A header cut short names the format, as "png: unexpected EOF".
template <class T>
Result<T> named(std::string_view format, Result<T> r) {
  if (!r && base::Is(r.error(), kUnexpectedEOF)) {
    return Fail(base::Wrap(base::Sprintf("%s: unexpected EOF", format), r.error()));
  }
  return r;
}

Result<PictureConfig> readPNG(Input& in) {
  auto err = [](std::string_view what) {
    return Fail(base::Error(base::Sprintf("png: invalid format: %s", what)));
  };
  // ReadConfig has already matched the signature by peeking; here it is only stepped over.
  TRY(in.Take(8));
  // The whole first chunk: length, type, 13 bytes of data and checksum, 25 bytes in all.
  auto chunk = TRY(in.Take(8 + 13 + 4));
  if (!startsWith(chunk, "IHDR", 4)) return err("chunk out of order");
  if (be32(chunk.data()) != 13) return err("bad IHDR length");
  const uint8_t* d = chunk.data() + 8;
  // The checksum covers the type and the data but not the length, hence 17 bytes from offset 4. It
  // is verified before any field is judged, so a damaged size is reported as a bad checksum.
  uint32_t crc = crc32(0, chunk.data() + 4, 4 + 13);
  if (crc != be32(d + 13)) return err("invalid checksum");
  uint32_t w = be32(d), h = be32(d + 4);
  if (w == 0 || h == 0 || w > 0x7fffffff || h > 0x7fffffff) return err("invalid dimensions");
  int depth = d[8], type = d[9];
  if (d[10] != 0) return Fail(base::Error("png: unsupported feature: compression method"));
  if (d[11] != 0) return Fail(base::Error("png: unsupported feature: filter method"));
  if (d[12] > 1) return err("invalid interlace method");
  PictureConfig c{PictureFormat::kPNG, ColorModel::kRGBA, w, h};
  bool ok = true;
  switch (type) {
    case 0:
      ok = depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
      // Depths 1, 2 and 4 count as plain gray; only 16 has a model of its own.
      c.Model = depth == 16 ? ColorModel::kGray16 : ColorModel::kGray;
      break;
    case 2:
      ok = depth == 8 || depth == 16;
      c.Model = depth == 16 ? ColorModel::kRGBA64 : ColorModel::kRGBA;
      break;
    case 3:
      ok = depth == 1 || depth == 2 || depth == 4 || depth == 8;
      c.Model = ColorModel::kPaletted;
      break;
    case 4:
    // Gray with alpha has no model of its own, so type 4 shares the NRGBA ones with type 6.
    case 6:
      ok = depth == 8 || depth == 16;
      c.Model = depth == 16 ? ColorModel::kNRGBA64 : ColorModel::kNRGBA;
      break;
    default:
      ok = false;
  }
  if (!ok) {
    return Fail(base::Errorf("png: unsupported feature: bit depth %d, color type %d", depth, type));
  }
  return c;
}

Result<PictureConfig> readJPEG(Input& in) {
  auto err = [](std::string_view what) {
    return Fail(base::Error(base::Sprintf("jpeg: invalid JPEG format: %s", what)));
  };
  TRY(in.Take(2));
  bool jfif = false, adobe = false, seen_sof = false;
  int adobe_transform = 0;
  PictureConfig c{PictureFormat::kJPEG, ColorModel::kYCbCr, 0, 0};
  uint8_t ids[3] = {};
  for (;;) {
    // Bytes before a marker are tolerated, as libjpeg does; fill bytes too.
    uint8_t b = TRY(in.Byte());
    if (b != 0xff) continue;
    uint8_t m;
    do m = TRY(in.Byte());
    while (m == 0xff);
    // These markers stand alone with no length after them; reading one would swallow the start of
    // the next marker.
    if (m == 0x00 || (m >= 0xd0 && m <= 0xd7) || m == 0x01) continue;
    // End of image or start of scan: no header segment that matters here can follow, so the frame
    // must have been seen.
    if (m == 0xd9 || m == 0xda) {
      if (!seen_sof) return err("missing SOF marker");
      break;
    }
    auto len = TRY(in.Take(2));
    uint32_t n = be16(len.data());
    // The length counts its own two bytes, so less than 2 is impossible, and subtracting would
    // wrap the unsigned n round.
    if (n < 2) return err("short segment length");
    n -= 2;
    if (m == 0xc0 || m == 0xc1 || m == 0xc2) {
      if (seen_sof) return err("multiple SOF markers");
      if (n < 6) return err("SOF has wrong length");
      auto s = TRY(in.Take(n));
      if (s[0] != 8) return Fail(base::Error("jpeg: unsupported JPEG feature: precision"));
      c.Height = be16(s.data() + 1);
      c.Width = be16(s.data() + 3);
      int comps = s[5];
      // Six fixed bytes, then three for each component: a colour frame must have n = 15. This also
      // keeps the reads of s[6], s[9] and s[12] below inside the segment.
      if (n != 6 + 3 * static_cast<uint32_t>(comps)) return err("SOF has wrong length");
      if (c.Width == 0 || c.Height == 0) return err("invalid dimensions");
      switch (comps) {
        case 1: c.Model = ColorModel::kGray; break;
        case 3: c.Model = ColorModel::kYCbCr; break;
        case 4: c.Model = ColorModel::kCMYK; break;
        default: return Fail(base::Error("jpeg: unsupported JPEG feature: number of components"));
      }
      seen_sof = true;
      // This leaves the marker loop, not just the switch above. One or four components settle the
      // model, and so does a JFIF segment already seen, which means YCbCr.
      if (comps != 3 || jfif) break;
      for (int i = 0; i < 3; ++i) ids[i] = s[6 + 3 * i];
      // Whether three components are RGB may still depend on a later Adobe segment.
      continue;
    }
    if ((m >= 0xc3 && m <= 0xcf) && m != 0xc4 && m != 0xc8 && m != 0xcc) {
      return Fail(base::Error("jpeg: unsupported JPEG feature: SOF type"));
    }
    if (m == 0xe0 && n >= 5) {
      auto s = TRY(in.Take(5));
      jfif = startsWith(s, std::string_view("JFIF\0", 5));
      TRY_STATUS(in.Skip(n - 5));
      if (seen_sof && jfif) break;
      continue;
    }
    if (m == 0xee && n >= 12) {
      auto s = TRY(in.Take(12));
      if (startsWith(s, "Adobe")) {
        adobe = true;
        // The transform code is the last of the 12 bytes taken; 0 means the components were stored
        // without conversion to YCbCr.
        adobe_transform = s[11];
      }
      TRY_STATUS(in.Skip(n - 12));
      continue;
    }
    TRY_STATUS(in.Skip(n));
  }
  // JFIF outranks the rest, then an Adobe segment decides by its transform, and only without
  // either do component ids spelling R, G, B mean RGB. Gray and CMYK never get here with kYCbCr.
  if (c.Model == ColorModel::kYCbCr && !jfif &&
      (adobe ? adobe_transform == 0 : (ids[0] == 'R' && ids[1] == 'G' && ids[2] == 'B'))) {
    c.Model = ColorModel::kRGBA;
  }
  return c;
}

Result<PictureConfig> readGIF(Input& in) {
  auto h = TRY(in.Take(13));
  // ReadConfig matched only "GIF8", so the full version is checked here.
  if (!startsWith(h, "GIF87a") && !startsWith(h, "GIF89a")) {
    return Fail(base::Error("gif: can't recognize format"));
  }
  // The size is that of the logical screen, not of the first frame, which may be smaller.
  return PictureConfig{PictureFormat::kGIF, ColorModel::kPaletted, le16(h.data() + 6),
                       le16(h.data() + 8)};
}

Result<PictureConfig> readBMP(Input& in) {
  const base::Error unsupported("bmp: unsupported BMP image");
  // Peeking leaves the position at 0, so once the info header's length is known the Take below
  // fetches both headers together and offsets count from the file's start.
  auto f = TRY(in.Peek(18));
  if (f.size() < 18) return Fail(kUnexpectedEOF);
  uint32_t offset = le32(f.data() + 10);
  uint32_t info_len = le32(f.data() + 14);
  if (info_len != 40 && info_len != 108 && info_len != 124) return Fail(unsupported);
  auto b = TRY(in.Take(14 + info_len));
  const uint8_t* d = b.data();
  int64_t width = static_cast<int32_t>(le32(d + 18));
  int64_t height = static_cast<int32_t>(le32(d + 22));
  // A negative height marks rows stored from the top. It was widened to 64 bits first, so even
  // -2147483648 can be negated.
  if (height < 0) height = -height;
  if (width <= 0 || height == 0) return Fail(unsupported);
  uint32_t planes = le16(d + 26), bpp = le16(d + 28), compression = le32(d + 30);
  // Bit fields that are the plain layout read as no compression.
  if (compression == 3 && info_len > 40 && le32(d + 54) == 0xff0000 && le32(d + 58) == 0xff00 &&
      le32(d + 62) == 0xff && le32(d + 66) == 0xff000000) {
    compression = 0;
  }
  if (planes != 1 || compression != 0) return Fail(unsupported);
  PictureConfig c{PictureFormat::kBMP, ColorModel::kRGBA, width, height};
  switch (bpp) {
    case 8:
      if (le32(d + 46) > 256) return Fail(unsupported);
      c.Model = ColorModel::kPaletted;
      return c;
    case 24:
    case 32:
      // Pixels have to follow the headers directly: at 54 for a 40-byte info header, at 138 for a
      // 124-byte one.
      if (offset != 14 + info_len) return Fail(unsupported);
      return c;
    default:
      return Fail(unsupported);
  }
}

Result<PictureConfig> readWebP(Input& in) {
  auto err = [](std::string_view what) {
    return Fail(base::Error(base::Sprintf("webp: invalid format: %s", what)));
  };
  // The 12-byte RIFF header, then the first chunk's name and size.
  auto h = TRY(in.Take(20));
  const std::string fourcc(reinterpret_cast<const char*>(h.data()) + 12, 4);
  const uint32_t size = le32(h.data() + 16);
  PictureConfig c{PictureFormat::kWebP, ColorModel::kYCbCr, 0, 0};
  if (fourcc == "VP8 ") {
    if (size < 10) return err("short VP8 chunk");
    auto d = TRY(in.Take(10));
    // The low bit is clear in a key frame, and only key frames carry the start code and size read
    // next.
    if (d[0] & 1) return Fail(base::Error("vp8: unsupported: not a key frame"));
    if (d[3] != 0x9d || d[4] != 0x01 || d[5] != 0x2a) return err("bad VP8 start code");
    // The size takes the low 14 bits; the top two are a scaling hint and must be masked off.
    c.Width = le16(d.data() + 6) & 0x3fff;
    c.Height = le16(d.data() + 8) & 0x3fff;
  } else if (fourcc == "VP8L") {
    if (size < 5) return err("short VP8L chunk");
    auto d = TRY(in.Take(5));
    if (d[0] != 0x2f) return Fail(base::Error("vp8l: invalid header"));
    uint32_t bits = le32(d.data() + 1);
    if ((bits >> 29) != 0) return Fail(base::Error("vp8l: invalid version"));
    // Both sizes are stored less one in 14 bits each, so a width of 7 is stored as 6 and the
    // largest is 16384.
    c.Width = (bits & 0x3fff) + 1;
    c.Height = ((bits >> 14) & 0x3fff) + 1;
    c.Model = ColorModel::kNRGBA;
  } else if (fourcc == "VP8X") {
    if (size < 10) return err("short VP8X chunk");
    auto d = TRY(in.Take(10));
    c.Width = int64_t(le24(d.data() + 4)) + 1;
    c.Height = int64_t(le24(d.data() + 7)) + 1;
    // Bit 0x10 of the flags says that there is alpha; the size above is the canvas's.
    c.Model = (d[0] & 0x10) ? ColorModel::kNYCbCrA : ColorModel::kYCbCr;
  } else {
    return err("unknown chunk");
  }
  // Only the lossy form can get here with a 0, since the other two add one.
  if (c.Width == 0 || c.Height == 0) return err("invalid dimensions");
  return c;
}

}  // namespace

std::string_view FormatName(PictureFormat f) {
  switch (f) {
    case PictureFormat::kPNG: return "png";
    case PictureFormat::kJPEG: return "jpeg";
    case PictureFormat::kGIF: return "gif";
    case PictureFormat::kWebP: return "webp";
    case PictureFormat::kBMP: return "bmp";
  }
  // Reached only by a value outside the enum; leaving out a default lets the compiler warn about a
  // missing case.
  return "";
}

std::string_view ModelName(ColorModel m) {
  switch (m) {
    case ColorModel::kGray: return "gray";
    case ColorModel::kGray16: return "gray16";
    case ColorModel::kRGBA: return "rgba";
    case ColorModel::kRGBA64: return "rgba64";
    case ColorModel::kNRGBA: return "nrgba";
    case ColorModel::kNRGBA64: return "nrgba64";
    case ColorModel::kAlpha: return "alpha";
    case ColorModel::kAlpha16: return "alpha16";
    case ColorModel::kPaletted: return "paletted";
    case ColorModel::kYCbCr: return "ycbcr";
    case ColorModel::kNYCbCrA: return "nycbcra";
    case ColorModel::kCMYK: return "cmyk";
  }
  return "";
}

// Answers from the model alone. Paletted counts as not opaque because its palette may hold
// transparent entries, while a gray PNG stays opaque here even if a later chunk marks a
// transparent colour.
bool Opaque(ColorModel m) {
  switch (m) {
    case ColorModel::kNRGBA:
    case ColorModel::kNRGBA64:
    case ColorModel::kAlpha:
    case ColorModel::kAlpha16:
    case ColorModel::kPaletted:
    // YCbCr with its own alpha plane (WebP with the alpha flag) carries
    // transparency as surely as NRGBA does.
    case ColorModel::kNYCbCrA:
      return false;
    case ColorModel::kGray:
    case ColorModel::kGray16:
    case ColorModel::kRGBA:
    case ColorModel::kRGBA64:
    case ColorModel::kYCbCr:
    case ColorModel::kCMYK:
      return true;
  }
  return true;
}

base::Result<PictureConfig> ReadConfig(ByteSource& src) {
  Input in(src);
  // The longest signature, WebP's, ends at byte 15. Nothing is consumed, so each reader starts
  // again from the first byte; shorter input is matched as far as it goes.
  auto head = TRY(in.Peek(16));
  if (startsWith(head, "\x89PNG\r\n\x1a\n")) return named("png", readPNG(in));
  if (startsWith(head, "\xff\xd8")) return named("jpeg", readJPEG(in));
  if (startsWith(head, "GIF8")) return named("gif", readGIF(in));
  if (startsWith(head, "RIFF") && startsWith(head, "WEBPVP8", 8)) return named("webp", readWebP(in));
  // Two letters alone would match ordinary text, so the four reserved zero bytes at offset 6 must
  // be there too.
  if (startsWith(head, "BM") && startsWith(head, std::string_view("\0\0\0\0", 4), 6)) {
    return named("bmp", readBMP(in));
  }
  return Fail(base::Error("image: unknown format"));
}

base::Result<PictureConfig> ReadConfig(std::span<const uint8_t> bytes) {
  SpanSource src(bytes);
  return ReadConfig(src);
}

base::Result<PictureConfig> ReadConfigFd(int fd) {
  // The descriptor is left after the bytes that were buffered, not put back where it stood.
  FdSource src(fd);
  return ReadConfig(src);
}

}  // namespace tandrel::uiscene
