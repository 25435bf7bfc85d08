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

// The outline of a character no face holds around what its box holds (its
// code point's digits, laid out as text), a run of its own.
void AddBox(Rect box, Color color, std::vector<ShapedText::Run>& runs) {
  if (!(box.w > 0 && box.h > 0)) return;
  ShapedText::Run outline;
  outline.color = color;
  outline.boxes.push_back(box);
  runs.push_back(std::move(outline));
}

}  // namespace

std::shared_ptr<const ShapedText> LabelCache::Shape(const TextLayout& layout) {
  auto out = std::make_shared<ShapedText>();
  const TextLayout::Impl& im = layout.impl();
  PangoLayout* l = im.layout;
  const char* text = pango_layout_get_text(l);
  PangoRectangle logical;
  pango_layout_get_extents(l, nullptr, &logical);
  out->bounds = {static_cast<float>(logical.x) / PANGO_SCALE, static_cast<float>(logical.y) / PANGO_SCALE,
                 static_cast<float>(logical.width) / PANGO_SCALE, static_cast<float>(logical.height) / PANGO_SCALE};
  PangoLayoutIter* it = pango_layout_get_iter(l);
  // Each box of a character no face holds takes the colour of its digits.
  std::vector<Color> box_colors(im.boxes.size());
  std::vector<Rect> unknown;  // pango's own boxes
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
    unknown.clear();
    for (int i = 0; i < run->glyphs->num_glyphs; ++i) {
      const PangoGlyphInfo& g = run->glyphs->glyphs[i];
      const double gx = static_cast<double>(x + g.geometry.x_offset) / PANGO_SCALE;
      const double gy = static_cast<double>(baseline + g.geometry.y_offset) / PANGO_SCALE;
      if (g.glyph & PANGO_GLYPH_UNKNOWN_FLAG) {
        // Pango's own box, should one be left: its outline.
        if (g.glyph == PANGO_GLYPH_INVALID_INPUT) continue;
        PangoRectangle ink;
        pango_font_get_glyph_extents(run->item->analysis.font, g.glyph, &ink, nullptr);
        unknown.push_back({static_cast<float>(gx + static_cast<double>(ink.x) / PANGO_SCALE),
                           static_cast<float>(gy + static_cast<double>(ink.y) / PANGO_SCALE),
                           static_cast<float>(ink.width) / PANGO_SCALE, static_cast<float>(ink.height) / PANGO_SCALE});
      } else if (g.glyph != PANGO_GLYPH_EMPTY) {
        r.glyphs.push_back({g.glyph, gx, gy});
      }
      x += g.geometry.width;
    }
    const int from = run->item->offset, to = from + run->item->length;
    // The boxes whose first digit the run holds.
    const auto digits = [](const TextLayout::Impl::Box& b) { return b.begin + static_cast<int>(kBoxSpace.size()); };
    for (auto b = std::ranges::lower_bound(im.boxes, from, {}, digits); b != im.boxes.end() && digits(*b) < to; ++b)
      box_colors[static_cast<size_t>(b - im.boxes.begin())] = r.color;
    const Color color = r.color;
    out->runs.push_back(std::move(r));
    for (const Rect& u : unknown) AddBox(u, color, out->runs);
  } while (pango_layout_iter_next_run(it));
  pango_layout_iter_free(it);
  // Never nothing for a character no face holds: a box a line tall from
  // its first thin space's leading edge to its last one's trailing edge,
  // which the caret and a selection step over as one.
  for (size_t i = 0; i < im.boxes.size(); ++i) {
    const TextLayout::Impl::Box& b = im.boxes[i];
    PangoRectangle first, last;
    pango_layout_index_to_pos(l, b.begin, &first);
    pango_layout_index_to_pos(l, static_cast<int>(g_utf8_prev_char(text + b.end) - text), &last);
    if (first.y != last.y) continue;  // cut by an ellipsis
    const int x0 = std::min({first.x, first.x + first.width, last.x, last.x + last.width});
    const int x1 = std::max({first.x, first.x + first.width, last.x, last.x + last.width});
    AddBox({static_cast<float>(x0) / PANGO_SCALE, static_cast<float>(first.y) / PANGO_SCALE,
            static_cast<float>(x1 - x0) / PANGO_SCALE, static_cast<float>(first.height) / PANGO_SCALE},
           box_colors[i], out->runs);
  }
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
