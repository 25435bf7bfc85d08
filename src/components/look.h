// Pixel looks: what the pixels of one element's box show (its size in
// points, fill, ink, outline, corner radius, picture, text lines), read by a
// reusable reader that tallies sampled colours into 15-bit buckets.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "uiscene/image.h"

namespace tandrel::components {

// A colour of 8 bits a channel.
struct Rgba {
  uint8_t R = 0, G = 0, B = 0, A = 0;
  auto operator<=>(const Rgba&) const = default;
};

// The Euclidean distance of two colours' red, green and blue; alpha ignored.
double Distance(Rgba a, Rgba b);

// A whole number from a real: half away from zero, NaN as 0, and values far
// beyond any screen held at ±2^62, so no conversion is undefined.
int64_t Round(double v);

struct Look {
  int64_t W = 0;  // points
  int64_t H = 0;
  Rgba Fill;
  bool Filled = false;
  Rgba Ink;
  bool Outlined = false;
  Rgba Edge;
  int64_t Radius = 0;  // points
  bool Picture = false;
  int64_t Lines = 0;

  // The height of one text line in points.
  int64_t Line() const;

  bool operator==(const Look&) const = default;
};

// Colour counts of sampled pixels; cleared only where it was written.
struct Tally {
  static constexpr int kBuckets = 1 << 15;
  // A bucket's counters side by side, so a sample touches one cache line.
  struct Bucket {
    uint32_t n = 0, r = 0, g = 0, b = 0;
  };
  std::vector<Bucket> buckets;
  std::vector<uint16_t> seen;
  int64_t total = 0;

  Tally();
  void Reset();
  void Add(const uint8_t* px) { AddRun(px, 1); }
  // The same as count Adds of that pixel.
  void AddRun(const uint8_t* px, uint32_t count);
  // The same as Adds of n pixels of an RGBA row, every step-th from the first.
  void AddRow(const uint8_t* row, int64_t n, int64_t step);
  Rgba Mean(uint16_t bucket) const;
  // The bucket with the largest count, the first seen among equals; false when empty.
  bool Commonest(uint16_t& out) const;
  // The share of the samples in the k fullest buckets.
  double Fullest(int k) const;
};

// Reads looks; large (512 KiB of counters), made once and reused, one thread
// at a time.
class Reader {
 public:
  // The look of a box given in fractional picture pixels; scale is picture
  // pixels per point (not above 0 means 1). False when the box is too small.
  std::pair<components::Look, bool> Look(const uiscene::Image& picture, double x, double y, double w,
                                         double h, double scale);

 private:
  Tally counts_;
};

// The text lines of a box, given its look.
int64_t LinesAt(const uiscene::Image& picture, double x, double y, double w, double h, double scale,
                const Look& look);

// A decoded image as 8-bit RGBA without premultiplied alpha.
uiscene::Image Pixels(uiscene::Image decoded);

}  // namespace tandrel::components
