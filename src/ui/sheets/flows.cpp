// The found flows sheet and its picture workers.
#include "ui/sheets/flows.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "ui/fw/painter.h"
#include "ui/theme/kit.h"
#include "ui/theme/sheet.h"
#include "ui/theme/surfaces.h"
#include "ui/theme/tokens.h"
#include "ui/theme/words.h"
#include "uiscene/decode.h"
#include "uiscene/picture.h"
#include "wording/wording.h"

namespace tandrel::ui::sheets {
namespace {

// Shows a crawl's flows with tick boxes and fills in their pictures from background threads. Show
// picks the first ticks, and every View collects finished pictures, draws the rows and, through
// picture and ask, starts loads for those still lacking. A worker reads, decodes and shrinks one
// picture, leaves it in the mutex-guarded inbox and wakes the window, so the next View can take
// it. The sheet's own maps are touched on the UI side alone. This counter is shared by all sheets
// and caps the loads running at once.
std::atomic<int> loadsInFlight{0};

// The box a flow's picture sits in, and what its picture is scaled for.
constexpr float kPicW = 40, kPicH = 88;
// Twice the box on both sides, so a picture keeps more pixels than the box has units.
constexpr int64_t kScaleW = 80, kScaleH = 176;

// The weight is 1 at distance 0, falls to 0 at 1, dips below zero up to 2 (at 1.5 it is -0.0625)
// and is 0 beyond. The negative part is why results can leave the 0 to 255 range and are clamped
// later.
double catmullRom(double x) {
  x = std::abs(x);
  if (x < 1) return (1.5 * x - 2.5) * x * x + 1;
  if (x < 2) return ((-0.5 * x + 2.5) * x - 4) * x + 2;
  return 0;
}

// Normalised weights of a Catmull-Rom kernel widened by the downscale, for
// each output position of one axis.
struct axisTaps {
  // The source index that the first weight of an output position belongs to. The other weights
  // follow on from it without gaps.
  std::vector<int64_t> first;
  std::vector<std::vector<float>> weights;
};
// Going from 400 to 100 pixels, ratio and width are 4. Output 0 is centred on source 1.5 and would
// reach from -6 to 9. Clipped to the image it uses 0 to 9, so first is 0 with ten weights.
axisTaps tapsFor(int64_t src, int64_t dst) {
  const double ratio = static_cast<double>(src) / static_cast<double>(dst);
  // Never below 1, or an enlargement would shrink the kernel to less than a source pixel.
  const double width = std::max(1.0, ratio);
  axisTaps t;
  for (int64_t i = 0; i < dst; ++i) {
    const double centre = (static_cast<double>(i) + 0.5) * ratio - 0.5;
    const int64_t lo = std::max<int64_t>(0, static_cast<int64_t>(std::ceil(centre - 2 * width)));
    const int64_t hi = std::min<int64_t>(src - 1, static_cast<int64_t>(std::floor(centre + 2 * width)));
    std::vector<float> w;
    double sum = 0;
    // Summed over the clipped range first, so that dividing by it makes the weights add up to 1 at
    // the borders too. Otherwise the edges would come out lighter or darker.
    for (int64_t s = lo; s <= hi; ++s) sum += catmullRom((static_cast<double>(s) - centre) / width);
    for (int64_t s = lo; s <= hi; ++s)
      w.push_back(static_cast<float>(sum != 0 ? catmullRom((static_cast<double>(s) - centre) / width) / sum : 0));
    t.first.push_back(lo);
    t.weights.push_back(std::move(w));
  }
  return t;
}

// Premultiplied RGBA floats of the picture, as filtering needs.
std::vector<float> premultiplied(const uiscene::Image& img) {
  std::vector<float> out(img.Pix.size());
  // Straight colours are multiplied by alpha, so 200 at alpha 128 becomes about 100. Without this
  // the colour of transparent pixels would bleed into their neighbours when averaged.
  const bool straight = img.Format == uiscene::PixelFormat::kNRGBA;
  for (size_t i = 0; i < img.Pix.size(); i += 4) {
    const float a = img.Pix[i + 3];
    for (int c = 0; c < 3; ++c) out[i + c] = straight ? img.Pix[i + c] * a / 255.0f : img.Pix[i + c];
    out[i + 3] = a;
  }
  return out;
}

// Rounds before clamping, because the kernel's negative weights can push a sum below 0 or above
// 255.
uint8_t channel(float v) { return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

bool hexOnly(std::string_view s) {
  // The cast matters: isxdigit is undefined for negative values, which a plain char can hold. An
  // empty text passes, so callers check the length themselves.
  return std::all_of(s.begin(), s.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
}

std::string countOf(int64_t n, std::string_view one, std::string_view many) {
  if (n == 1) return "1 " + std::string(one);
  return wording::Number(n) + " " + std::string(many);
}

}  // namespace

int FlowLoadsInFlight() { return loadsInFlight.load(); }

std::string keepLabel(int64_t count) {
  if (count <= 0) return "Keep None";
  if (count == 1) return "Keep 1 Flow";
  return "Keep " + std::to_string(count) + " Flows";
}

// Counts of zero are left out, so 1 denied and 2 unreached give "Not tapped: 1 tap intentionally
// skipped; 2 screens unreachable on return." Needs at least one count above zero, which View tests
// before calling.
std::string notTapped(const FoundFlows& d) {
  std::vector<std::string> parts;
  if (d.Denied > 0) parts.push_back(countOf(d.Denied, "tap", "taps") + " intentionally skipped");
  if (d.Left > 0) parts.push_back(std::to_string(d.Left) + " skipped (budget limit or no label)");
  if (d.Unreached > 0) parts.push_back(countOf(d.Unreached, "screen", "screens") + " unreachable on return");
  std::string out = "Not tapped: ";
  for (size_t i = 0; i < parts.size(); ++i) out += (i ? "; " : "") + parts[i];
  return out + ".";
}

std::string flowLine(const FoundFlow& f) {
  std::string out = "Ends on " + theme::Clipped(f.Ends, 60) + " · " +
                    (f.Depth == 1 ? std::string("1 tap") : std::to_string(f.Depth) + " taps");
  if (!f.Who.empty()) out += " · as " + theme::Clipped(f.Who, 60);
  return out;
}

uiscene::Image coverScaled(const uiscene::Image& img, int64_t min_w, int64_t min_h) {
  // Also keeps the divisions below from dividing by zero.
  if (img.Width <= 0 || img.Height <= 0) return img;
  // The larger ratio wins, so both sides reach their minimum. For 800 × 600 to cover 80 × 176 the
  // ratios are 0.1 and 0.293, and the result is 235 × 176.
  const double factor = std::max(static_cast<double>(min_w) / static_cast<double>(img.Width),
                                 static_cast<double>(min_h) / static_cast<double>(img.Height));
  if (factor >= 1) return img;
  // The tiny subtraction stops floating-point noise from adding a pixel: 176.0000000001 would
  // otherwise round up to 177.
  const int64_t w = std::max<int64_t>(1, static_cast<int64_t>(std::ceil(factor * static_cast<double>(img.Width) - 1e-9)));
  const int64_t h = std::max<int64_t>(1, static_cast<int64_t>(std::ceil(factor * static_cast<double>(img.Height) - 1e-9)));
  const std::vector<float> src = premultiplied(img);
  const axisTaps tx = tapsFor(img.Width, w), ty = tapsFor(img.Height, h);
  // Rows first into a w × Height buffer, then columns.
  std::vector<float> mid(static_cast<size_t>(w * img.Height * 4), 0);
  for (int64_t y = 0; y < img.Height; ++y)
    for (int64_t x = 0; x < w; ++x) {
      float* out = &mid[static_cast<size_t>((y * w + x) * 4)];
      const std::vector<float>& ws = tx.weights[static_cast<size_t>(x)];
      for (size_t k = 0; k < ws.size(); ++k) {
        const float* in = &src[static_cast<size_t>((y * img.Width + tx.first[static_cast<size_t>(x)] + static_cast<int64_t>(k)) * 4)];
        for (int c = 0; c < 4; ++c) out[c] += ws[k] * in[c];
      }
    }
  uiscene::Image res = uiscene::Image::New(w, h, uiscene::PixelFormat::kRGBA);
  for (int64_t y = 0; y < h; ++y)
    for (int64_t x = 0; x < w; ++x) {
      float acc[4] = {0, 0, 0, 0};
      const std::vector<float>& ws = ty.weights[static_cast<size_t>(y)];
      for (size_t k = 0; k < ws.size(); ++k) {
        const float* in = &mid[static_cast<size_t>(((ty.first[static_cast<size_t>(y)] + static_cast<int64_t>(k)) * w + x) * 4)];
        for (int c = 0; c < 4; ++c) acc[c] += ws[k] * in[c];
      }
      uint8_t* o = res.At(x, y);
      const uint8_t a = channel(acc[3]);
      o[3] = a;
      // Colour and alpha are rounded and overshoot separately, so colour could end up above alpha,
      // which premultiplied pixels don't allow.
      for (int c = 0; c < 3; ++c) o[c] = std::min(channel(acc[c]), a);  // stays premultiplied
    }
  return res;
}

readResult readPicture(const FlowPictureFn& reader, const std::string& key) {
  auto bytes = reader(key);
  // A failed read is the one failure marked for retry. Bad sizes and undecodable bytes return
  // again as false, and takeLanded then gives up at once.
  if (!bytes) return {nullptr, true};
  // The header is read first, so an oversized picture is turned away before memory for its pixels
  // is needed.
  auto cfg = uiscene::ReadConfig(*bytes);
  if (!cfg || cfg->Width < 1 || cfg->Height < 1 || cfg->Width > kFlowPictureMaxSide ||
      cfg->Height > kFlowPictureMaxSide)
    return {};
  auto img = uiscene::Decode(*bytes, kFlowPictureMaxSide);
  if (!img) return {};
  const uiscene::Image scaled = coverScaled(*img, kScaleW, kScaleH);
  // The last argument follows the actual format, because a picture too small to shrink comes back
  // from coverScaled in the format it was decoded to.
  auto bm = fw::Bitmap::FromRgba(static_cast<int>(scaled.Width), static_cast<int>(scaled.Height), scaled.Pix,
                                 scaled.Format == uiscene::PixelFormat::kRGBA);
  if (!bm) return {};
  return {std::move(*bm), false};
}

// --- The sheet -----------------------------------------------------------------

FlowsSheet::~FlowsSheet() = default;

void FlowsSheet::Show(std::shared_ptr<const FoundFlows> d, std::string project, const std::set<std::string>& kept) {
  Open = true;
  Found = std::move(d);
  Project = std::move(project);
  Err.clear();
  ticked.clear();
  // Open stays true here, but View draws nothing without a discovery.
  if (!Found) return;
  bool any = false;
  for (const FoundFlow& f : Found->Flows)
    if (kept.contains(f.ID)) any = ticked[f.ID] = true;
  if (!any) {
    // When nothing was kept before, the default prefers longer flows: depths 1, 1 and 3 tick the
    // third alone, while a discovery of single taps is ticked whole.
    const bool deep = std::any_of(Found->Flows.begin(), Found->Flows.end(), [](const FoundFlow& f) { return f.Depth > 1; });
    for (const FoundFlow& f : Found->Flows)
      if (!deep || f.Depth > 1) ticked[f.ID] = true;
  }
  // Compared by pointer, so showing the same discovery again keeps its loaded pictures. For
  // another one the inbox is replaced too, and workers still running for the old one land in the
  // old inbox, which they keep alive themselves.
  if (for_ != Found) {
    pics.clear();
    inbox = std::make_shared<picInbox>();
    for_ = Found;
  }
}

bool FlowsSheet::IsTicked(const std::string& id) const {
  auto it = ticked.find(id);
  return it != ticked.end() && it->second;
}

// Walks the discovery rather than the map, which would give the IDs in sorted order.
std::vector<std::string> FlowsSheet::Ticked() const {
  std::vector<std::string> out;
  if (!Found) return out;
  for (const FoundFlow& f : Found->Flows)
    if (IsTicked(f.ID)) out.push_back(f.ID);
  return out;
}

void FlowsSheet::takeLanded(double now) {
  // Erasing a worker joins its thread. Since done is the last thing a worker sets, the join
  // doesn't hold up the frame.
  std::erase_if(workers, [](const worker& w) { return w.done->load(); });
  if (!inbox) return;
  std::vector<landedPic> got;
  {
    std::lock_guard lock(inbox->mu);
    // Swapped out under the lock and handled after it, so a landing worker waits briefly at most.
    got.swap(inbox->landed);
  }
  for (landedPic& l : got) {
    auto it = pics.find(l.sha);
    if (it == pics.end()) continue;
    flowPic& p = it->second;
    p.loading = false;
    p.bm = std::move(l.bm);
    if (p.bm) continue;
    // Waits double from 3 seconds: failures one to three set retries after 3, 6 and 12 seconds,
    // and the fourth gives up for good.
    const int before = p.tries++;
    if (l.again && p.tries < 4)
      p.retryAt = now + 3000.0 * (1 << before);
    else
      p.gaveUp = true;
  }
}

std::shared_ptr<const fw::Bitmap> FlowsSheet::ask(fw::Ui& ui, const std::string& key, const FlowPictureFn& reader) {
  // Kept by picture key, so flows that end on the same picture share one load.
  flowPic& p = pics[key];
  if (p.bm || p.loading || p.gaveUp) return p.bm;
  const double now = ui.FrameTime();
  if (p.retryAt > now) {
    // Nothing else may cause a frame when the wait is over, so one is asked for here.
    ui.RebuildAfter(p.retryAt - now);
    return nullptr;
  }
  // Claims a slot atomically. When another thread changes the counter in between, the exchange
  // fails and reloads in_flight, so the limit is tested again before the next try.
  int in_flight = loadsInFlight.load();
  do {
    if (in_flight >= kFlowLoadsAtOnce) return nullptr;  // a landing load asks for the next frame
  } while (!loadsInFlight.compare_exchange_weak(in_flight, in_flight + 1));
  // Set before the thread starts, so later frames don't start a second load for this key.
  p.loading = true;
  auto done = std::make_shared<std::atomic<bool>>(false);
  // Everything the thread uses is captured by value and the sheet itself is not, so it never
  // touches the sheet's members.
  workers.push_back({done, std::jthread([reader, key, box = inbox, wake = Wake, done] {
                       readResult r = readPicture(reader, key);
                       {
                         std::lock_guard lock(box->mu);
                         box->landed.push_back({key, std::move(r.bm), r.again});
                       }
                       // The order counts: the picture is in the inbox and the slot is free before
                       // the wake, so the frame it brings can show this picture and start the next
                       // load.
                       loadsInFlight.fetch_sub(1);
                       if (wake) wake();
                       done->store(true);
                     })});
  return nullptr;
}

void FlowsSheet::picture(fw::Ui& ui, const FoundFlow& f, const FlowPictureFn& reader) {
  const theme::Tokens& t = theme::For(ui);
  fw::Style s;
  s.width = kPicW;
  s.height = kPicH;
  s.radius = 5;
  s.border_width = 0.5f;
  s.border_color = t.Hairline;
  s.clip = true;
  s.shrink = 0;
  s.background = t.Well;
  ui.Box("flow-pic-" + f.ID, s, [&] {
    if (f.Picture.empty() || !reader) return;
    std::shared_ptr<const fw::Bitmap> bm = ask(ui, f.Picture, reader);
    if (!bm || bm->width() <= 0 || bm->height() <= 0) return;
    // Cover the box: scaled to fill, centred, the overflow cut by the box.
    const float k = std::max(kPicW / static_cast<float>(bm->width()), kPicH / static_cast<float>(bm->height()));
    fw::Style is;
    is.absolute = true;
    is.width = bm->width() * k;
    is.height = bm->height() * k;
    is.left = (kPicW - *is.width) / 2;
    is.top = (kPicH - *is.height) / 2;
    fw::Node& img = ui.Image("flow-pic-image-" + f.ID, bm, is);
    img.role = fw::Role::Image;
    img.label = "The screen " + f.Name + " ends on";
  });
}

void FlowsSheet::flowRow(fw::Ui& ui, card& c, const FoundFlow& f, const FlowPictureFn& reader) {
  c.next(ui, c.padX + 24);
  const theme::Tokens& t = theme::For(ui);
  const bool on = IsTicked(f.ID);
  fw::Style rs;
  rs.axis = fw::Axis::Row;
  rs.Gap(10);
  rs.padding.top = rs.padding.bottom = 6;
  rs.padding.left = rs.padding.right = c.padX;
  rs.align_items = fw::Align::Center;
  fw::Node& r = ui.Row("flow-" + f.ID, rs, [&] {
    theme::Icon(ui, on ? "checkmark.square.fill" : "square", 15, on ? t.Tone(1).Mark : t.TextMuted).style.shrink = 0;
    picture(ui, f, reader);
    fw::Style cs;
    cs.Gap(2);
    cs.grow = 1;
    cs.shrink = 1;
    cs.min_width = 0;
    ui.Column({}, cs, [&] {
      fw::Node& name = theme::Strong(ui, f.Name);
      name.key = "flow-name-" + f.ID;
      name.text_style.max_lines = 2;
      name.tooltip = f.Intent;
      fw::Node& line = theme::Muted(ui, flowLine(f));
      line.text_style.max_lines = 1;
      line.text_style.wrap = false;
    });
  });
  r.role = fw::Role::Toggle;
  r.checked = on;
  r.focusable = true;
  r.cursor = fw::Cursor::Pointer;
  r.label = f.Name;
  r.description = "Ends on " + theme::Clipped(f.Ends, 60);
  theme::HoverTint(ui, r, ui.Events(r).hovered);
  // Copies the ID, because the flow belongs to a discovery that Show may replace. A click also
  // clears the error of an earlier attempt to save.
  r.on_click = [this, id = f.ID] {
    ticked[id] = !IsTicked(id);
    Err.clear();
  };
}

void FlowsSheet::View(fw::Ui& ui, const KeepFlowsFn& keep, const FlowPictureFn& reader) {
  if (!Open || !Found) return;
  // Comes before the rows are drawn, so pictures that have landed show in this very frame.
  takeLanded(ui.FrameTime());
  const FoundFlows& d = *Found;
  panel(
      ui, "flows-sheet", &Open,
      [&] {
        std::string sub = d.Words;
        if (!Project.empty()) {
          std::string commit = d.Commit;
          // Shortens hashes alone: a1b2c3d4e5 becomes a1b2c3d, while a name with any other
          // character stays whole.
          if (commit.size() > 7 && hexOnly(commit)) commit.resize(7);
          sub = Project + " at " + commit + " · " + d.Words;
        }
        head(ui, "Keep flows", sub);
        group(ui, "flows-found", "", [&](card& c) {
          for (const FoundFlow& f : d.Flows) flowRow(ui, c, f, reader);
        });
        if (d.Denied > 0 || d.Left > 0 || d.Unreached > 0) theme::Caption(ui, notTapped(d)).key = "flows-not-found";
        if (!Err.empty()) theme::ToneText(ui, 5, Err).key = "flows-error";
      },
      [&] {
        fw::Node& later = theme::FooterPill(ui, "Not Now", 0, false);
        later.key = "flows-cancel";
        later.on_click = [this] { Open = false; };
        // Disabled when there is no keep function, not when nothing is ticked: "Keep None" can be
        // pressed and hands over an empty list.
        fw::Node& go = theme::FooterPill(ui, keepLabel(static_cast<int64_t>(Ticked().size())), 1, !keep);
        go.key = "flows-keep";
        go.tooltip = "Saves selected flows to this project's data. Unchecked flows from this run are discarded.";
        if (keep)
          go.on_click = [this, keep] {
            base::Status st = keep(Ticked());
            if (!st) {
              // On failure the sheet stays open with its ticks, so the person can try again.
              Err = "Couldn't save flows: " + st.error().Message();
              return;
            }
            Open = false;
          };
      },
      560);
}

}  // namespace tandrel::ui::sheets
