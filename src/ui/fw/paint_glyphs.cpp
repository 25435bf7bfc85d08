// Text as glyphs: a laid-out text shaped into runs of a scaled font, the
// label cache, the fonts pinned while text is drawn, and glyphs replayed.
#include <cairo-ft.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_set>

#include "ui/fw/backend/cairo.h"
#include "ui/fw/backend/pango.h"
#include "ui/fw/internal/paint.h"
#include "ui/fw/painter.h"
#include "ui/fw/text.h"

namespace tandrel::ui::fw {

FontPins& FontPins::Get() {
  static FontPins* pins = new FontPins;  // never destroyed: threads may outlive statics
  return *pins;
}

void FontPins::Pin(cairo_scaled_font_t* f) {
  // Each thread remembers what it pinned since the last Trim, so the
  // fonts drawn every frame cost no shared lock.
  thread_local uint64_t trims = ~uint64_t{0};
  thread_local std::unordered_set<cairo_scaled_font_t*> mine;
  const uint64_t now = trims_.load(std::memory_order_acquire);
  if (trims != now) {
    mine.clear();
    trims = now;
  }
  if (!mine.insert(f).second) return;
  std::lock_guard lock(mu_);
  if (!held_.insert(f).second) return;
  cairo_scaled_font_reference(f);
  // Locked once and never unlocked: cairo closes only faces no one holds.
  cairo_font_face_t* face = cairo_scaled_font_get_font_face(f);
  if (cairo_scaled_font_get_type(f) == CAIRO_FONT_TYPE_FT && open_.insert(face).second) {
    cairo_font_face_reference(face);
    cairo_ft_scaled_font_lock_face(f);
  }
}

// Zooming makes a font per size; past kMax they are let go, all at once.
void FontPins::Trim() {
  {
    std::lock_guard lock(mu_);
    if (held_.size() <= kMax) return;
  }
  std::unique_lock none_drawing(drawing);
  std::lock_guard lock(mu_);
  // One stays pinned and is looked up again, so it becomes the font map's
  // most recently used: the one that was (now perhaps held by that slot
  // alone) is let go here, while no thread can be looking it up.
  cairo_scaled_font_t* keep = *held_.begin();
  for (cairo_scaled_font_t* f : held_)
    if (f != keep) cairo_scaled_font_destroy(f);
  held_ = {keep};
  cairo_matrix_t font_matrix, ctm;
  cairo_scaled_font_get_font_matrix(keep, &font_matrix);
  cairo_scaled_font_get_ctm(keep, &ctm);
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_scaled_font_get_font_options(keep, options);
  cairo_scaled_font_t* mru =
      cairo_scaled_font_create(cairo_scaled_font_get_font_face(keep), &font_matrix, &ctm, options);
  if (!held_.insert(mru).second) cairo_scaled_font_destroy(mru);  // pinned whatever it is
  cairo_font_options_destroy(options);
  trims_.fetch_add(1, std::memory_order_release);
}

namespace {

// A character no face holds, as pango laid it out: its code point and
// where its glyph stands.
struct Missing {
  uint32_t code_point;
  double x, baseline;  // points, from the text's origin
  PangoFont* font;
  PangoGlyph glyph;
};

// The hex digits in DejaVu Sans Mono at a size: one glyph each, all one
// advance wide. Shaped once per size (a text of many missing characters
// lays out nothing more), kept for the 32 sizes last asked.
struct Digits {
  float size = 0;
  cairo_scaled_font_t* font = nullptr;  // referenced
  unsigned long glyph[16] = {};
  double advance = 0;                   // points
};

const Digits& DigitsAt(float size) {
  thread_local std::vector<Digits> kept;
  for (const Digits& d : kept)
    if (d.size == size) return d;
  if (kept.size() == 32) {
    for (Digits& d : kept) cairo_scaled_font_destroy(d.font);  // pinned where drawn
    kept.clear();
  }
  TextStyle style;
  style.family = Family::Mono;
  style.size = size;
  auto layout = TextSystem::ForThread().Layout("0123456789ABCDEF", style, 0);
  auto shaped = LabelCache::Shape(*layout);
  Digits d;
  d.size = size;
  if (shaped->runs.size() == 1 && shaped->runs[0].glyphs.size() == 16) {
    const ShapedText::Run& r = shaped->runs[0];
    d.font = cairo_scaled_font_reference(r.font);
    for (int i = 0; i < 16; ++i) d.glyph[i] = r.glyphs[i].index;
    d.advance = r.glyphs[1].x - r.glyphs[0].x;
  }
  kept.push_back(d);
  return kept.back();
}

// The box pango leaves room for (its hex box: the glyph's ink), and the
// code point's hex digits in two rows inside it, as a box and a run of
// glyphs in the mono face; a box alone when the digits would not fit.
void AddBox(const Missing& m, Color color, std::vector<ShapedText::Run>& runs) {
  PangoRectangle ink;
  pango_font_get_glyph_extents(m.font, m.glyph, &ink, nullptr);
  Rect box{static_cast<float>(m.x + static_cast<double>(ink.x) / PANGO_SCALE),
           static_cast<float>(m.baseline + static_cast<double>(ink.y) / PANGO_SCALE),
           static_cast<float>(ink.width) / PANGO_SCALE, static_cast<float>(ink.height) / PANGO_SCALE};
  if (!(box.w > 0 && box.h > 0)) return;
  ShapedText::Run outline;
  outline.color = color;
  outline.boxes.push_back(box);
  runs.push_back(std::move(outline));
  char hex[8];
  const int digits = std::snprintf(hex, sizeof hex, m.code_point > 0xFFFF ? "%06X" : "%04X", m.code_point);
  const int cols = digits / 2;
  const float line = std::max(1.0f, box.h / 14);
  // DejaVu Sans Mono's digits: 0.6 of the size wide, 0.73 tall; sizes in
  // quarter points, so a few serve every box.
  const float fit = std::min((box.h - 5 * line) / 2 / 0.73f, (box.w - 4 * line) / cols / 0.6f);
  const float size = std::floor(fit * 4) / 4;
  if (size < 3) return;
  const Digits& d = DigitsAt(size);
  if (!d.font) return;
  ShapedText::Run r;
  r.font = cairo_scaled_font_reference(d.font);
  FontPins::Get().Pin(r.font);
  r.color = color;
  const double tall = 0.73 * size, gap = (box.h - 2 * tall) / 3;
  const double left = box.x + (box.w - cols * d.advance) / 2;
  for (int row = 0; row < 2; ++row)
    for (int col = 0; col < cols; ++col) {
      const char c = hex[row * cols + col];
      const int v = c <= '9' ? c - '0' : c - 'A' + 10;
      r.glyphs.push_back({d.glyph[v], left + col * d.advance, box.y + gap + tall + row * (gap + tall)});
    }
  runs.push_back(std::move(r));
}

}  // namespace

std::shared_ptr<const ShapedText> LabelCache::Shape(const TextLayout& layout) {
  auto out = std::make_shared<ShapedText>();
  PangoLayout* l = layout.impl().layout;
  PangoRectangle logical;
  pango_layout_get_extents(l, nullptr, &logical);
  out->bounds = {static_cast<float>(logical.x) / PANGO_SCALE, static_cast<float>(logical.y) / PANGO_SCALE,
                 static_cast<float>(logical.width) / PANGO_SCALE, static_cast<float>(logical.height) / PANGO_SCALE};
  PangoLayoutIter* it = pango_layout_get_iter(l);
  std::vector<Missing> missing;
  do {
    PangoLayoutRun* run = pango_layout_iter_get_run_readonly(it);
    if (!run) continue;
    const int baseline = pango_layout_iter_get_baseline(it);
    PangoRectangle ext;
    pango_layout_iter_get_run_extents(it, nullptr, &ext);
    ShapedText::Run r;
    r.font = cairo_scaled_font_reference(pango_cairo_font_get_scaled_font(PANGO_CAIRO_FONT(run->item->analysis.font)));
    FontPins::Get().Pin(r.font);
    for (GSList* a = run->item->analysis.extra_attrs; a; a = a->next) {
      auto* attr = static_cast<PangoAttribute*>(a->data);
      if (attr->klass->type == PANGO_ATTR_FOREGROUND) {
        const PangoColor& c = reinterpret_cast<PangoAttrColor*>(attr)->color;
        r.color = {c.red / 65535.0f, c.green / 65535.0f, c.blue / 65535.0f, 1};
      } else if (attr->klass->type == PANGO_ATTR_FOREGROUND_ALPHA) {
        r.color.a = reinterpret_cast<PangoAttrInt*>(attr)->value / 65535.0f;
      }
    }
    if (r.color.a == 0 && r.color.r == 0 && r.color.g == 0 && r.color.b == 0) r.color.a = 1;
    int x = ext.x;
    missing.clear();
    for (int i = 0; i < run->glyphs->num_glyphs; ++i) {
      const PangoGlyphInfo& g = run->glyphs->glyphs[i];
      const double gx = static_cast<double>(x + g.geometry.x_offset) / PANGO_SCALE;
      const double gy = static_cast<double>(baseline + g.geometry.y_offset) / PANGO_SCALE;
      if (g.glyph & PANGO_GLYPH_UNKNOWN_FLAG) {
        if (g.glyph != PANGO_GLYPH_INVALID_INPUT)
          missing.push_back({g.glyph & ~PANGO_GLYPH_UNKNOWN_FLAG, gx, gy, run->item->analysis.font, g.glyph});
      } else if (g.glyph != PANGO_GLYPH_EMPTY) {
        r.glyphs.push_back({g.glyph, gx, gy});
      }
      x += g.geometry.width;
    }
    const Color color = r.color;
    out->runs.push_back(std::move(r));
    // Never nothing for a character no face holds: a box where its glyph
    // would stand, which the caret and a selection step over as one.
    for (const Missing& m : missing) AddBox(m, color, out->runs);
  } while (pango_layout_iter_next_run(it));
  pango_layout_iter_free(it);
  return out;
}

const LabelCache::Label& LabelCache::Get(std::string_view text, const TextStyle& s, float width) {
  // The style's fields as their bytes, then the text: formatting a dozen
  // numbers for every label of every frame cost more than the lookup.
  std::string key;
  key.reserve(48 + text.size());
  const auto put = [&key](const auto& v) { key.append(reinterpret_cast<const char*>(&v), sizeof v); };
  put(s.size);
  put(s.weight);
  put(s.italic);
  put(s.tabular);
  put(static_cast<int>(s.family));
  put(s.color.r);
  put(s.color.g);
  put(s.color.b);
  put(s.color.a);
  put(s.line_height);
  put(s.max_lines);
  put(s.wrap);
  put(width > 0 ? width : -1.0f);
  key.append(text);
  auto it = entries_.find(key);
  if (it != entries_.end()) {
    ++hits_;
    it->second.used = frame_;
    return it->second.label;
  }
  ++misses_;
  auto layout = TextSystem::ForThread().Layout(text, s, width);
  Entry e;
  e.label.shaped = Shape(*layout);
  e.label.metrics = layout->Metrics();
  e.used = frame_;
  return entries_.emplace(std::move(key), std::move(e)).first->second.label;
}

void LabelCache::NextFrame() {
  ++frame_;
  std::erase_if(entries_, [&](const auto& kv) { return frame_ - kv.second.used > static_cast<uint64_t>(keep_frames_); });
}

void Replay::DrawGlyphs(const DisplayList::Glyphs& o) {
  FontPins& pins = FontPins::Get();
  std::shared_lock drawing(pins.drawing);
  cairo_save(cr);
  cairo_translate(cr, o.at.x, o.at.y);
  for (const ShapedText::Run& r : o.text->runs) {
    const Color c = o.color ? *o.color : r.color;
    cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a);
    for (const Rect& b : r.boxes) {
      const double line = std::max(1.0f, b.h / 14);
      cairo_set_line_width(cr, line);
      cairo_rectangle(cr, b.x + line / 2, b.y + line / 2, b.w - line, b.h - line);
      cairo_stroke(cr);
    }
    if (!r.font) continue;
    cairo_set_scaled_font(cr, r.font);
    cairo_show_glyphs(cr, r.glyphs.data(), static_cast<int>(r.glyphs.size()));
    // The font cairo drew with, made for this cairo_t's matrix (another
    // scale than the run's font's), is held until the next Trim too; the
    // run's own font again, in case a Trim let it go after shaping.
    pins.Pin(cairo_get_scaled_font(cr));
    pins.Pin(r.font);
  }
  cairo_restore(cr);
}

}  // namespace tandrel::ui::fw
