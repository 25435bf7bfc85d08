/*
 * Turns photo bytes into small upright bitmaps on background threads and draws them as square
 * tiles. PhotoThumb asks Thumbs::Thumb during a build; the first ask for a name stores an empty
 * entry and queues a job, and a later build gets the bitmap once a worker has filled that entry.
 * Workers run thumbOf, which checks the size in the header, decodes, scales, and then applies the
 * EXIF orientation read from the same bytes. The entries, their order, the queue and the busy
 * count are shared under mu, while reading, decoding and Redraw run with it released.
 */
#include "ui/theme/thumbs.h"

#include <algorithm>
#include <cmath>
#include <semaphore>

#include "base/format.h"
#include "lod/thumbs.h"
#include "ui/theme/tokens.h"
#include "ui/theme/words.h"
#include "uiscene/decode.h"
#include "uiscene/picture.h"

namespace tandrel::ui::theme {
namespace {

// The whole program's two decode slots.
std::counting_semaphore<2>& Slots() {
  // A function-local static, so the caches share one semaphore and it is constructed on first use,
  // even if two workers get here together.
  static std::counting_semaphore<2> slots(2);
  return slots;
}

// Holds one slot for a scope and gives it back on any way out, exceptions included. Copying is
// deleted because a copy would release a slot it never acquired.
struct SlotHold {
  SlotHold() { Slots().acquire(); }
  ~SlotHold() { Slots().release(); }
  SlotHold(const SlotHold&) = delete;
  SlotHold& operator=(const SlotHold&) = delete;
};

// Threads per cache. Two caches have four workers between them, but Slots() still lets only two
// read and decode at once.
constexpr int kWorkers = 2;

std::span<const uint8_t> Bytes(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// Straight (not premultiplied) colour, so scaling blends colours alone.
void ToStraight(uiscene::Image& img) {
  if (img.Format == uiscene::PixelFormat::kNRGBA) return;
  for (size_t i = 0; i + 3 < img.Pix.size(); i += 4) {
    uint8_t a = img.Pix[i + 3];
    // Alpha 0 would divide by zero, and alpha 255 leaves the colour as it is.
    if (a == 0 || a == 255) continue;
    // At alpha 128 a stored 100 becomes 100 * 255 / 128 = 199. The cap handles a colour larger
    // than its alpha, which would otherwise wrap in the byte.
    for (int c = 0; c < 3; ++c) img.Pix[i + c] = static_cast<uint8_t>(std::min(255, img.Pix[i + c] * 255 / a));
  }
  img.Format = uiscene::PixelFormat::kNRGBA;
}

// Bilinear resampling to w x h, sampling pixel centres.
uiscene::Image Scale(const uiscene::Image& src, int64_t w, int64_t h) {
  uiscene::Image out = uiscene::Image::New(w, h, src.Format);
  if (src.Width == w && src.Height == h) {
    out.Pix = src.Pix;
    return out;
  }
  double sx = static_cast<double>(src.Width) / w, sy = static_cast<double>(src.Height) / h;
  for (int64_t y = 0; y < h; ++y) {
    // Halving 4 rows to 2 gives sy = 2, so row 0 samples at 0.5 * 2 - 0.5 = 0.5, midway between
    // source rows 0 and 1. The clamp keeps edge samples inside the picture when enlarging, where
    // the first would fall below 0.
    double fy = std::clamp((y + 0.5) * sy - 0.5, 0.0, static_cast<double>(src.Height - 1));
    int64_t y0 = static_cast<int64_t>(fy), y1 = std::min(y0 + 1, src.Height - 1);
    double ty = fy - y0;
    for (int64_t x = 0; x < w; ++x) {
      double fx = std::clamp((x + 0.5) * sx - 0.5, 0.0, static_cast<double>(src.Width - 1));
      int64_t x0 = static_cast<int64_t>(fx), x1 = std::min(x0 + 1, src.Width - 1);
      double tx = fx - x0;
      const uint8_t* a = src.Pix.data() + (y0 * src.Width + x0) * 4;
      const uint8_t* b = src.Pix.data() + (y0 * src.Width + x1) * 4;
      const uint8_t* c = src.Pix.data() + (y1 * src.Width + x0) * 4;
      const uint8_t* d = src.Pix.data() + (y1 * src.Width + x1) * 4;
      uint8_t* o = out.Pix.data() + (y * w + x) * 4;
      for (int k = 0; k < 4; ++k) {
        double top = a[k] + (b[k] - a[k]) * tx, bottom = c[k] + (d[k] - c[k]) * tx;
        o[k] = static_cast<uint8_t>(std::lround(top + (bottom - top) * ty));
      }
    }
  }
  return out;
}

uint32_t Read16(std::span<const uint8_t> b, size_t at, bool little) {
  return little ? b[at] | (b[at + 1] << 8) : (b[at] << 8) | b[at + 1];
}

// `hi` is the half that comes first in the block, so in little-endian order it is the low half: 08
// 00 00 00 gives hi = 8, lo = 0 and the result 8.
uint32_t Read32(std::span<const uint8_t> b, size_t at, bool little) {
  uint32_t hi = Read16(b, at, little), lo = Read16(b, at + 2, little);
  return little ? (lo << 16) | hi : (hi << 16) | lo;
}

}  // namespace

// Looks through the first directory only and never follows the link to a next one, so a block
// whose directories form a loop cannot hold it up. A missing or unusable value yields 1, which
// upright() treats as nothing to do.
int tiffOrientation(std::span<const uint8_t> block) {
  if (block.size() < 8) return 1;
  bool little;
  if (block[0] == 'I' && block[1] == 'I') {
    little = true;
  } else if (block[0] == 'M' && block[1] == 'M') {
    little = false;
  } else {
    return 1;
  }
  // Held in 64 bits so that dir + 2 and at + 12 cannot wrap, even for an offset near the 32-bit
  // limit.
  uint64_t dir = Read32(block, 4, little);
  if (dir < 8 || dir + 2 > block.size()) return 1;
  uint32_t count = Read16(block, dir, little);
  // An entry takes 12 bytes. The loop ends at the count or at the end of the block, whichever
  // comes first, so an inflated count reads nothing outside it.
  for (uint64_t i = 0, at = dir + 2; i < count && at + 12 <= block.size(); ++i, at += 12) {
    if (Read16(block, at, little) == 0x0112) {
      // The value sits 8 bytes into the entry, after the tag, the type and the 4-byte count.
      uint32_t v = Read16(block, at + 8, little);
      return v >= 1 && v <= 8 ? static_cast<int>(v) : 1;
    }
  }
  return 1;
}

// Walks the JPEG segments from just after the two start bytes until it meets an EXIF block, the
// start of the scan or a broken length.
int exifOrientation(std::span<const uint8_t> bytes) {
  if (bytes.size() < 4 || bytes[0] != 0xFF || bytes[1] != 0xD8) return 1;
  size_t at = 2;
  // `at` never exceeds the size, because a segment running past the end returns first, so this
  // unsigned subtraction cannot wrap.
  while (bytes.size() - at >= 4) {
    if (bytes[at] != 0xFF) return 1;
    uint8_t marker = bytes[at + 1];
    size_t len = (bytes[at + 2] << 8) | bytes[at + 3];
    if (marker == 0xDA || len < 2 || at + 2 + len > bytes.size()) return 1;
    std::span<const uint8_t> content = bytes.subspan(at + 4, len - 2);
    static constexpr uint8_t kExif[] = {'E', 'x', 'i', 'f', 0, 0};
    // The length test comes first: it guarantees more than the 6 bytes that std::equal reads. An
    // APP1 segment without the prefix is passed over, as it may hold other metadata such as XMP.
    if (marker == 0xE1 && len > 16 && std::equal(std::begin(kExif), std::end(kExif), content.begin())) {
      return tiffOrientation(content.subspan(6, len - 8));
    }
    at += 2 + len;
  }
  return 1;
}

// Sends each source pixel to its upright place. Orientations 5 to 8 exchange width and height.
// With o = 6 a 3 x 2 picture becomes 2 x 3, and pixel (0, 0) lands at (1, 0), a quarter turn
// clockwise.
uiscene::Image upright(const uiscene::Image& picture, int o) {
  if (o <= 1 || o > 8) return picture;
  int64_t W = picture.Width, H = picture.Height;
  bool swap = o >= 5;
  uiscene::Image out = uiscene::Image::New(swap ? H : W, swap ? W : H, picture.Format);
  for (int64_t y = 0; y < H; ++y) {
    for (int64_t x = 0; x < W; ++x) {
      int64_t dx = x, dy = y;
      switch (o) {
        case 2: dx = W - 1 - x; break;
        case 3: dx = W - 1 - x, dy = H - 1 - y; break;
        case 4: dy = H - 1 - y; break;
        case 5: dx = y, dy = x; break;
        case 6: dx = H - 1 - y, dy = x; break;
        case 7: dx = H - 1 - y, dy = W - 1 - x; break;
        case 8: dx = y, dy = W - 1 - x; break;
      }
      std::copy_n(picture.Pix.data() + (y * W + x) * 4, 4, out.Pix.data() + (dy * out.Width + dx) * 4);
    }
  }
  return out;
}

std::optional<uiscene::Image> thumbOf(std::string_view bytes, int pixels) {
  if (pixels <= 0) pixels = 160;
  if (static_cast<int64_t>(bytes.size()) > lod::kMaxThumbSourceBytes) return std::nullopt;
  auto config = uiscene::ReadConfig(bytes);
  if (!config.has_value()) return std::nullopt;
  int64_t w = config->Width, h = config->Height;
  // Judged from the header alone, before any pixels are decoded. The side limits come first, so
  // the product is only formed from bounded sides.
  if (w <= 0 || h <= 0 || w > uiscene::kMaxDecodeSide || h > uiscene::kMaxDecodeSide || w * h > lod::kMaxThumbPixels) {
    return std::nullopt;
  }
  // 4000 x 3000 at 160 pixels gives 160 / 3000, hence 214 x 160 after rounding up. The cap of 1
  // keeps a small photo at its own size.
  double scale = std::min(1.0, static_cast<double>(pixels) / static_cast<double>(std::min(w, h)));
  int64_t tw = std::max<int64_t>(1, static_cast<int64_t>(std::ceil(w * scale)));
  int64_t th = std::max<int64_t>(1, static_cast<int64_t>(std::ceil(h * scale)));
  // A JPEG decodes at the smallest eighth that still covers the thumbnail.
  auto decoded = uiscene::DecodeAtLeast(bytes, tw, th, uiscene::kMaxDecodeSide);
  if (!decoded.has_value() || decoded->Width <= 0 || decoded->Height <= 0) return std::nullopt;
  uiscene::Image img = std::move(*decoded);
  img.X = img.Y = 0;
  ToStraight(img);
  // Orientation comes last, so only the small picture is turned. Until then, sizes are those of
  // the stored, unturned picture.
  return upright(Scale(img, tw, th), exifOrientation(Bytes(bytes)));
}

Thumbs::~Thumbs() {
  {
    std::lock_guard lock(mu);
    // A worker's wait returns true while the queue has jobs, even after a stop request, so the
    // queue is emptied first to let the workers leave.
    queue_.clear();
  }
  // Both workers are told to stop before either is joined by clear(), so they finish their current
  // photos side by side. mu is free by then, since a finishing worker needs it.
  for (auto& w : workers_) w.request_stop();
  workers_.clear();
}

// A null entry means pending or failed, and neither is queued again while the entry lasts.
std::shared_ptr<const fw::Bitmap> Thumbs::Thumb(fw::Ui&, std::string_view name) {
  std::lock_guard lock(mu);
  if (auto it = got.find(name); it != got.end()) return it->second;
  got.emplace(std::string(name), nullptr);
  asked.emplace_back(name);
  // Entries leave in the order they were first asked for, not by last use: with Keep = 2, asking
  // A, B, A, C drops A. The new name is at the back, so it survives its own ask.
  while (Keep > 0 && static_cast<int>(asked.size()) > Keep) {
    got.erase(asked.front());
    asked.pop_front();
  }
  // The pixel size is fixed at the time of asking, so workers never read Pixels.
  queue_.emplace_back(std::string(name), Pixels > 0 ? Pixels : 160);
  if (workers_.empty()) {
    for (int i = 0; i < kWorkers; ++i) workers_.emplace_back([this](std::stop_token st) { Work(st); });
  }
  cv_.notify_one();
  return nullptr;
}

void Thumbs::WaitIdle() {
  std::unique_lock lock(mu);
  idle_.wait(lock, [&] { return queue_.empty() && busy_ == 0; });
}

// The worker loop. Read and Redraw are called without mu, so they must be set before the first ask
// starts the threads.
void Thumbs::Work(std::stop_token stop) {
  std::unique_lock lock(mu);
  while (true) {
    if (!cv_.wait(lock, stop, [&] { return !queue_.empty(); })) return;
    auto [name, pixels] = std::move(queue_.front());
    queue_.pop_front();
    // Counted before unlocking; otherwise WaitIdle could see an empty queue while this photo is
    // still being made.
    ++busy_;
    lock.unlock();
    std::shared_ptr<const fw::Bitmap> made;
    {
      SlotHold slot;
      auto bytes = Read ? Read(name, lod::kMaxThumbSourceBytes)
                        : base::Result<std::string>(base::Fail(base::Errorf("no reader for photos")));
      if (bytes.has_value()) {
        if (auto img = thumbOf(*bytes, pixels)) {
          auto bmp = fw::Bitmap::FromRgba(static_cast<int>(img->Width), static_cast<int>(img->Height), img->Pix,
                                          img->Format == uiscene::PixelFormat::kRGBA);
          if (bmp.has_value()) made = std::move(*bmp);
        }
      }
    }
    lock.lock();
    // The entry may have been dropped meanwhile, in which case the result is discarded rather than
    // added again beyond Keep.
    if (auto it = got.find(name); it != got.end()) it->second = std::move(made);
    --busy_;
    if (queue_.empty() && busy_ == 0) idle_.notify_all();
    if (Redraw) {
      // mu is not recursive, so Redraw must run unlocked in case it leads back into the cache.
      lock.unlock();
      Redraw();
      lock.lock();
    }
  }
}

fw::Node& PhotoThumb(fw::Ui& ui, fw::Key key, Thumbs& cache, float size, const Photo& photo) {
  const Tokens& t = For(ui);
  fw::Style s;
  s.width = s.height = size;
  s.radius = 5;
  s.border_width = 0.5f;
  s.border_color = t.Hairline;
  s.clip = true;
  s.shrink = 0;
  s.background = t.Well;
  auto bitmap = cache.Thumb(ui, photo.Blob);
  fw::Node& tile = ui.Box(key, s, [&] {
    if (!bitmap || bitmap->width() <= 0 || bitmap->height() <= 0) return;
    float w = static_cast<float>(bitmap->width()), h = static_cast<float>(bitmap->height());
    // Fitting the shorter side covers the square: a 214 x 160 bitmap at size 40 has k = 0.25 and
    // is drawn 53.5 x 40 with left = -6.75, and the tile's clip cuts the overhang equally on both
    // sides.
    float k = size / std::min(w, h);
    fw::Style img;
    img.absolute = true;
    img.width = w * k;
    img.height = h * k;
    img.left = (size - w * k) / 2;
    img.top = (size - h * k) / 2;
    // The tile already carries the photo's name, so the picture inside is hidden from
    // accessibility to avoid a second, nameless element.
    ui.Image("photo", bitmap, img).a11y_hidden = true;
  });
  tile.Tooltip(photo.Name).Label(photo.Name);
  return tile;
}

}  // namespace tandrel::ui::theme
