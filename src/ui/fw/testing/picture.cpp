/*
 * Renders trees and display lists to pixels and judges them against stored images. A static
 * initialiser sets the faces before tests run, because a thread's TextSystem reads that choice
 * once, when it is first used. The display list form of ExpectPicture renders and hands over to
 * the other, which either rewrites the reference or reads it and weighs Compare's count against
 * the tolerance.
 */
#include "ui/fw/testing/picture.h"

#include <cstdlib>
#include <filesystem>

namespace tandrel::ui::fw::testing {

namespace {
// The reference pictures were painted on another machine: what a test lays
// out keeps to DejaVu, whatever other faces this one has installed.
[[maybe_unused]] const bool kDejaVuAlone = (SetThreadFaces(Faces::DejaVuAlone), true);
}  // namespace

Picture PaintedTree(const Tree& tree, Size size) {
  Painter p;
  PaintTree(tree, p);
  // Fractions of a pixel are cut off: a width of 800.6 paints 800 columns.
  return Renderer(1).Render(p.list(), int(size.w), int(size.h));
}

PictureDiff Compare(const Picture& a, const Picture& b, int channel_tolerance) {
  PictureDiff d;
  d.diff.width = a.width;
  d.diff.height = a.height;
  d.diff.pixels.assign(a.pixels.size(), 0xffffffffu);
  if (a.width != b.width || a.height != b.height) {
    // Pixels of unlike sizes can't be paired, so the larger picture counts as differing in full
    // and the diff stays white.
    d.differing = std::max(a.pixels.size(), b.pixels.size());
    d.worst = 255;
    return d;
  }
  for (size_t i = 0; i < a.pixels.size(); ++i) {
    int worst = 0;
    // All four channels are compared, alpha too, and the largest gap stands for the pixel:
    // 0xff102030 against 0xff102535 gives 5.
    for (int sh = 0; sh < 32; sh += 8) {
      int ca = (a.pixels[i] >> sh) & 0xff, cb = (b.pixels[i] >> sh) & 0xff;
      worst = std::max(worst, std::abs(ca - cb));
    }
    // Counts gaps within the tolerance as well, so worst can be above 0 while differing is 0.
    d.worst = std::max(d.worst, worst);
    if (worst > channel_tolerance) {
      ++d.differing;
      d.diff.pixels[i] = 0xffff0000u;
    } else {
      // A faint grey of the picture, so the red stands out where it is.
      uint32_t p = a.pixels[i];
      int lum = (((p >> 16) & 0xff) + ((p >> 8) & 0xff) + (p & 0xff)) / 3;
      // Squeezes the brightness into 192 to 255: black becomes 192, white 255.
      int v = 192 + lum / 4;
      d.diff.pixels[i] = 0xff000000u | (v << 16) | (v << 8) | v;
    }
  }
  return d;
}

::testing::AssertionResult ExpectPicture(const std::string& name, const Picture& actual, PictureTolerance tol) {
  const char* data = std::getenv("TANDREL_TESTDATA");
  if (!data) return ::testing::AssertionFailure() << "TANDREL_TESTDATA is not set";
  const std::string ref = std::string(data) + "/pictures/" + name + ".png";
  const char* update = std::getenv("TANDREL_UPDATE_PICTURES");
  if (update && std::string(update) == "1") {
    std::filesystem::create_directories(std::filesystem::path(ref).parent_path());
    auto st = actual.WritePng(ref);
    if (!st) return ::testing::AssertionFailure() << st.error().Message();
    return ::testing::AssertionSuccess() << "rewrote " << ref;
  }
  auto want = Picture::ReadPng(ref);
  if (!want) {
    (void)actual.WritePng(name + ".actual.png");
    return ::testing::AssertionFailure() << want.error().Message() << " (actual written to " << name
                                         << ".actual.png; TANDREL_UPDATE_PICTURES=1 makes the reference)";
  }
  PictureDiff d = Compare(actual, *want, tol.channel);
  // At the default fraction a 900 x 600 picture has 540000 pixels, so 540 may differ.
  const double limit = tol.fraction * static_cast<double>(actual.pixels.size());
  if (static_cast<double>(d.differing) <= limit) return ::testing::AssertionSuccess();
  (void)actual.WritePng(name + ".actual.png");
  (void)d.diff.WritePng(name + ".diff.png");
  return ::testing::AssertionFailure() << name << ": " << d.differing << " pixels differ (worst by " << d.worst
                                       << "), at most " << limit << " may; wrote " << name << ".actual.png and "
                                       << name << ".diff.png in " << std::filesystem::current_path().string();
}

::testing::AssertionResult ExpectPicture(const std::string& name, const DisplayList& list, int width, int height,
                                         float scale, PictureTolerance tol) {
  Renderer r(1);
  return ExpectPicture(name, r.Render(list, width, height, scale), tol);
}

}  // namespace tandrel::ui::fw::testing
