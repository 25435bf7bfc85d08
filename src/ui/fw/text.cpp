#include "ui/fw/text.h"

#include <fontconfig/fontconfig.h>
#include <hb-ot.h>
#include <pango/pangofc-fontmap.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "agents/textsafe/textsafe.h"
#include "text/utf8.h"
#include "ui/fw/backend/pango.h"

namespace tandrel::ui::fw {
namespace {

constexpr const char* kFontDir = "/usr/share/fonts/truetype/dejavu/";
constexpr const char* kFontFiles[] = {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSansMono.ttf",
                                      "DejaVuSansMono-Bold.ttf"};

// The family has no italic face: slant the upright one, as the system
// configuration would, so "italic" still reads as italic; and a bitmap
// face drawn at the text's size.
constexpr const char* kFontRules = R"(<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <match target="font">
    <test name="slant" compare="eq"><const>roman</const></test>
    <test target="pattern" name="slant" compare="not_eq"><const>roman</const></test>
    <edit name="matrix" mode="assign">
      <times><name>matrix</name>
        <matrix><double>1</double><double>0.2</double><double>0</double><double>1</double></matrix>
      </times>
    </edit>
    <edit name="slant" mode="assign" binding="strong"><const>oblique</const></edit>
  </match>
  <!-- A bitmap face scaled to the text's size, as the machine's own
       10-scale-bitmap-fonts.conf does: the text's pixel size over the face's
       one strike (Noto Color Emoji's 109 pixels), in the matrix cairo draws
       with and pango measures by. Without it every emoji drew at 109 pixels. -->
  <match target="font">
    <test name="outline" compare="eq"><bool>false</bool></test>
    <edit name="pixelsizefixupfactor" mode="assign">
      <divide><name target="pattern">pixelsize</name><name target="font">pixelsize</name></divide>
    </edit>
  </match>
  <match target="font">
    <test name="outline" compare="eq"><bool>false</bool></test>
    <test name="pixelsizefixupfactor" compare="not_eq"><double>1.0</double></test>
    <edit name="matrix" mode="assign">
      <times><name>matrix</name>
        <matrix><name>pixelsizefixupfactor</name><double>0</double>
                <double>0</double><name>pixelsizefixupfactor</name></matrix>
      </times>
    </edit>
    <edit name="size" mode="assign"><divide><name>size</name><name>pixelsizefixupfactor</name></divide></edit>
  </match>
</fontconfig>
)";

float FromPango(int v) { return static_cast<float>(v) / PANGO_SCALE; }
int ToPango(float v) { return static_cast<int>(std::lround(v * PANGO_SCALE)); }

// The faces the machine's own fontconfig lists (the system's folders, the
// user's, any its configuration adds), DejaVu's left out so the family's
// other faces (fonts-dejavu-extra's oblique and condensed) change nothing
// of its look. Fontconfig sorts the colour emoji face (Noto Color Emoji)
// after the one-colour ones (Noto Sans Symbols 2, Symbola): it draws the
// emoji they lack. Before them it drew flags, skin tones and joined
// families as one picture, but shaping those took HarfBuzz a try of each of
// the face's hundreds of sequences, and painting a press in a field of them
// 1.5 times as long (bench/README.md, fw_text). Read once: each thread's
// fonts take references to the same patterns.
const FcFontSet& MachineFaces() {
  static FcConfig* const machine = FcInitLoadConfigAndFonts();  // kept: its patterns live in its caches
  static const FcFontSet* const faces = [] {
    FcFontSet* out = FcFontSetCreate();
    for (FcSetName which : {FcSetSystem, FcSetApplication}) {
      const FcFontSet* set = machine ? FcConfigGetFonts(machine, which) : nullptr;
      for (int i = 0; set && i < set->nfont; ++i) {
        const FcPattern* p = set->fonts[i];
        FcChar8* family = nullptr;
        if (FcPatternGetString(p, FC_FAMILY, 0, &family) == FcResultMatch &&
            std::string_view(reinterpret_cast<const char*>(family)).starts_with("DejaVu"))
          continue;
        FcPatternReference(set->fonts[i]);
        FcFontSetAdd(out, set->fonts[i]);
      }
    }
    return out;
  }();
  return *faces;
}

std::atomic<Faces> thread_faces{Faces::DejaVuThenMachine};

}  // namespace

void SetThreadFaces(Faces faces) { thread_faces.store(faces); }

namespace {
// Bad sequences become U+FFFD, and so does a NUL unless it is kept (for its mark).
std::string Clean(std::string_view text, bool keep_nul) {
  std::string out;
  out.reserve(text.size());
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) {
    const gchar* bad = nullptr;
    if (g_utf8_validate(p, end - p, &bad)) {
      out.append(p, end);
      break;
    }
    out.append(p, bad);
    if (keep_nul && bad < end && *bad == '\0') out += '\0';
    else out += "\xEF\xBF\xBD";
    // g_utf8_validate stops at NUL too; skip one byte, or the rest of a bad sequence.
    p = bad + 1;
    while (p < end && (static_cast<unsigned char>(*p) & 0xC0) == 0x80) ++p;
  }
  return out;
}
}  // namespace

std::string CleanUtf8(std::string_view text, bool keep_nul) { return Clean(text, keep_nul); }

size_t TextLines(std::string_view text) {
  size_t lines = 1 + static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
  for (size_t at = text.find('\r'); at != std::string_view::npos; at = text.find('\r', at + 1))
    if (at + 1 == text.size() || text[at + 1] != '\n') ++lines;
  return lines;
}

size_t ShowableChars(std::string_view text, const TextStyle& style, float width) {
  if (style.wrap && style.max_lines <= 0) return std::string_view::npos;
  if (!(width > 0) || !std::isfinite(width)) width = kLongestLine;
  const float narrowest = std::max(0.25f, style.size / 4);
  const size_t line = static_cast<size_t>(std::min(width, kLongestLine) / narrowest) + 2;
  // Each line of a text that does not wrap shows on its own line (a code
  // block); its line breaks count among what it shows.
  if (!style.wrap) {
    const size_t lines = TextLines(text);
    return line * lines + (lines - 1);
  }
  return line * static_cast<size_t>(style.max_lines);
}

std::string_view CutChars(std::string_view text, size_t n) {
  if (n >= text.size()) return text;  // never more code points than bytes
  size_t at = 0;
  for (size_t seen = 0; at < text.size(); ++at) {
    if ((static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) continue;
    if (seen++ == n) break;
  }
  return text.substr(0, at);
}

PangoFontDescription* TextSystem::Impl::Describe(const TextStyle& style) const {
  PangoFontDescription* d = pango_font_description_new();
  pango_font_description_set_family(d, style.family == Family::Mono ? "DejaVu Sans Mono" : "DejaVu Sans");
  pango_font_description_set_absolute_size(d, std::max(1.0f, style.size) * PANGO_SCALE);
  pango_font_description_set_weight(d, static_cast<PangoWeight>(std::clamp(style.weight, 100, 1000)));
  pango_font_description_set_style(d, style.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  return d;
}

TextSystem::Impl::~Impl() {
  for (Face& f : faces) g_object_unref(f.font);
  if (line) hb_buffer_destroy(line);
  if (context) g_object_unref(context);
  if (font_map) g_object_unref(font_map);
  if (fonts) FcConfigDestroy(fonts);
}

TextSystem::TextSystem(Faces faces) : impl_(std::make_unique<Impl>()) {
  Impl& m = *impl_;
  // A private configuration: DejaVu's files and our one rule, none of the
  // machine's rules (its hinting, aliases and preferred families), so
  // DejaVu is matched first and drawn the same on every machine. For a
  // character DejaVu lacks, pango walks the faces in the order fontconfig
  // sorts them for the text's language.
  m.fonts = FcConfigCreate();
  FcConfigParseAndLoadFromMemory(m.fonts, reinterpret_cast<const FcChar8*>(kFontRules), FcTrue);
  for (const char* f : kFontFiles) {
    std::string path = std::string(kFontDir) + f;
    FcConfigAppFontAddFile(m.fonts, reinterpret_cast<const FcChar8*>(path.c_str()));
  }
  // Adding a file made the set, even when the file is missing.
  FcFontSet* own = FcConfigGetFonts(m.fonts, FcSetApplication);
  if (faces == Faces::DejaVuThenMachine && own) {
    const FcFontSet& machine = MachineFaces();
    for (int i = 0; i < machine.nfont; ++i) {
      FcPatternReference(machine.fonts[i]);
      FcFontSetAdd(own, machine.fonts[i]);
    }
  }
  m.font_map = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
  if (!m.font_map) throw std::runtime_error("pango has no FreeType font map");
  pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(m.font_map), m.fonts);
  pango_cairo_font_map_set_resolution(PANGO_CAIRO_FONT_MAP(m.font_map), 72);
  m.context = pango_font_map_create_context(m.font_map);
  // Unhinted metrics and unrounded positions keep layouts independent of scale,
  // so a layout made at one size can be drawn under a zoom.
  cairo_font_options_t* opts = cairo_font_options_create();
  cairo_font_options_set_hint_metrics(opts, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_hint_style(opts, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_antialias(opts, CAIRO_ANTIALIAS_GRAY);
  pango_cairo_context_set_font_options(m.context, opts);
  cairo_font_options_destroy(opts);
  pango_context_set_round_glyph_positions(m.context, FALSE);
}

TextSystem::~TextSystem() = default;

TextSystem& TextSystem::ForThread() {
  thread_local TextSystem system(thread_faces.load());
  return system;
}

FontMetrics TextSystem::Metrics(const TextStyle& style) {
  PangoFontDescription* d = impl_->Describe(style);
  PangoFontMetrics* m = pango_context_get_metrics(impl_->context, d, nullptr);
  FontMetrics out;
  out.ascent = FromPango(pango_font_metrics_get_ascent(m));
  out.descent = FromPango(pango_font_metrics_get_descent(m));
  out.line_gap = std::max(0.0f, FromPango(pango_font_metrics_get_height(m)) - out.ascent - out.descent);
  pango_font_metrics_unref(m);
  if (PangoFont* font = pango_font_map_load_font(impl_->font_map, impl_->context, d)) {
    hb_font_t* hb = pango_font_get_hb_font(font);
    hb_position_t cap = 0;
    int x_scale = 0, y_scale = 0;
    hb_font_get_scale(hb, &x_scale, &y_scale);
    if (hb_ot_metrics_get_position(hb, HB_OT_METRICS_TAG_CAP_HEIGHT, &cap) && y_scale > 0) {
      out.cap_height = static_cast<float>(cap) / y_scale * std::max(1.0f, style.size);
    }
    g_object_unref(font);
  }
  if (out.cap_height <= 0) {
    // No cap height in the font's tables: the ink of a capital H.
    PangoLayout* l = pango_layout_new(impl_->context);
    pango_layout_set_font_description(l, d);
    pango_layout_set_text(l, "H", 1);
    PangoRectangle ink;
    pango_layout_get_extents(l, &ink, nullptr);
    out.cap_height = FromPango(ink.height);
    g_object_unref(l);
  }
  pango_font_description_free(d);
  return out;
}

namespace {
// Printable ASCII and the few signs labels join their words with: all in
// the main face, none of them changes the script around it.
bool Plain(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x7F) continue;
    const std::string_view rest = text.substr(i);
    if (rest.starts_with("\xE2\x86\x92") || rest.starts_with("\xE2\x80\xA6")) {
      i += 2;
    } else if (rest.starts_with("\xC2\xB7")) {
      i += 1;
    } else {
      return false;
    }
  }
  return true;
}
}  // namespace

float TextSystem::LineWidth(std::string_view text, const TextStyle& style) {
  Impl& m = *impl_;
  if (style.italic || style.tabular || !Plain(text)) return Layout(text, style, 0)->Metrics().size.w;
  PangoFont* font = nullptr;
  for (const Impl::Face& f : m.faces)
    if (f.family == style.family && f.weight == style.weight && f.size == style.size) font = f.font;
  if (!font) {
    PangoFontDescription* d = m.Describe(style);
    font = pango_font_map_load_font(m.font_map, m.context, d);
    pango_font_description_free(d);
    if (!font) return Layout(text, style, 0)->Metrics().size.w;
    if (m.faces.size() >= 32) {
      g_object_unref(m.faces.front().font);
      m.faces.erase(m.faces.begin());
    }
    m.faces.push_back({style.family, style.weight, style.size, font});
  }
  if (!m.line) m.line = hb_buffer_create();
  hb_buffer_t* b = m.line;
  hb_buffer_clear_contents(b);
  hb_buffer_add_utf8(b, text.data(), static_cast<int>(text.size()), 0, static_cast<int>(text.size()));
  hb_buffer_set_direction(b, HB_DIRECTION_LTR);
  hb_buffer_set_script(b, HB_SCRIPT_LATIN);
  hb_buffer_set_language(b, hb_language_from_string(pango_language_to_string(pango_context_get_language(m.context)), -1));
  hb_shape(pango_font_get_hb_font(font), b, nullptr, 0);
  unsigned n = 0;
  const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(b, &n);
  int64_t w = 0;
  for (unsigned i = 0; i < n; ++i) w += pos[i].x_advance;
  return FromPango(static_cast<int>(w));
}

int TextLayout::Impl::ByteOf(int index) const {
  index = std::clamp(index, 0, static_cast<int>(offsets.size()) - 1);
  return offsets[index];
}

int TextLayout::Impl::IndexOfByte(int byte) const {
  auto it = std::lower_bound(offsets.begin(), offsets.end(), byte);
  const int i = static_cast<int>(it - offsets.begin());
  // A byte within a mark belongs to the character the mark stands for.
  if (i > 0 && i <= static_cast<int>(marks.size()) && marks[i - 1] && (it == offsets.end() || *it != byte)) return i - 1;
  return i;
}

namespace {

// Pango looks for the end of a word over the whole rest of it for every
// line it wraps, so an unbroken word of 10,000 characters took 80 ms to lay
// out at one width and one of 20,000 300 ms. A run of kLongRun code points
// with no space gets a break chance (a zero-width space, shown as nothing)
// after every kChunk of them: wider than any line it is broken anyway, now
// at most a chunk short of the line's end.
constexpr size_t kLongRun = 256, kChunk = 16;
constexpr std::string_view kBreakChance = "\xE2\x80\x8B";

bool Space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool Lead(char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }

// What pango lays out for text, and the byte in it of each code point of
// text and one past the end. A character marked holds is laid out as its
// mark ("⟦U+202E⟧"), one code point of text all the same.
std::string Breakable(const std::string& text, bool wrap, std::vector<int>& offsets, const MarkedFn* marked,
                      std::vector<char>& marks) {
  offsets.clear();
  marks.clear();
  offsets.reserve(text.size() + 1);
  std::string out;
  // The code points of the unbroken run that starts at each byte (0: none).
  auto run_at = [&](size_t at) {
    size_t n = 0;
    for (size_t i = at; i < text.size() && !Space(text[i]); ++i) n += Lead(text[i]);
    return n;
  };
  bool any = false;
  if (wrap && text.size() >= kLongRun)
    for (size_t i = 0, n = 0; i < text.size() && !any; ++i) {
      n = Space(text[i]) ? 0 : n + Lead(text[i]);
      any = n >= kLongRun;
    }
  bool any_mark = false;
  if (marked && *marked)
    for (size_t i = 0; i < text.size() && !any_mark; ++i) any_mark = Lead(text[i]) && (*marked)(text, i);
  // A NUL reaches here only to be marked; pango never takes one.
  const bool any_nul = text.find('\0') != std::string::npos;
  if (!any && !any_mark && !any_nul) {
    for (size_t i = 0; i < text.size(); ++i)
      if (Lead(text[i])) offsets.push_back(static_cast<int>(i));
    offsets.push_back(static_cast<int>(text.size()));
    return text;
  }
  out.reserve(text.size() + text.size() / kChunk * kBreakChance.size());
  size_t run = 0, in_run = 0;  // the current run's length and the code points of it passed
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (any_mark && Lead(c) && (*marked)(text, i)) {
      const auto [r, len] = tandrel::text::DecodeRune(std::string_view(text).substr(i));
      char mark[24];
      std::snprintf(mark, sizeof mark, "\u27e6U+%04X\u27e7", static_cast<unsigned>(r));
      marks.resize(offsets.size() + 1, 0);
      marks[offsets.size()] = 1;
      offsets.push_back(static_cast<int>(out.size()));
      out += mark;
      ++in_run;
      i += len - 1;
      continue;
    }
    if (Space(c)) {
      run = in_run = 0;
    } else if (Lead(c)) {
      if (in_run == 0) run = run_at(i);
      if (any && run >= kLongRun && in_run > 0 && in_run % kChunk == 0) out += kBreakChance;
      ++in_run;
    }
    if (Lead(c)) offsets.push_back(static_cast<int>(out.size()));
    if (c == '\0') out += "\xEF\xBF\xBD";
    else out += c;
  }
  offsets.push_back(static_cast<int>(out.size()));
  return out;
}

// Where a text's max_lines-th line ends when more lines follow it; npos
// when it has no more lines than that, or max_lines is 0.
size_t LinesEnd(std::string_view text, int max_lines) {
  if (max_lines <= 0) return std::string_view::npos;
  int lines = 1;
  for (size_t at = 0; at < text.size(); ++at) {
    if (text[at] != '\n' && text[at] != '\r') continue;
    if (lines == max_lines) return at;
    if (text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n') ++at;
    ++lines;
  }
  return std::string_view::npos;
}

}  // namespace

namespace {
// Every text an element draws shows its hidden characters as marks, so no
// view has to remember to, and none can do it twice.
const MarkedFn& HiddenMarks() {
  static const MarkedFn marks = [](std::string_view text, size_t byte) {
    return agents::textsafe::MarkedAt(text, byte);
  };
  return marks;
}
}  // namespace

std::string Marked(std::string_view text) { return agents::textsafe::ShowHidden(text); }

std::unique_ptr<TextLayout> TextSystem::Layout(std::string_view text, const TextStyle& style, float width,
                                               const std::vector<Span>& spans) {
  return MarkedLayout(*this, text, style, width, spans, &HiddenMarks());
}

std::unique_ptr<TextLayout> MarkedLayout(TextSystem& system, std::string_view text, const TextStyle& style,
                                         float width, const std::vector<Span>& spans, const MarkedFn* marked) {
  TextSystem::Impl* sys = &system.impl();
  auto li = std::make_unique<TextLayout::Impl>();
  // Pango limits the lines of each paragraph; the text's own line breaks
  // past its last line end it with "…", so a one-line text stays one line.
  std::string_view kept = CutChars(text, ShowableChars(text, style, width));
  const size_t end = LinesEnd(kept, style.max_lines);
  li->text = Clean(kept.substr(0, end), marked && *marked);
  if (end != std::string_view::npos) li->text += "…";
  const std::string shown = Breakable(li->text, style.wrap, li->offsets, marked, li->marks);
  li->wide = std::ranges::any_of(shown, [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
  PangoLayout* l = pango_layout_new(sys->context);
  li->layout = l;
  li->wrap = style.wrap;
  li->max_lines = style.max_lines;
  pango_layout_set_text(l, shown.data(), static_cast<int>(shown.size()));
  PangoFontDescription* d = sys->Describe(style);
  pango_layout_set_font_description(l, d);
  pango_font_description_free(d);

  PangoAttrList* attrs = pango_attr_list_new();
  auto color16 = [](float c) { return static_cast<guint16>(std::lround(std::clamp(c, 0.0f, 1.0f) * 65535)); };
  pango_attr_list_insert(attrs, pango_attr_foreground_new(color16(style.color.r), color16(style.color.g),
                                                          color16(style.color.b)));
  if (style.tabular) pango_attr_list_insert(attrs, pango_attr_font_features_new("tnum 1"));
  if (style.line_height > 0) pango_attr_list_insert(attrs, pango_attr_line_height_new(style.line_height));
  for (const Span& s : spans) {
    guint start = li->ByteOf(s.start), end = li->ByteOf(s.end);
    auto put = [&](PangoAttribute* a) {
      a->start_index = start;
      a->end_index = end;
      pango_attr_list_insert(attrs, a);
    };
    if (s.color) put(pango_attr_foreground_new(color16(s.color->r), color16(s.color->g), color16(s.color->b)));
    if (s.weight) put(pango_attr_weight_new(static_cast<PangoWeight>(*s.weight)));
    if (s.italic) put(pango_attr_style_new(*s.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL));
    if (s.size) put(pango_attr_size_new_absolute(ToPango(*s.size)));
    if (s.family) put(pango_attr_family_new(*s.family == Family::Mono ? "DejaVu Sans Mono" : "DejaVu Sans"));
  }
  // Pango shapes the rest of an item again at each line it breaks, so one
  // item over a long paragraph costs its length on every line: a long text
  // has its items end after a space every few hundred bytes, where a line
  // may break anyway, by an attribute that changes nothing drawn (font
  // fallback, which is on already).
  constexpr size_t kItemBytes = 256;
  if (shown.size() > 8 * kItemBytes) {
    for (size_t at = 0; at < shown.size();) {
      const size_t space = shown.find(' ', at + kItemBytes);
      const size_t next = space == std::string::npos ? shown.size() : space + 1;
      PangoAttribute* a = pango_attr_fallback_new(TRUE);
      a->start_index = static_cast<guint>(at);
      a->end_index = static_cast<guint>(next);
      pango_attr_list_insert(attrs, a);
      at = next;
    }
  }
  pango_layout_set_attributes(l, attrs);
  pango_attr_list_unref(attrs);
  auto out = std::make_unique<TextLayout>(std::move(li));
  out->SetWidth(width);
  return out;
}

TextLayout::TextLayout(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
TextLayout::~TextLayout() = default;

const std::string& TextLayout::text() const { return impl_->text; }

TextLayout::Impl& TextLayout::impl() const {
  impl_->Settle();
  return *impl_;
}

float TextLayout::Width() const { return impl_->width; }

void TextLayout::SetWidth(float width) {
  if (!(width > 0) || !std::isfinite(width)) width = -1;
  impl_->width = width;
}

void TextLayout::Impl::Settle() {
  if (applied == width) return;
  applied = width;
  PangoLayout* l = layout;
  if (width < 0) {
    pango_layout_set_width(l, -1);
    pango_layout_set_ellipsize(l, PANGO_ELLIPSIZE_NONE);
    pango_layout_set_height(l, -1);
  } else {
    pango_layout_set_width(l, ToPango(width));
    if (!wrap) {
      pango_layout_set_ellipsize(l, PANGO_ELLIPSIZE_END);
      pango_layout_set_height(l, -1);
    } else {
      pango_layout_set_wrap(l, PANGO_WRAP_WORD_CHAR);
      pango_layout_set_ellipsize(l, max_lines > 0 ? PANGO_ELLIPSIZE_END : PANGO_ELLIPSIZE_NONE);
      pango_layout_set_height(l, max_lines > 0 ? -max_lines : -1);
    }
  }
  BoxMissing();
}

// Which characters no face holds pango knows once it has shaped the text,
// so the layout is read here (as whoever settled it is about to) and, only
// when one is, each is laid out again as its box: a text with none pays a
// count of its glyphs. A width that shows more of the text (an ellipsis
// moved) is looked at again.
void TextLayout::Impl::BoxMissing() {
  if (!wide || pango_layout_get_unknown_glyphs_count(layout) == 0) return;
  struct At {
    int index;  // the code point's
    uint32_t code_point;
    float size;
  };
  std::vector<At> found;
  PangoLayoutIter* it = pango_layout_get_iter(layout);
  do {
    PangoLayoutRun* run = pango_layout_iter_get_run_readonly(it);
    if (!run) continue;
    for (int i = 0; i < run->glyphs->num_glyphs; ++i) {
      const PangoGlyph g = run->glyphs->glyphs[i].glyph;
      if (!(g & PANGO_GLYPH_UNKNOWN_FLAG) || g == PANGO_GLYPH_INVALID_INPUT) continue;
      const int index = IndexOfByte(run->item->offset + run->glyphs->log_clusters[i]);
      if (index >= static_cast<int>(offsets.size()) - 1 || (index < static_cast<int>(marks.size()) && marks[index]))
        continue;
      PangoFontDescription* d = pango_font_describe_with_absolute_size(run->item->analysis.font);
      found.push_back({index, g & ~PANGO_GLYPH_UNKNOWN_FLAG, FromPango(pango_font_description_get_size(d))});
      pango_font_description_free(d);
    }
  } while (pango_layout_iter_next_run(it));
  pango_layout_iter_free(it);
  if (found.empty()) return;
  std::ranges::sort(found, {}, &At::index);
  const std::string old = pango_layout_get_text(layout);
  std::string shown;
  shown.reserve(old.size() + found.size() * 12);
  // Where each character boxed ended, and how much longer the text is up
  // to there: a byte past it moves on by as much.
  std::vector<std::pair<int, int>> grown;
  std::vector<PangoAttribute*> added;
  auto put = [&](PangoAttribute* a, size_t from, size_t to) {
    a->start_index = static_cast<guint>(from);
    a->end_index = static_cast<guint>(to);
    added.push_back(a);
  };
  int last = 0;
  marks.resize(offsets.size() - 1, 0);
  for (size_t k = 0; k < found.size(); ++k) {
    const At& f = found[k];
    if (k > 0 && found[k - 1].index == f.index) continue;
    const int begin = offsets[f.index], end = offsets[f.index + 1];
    shown.append(old, last, begin - last);
    char hex[12];
    std::snprintf(hex, sizeof hex, "%04X", static_cast<unsigned>(f.code_point));
    const size_t at = shown.size(), digits = at + kBoxSpace.size(), digits_end = digits + std::strlen(hex);
    shown.append(kBoxSpace).append(hex).append(kBoxSpace);
    boxes.push_back({static_cast<int>(at), static_cast<int>(shown.size())});
    put(pango_attr_family_new("DejaVu Sans Mono"), digits, digits_end);
    put(pango_attr_size_new_absolute(ToPango(f.size * kMissingDigits)), digits, digits_end);
    put(pango_attr_allow_breaks_new(FALSE), digits, shown.size());
    grown.emplace_back(end, static_cast<int>(shown.size()) - end);
    marks[f.index] = 1;
    last = end;
  }
  shown.append(old, last);
  auto moved = [&](guint byte) {
    if (byte == PANGO_ATTR_INDEX_TO_TEXT_END) return byte;
    auto g = std::ranges::upper_bound(grown, static_cast<int>(byte), {}, &std::pair<int, int>::first);
    return g == grown.begin() ? byte : static_cast<guint>(static_cast<int>(byte) + (g - 1)->second);
  };
  for (int& o : offsets) o = static_cast<int>(moved(static_cast<guint>(o)));
  // The boxes of a width before (that hid some of these), moved, among the new ones in text order.
  const size_t made = grown.size();
  for (size_t i = 0; i + made < boxes.size(); ++i) {
    boxes[i].begin = static_cast<int>(moved(static_cast<guint>(boxes[i].begin)));
    boxes[i].end = static_cast<int>(moved(static_cast<guint>(boxes[i].end)));
  }
  std::ranges::sort(boxes, {}, &Box::begin);
  // Each attribute moved with the text (one on a character boxed now covers its box), then the boxes' own.
  PangoAttrList* attrs = pango_attr_list_new();
  if (PangoAttrList* had = pango_layout_get_attributes(layout)) {
    GSList* all = pango_attr_list_get_attributes(had);
    for (GSList* a = all; a; a = a->next) {
      auto* attr = static_cast<PangoAttribute*>(a->data);
      attr->start_index = moved(attr->start_index);
      attr->end_index = moved(attr->end_index);
      pango_attr_list_insert(attrs, attr);
    }
    g_slist_free(all);
  }
  for (PangoAttribute* a : added) pango_attr_list_insert(attrs, a);
  pango_layout_set_text(layout, shown.data(), static_cast<int>(shown.size()));
  pango_layout_set_attributes(layout, attrs);
  pango_attr_list_unref(attrs);
  measured.clear();  // laid out with fewer boxes
}

TextMetrics TextLayout::Metrics() const {
  Impl& im = *impl_;
  for (const auto& [w, m] : im.measured)
    if (w == im.width) return m;
  im.Settle();
  PangoLayout* l = im.layout;
  PangoRectangle logical;
  pango_layout_get_extents(l, nullptr, &logical);
  TextMetrics m;
  m.size = {FromPango(logical.width), FromPango(logical.height)};
  m.baseline = FromPango(pango_layout_get_baseline(l));
  m.lines = pango_layout_get_line_count(l);
  m.ellipsized = pango_layout_is_ellipsized(l);
  constexpr size_t kKept = 8;
  if (im.measured.size() == kKept) im.measured.erase(im.measured.begin());
  im.measured.emplace_back(im.width, m);
  return m;
}

Rect TextLayout::CaretAt(int index) const {
  impl_->Settle();
  PangoRectangle strong;
  pango_layout_get_cursor_pos(impl_->layout, impl_->ByteOf(index), &strong, nullptr);
  return {FromPango(strong.x), FromPango(strong.y), 0, FromPango(strong.height)};
}

int TextLayout::IndexAt(Point p) const {
  impl_->Settle();
  int index = 0, trailing = 0;
  pango_layout_xy_to_index(impl_->layout, ToPango(p.x), ToPango(p.y), &index, &trailing);
  int at = impl_->IndexOfByte(index);
  const std::vector<int>& o = impl_->offsets;
  // Within a mark: before its character or after it, by the nearer half.
  const std::vector<char>& m = impl_->marks;
  if (at < static_cast<int>(m.size()) && m[at] && at + 1 < static_cast<int>(o.size()))
    trailing = 2 * (index - o[at]) >= o[at + 1] - o[at];
  return std::min(at + trailing, static_cast<int>(o.size()) - 1);
}

// What Breakable hands pango is what is drawn: marks, and U+FFFD for an
// unmarked NUL or a bad byte.
std::string MarkedText(std::string_view text, const MarkedFn& marked) {
  std::vector<int> offsets;
  std::vector<char> marks;
  return Breakable(Clean(text, true), false, offsets, &marked, marks);
}

}  // namespace tandrel::ui::fw
