/*
 * Draws small pictures in memory, reads them back through Reader, LinesAt, Tally and Pixels, and
 * checks the results on both sides of the limits that decide them. The page, put and rect helpers
 * paint known pixels, while inked and sized build just enough of a Look for the functions that
 * take one. Several tests use one Reader for more than one picture, so they also check that
 * nothing carries over from an earlier read.
 */
#include "components/look.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace tandrel::components {
namespace {

using uiscene::Image;

// A picture of one colour, four bytes a pixel. Alpha is written as 255 whatever c.A holds.
Image page(int64_t w, int64_t h, Rgba c) {
  Image im = Image::New(w, h, uiscene::PixelFormat::kNRGBA);
  for (size_t i = 0; i < im.Pix.size(); i += 4) {
    im.Pix[i] = c.R;
    im.Pix[i + 1] = c.G;
    im.Pix[i + 2] = c.B;
    im.Pix[i + 3] = 255;
  }
  return im;
}

// Makes no bounds check of its own, so callers must keep x and y inside the picture.
void put(Image& im, int64_t x, int64_t y, Rgba c) {
  uint8_t* p = im.At(x, y);
  p[0] = c.R;
  p[1] = c.G;
  p[2] = c.B;
  p[3] = 255;
}

void rect(Image& im, int64_t x, int64_t y, int64_t w, int64_t h, Rgba c) {
  for (int64_t j = y; j < y + h; ++j) {
    for (int64_t i = x; i < x + w; ++i) put(im, i, j, c);
  }
}

constexpr Rgba kWhite{255, 255, 255, 255};
constexpr Rgba kBlack{0, 0, 0, 255};
constexpr Rgba kBlue{0x33, 0x66, 0xcc, 255};
constexpr Rgba kGrey{0xcc, 0xcc, 0xcc, 255};

// Sets only the two colours, which is what the LinesAt tests vary; the size and flags stay at
// their defaults.
Look inked(Rgba fill, Rgba ink) {
  Look l;
  l.Fill = fill;
  l.Ink = ink;
  return l;
}

Look sized(int64_t h, int64_t lines) {
  Look l;
  l.H = h;
  l.Lines = lines;
  return l;
}

TEST(Look, SizeAroundFillAndFilled) {
  Reader reader;
  struct Case {
    const char* name;
    Rgba box;
    double x, y, w, h;
    bool found, filled;
  };
  // The two pale boxes differ from white in red alone, so their distance from the page is exactly
  // 255 - 245 = 10 and 255 - 244 = 11, one on each side of the limit for a fill.
  const Case cases[] = {
      {"3 pixels wide is too small", kBlue, 20, 20, 3, 100, false, false},
      {"4 by 4 has a look", kBlue, 20, 20, 4, 4, true, true},
      {"10 away from the page is not filled", Rgba{245, 255, 255, 255}, 20, 20, 60, 30, true, false},
      {"11 away is filled", Rgba{244, 255, 255, 255}, 20, 20, 60, 30, true, true},
      {"a box off the picture is clipped away", kBlue, 500, 20, 60, 30, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Image im = page(200, 200, kWhite);
    // The last case starts at x = 500 in a picture 200 wide; drawing it would write outside the
    // pixels.
    if (c.x < 200) rect(im, int64_t(c.x), int64_t(c.y), int64_t(c.w), int64_t(c.h), c.box);
    auto [look, ok] = reader.Look(im, c.x, c.y, c.w, c.h, 1);
    EXPECT_EQ(ok, c.found);
    if (!ok) continue;
    EXPECT_EQ(look.Fill, c.box);
    EXPECT_EQ(look.Filled, c.filled);
    EXPECT_EQ(look.W, int64_t(c.w));
  }
}

TEST(Look, FilledBoxHasSquareCornersAndPointSize) {
  Reader reader;
  Image im = page(300, 300, kWhite);
  rect(im, 40, 40, 120, 80, kBlue);
  // At 2 picture pixels per point the 120 by 80 pixel box must read as 60 by 40 points.
  auto [look, ok] = reader.Look(im, 40, 40, 120, 80, 2);
  ASSERT_TRUE(ok);
  EXPECT_EQ(look.Fill, kBlue);
  EXPECT_TRUE(look.Filled);
  EXPECT_FALSE(look.Outlined);
  EXPECT_FALSE(look.Picture);
  EXPECT_EQ(look.Radius, 0);
  EXPECT_EQ(look.W, 60);
  EXPECT_EQ(look.H, 40);
  EXPECT_EQ(look.Ink, kBlue);  // nothing stands out inside
}

TEST(Look, WholePictureHasNoAround) {
  Reader reader;
  // The box covers the picture, leaving no pixels outside it to compare with. The white patch in
  // its corner must still not be measured as a radius.
  Image im = page(100, 100, kBlue);
  rect(im, 0, 0, 10, 10, kWhite);
  auto [look, ok] = reader.Look(im, 0, 0, 100, 100, 1);
  ASSERT_TRUE(ok);
  EXPECT_FALSE(look.Filled);
  EXPECT_FALSE(look.Outlined);
  EXPECT_EQ(look.Radius, 0);
}

TEST(Look, OutlinedCardMeasuresCornerAgainstItsEdge) {
  Reader reader;
  Image im = page(300, 300, kWhite);
  // A white card with a 1-pixel grey border and an 8-pixel rounded corner.
  const int64_t x0 = 50, y0 = 50, w = 160, h = 100, r = 8;
  for (int64_t y = y0; y < y0 + h; ++y) {
    for (int64_t x = x0; x < x0 + w; ++x) {
      // The pixel's centre is clamped to the rectangle set 8 pixels in from the card's sides, and
      // d is the distance to that nearest point. The corner pixel at (50, 50) has its centre 7.5
      // from 58 both ways, so d is 10.6 and it stays page white; halfway down the left side d is
      // 7.5, which is border.
      const double cx = std::clamp<double>(x + 0.5, x0 + r, x0 + w - r);
      const double cy = std::clamp<double>(y + 0.5, y0 + r, y0 + h - r);
      const double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
      if (d > r) continue;
      put(im, x, y, d > r - 1 || x == x0 || y == y0 || x == x0 + w - 1 || y == y0 + h - 1 ? kGrey : kWhite);
    }
  }
  auto [look, ok] = reader.Look(im, x0, y0, w, h, 1);
  ASSERT_TRUE(ok);
  EXPECT_FALSE(look.Filled);
  EXPECT_TRUE(look.Outlined);
  EXPECT_EQ(look.Edge, kGrey);
  // The range leaves 2 points either way around the drawn radius of 8, as the corner is made of
  // whole pixels without smoothing.
  EXPECT_GE(look.Radius, 6);
  EXPECT_LE(look.Radius, 10);

  // The same card without its border is neither filled nor outlined.
  Image plain = page(300, 300, kWhite);
  auto [bare, found] = reader.Look(plain, x0, y0, w, h, 1);
  ASSERT_TRUE(found);
  EXPECT_FALSE(bare.Outlined);
  // Without an outline the edge keeps its default, alpha 0 included.
  EXPECT_EQ(bare.Edge, Rgba{});
  EXPECT_EQ(bare.Radius, 0);
}

TEST(Look, PillRadiusIsNearHalfItsHeightAndNeverMore) {
  Reader reader;
  Image im = page(300, 100, kWhite);
  const int64_t x0 = 50, y0 = 30, w = 120, h = 40;
  for (int64_t y = y0; y < y0 + h; ++y) {
    for (int64_t x = x0; x < x0 + w; ++x) {
      // Only x is clamped, to between the centres of the two round ends, so the distance is taken
      // from a horizontal segment at mid-height. Pixels within 20 of it form straight sides with a
      // half disc at each end.
      const double cx = std::clamp<double>(x + 0.5, x0 + 20, x0 + w - 20);
      if (std::hypot(x + 0.5 - cx, y + 0.5 - (y0 + 20)) <= 20) put(im, x, y, kBlue);
    }
  }
  auto [look, ok] = reader.Look(im, x0, y0, w, h, 1);
  ASSERT_TRUE(ok);
  EXPECT_TRUE(look.Filled);
  // Half the height of 40 is 20, the most a radius may be; the lower bound allows for a corner met
  // a few pixels early.
  EXPECT_GE(look.Radius, 17);
  EXPECT_LE(look.Radius, 20);
}

TEST(Look, PhotographIsAPicture) {
  Reader reader;
  Image im = page(200, 200, kWhite);
  // A fixed seed gives the same noise on each run, and the braces below draw red, green and blue
  // in that order.
  std::mt19937 rng(7);
  for (int64_t y = 20; y < 120; ++y) {
    for (int64_t x = 20; x < 120; ++x) {
      put(im, x, y, Rgba{uint8_t(rng()), uint8_t(rng()), uint8_t(rng()), 255});
    }
  }
  auto [look, ok] = reader.Look(im, 20, 20, 100, 100, 1);
  ASSERT_TRUE(ok);
  EXPECT_TRUE(look.Picture);
  auto [flat, found] = reader.Look(page(200, 200, kBlue), 20, 20, 100, 100, 1);
  ASSERT_TRUE(found);
  EXPECT_FALSE(flat.Picture);
}

// A row tallied at once counts what pixel-by-pixel Adds count: runs of every
// length and at every offset from the row's start, colours that differ in one
// channel only, and alpha that must not split a run.
TEST(Tally, RowCountsAsEveryPixel) {
  // Each colour between runs of the first differs from it in one channel.
  const uint8_t colours[6][3] = {{200, 10, 10}, {201, 10, 10}, {200, 10, 10},
                                 {200, 10, 11}, {200, 10, 10}, {200, 11, 10}};
  std::vector<uint8_t> row;
  // Run lengths go 1 to 7 and round again while the colours go round in sixes, so the pairs of
  // length and colour repeat only after 42 runs, or 168 pixels. The row stops once it holds at
  // least 400 pixels, enough for all the pairs.
  for (int len = 1, k = 0; row.size() < 4 * 400; len = len % 7 + 1, ++k) {
    for (int i = 0; i < len; ++i) {
      const uint8_t* c = colours[k % 6];
      // Seven pixels take 28 bytes, so every seventh pixel gets alpha 7, which often falls within
      // a run.
      row.insert(row.end(), {c[0], c[1], c[2], static_cast<uint8_t>(row.size() % 28 == 0 ? 7 : 255)});
    }
  }
  struct Case {
    int64_t from, n, step;
  };
  // The last pixel read is from + (n - 1) × step, which must stay below 400: the last case ends at
  // 2 + 132 × 3 = 398.
  const Case cases[] = {{0, 400, 1}, {1, 399, 1}, {3, 1, 1}, {5, 6, 1}, {7, 3, 1}, {0, 200, 2}, {2, 133, 3}};
  for (const Case& c : cases) {
    const uint8_t* start = row.data() + c.from * 4;
    Tally want, got;
    for (int64_t i = 0; i < c.n; ++i) want.Add(start + i * c.step * 4);
    got.AddRow(start, c.n, c.step);
    const std::string name = std::to_string(c.from) + "+" + std::to_string(c.n) + "/" + std::to_string(c.step);
    // The order of seen matters as well as its contents, since Commonest settles ties by the first
    // bucket seen.
    EXPECT_EQ(got.seen, want.seen) << name;
    EXPECT_EQ(got.total, want.total) << name;
    for (uint16_t b : want.seen) {
      const Tally::Bucket &g = got.buckets[b], &w = want.buckets[b];
      // The channel sums are compared along with the count, so taking a pixel of red 201 into a
      // run of red 200 shows even if both fall in one bucket.
      EXPECT_EQ(std::vector<uint32_t>({g.n, g.r, g.g, g.b}), std::vector<uint32_t>({w.n, w.r, w.g, w.b})) << name;
    }
  }
}

TEST(Look, InkNeedsEnoughSamples) {
  // A 230 × 104 box is sampled whole; its inner box of 178 × 52 gives 9,256
  // samples, so a colour needs 18 of them to be the ink.
  Reader reader;
  for (int dots : {2, 17, 18}) {
    SCOPED_TRACE(dots);
    Image im = page(400, 400, kWhite);
    rect(im, 100, 100, 230, 104, kBlue);
    // The dots lie side by side in one row, well inside the inner box, so each adds one sample of
    // black.
    for (int k = 0; k < dots; ++k) put(im, 160 + k, 150, kBlack);
    auto [look, ok] = reader.Look(im, 100, 100, 230, 104, 1);
    ASSERT_TRUE(ok);
    // Below the limit the ink falls back to the fill colour.
    EXPECT_EQ(look.Ink, dots >= 18 ? kBlack : kBlue);
  }
}

TEST(Look, HugeBoxesAndScalesAreHeld) {
  Reader reader;
  Image im = page(50, 50, kBlue);
  // At most 50 pixels of the box lie inside the picture, and at 1e308 pixels per point they round
  // to 0 points; the look must still be found.
  auto [look, ok] = reader.Look(im, 0, 0, 1e308, 1e308, 1e308);
  EXPECT_TRUE(ok);
  EXPECT_EQ(look.W, 0);
  EXPECT_FALSE(reader.Look(im, NAN, 0, 10, 10, NAN).second);
  EXPECT_EQ(LinesAt(im, 0, 0, 1e308, 1e308, 1e308, inked(kWhite, kBlack)), 0);
}

TEST(LinesAt, RunsOfInkedRows) {
  struct Case {
    const char* name;
    std::vector<std::pair<int64_t, int64_t>> rows;  // first row, count
    int64_t want;
  };
  // Rows are picture pixels. The first run of six ends at row 15, so a second one starting at 18
  // leaves rows 16 and 17 blank, and one starting at 19 leaves three.
  const Case cases[] = {
      {"one line 16 rows high", {{10, 16}}, 1},
      {"2 blank rows join two lines", {{10, 6}, {18, 6}}, 1},
      {"3 blank rows part them", {{10, 6}, {19, 6}}, 2},
      {"a 3-row smudge is no line", {{10, 3}}, 0},
      {"nothing inked", {}, 0},
  };
  const Look look = inked(kWhite, kBlack);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Image im = page(100, 60, kWhite);
    for (auto [y, n] : c.rows) rect(im, 10, y, 40, n, kBlack);
    EXPECT_EQ(LinesAt(im, 0, 0, 100, 60, 2, look), c.want);
  }
  Image im = page(100, 60, kWhite);
  rect(im, 10, 10, 40, 16, kBlack);
  EXPECT_EQ(LinesAt(im, 0, 0, 100, 60, 2, inked(kWhite, kWhite)), 0) << "ink like the fill";
}

TEST(Look, LineHeight) {
  EXPECT_EQ(sized(40, 3).Line(), 13);
  EXPECT_EQ(sized(40, 1).Line(), 40);
  // No lines counts as one, giving the whole height rather than a division by zero.
  EXPECT_EQ(sized(40, 0).Line(), 40);
  EXPECT_EQ(sized(30, 4).Line(), 8);  // 7.5 rounds away from zero
}

TEST(Pixels, UndoesPremultipliedAlpha) {
  Image im = Image::New(2, 1, uiscene::PixelFormat::kRGBA);
  // The first pixel's colours are multiplied by its alpha of 128: 64 × 255 / 128 = 127.5 becomes
  // 128, and 32 becomes 64. The opaque second pixel must come through unchanged.
  const uint8_t px[] = {64, 32, 0, 128, 10, 20, 30, 255};
  std::copy(std::begin(px), std::end(px), im.Pix.begin());
  Image out = Pixels(im);
  EXPECT_EQ(out.Format, uiscene::PixelFormat::kNRGBA);
  EXPECT_EQ(std::vector<uint8_t>(out.Pix.begin(), out.Pix.end()),
            (std::vector<uint8_t>{128, 64, 0, 128, 10, 20, 30, 255}));
  // Pixels already without premultiplied alpha must not be divided again, which would turn the 128
  // into 255.
  Image plain = Pixels(out);
  EXPECT_EQ(plain.Pix, out.Pix);
}

}  // namespace
}  // namespace tandrel::components
