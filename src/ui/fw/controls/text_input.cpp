#include "ui/fw/controls/text_input.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <unordered_map>
#include <utility>

#include "ui/fw/backend/pango.h"
#include "ui/fw/clipboard.h"
#include "ui/fw/controls/graphemes.h"
#include "ui/fw/controls/look.h"
#include "ui/fw/controls/text_boxes.h"
#include "ui/fw/painter.h"

namespace tandrel::ui::fw {

// --- TextEdit -------------------------------------------------------------------

const std::string& TextEdit::text() const { return buffer_.utf8(); }
int TextEdit::size() const { return buffer_.size(); }
TextRange TextEdit::Selection() const { return buffer_.Selection(); }
int TextEdit::Anchor() const { return buffer_.anchor(); }
int TextEdit::Caret() const { return buffer_.caret(); }
void TextEdit::Replace(int from, int to, std::string_view with) { buffer_.Replace(from, to, with); }
void TextEdit::Select(int anchor, int caret) { buffer_.Select(anchor, caret); }

namespace {

// One paragraph (the text between newlines), laid out on its own so an edit
// re-lays out only the paragraph it touched.
struct Para {
  int start = 0, len = 0;  // code points of the shown text
  std::string text;
  std::vector<TextAttribute> attrs;  // local positions
  std::unique_ptr<TextLayout> layout;
  float width = -2;
  bool measured = false;
  // Made on first paint at this layout and width: the glyphs, and the line
  // boxes of each attribute (the same ranges while the key is the same).
  std::shared_ptr<const ShapedText> shaped;
  std::vector<std::vector<LineBox>> boxes;
  float y = 0, h = 0, natural_w = 0;
  // What it draws (marks), made once for its text; `differs` from the text.
  std::string drawn;
  bool drawn_made = false, differs = false;
};

// The character whose box holds a point of a layout, or none.
std::optional<int> CharAt(const TextLayout& tl, Point p) {
  const TextLayout::Impl& im = tl.impl();
  int index = 0, trailing = 0;
  const bool inside = pango_layout_xy_to_index(im.layout, static_cast<int>(std::lround(p.x * PANGO_SCALE)),
                                               static_cast<int>(std::lround(p.y * PANGO_SCALE)), &index, &trailing);
  if (!inside) return std::nullopt;
  const int i = im.IndexOfByte(index);
  if (i >= static_cast<int>(im.offsets.size()) - 1) return std::nullopt;
  return i;
}

// "monospace" or any name with "Mono" in it picks the mono face.
bool IsMono(const std::string& family) {
  std::string lower;
  for (char c : family) lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  return lower.find("mono") != std::string::npos;
}

}  // namespace

constexpr std::string_view kStateSlot = "fw-text-input";

struct TextInputState {
  TextBuffer buffer;
  std::string* bound = nullptr;
  // The window's tree and the element's identity, from the last build of it.
  const Tree* tree = nullptr;
  uint64_t id = 0;
  TextInputOptions options;
  Clipboard* clipboard = nullptr;
  bool disabled = false;

  bool composing = false;
  std::string preedit;
  int preedit_len = 0, preedit_cursor = 0;

  bool was_focused = false;
  // Focused as last built: a one-line field being edited shows every line
  // of a text that holds line breaks (stored so, never typed).
  bool editing = false;
  bool pressing = false;
  Point drag_at;  // where a selecting drag is now
  std::optional<float> goal_x;
  bool reveal = false;
  float scroll_x = 0, scroll_y = 0;

  // The shown text's paragraphs at a width.
  std::vector<Para> paras;
  // What paras were made from.
  std::string shown_text, shown_preedit;
  std::vector<TextAttribute> shown_attrs;
  bool attrs_taken = false;  // options.attributes were moved into shown_attrs
  TextStyle shown_style;
  bool shown_composing = false;
  int shown_caret = 0;
  uint64_t version = 1;
  float width = -2;
  float total_h = 0, natural_w = 0, line_h = 0, line_base = 0;
  TextStyle line_style;
  bool line_style_set = false;

  // The shown text with its marks, as of `marked_version` (the dump's
  // "shown"); `marked_same` when that is the text itself.
  std::string marked_text;
  uint64_t marked_version = 0;
  bool marked_same = true;

  // The element's last layout: its bounds and content box.
  Rect bounds, content;
  bool laid_out = false;

  TextEdit Edit() { return TextEdit(buffer); }

  // Whether the window's last build (built or kept) still holds this input.
  // An input its owner no longer builds is unbound: what still reaches it (a
  // handler kept past its frame) edits nothing and runs none of the owner's hooks.
  bool Live() {
    if (!tree) return false;
    const Node* n = tree->FindId(id);
    const std::any* v = n && n->text_input ? tree->ValueOf(id, kStateSlot) : nullptr;
    const auto* held = v ? std::any_cast<std::shared_ptr<TextInputState>>(v) : nullptr;
    if (held && held->get() == this) return true;
    bound = nullptr;
    tree = nullptr;
    return false;
  }

  // --- Shown text and paragraphs --------------------------------------------------

  void SetContent(const Node& n) {
    bounds = n.bounds;
    const Style& s = n.style;
    content = {n.bounds.x + s.padding.left + s.border_width, n.bounds.y + s.padding.top + s.border_width,
               std::max(0.0f, n.bounds.w - s.padding.left - s.padding.right - 2 * s.border_width),
               std::max(0.0f, n.bounds.h - s.padding.top - s.padding.bottom - 2 * s.border_width)};
    laid_out = true;
  }

  TextStyle ParaStyle() const {
    TextStyle t = options.text_style;
    t.wrap = true;
    t.max_lines = 0;
    return t;
  }

  float LineHeight() {
    TextStyle t = ParaStyle();
    if (!line_style_set || !(t == line_style)) {
      const TextMetrics m = TextSystem::ForThread().Layout("", t, -1)->Metrics();
      line_h = m.size.h;
      line_base = m.baseline;
      line_style = t;
      line_style_set = true;
    }
    return line_h;
  }
  // The first line's baseline from the content's top, where its text (or
  // the placeholder) draws: a row aligning on baselines lines its label up
  // with the field's words, not with the field's bottom edge.
  float Baseline() {
    LineHeight();
    return line_base;
  }

  // Splits the shown text (with the composition at the caret) into
  // paragraphs, keeping the layouts of those whose text and looks are the same.
  void Refresh() {
    const TextStyle style = ParaStyle();
    if (!(style == shown_style)) {
      paras.clear();  // every layout was made in the old look
      shown_style = style;
    }
    if (!paras.empty() && buffer.utf8() == shown_text && (attrs_taken || options.attributes == shown_attrs) &&
        composing == shown_composing && (!composing || (preedit == shown_preedit && buffer.caret() == shown_caret)))
      return;
    shown_text = buffer.utf8();
    if (!attrs_taken) {
      // Moved, not copied: a long text has thousands.
      shown_attrs = std::move(options.attributes);
      options.attributes.clear();
      attrs_taken = true;
    }
    shown_composing = composing;
    shown_preedit = preedit;
    shown_caret = buffer.caret();
    ++version;

    std::string composed, drawn_storage;
    // Laid out as drawn: a kept bad byte is U+FFFD there, one character still.
    std::string_view shown = buffer.Drawn(drawn_storage);
    std::vector<TextAttribute> adjusted;
    const std::vector<TextAttribute>* list = &shown_attrs;
    auto by_start = [](const TextAttribute& a, const TextAttribute& b) { return a.start < b.start; };
    const int at = buffer.caret();
    if (composing && preedit_len > 0) {
      composed = shown;
      size_t byte = 0;
      for (int cp = 0; cp < at && byte < composed.size(); ++cp) {
        ++byte;
        while (byte < composed.size() && (static_cast<unsigned char>(composed[byte]) & 0xC0) == 0x80) ++byte;
      }
      composed.insert(byte, preedit);
      shown = composed;
      adjusted = shown_attrs;
      for (TextAttribute& a : adjusted) {
        if (a.start >= at) a.start += preedit_len;
        if (a.end > at) a.end += preedit_len;
      }
      list = &adjusted;
    }
    if (!std::is_sorted(list->begin(), list->end(), by_start)) {
      if (list != &adjusted) adjusted = *list;
      std::stable_sort(adjusted.begin(), adjusted.end(), by_start);
      list = &adjusted;
    }
    const std::vector<TextAttribute>& attrs = *list;

    // An old paragraph is looked for at the place after the last one found,
    // else by its text's hash; its layout is kept when its text and the
    // attributes that shape it are the same (drawn-over looks do not), its
    // attributes too when all are. Repeated paragraphs (blank lines) each
    // keep a layout of their own.
    std::vector<Para> old = std::move(paras);
    paras.clear();
    paras.reserve(old.size() + 1);
    std::vector<char> taken(old.size(), 0);
    std::unordered_multimap<size_t, size_t> by_hash;  // made at the first miss
    bool hashed = false;
    size_t next_old = 0;
    size_t next_attr = 0;
    std::vector<const TextAttribute*> open, here;
    size_t byte = 0;
    int start = 0;
    while (true) {
      const char* nl = static_cast<const char*>(std::memchr(shown.data() + byte, '\n', shown.size() - byte));
      const size_t stop = nl ? static_cast<size_t>(nl - shown.data()) : shown.size();
      int len = 0;
      for (size_t i = byte; i < stop; ++i) len += (static_cast<unsigned char>(shown[i]) & 0xC0) != 0x80;
      const int end = start + len;
      const std::string_view text = shown.substr(byte, stop - byte);
      // The attributes that reach into this paragraph.
      while (next_attr < attrs.size() && attrs[next_attr].start <= end) open.push_back(&attrs[next_attr++]);
      std::erase_if(open, [&](const TextAttribute* a) { return a->end <= start; });
      here.clear();
      for (const TextAttribute* a : open)
        if (std::clamp(a->start, start, end) < std::clamp(a->end, start, end)) here.push_back(a);
      auto local_start = [&](const TextAttribute& a) { return std::clamp(a.start, start, end) - start; };
      auto local_end = [&](const TextAttribute& a) { return std::clamp(a.end, start, end) - start; };
      // 0: a different paragraph; 1: the same layout; 2: the same attributes too.
      // Marks that come or go (a check's underlines) keep the layout: only
      // the attributes that shape it are compared for it.
      auto shapes = [](const TextAttribute& a) { return a.color || a.weight || a.italic || a.size || !a.family.empty(); };
      auto likeness = [&](const Para& o) {
        if (o.text != text) return 0;
        bool same = o.attrs.size() == here.size();
        size_t i = 0, j = 0;
        while (true) {
          while (i < o.attrs.size() && !shapes(o.attrs[i])) ++i;
          while (j < here.size() && !shapes(*here[j])) ++j;
          if (i == o.attrs.size() || j == here.size()) {
            if (i != o.attrs.size() || j != here.size()) return 0;
            break;
          }
          const TextAttribute &x = o.attrs[i++], &a = *here[j++];
          if (x.start != local_start(a) || x.end != local_end(a) || x.color != a.color || x.weight != a.weight ||
              x.size != a.size || x.italic != a.italic || x.family != a.family)
            return 0;
        }
        for (size_t k = 0; same && k < here.size(); ++k) {
          const TextAttribute &x = o.attrs[k], &a = *here[k];
          same = x.start == local_start(a) && x.end == local_end(a) && x.color == a.color && x.weight == a.weight &&
                 x.size == a.size && x.italic == a.italic && x.family == a.family &&
                 x.strikethrough == a.strikethrough && x.wavy_underline == a.wavy_underline &&
                 x.background == a.background && x.background_radius == a.background_radius;
        }
        return same ? 2 : 1;
      };
      size_t found = old.size();
      int like = 0;
      if (next_old < old.size() && !taken[next_old]) like = likeness(old[next_old]);
      if (like > 0) {
        found = next_old;
      } else {
        if (!hashed) {
          for (size_t i = 0; i < old.size(); ++i)
            if (!taken[i]) by_hash.emplace(std::hash<std::string_view>{}(old[i].text), i);
          hashed = true;
        }
        auto [lo, hi] = by_hash.equal_range(std::hash<std::string_view>{}(text));
        for (auto it = lo; it != hi; ++it)
          if (!taken[it->second] && (like = likeness(old[it->second])) > 0) {
            found = it->second;
            break;
          }
      }
      Para p;
      if (found < old.size()) {
        taken[found] = 1;
        next_old = found + 1;
        p = std::move(old[found]);
      } else {
        p.text.assign(text);
        ++next_old;  // most likely this paragraph's old self, edited
      }
      if (like < 2) {
        p.boxes.clear();  // made again for the new ranges
        p.attrs.clear();
        p.attrs.reserve(here.size());
        for (const TextAttribute* a : here) {
          p.attrs.push_back(*a);
          p.attrs.back().start = local_start(*a);
          p.attrs.back().end = local_end(*a);
        }
      }
      p.start = start;
      p.len = len;
      paras.push_back(std::move(p));
      if (!nl) break;
      byte = stop + 1;
      start = end + 1;
    }
    width = -2;  // positions must be placed again
  }

  // What the paragraphs draw (marks, and U+FFFD for a NUL left unmarked);
  // none when that is the text. Each paragraph is read once for its text.
  const std::string* MarkedShown() {
    if (marked_version != version) {
      marked_version = version;
      marked_same = true;
      for (Para& p : paras) {
        if (!p.drawn_made) {
          p.drawn = MarkedText(p.text, options.marked);
          p.differs = p.drawn != p.text;
          p.drawn_made = true;
        }
        marked_same = marked_same && !p.differs;
      }
      marked_text.clear();
      for (size_t i = 0; i < paras.size() && !marked_same; ++i) {
        if (i) marked_text += '\n';
        marked_text += paras[i].drawn;
      }
    }
    return marked_same ? nullptr : &marked_text;
  }

  std::unique_ptr<TextLayout> MakeLayout(const Para& p, float w) const {
    std::vector<Span> spans;
    for (const TextAttribute& a : p.attrs) {
      std::optional<Family> family;
      if (!a.family.empty()) family = IsMono(a.family) ? Family::Mono : Family::Sans;
      if (!a.color && !a.weight && !a.italic && !a.size && !family) continue;
      spans.push_back({a.start, a.end, a.color, a.weight, a.italic, a.size, family});
    }
    return MarkedLayout(TextSystem::ForThread(), p.text, ParaStyle(), w, spans,
                        options.marked ? &options.marked : nullptr);
  }

  // Lays every paragraph out at a content width (< 0: one line each, unwrapped).
  void Place(float w) {
    Refresh();
    if (!options.multi_line) w = -1;
    if (w == width) return;
    width = w;
    float y = 0;
    natural_w = 0;
    for (Para& p : paras) {
      if (!p.layout) {
        p.layout = MakeLayout(p, w);
        p.width = w;
        p.measured = false;
      } else if (p.width != w) {
        p.layout->SetWidth(w);
        p.width = w;
        p.measured = false;
      }
      if (!p.measured) {
        TextMetrics m = p.layout->Metrics();
        p.h = m.size.h;
        p.natural_w = m.size.w;
        p.measured = true;
        p.shaped.reset();
        p.boxes.clear();
      }
      p.y = y;
      natural_w = std::max(natural_w, p.natural_w);
      y += p.h;
    }
    total_h = y;
  }

  Size Measure(float w) {
    Place(w);
    const float line = LineHeight();
    if (!options.multi_line) return {w < 0 ? natural_w + 1 : w, editing ? std::max(line, total_h) : line};
    const int lo = std::clamp(options.min_lines, 1, 12);
    const int hi = std::clamp(options.max_lines, lo, 12);
    return {w < 0 ? natural_w + 1 : w, std::clamp(total_h, lo * line, hi * line)};
  }

  // --- Positions -------------------------------------------------------------------

  // The paragraph holding a shown position.
  size_t ParaOf(int shown) const {
    auto it = std::upper_bound(paras.begin(), paras.end(), shown, [](int v, const Para& p) { return v < p.start; });
    return it == paras.begin() ? 0 : static_cast<size_t>(it - paras.begin() - 1);
  }
  int Shown(int index) const {
    return composing && index > buffer.caret() ? index + preedit_len : index;
  }
  int FromShown(int shown) const {
    if (!composing || shown <= buffer.caret()) return shown;
    return std::max(buffer.caret(), shown - preedit_len);
  }
  // Content coordinates (before scrolling) of the caret before a shown position.
  Rect CaretBox(int shown) const {
    if (paras.empty()) return {0, 0, 0, line_h};
    const Para& p = paras[ParaOf(shown)];
    Rect c = p.layout->CaretAt(shown - p.start);
    c.y += p.y;
    return c;
  }
  // The text position nearest a point in window coordinates.
  int NearestIndex(Point at) const {
    if (paras.empty()) return 0;
    const float x = at.x - content.x + scroll_x, y = at.y - content.y + scroll_y;
    size_t i = 0;
    while (i + 1 < paras.size() && y >= paras[i + 1].y) ++i;
    const Para& p = paras[i];
    const float local_y = std::clamp(y - p.y, 0.0f, std::max(0.0f, p.h - 0.01f));
    return FromShown(p.start + std::min(p.len, p.layout->IndexAt({x, local_y})));
  }
  std::optional<int> CharAtPoint(Point rel) const {
    if (paras.empty() || !laid_out) return std::nullopt;
    const Point at{rel.x + bounds.x, rel.y + bounds.y};
    if (!content.Contains(at)) return std::nullopt;
    const float x = at.x - content.x + scroll_x, y = at.y - content.y + scroll_y;
    for (const Para& p : paras) {
      if (y < p.y || y >= p.y + p.h) continue;
      auto i = CharAt(*p.layout, {x, y - p.y});
      if (!i) return std::nullopt;
      const int shown = p.start + *i;
      if (composing && shown >= buffer.caret() && shown < buffer.caret() + preedit_len) return std::nullopt;
      return FromShown(shown);
    }
    return std::nullopt;
  }

  // Keeps the caret in sight after an edit or a move.
  void Reveal() {
    if (!laid_out || paras.empty()) return;
    Rect c = CaretBox(Shown(buffer.caret()) + (composing ? preedit_cursor : 0));
    // A one-line field being edited shows every line of its text, scrolling
    // down to the caret when a line is all its height allows.
    if (options.multi_line || editing) {
      if (c.y < scroll_y) scroll_y = c.y;
      if (c.y + c.h > scroll_y + content.h) scroll_y = c.y + c.h - content.h;
    }
    if (!options.multi_line) {
      const float margin = 2;
      if (c.x - margin < scroll_x) scroll_x = c.x - margin;
      if (c.x + margin > scroll_x + content.w) scroll_x = c.x + margin - content.w;
    }
    ClampScroll();
  }
  void ClampScroll() {
    scroll_y = std::clamp(scroll_y, 0.0f, std::max(0.0f, total_h - content.h));
    scroll_x = std::clamp(scroll_x, 0.0f, std::max(0.0f, natural_w + 2 - content.w));
    if (options.multi_line) scroll_x = 0;
    else if (!editing) scroll_y = 0;
  }

  // --- Edits -----------------------------------------------------------------------

  void Changed() {
    if (bound && *bound != buffer.utf8()) *bound = buffer.utf8();
    goal_x.reset();
    reveal = true;
  }
  std::string Clean(std::string_view text) const {
    std::string s = CleanUtf8(text);
    std::erase(s, '\r');
    if (!options.multi_line) std::replace(s.begin(), s.end(), '\n', ' ');
    return s;
  }
  template <class F>
  bool WithHook(F&& run) {
    buffer.BeginGroup();
    TextEdit edit = Edit();
    const bool taken = run(edit);
    buffer.EndGroup();
    return taken;
  }

  void Typed(std::string_view typed) {
    if (disabled) return;
    if (composing) {
      // The composition's own result: inserted as it is, without a hook.
      composing = false;
      preedit.clear();
      preedit_len = 0;
      buffer.ReplaceSelection(Clean(typed));
      Changed();
      return;
    }
    std::string text = Clean(typed);
    if (options.on_text && WithHook([&](TextEdit& e) { return options.on_text(text, e); })) {
      Changed();
      return;
    }
    buffer.ReplaceSelection(text, true);
    Changed();
  }

  void Compose(std::string_view text, int cursor) {
    if (disabled) return;
    preedit = std::string(text);
    preedit_len = static_cast<int>(DecodeUtf8(preedit).size());
    preedit_cursor = std::clamp(cursor, 0, preedit_len);
    composing = preedit_len > 0;
    if (!composing) preedit.clear();
    reveal = true;
  }

  void Paste() {
    PasteEvent ev;
    if (clipboard) {
      ev.text = clipboard->Text();
      ev.types = clipboard->Types();
    }
    ev.text = Clean(ev.text);
    if (options.on_paste && WithHook([&](TextEdit& e) { return options.on_paste(ev, e); })) {
      Changed();
      return;
    }
    if (ev.text.empty()) return;
    buffer.ReplaceSelection(ev.text);
    Changed();
  }

  void Copy() {
    if (clipboard && !buffer.Selection().empty()) clipboard->SetText(buffer.SelectedText());
  }

  // The start or end of the visual line holding the caret.
  int LineEdge(bool end) const {
    if (paras.empty()) return 0;
    const int shown = Shown(buffer.caret());
    const Para& p = paras[ParaOf(shown)];
    const TextLayout::Impl& im = p.layout->impl();
    int line_no = 0, x = 0;
    pango_layout_index_to_line_x(im.layout, im.ByteOf(shown - p.start), false, &line_no, &x);
    PangoLayoutLine* line = pango_layout_get_line_readonly(im.layout, line_no);
    if (!line) return buffer.caret();
    int at = im.IndexOfByte(line->start_index);
    if (end) {
      at = im.IndexOfByte(line->start_index + line->length);
      // A wrapped line ends before the space it broke at.
      if (at < p.len && at > 0 && line_no + 1 < pango_layout_get_line_count(im.layout)) --at;
    }
    return FromShown(p.start + at);
  }

  // The top and bottom of the visual line holding a shown position, in
  // content coordinates: with a line height above the font's, the line is
  // taller than its caret, whose box leaves room above and below it.
  std::pair<float, float> LineSpan(int shown) const {
    const Para& p = paras[ParaOf(shown)];
    const TextLayout::Impl& im = p.layout->impl();
    int line_no = 0, x = 0;
    pango_layout_index_to_line_x(im.layout, im.ByteOf(shown - p.start), false, &line_no, &x);
    PangoLayoutIter* it = pango_layout_get_iter(im.layout);
    for (int i = 0; i < line_no && pango_layout_iter_next_line(it); ++i) {
    }
    int top = 0, bottom = 0;
    pango_layout_iter_get_line_yrange(it, &top, &bottom);
    pango_layout_iter_free(it);
    const float scale = PANGO_SCALE;
    return {p.y + top / scale, p.y + bottom / scale};
  }

  // The position one visual line (or `by` points) up or down at the remembered x.
  std::optional<int> LineStep(int dir, float by = 0) {
    if (paras.empty()) return std::nullopt;
    Rect c = CaretBox(Shown(buffer.caret()));
    if (!goal_x) goal_x = c.x;
    // A line's step aims just past the edge of the caret's whole line.
    float y = 0;
    if (by > 0) {
      y = dir < 0 ? c.y - by : c.y + by;
    } else {
      const auto [top, bottom] = LineSpan(Shown(buffer.caret()));
      y = dir < 0 ? top - 0.5f : bottom + 0.5f;
    }
    if (y < 0) return 0;
    if (y >= total_h) return buffer.size();
    size_t i = 0;
    while (i + 1 < paras.size() && y >= paras[i + 1].y) ++i;
    const Para& p = paras[i];
    return FromShown(p.start + std::min(p.len, p.layout->IndexAt({*goal_x, y - p.y})));
  }

  // The input's own handling of a key down; true when it used the key.
  bool OwnKey(const KeyEvent& e) {
    const bool shift = e.mods & kShift, ctrl = e.mods & kCtrl;
    const int other = e.mods & (kAlt | kSuper);
    const TextRange sel = buffer.Selection();
    const std::string& k = e.key;
    auto keep_goal = [&](auto f) {
      std::optional<float> g = goal_x;
      f();
      goal_x = g;
      reveal = true;
    };
    auto moved = [&] {
      goal_x.reset();
      reveal = true;
    };
    if (other) return false;
    if (k == "Left" || k == "Right") {
      const bool left = k == "Left";
      if (!shift && !sel.empty() && !ctrl) buffer.MoveTo(left ? sel.start : sel.end, false);
      else if (ctrl) buffer.MoveTo(left ? buffer.WordLeft(buffer.caret()) : buffer.WordRight(buffer.caret()), shift);
      else buffer.MoveTo(left ? CharLeft(buffer.text(), buffer.caret()) : CharRight(buffer.text(), buffer.caret()), shift);
      moved();
      return true;
    }
    if (k == "Home" || k == "End") {
      const bool end = k == "End";
      // A one-line field's line is its whole text, whatever breaks it holds.
      const bool whole = ctrl || !options.multi_line;
      buffer.MoveTo(whole ? (end ? buffer.size() : 0) : LineEdge(end), shift);
      moved();
      return true;
    }
    if ((k == "Up" || k == "Down") && options.multi_line && !ctrl) {
      auto to = LineStep(k == "Up" ? -1 : 1);
      if (!to) return true;
      keep_goal([&] { buffer.MoveTo(*to, shift); });
      return true;
    }
    if ((k == "PageUp" || k == "PageDown") && options.multi_line && !ctrl) {
      // A page is the shown height; the view moves with the caret.
      const int dir = k == "PageUp" ? -1 : 1;
      auto to = LineStep(dir, std::max(line_h, content.h));
      if (!to) return true;
      scroll_y += dir * content.h;
      keep_goal([&] { buffer.MoveTo(*to, shift); });
      return true;
    }
    if (k == "Backspace" || k == "Delete") {
      if (disabled) return true;
      const bool back = k == "Backspace";
      if (!sel.empty()) {
        buffer.Replace(sel.start, sel.end, "");
      } else {
        const int c = buffer.caret();
        const std::u32string& t = buffer.text();
        const int to = back ? (ctrl ? buffer.WordLeft(c) : BackspaceFrom(t, c))
                            : (ctrl ? buffer.WordRight(c) : CharRight(t, c));
        buffer.Replace(c, to, "");
      }
      Changed();
      return true;
    }
    if (k == "Enter" || k == "Return" || k == "Keypad Enter") {
      if (ctrl) return false;
      if (!options.multi_line) {
        if (!options.on_submit) return false;
        options.on_submit();
        return true;
      }
      if (disabled) return true;
      buffer.ReplaceSelection("\n");
      Changed();
      return true;
    }
    if (ctrl && k.size() == 1) {
      switch (std::tolower(static_cast<unsigned char>(k[0]))) {
        case 'a': buffer.Select(0, buffer.size()); moved(); return true;
        case 'c': Copy(); return true;
        case 'x':
          if (disabled) return true;
          Copy();
          if (!sel.empty()) {
            buffer.Replace(sel.start, sel.end, "");
            Changed();
          }
          return true;
        case 'v':
          if (!disabled) Paste();
          return true;
        case 'z':
          if (!disabled && (shift ? buffer.Redo() : buffer.Undo())) Changed();
          return true;
        case 'y':
          if (!disabled && buffer.Redo()) Changed();
          return true;
        default: return false;
      }
    }
    // A printable key belongs to the text, never to a window's shortcut.
    return !ctrl && (k.size() == 1 || k == "Space");
  }

  bool Key(const KeyEvent& e) {
    if (composing) return true;  // the input method's, untouched
    if (!e.down) return false;
    if (!disabled && options.on_key && WithHook([&](TextEdit& ed) { return options.on_key(e, ed); })) {
      Changed();
      return true;
    }
    if (bound && *bound != buffer.utf8()) Changed();  // a hook that edited but left the key
    return OwnKey(e);
  }

  void Pointer(const PointerEvent& e) {
    if (disabled) return;
    switch (e.kind) {
      case PointerEvent::Down: {
        if (e.button != 1) return;
        const int i = NearestIndex(e.at);
        if (e.clicks == 2) {
          TextRange w = buffer.WordAt(i);
          buffer.Select(w.start, w.end);
        } else if (e.clicks >= 3) {
          TextRange p = buffer.ParagraphAt(i);
          buffer.Select(p.start, p.end);
        } else {
          buffer.MoveTo(i, e.mods & kShift);
        }
        pressing = e.clicks == 1;
        drag_at = e.at;
        goal_x.reset();
        reveal = true;
        return;
      }
      case PointerEvent::Move:  // followed through the press's drag, also outside
        return;
      case PointerEvent::Up:
      case PointerEvent::Cancel:
        pressing = false;
        return;
    }
  }

  bool Wheel(const WheelEvent& e) {
    const float before_x = scroll_x, before_y = scroll_y;
    scroll_y += e.dy;
    scroll_x += e.dx;
    ClampScroll();
    return scroll_x != before_x || scroll_y != before_y;
  }

  // --- Painting --------------------------------------------------------------------

  void Paint(Painter& p, const Node& n, const ControlLook& look, bool focused) {
    SetContent(n);
    Place(options.multi_line ? content.w : -1);
    if (reveal) {
      Reveal();
      reveal = false;
    }
    ClampScroll();
    p.PushClip({content.x - 1, content.y, content.w + 2, content.h});
    const Point origin{content.x - scroll_x, content.y - scroll_y};
    if (buffer.size() == 0 && !composing && !options.placeholder.empty()) {
      TextStyle ph = ParaStyle();
      ph.color = look.muted;
      ph.wrap = options.multi_line;
      p.Label(options.placeholder, ph, {content.x, content.y}, content.w);
    }
    const TextRange sel = buffer.Selection();
    const TextRange shown_sel{Shown(sel.start), Shown(sel.end)};
    const int caret = Shown(buffer.caret()) + (composing ? preedit_cursor : 0);
    for (Para& para : paras) {
      const float top = origin.y + para.y;
      if (top + para.h < content.y || top > content.y + content.h) continue;
      const Point at{origin.x, top};
      auto boxes = [&](int s, int e) { return RangeBoxes(*para.layout, s, e); };
      if (para.boxes.size() != para.attrs.size()) {
        // All at once: a long paragraph with thousands of marks reads its lines once.
        std::vector<std::pair<int, int>> ranges;
        ranges.reserve(para.attrs.size());
        for (const TextAttribute& a : para.attrs) ranges.emplace_back(a.start, a.end);
        para.boxes = RangesBoxes(*para.layout, ranges);
      }
      // Only the boxes of lines in view are drawn: a paragraph taller than
      // the field has most of its marks out of sight.
      const float seen_top = content.y - at.y, seen_bottom = content.y + content.h - at.y;
      auto seen = [&](const LineBox& b) { return b.r.y + b.r.h >= seen_top && b.r.y <= seen_bottom; };
      for (size_t i = 0; i < para.attrs.size(); ++i)
        if (const TextAttribute& a = para.attrs[i]; a.background)
          for (const LineBox& b : para.boxes[i])
            if (seen(b)) p.FillRect({at.x + b.r.x, at.y + b.r.y, b.r.w, b.r.h}, *a.background, a.background_radius);
      const int ss = std::max(shown_sel.start, para.start) - para.start;
      const int se = std::min(shown_sel.end, para.start + para.len + 1) - para.start;
      if (!sel.empty() && ss < se) {
        const Color c = focused ? look.selection : look.selection_inactive;
        for (const LineBox& b : boxes(ss, std::min(se, para.len))) p.FillRect({at.x + b.r.x, at.y + b.r.y, b.r.w, b.r.h}, c);
        // The newline of a selected paragraph end shows as a small box.
        if (se > para.len) {
          Rect end_box = para.layout->CaretAt(para.len);
          p.FillRect({at.x + end_box.x, at.y + end_box.y, 4, end_box.h}, c);
        }
      }
      if (!para.shaped) para.shaped = LabelCache::Shape(*para.layout);
      p.Glyphs(para.shaped, at);
      for (size_t i = 0; i < para.attrs.size(); ++i) {
        const TextAttribute& a = para.attrs[i];
        if (!a.strikethrough && !a.wavy_underline) continue;
        const float size = a.size.value_or(options.text_style.size);
        for (const LineBox& b : para.boxes[i]) {
          if (!seen(b)) continue;
          const float x0 = at.x + b.r.x, x1 = x0 + b.r.w, base = at.y + b.baseline;
          StrokeStyle line;
          line.width = std::max(1.0f, size / 13);
          if (a.strikethrough) {
            Path s;
            s.MoveTo({x0, base - size * 0.3f}).LineTo({x1, base - size * 0.3f});
            p.StrokePath(s, a.color.value_or(options.text_style.color), line);
          }
          if (a.wavy_underline) {
            // Quarter waves of 2 points up and down, 1.5 points high.
            Path w;
            const float y = base + 2.5f, amp = 1.5f, step = 2;
            w.MoveTo({x0, y});
            int k = 0;
            for (float x = x0; x < x1; x += step, ++k)
              w.QuadTo({x + step / 2, y + (k % 2 ? amp : -amp)}, {std::min(x + step, x1), y});
            p.StrokePath(w, *a.wavy_underline, line);
          }
        }
      }
      if (composing && buffer.caret() >= para.start && buffer.caret() + preedit_len <= para.start + para.len) {
        const int s = buffer.caret() - para.start;
        for (const LineBox& b : boxes(s, s + preedit_len)) {
          Path u;
          u.MoveTo({at.x + b.r.x, at.y + b.baseline + 2}).LineTo({at.x + b.r.x + b.r.w, at.y + b.baseline + 2});
          p.StrokePath(u, options.text_style.color, StrokeStyle{});
        }
      }
      if (focused && sel.empty() && !disabled && caret >= para.start && caret <= para.start + para.len) {
        Rect c = para.layout->CaretAt(caret - para.start);
        p.FillRect({at.x + c.x - 0.75f, at.y + c.y, 1.5f, c.h}, look.accent);
      }
    }
    p.Pop();
    if (focused && options.framed && !disabled) {
      Path ring;
      const float r = n.style.radius + 1.5f;
      ring.AddRoundedRect({n.bounds.x - 1.5f, n.bounds.y - 1.5f, n.bounds.w + 3, n.bounds.h + 3}, r);
      StrokeStyle st;
      st.width = 3;
      p.StrokePath(ring, look.focus_ring, st);
    }
  }
};

// --- Builder ----------------------------------------------------------------------

TextInputHandle TextInput(Ui& ui, Key key, std::string* text, const TextInputOptions& options) {
  return TextInput(ui, std::move(key), text, TextInputOptions(options));
}

TextInputHandle TextInput(Ui& ui, Key key, std::string* text, TextInputOptions&& options) {
  const ControlLook& look = LookOf(ui);
  Style style = options.style;
  if (options.framed) {
    if (style.padding == Edges()) style.padding = options.multi_line ? Edges(6, 8) : Edges(4, 8);
    style.border_width = 1;
    style.border_color = look.border;
    style.background = look.field;
    style.radius = look.radius;
  }
  if (options.disabled) style.opacity *= 0.5f;
  Node& n = ui.Custom(std::move(key), style, {});
  auto& slot = ui.Value<std::shared_ptr<TextInputState>>(n, kStateSlot);
  const bool first = !slot;
  if (first) slot = std::make_shared<TextInputState>();
  std::shared_ptr<TextInputState> st = slot;
  TextInputState& s = *st;

  // 1. The bound string, the options and the last layout.
  if (text && *text != s.buffer.utf8()) s.buffer.Reset(*text);
  if (first && options.select_all) s.buffer.Select(0, s.buffer.size());
  s.bound = text;
  s.tree = &ui.Owner();
  s.id = n.id;
  {
    // The attributes are taken over (nothing below reads them from `options`).
    std::vector<TextAttribute> attrs = std::move(options.attributes);
    options.attributes.clear();
    s.options = options;
    s.options.attributes = std::move(attrs);
    if (!s.options.marked && look.marked) s.options.marked = look.marked;
    s.attrs_taken = false;
  }
  s.disabled = options.disabled;
  s.clipboard = ui.SystemClipboard();
  const bool focused = ui.Focused(n) && !options.disabled;
  if (!focused && s.composing) s.Compose("", 0);
  s.editing = focused;
  if (auto b = ui.Bounds(n)) {
    Node probe;
    probe.bounds = *b;
    probe.style = style;
    s.SetContent(probe);
    s.Place(options.multi_line ? s.content.w : -1);
    if (s.reveal) {
      s.Reveal();
      s.reveal = false;
    }
  } else {
    s.Refresh();
  }

  // 2. Focus came by Tab (a one-line field's whole text chosen, so typing
  // replaces it; a draft of many lines keeps its caret), or left since the
  // last frame.
  if (focused && !s.was_focused && !options.multi_line && ui.FocusedByTab(n)) {
    s.buffer.Select(0, s.buffer.size());
    s.reveal = true;
  }
  if (s.was_focused && !focused) {
    s.pressing = false;
    if (options.on_focus_left) options.on_focus_left();
  }
  s.was_focused = focused;
  // A drag from a press selects on, also beyond the element (which scrolls).
  const Interaction ev = ui.Events(n);
  if (s.pressing && ev.dragging && (ev.drag_delta.x != 0 || ev.drag_delta.y != 0)) {
    s.drag_at.x += ev.drag_delta.x;
    s.drag_at.y += ev.drag_delta.y;
    s.buffer.MoveTo(s.NearestIndex(s.drag_at), true);
    s.Reveal();
  }
  if (!ev.pressed) s.pressing = false;

  // 3. The element.
  n.label = options.label;
  n.value = s.buffer.utf8();
  // What the field draws, where that is not its text (marks): for the dump.
  if (const std::string* drawn = s.MarkedShown()) n.text = *drawn;
  n.focusable = !options.disabled;
  n.auto_focus = options.auto_focus && !options.disabled;
  n.text_input = true;
  n.cursor = Cursor::Text;
  if (options.disabled) n.disabled = true;
  n.measure = [st](float w) { return st->Measure(w); };
  n.content_baseline = s.Baseline();
  uint64_t look_bits = 0;
  static_assert(sizeof(float) == 4);
  std::memcpy(&look_bits, &options.text_style.size, 4);
  n.measure_key = Key::Mix(Key::Mix(n.id, st->version), look_bits ^ (static_cast<uint64_t>(options.min_lines) << 32) ^
                                                            (static_cast<uint64_t>(options.max_lines) << 40) ^
                                                            (options.multi_line ? 1ULL << 48 : 0) ^
                                                            (focused ? 1ULL << 49 : 0) ^
                                                            static_cast<uint64_t>(options.text_style.line_height * 1000) << 52);
  n.on_key = [st](const KeyEvent& e) { return st->Live() && st->Key(e); };
  n.on_text = [st](std::string_view t) {
    if (st->Live()) st->Typed(t);
  };
  n.on_compose = [st](std::string_view t, int cursor) {
    if (st->Live()) st->Compose(t, cursor);
  };
  n.watch_pointer = [st, node = &n, watch = options.watch_pointer](const PointerEvent& e) {
    if (!st->Live()) return;
    st->SetContent(*node);
    st->Pointer(e);
    if (watch) watch(e);
  };
  n.on_wheel = [st](const WheelEvent& e) { return st->Wheel(e); };
  n.paint = [st, look, focused, node = &n, over = options.paint_over](Painter& p, const Rect& r) {
    st->Paint(p, *node, look, focused);
    if (over) over(p, r);
  };
  if (focused && s.laid_out) {
    Rect c = s.CaretBox(s.Shown(s.buffer.caret()) + (s.composing ? s.preedit_cursor : 0));
    n.caret = Rect{s.content.x + c.x - s.scroll_x, s.content.y + c.y - s.scroll_y, 1, c.h};
  }

  TextInputHandle h;
  h.ui_ = &ui;
  h.node_ = &n;
  h.state_ = st;
  return h;
}

TextRange TextInputHandle::Selection() const { return state_->buffer.Selection(); }
int TextInputHandle::Anchor() const { return state_->buffer.anchor(); }
int TextInputHandle::Caret() const { return state_->buffer.caret(); }
bool TextInputHandle::Focused() const { return ui_->Focused(*node_) && !state_->disabled; }
bool TextInputHandle::Composing() const { return state_->composing; }

std::optional<Rect> TextInputHandle::CaretRect() const {
  const TextInputState& s = *state_;
  if (!s.laid_out) return std::nullopt;
  Rect c = s.CaretBox(s.Shown(s.buffer.caret()) + (s.composing ? s.preedit_cursor : 0));
  c.x += s.content.x - s.bounds.x - s.scroll_x;
  c.y += s.content.y - s.bounds.y - s.scroll_y;
  if (c.y + c.h <= s.content.y - s.bounds.y || c.y >= s.content.y - s.bounds.y + s.content.h) return std::nullopt;
  return c;
}

std::optional<int> TextInputHandle::IndexAt(Point p) const { return state_->CharAtPoint(p); }

std::optional<Rect> TextInputHandle::CharBounds(int index) const {
  const TextInputState& s = *state_;
  if (!s.laid_out || index < 0 || index >= s.buffer.size() || s.buffer.text()[index] == '\n') return std::nullopt;
  const int shown = s.Shown(index);
  const Para& p = s.paras[s.ParaOf(shown)];
  auto boxes = RangeBoxes(*p.layout, shown - p.start, shown - p.start + 1);
  if (boxes.empty()) return std::nullopt;
  Rect r = boxes.front().r;
  r.x += s.content.x - s.bounds.x - s.scroll_x;
  r.y += p.y + s.content.y - s.bounds.y - s.scroll_y;
  return r;
}

std::optional<Rect> TextInputHandle::Bounds() const { return ui_->Bounds(*node_); }

void TextInputHandle::Replace(int from, int to, std::string_view with) {
  if (!state_->Live()) return;
  // As a hook's edit: the text it puts back (a format button's) keeps its bytes.
  state_->buffer.Replace(from, to, with);
  state_->Changed();
  node_->value = state_->buffer.utf8();
}

void TextInputHandle::Select(int anchor, int caret) {
  state_->buffer.Select(anchor, caret);
  state_->reveal = true;
}

void TextInputHandle::Focus() { ui_->Focus(ui_->Handle(*node_)); }

}  // namespace tandrel::ui::fw
