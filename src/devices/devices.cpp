// Device presets and the parsing of device size texts.
#include "devices/devices.h"

#include <re2/re2.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "base/format.h"

namespace tandrel::devices {
namespace {

// Turns size texts and preset IDs into device records, with this fixed table as the source of
// known devices. Size extracts width and height from either of two text forms; Match looks those
// numbers up together with the fold state, and Of falls back to a record built from the numbers
// when no preset fits. ByID and Sorted work from preset IDs instead, and Compare supplies the
// order. Results are copies, apart from Presets, which exposes the table itself.
const Device kPresets[] = {
    {"fold-closed", "Foldable, closed", "foldable", 344, 882, 2.625, "closed", true},
    {"phone-small", "Phone, small", "phone", 360, 640, 3, "", true},
    {"phone", "Phone", "phone", 393, 852, 3, "", true},
    {"phone-large", "Phone, large", "phone", 430, 932, 3, "", true},
    {"fold-open", "Foldable, open", "foldable", 690, 829, 2.625, "open", true},
    {"tablet", "Tablet", "tablet", 820, 1180, 2, "", true},
    {"tablet-landscape", "Tablet, landscape", "tablet", 1180, 820, 2, "", true},
    {"desktop", "Desktop", "desktop", 1280, 800, 1, "", false},
};

// Compiled once, on first use; RE2 objects are safe to share between threads.
const RE2& viewportPattern() {
  // Takes "viewport-393x852" alone or followed by "@" and more; other text right after the height
  // fails the match.
  static const RE2 re(R"(^viewport-(\d+)x(\d+)(?:@|$))");
  return re;
}
const RE2& qualifierPattern() {
  // The pair may stand anywhere in a dash-separated list, but only as whole parts of it.
  static const RE2 re(R"((?:^|-)w(\d+)dp-h(\d+)dp(?:-|$))");
  return re;
}

// A run of ASCII digits; one too large for 64 bits counts as the largest value.
int64_t digits(std::string_view run) {
  int64_t v = 0;
  auto [_, ec] = std::from_chars(run.data(), run.data() + run.size(), v);
  // from_chars leaves v untouched on overflow, so without this line an oversized number would come
  // back as 0.
  if (ec == std::errc::result_out_of_range) return std::numeric_limits<int64_t>::max();
  return v;
}

// Scales without a name of their own are given as dots per inch on a base of 160: 2.625 * 160 =
// 420 gives "420dpi".
std::string densityWord(double scale) {
  if (scale == 1) return "mdpi";
  if (scale == 1.5) return "hdpi";
  if (scale == 2) return "xhdpi";
  if (scale == 3) return "xxhdpi";
  if (scale == 4) return "xxxhdpi";
  return base::Sprintf("%ddpi", static_cast<int64_t>(std::round(scale * 160)));
}

}  // namespace

// The preset "phone" gives "w393dp-h852dp-xxhdpi", a form that Size can read back.
std::string Device::Qualifiers() const {
  return base::Sprintf("w%ddp-h%ddp-%s", Width, Height, densityWord(Scale));
}

std::span<const Device> Presets() { return kPresets; }

std::tuple<int64_t, int64_t, bool> Size(std::string_view text) {
  re2::StringPiece in(text.data(), text.size());
  re2::StringPiece w, h;
  if (!RE2::PartialMatch(in, viewportPattern(), &w, &h) &&
      !RE2::PartialMatch(in, qualifierPattern(), &w, &h)) {
    return {0, 0, false};
  }
  int64_t width = digits(std::string_view(w.data(), w.size()));
  int64_t height = digits(std::string_view(h.data(), h.size()));
  // A zero in either place makes the result false, though the numbers read are still returned, so
  // check the flag first.
  return {width, height, width > 0 && height > 0};
}

// Scale and touch play no part, but the fold must be equal: 344 by 882 with "open" finds nothing,
// since that preset is "closed".
std::pair<Device, bool> Match(std::string_view size_text, std::string_view fold) {
  auto [w, h, ok] = Size(size_text);
  if (!ok) return {Device{}, false};
  for (const Device& d : kPresets) {
    if (d.Width == w && d.Height == h && d.Fold == fold) return {d, true};
  }
  return {Device{}, false};
}

// A preset wins where one fits. A built record keeps Device's own defaults for scale and touch,
// because the text's density is not read.
std::pair<Device, bool> Of(std::string_view size_text, std::string_view fold) {
  if (auto m = Match(size_text, fold); m.second) return m;
  auto [w, h, ok] = Size(size_text);
  if (!ok) return {Device{}, false};
  Device d;
  d.ID = base::Sprintf("%dx%d", w, h);
  d.Name = base::Sprintf("%d \u00d7 %d", w, h);
  // By width alone: 599 is a phone, 600 to 1023 a tablet, 1024 and up a desktop.
  d.Class = w >= 1024 ? "desktop" : w < 600 ? "phone" : "tablet";
  d.Width = w;
  d.Height = h;
  d.Fold = std::string(fold);
  // A fold state overrides the class chosen by width and joins the ID, so 700 by 800 with "open"
  // becomes "700x800-open".
  if (!fold.empty()) {
    d.ID += "-" + d.Fold;
    d.Class = "foldable";
  }
  return {d, true};
}

std::pair<Device, bool> ByID(std::string_view id) {
  for (const Device& d : kPresets) {
    if (d.ID == id) return {d, true};
  }
  return {Device{}, false};
}

// Orders by width, then height, then ID; 0 means that these three agree, not that the whole
// records do.
int Compare(const Device& a, const Device& b) {
  if (a.Width != b.Width) return a.Width < b.Width ? -1 : 1;
  if (a.Height != b.Height) return a.Height < b.Height ? -1 : 1;
  if (a.ID != b.ID) return a.ID < b.ID ? -1 : 1;
  return 0;
}

// Unknown IDs are skipped without notice and repeated ones kept once, so the result can be shorter
// than the input.
std::vector<Device> Sorted(std::span<const std::string> ids) {
  std::vector<Device> out;
  for (const std::string& id : ids) {
    auto [d, found] = ByID(id);
    if (!found) continue;
    // Has to run before the move below, which may empty d.ID.
    if (std::any_of(out.begin(), out.end(), [&d = d](const Device& t) { return t.ID == d.ID; })) continue;
    out.push_back(std::move(d));
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const Device& a, const Device& b) { return Compare(a, b) < 0; });
  return out;
}

}  // namespace tandrel::devices
