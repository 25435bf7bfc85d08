// Markdown and code view settings from the token sets, preview links and the
// code location builders.
#include "ui/theme/looks.h"

#include "base/format.h"
#include "ui/theme/words.h"

namespace tandrel::ui::theme {
namespace {

// Turns a token set into settings for the code and Markdown views, and builds the small elements
// that name a code location or show a colour. Settings are layered: CodeFor feeds MarkdownFor, and
// ProseMarkdownOf starts from that and overrides sizes, spacing and headings. ProseMarkdown
// answers from a table made once for the base sets, or fills storage lent by the caller. CodeLink
// works out its words from name, path and line, then leaves the button itself to CodeButton.
constexpr std::array<uint32_t, fw::kTokenKinds> kDarkCode = {
    0xD5D7DDFF, 0xC3A6E8FF, 0xE2C08DFF, 0x8EB8F2FF, 0xA9C6E4FF, 0xE0A97AFF, 0x9CCFA6FF,
    0xD6B4F5FF, 0x8C919BFF, 0xA9ADB6FF, 0xB9A7E8FF, 0x8EB8F2FF, 0x8FD3A5FF, 0xF2A19BFF};
// Entries are matched to token kinds by position, as in the dark table. std::array fills missing
// entries with 0 without complaint, so both tables need a new entry whenever fw::kTokenKinds
// grows.
constexpr std::array<uint32_t, fw::kTokenKinds> kLightCode = {
    0x24272EFF, 0x7A3FB8FF, 0x855610FF, 0x1F5FBFFF, 0x2B5F8FFF, 0xA04F14FF, 0x22703BFF,
    0x7A3FB8FF, 0x6F747FFF, 0x5C616BFF, 0x6B4FB8FF, 0x1F5FBFFF, 0x116329FF, 0xA1272BFF};

fw::TextStyle line12(Color c, fw::Family family = fw::Family::Sans) {
  fw::TextStyle ts;
  ts.size = 12;
  ts.color = c;
  ts.family = family;
  ts.wrap = false;
  ts.max_lines = 1;
  return ts;
}

// "src/app/main.go" gives "main.go"; a path without a slash comes back whole and one ending in a
// slash gives an empty name. The result is a view into path.
std::string_view baseName(std::string_view path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Holds ready-made settings by index. The constructor and find each list the base sets, and the
// two lists must keep the same order or a set would get another one's settings.
struct ProseTable {
  std::array<fw::MarkdownSettings, 4> settings;
  ProseTable() {
    const SetName bases[] = {SetName::Dark, SetName::Light, SetName::DarkHC, SetName::LightHC};
    for (int i = 0; i < 4; ++i) settings[i] = ProseMarkdownOf(Set(bases[i]));
  }
  const fw::MarkdownSettings* find(const Tokens& t) const {
    const SetName bases[] = {SetName::Dark, SetName::Light, SetName::DarkHC, SetName::LightHC};
    for (int i = 0; i < 4; ++i)
      if (&Set(bases[i]) == &t) return &settings[i];
    return nullptr;
  }
};

const ProseTable& proseTable() {
  // Built on the first call and kept until the program ends, so references into it stay valid.
  static const ProseTable table;
  return table;
}

}  // namespace

const std::array<uint32_t, fw::kTokenKinds>& CodePalette(bool dark) { return dark ? kDarkCode : kLightCode; }

fw::CodeViewSettings CodeFor(const Tokens& t) {
  fw::CodeViewSettings c;
  const auto& palette = CodePalette(t.Dark);
  c.background = t.Code.Background;
  c.text = Hex(palette[0]);
  c.selection = t.Selection;
  c.selection_unfocused = ScaleAlpha(t.Selection, 0.6);
  c.cursor = t.Accent;
  c.indent_guide = t.Hairline;
  c.active_indent_guide = t.Border;
  c.wrap_guide = t.Hairline;
  c.whitespace = ScaleAlpha(t.TextFaint, 0.5);
  c.error = t.Tone(5).Mark;
  c.warning = t.Tone(4).Mark;
  c.info = t.Accent;
  c.hint = t.TextFaint;
  c.added = t.Tone(3).Mark;
  c.deleted = t.Tone(5).Mark;
  c.modified = t.Accent;
  for (int i = 0; i < fw::kTokenKinds; ++i) c.tokens[i] = Hex(palette[i]);
  // These colours depend only on the Dark flag, so sets that share the flag share them too. Those
  // with a low alpha are tints that let what lies beneath show through.
  c.line_number = Hex(t.Dark ? 0x9A9EA8D9 : 0x6A6F7AFF);
  c.active_line_number = Hex(t.Dark ? 0xC5C8D0FF : 0x2B2E35FF);
  c.active_line = Hex(t.Dark ? 0xFFFFFF0A : 0x00000008);
  c.matching_bracket = Hex(t.Dark ? 0xFFFFFF4D : 0x00000040);
  c.search_match = Hex(t.Dark ? 0xFFD23C33 : 0xFFC80047);
  c.current_search_match = Hex(t.Dark ? 0xFFA02873 : 0xFF8C0066);
  c.occurrence = Hex(t.Dark ? 0xFFFFFF17 : 0x0000000F);
  return c;
}

fw::MarkdownSettings MarkdownFor(const Tokens& t) {
  fw::MarkdownSettings m;
  m.font_size = 13;
  m.line_height = 1.5f;
  m.text = t.TextBody;
  m.muted = t.TextMuted;
  m.link = t.Accent;
  m.strong = t.Text;
  m.inline_code_text = t.TextBody;
  m.inline_code_background = t.Hover;
  m.block_space = 0.65f;
  m.item_space = 0.25f;
  m.quote_bar = t.Border;
  m.quote_text = t.TextMuted;
  m.rule = t.Hairline;
  m.code_background = t.Code.Background;
  m.code_border = t.Hairline;
  m.code_radius = 6;
  m.code_padding = 0.75f;
  m.code = CodeFor(t);
  m.table_border = t.Hairline;
  m.table_header = t.Hover;
  m.task_box = t.Accent;
  return m;
}

fw::MarkdownSettings ProseMarkdownOf(const Tokens& t) {
  fw::MarkdownSettings m = MarkdownFor(t);
  m.font_size = 14;
  m.line_height = 1.6f;
  m.code_line_height = 1.45f;
  m.block_space = 0.85f;
  m.item_space = 0.35f;
  m.quote_bar_width = 2.5f;
  m.code_radius = 8;
  m.code_padding = 0.85f;
  m.cell_padding_h = 0.7f;
  m.cell_padding_v = 0.45f;
  const struct {
    float size, above, below;
    bool rule;
    bool muted;
  } levels[6] = {{1.5f, 1.4f, 0.5f, true, false},   {1.25f, 1.25f, 0.45f, false, false},
                 {1.1f, 1.05f, 0.35f, false, false}, {1.0f, 0.9f, 0.3f, false, false},
                 {0.92f, 0.85f, 0.25f, false, true}, {0.85f, 0.8f, 0.25f, false, true}};
  for (int i = 0; i < 6; ++i)
    m.headings[i] = {levels[i].size, 600, levels[i].muted ? t.TextMuted : t.Text, levels[i].above, levels[i].below,
                     levels[i].rule};
  return m;
}

// The result refers either to the shared table or to fresh, so the caller must keep fresh alive as
// long as it uses the result. A ground set is first swapped for its base; a set without a base,
// and not itself one, is built into fresh. When the table has an answer, fresh is left alone.
const fw::MarkdownSettings& ProseMarkdown(const Tokens& t, fw::MarkdownSettings& fresh) {
  const Tokens* base = BaseOfGround(t);
  const Tokens& b = base ? *base : t;
  if (const fw::MarkdownSettings* s = proseTable().find(b)) return *s;
  fresh = ProseMarkdownOf(b);
  return fresh;
}

bool FollowPreviewLink(fw::MarkdownSettings& settings, std::string_view target, fw::Toasts& toasts, fw::Loop* loop) {
  if (target.starts_with('#')) {
    settings.anchor = std::string(target);
    // Following "#usage" twice leaves the anchor text the same, and only the raised version shows
    // that a second jump was asked for.
    ++settings.anchor_version;
    if (loop) loop->Invalidate();
    return true;
  }
  // An empty target ends up here too, as it does not start with "#". Long targets are clipped to
  // keep the toast short.
  toasts.Show("Link goes to " + Clipped(target, 120));
  return false;
}

fw::Node& CodeButton(fw::Ui& ui, std::string_view label, std::string_view tooltip, std::function<void()> action,
                     const std::function<void()>& children) {
  const Tokens& t = For(ui);
  fw::Style s;
  s.axis = fw::Axis::Row;
  s.Gap(6);
  s.padding = fw::Edges(1, 6);
  // Cancels the horizontal padding, so the content lines up with its neighbours while the hover
  // tint reaches 6 points further on both sides.
  s.margin = fw::Edges(0, -6);
  s.radius = 5;
  s.align_items = fw::Align::Center;
  s.shrink = 1;
  s.min_width = 0;
  fw::Node* out = nullptr;
  out = &ui.Row({}, s, [&] {
    // The row being filled; out is still null at this point.
    fw::Node& n = ui.Parent();
    const fw::Interaction in = ui.Events(n);
    if (in.pressed) n.style.background = t.Active;
    else if (in.hovered) n.style.background = t.Hover;
    if (children) children();
  });
  fw::Node& n = *out;
  n.role = fw::Role::Button;
  n.label = std::string(label);
  n.focusable = true;
  n.cursor = fw::Cursor::Pointer;
  if (!tooltip.empty()) n.tooltip = std::string(tooltip);
  // Calling an empty std::function throws, so a missing action is replaced by one that does
  // nothing.
  n.on_click = action ? std::move(action) : [] {};
  return n;
}

fw::Node& CodeLink(fw::Ui& ui, std::string_view name, std::string_view path, int line, std::string_view help,
                   std::function<void()> action) {
  const Tokens& t = For(ui);
  const std::string base(baseName(path));
  const std::string short_form = line >= 1 ? base::Sprintf("%s:%d", base, line) : base;
  const std::string full = line > 0 ? base::Sprintf("%s:%d", path, line) : std::string(path);
  const std::string label = name.empty() ? short_form : std::string(name) + " · " + short_form;
  const std::string tip = help.empty() ? full : std::string(help) + "\n" + full;
  return CodeButton(ui, label, tip, std::move(action), [&] {
    if (!name.empty()) {
      fw::Style ns;
      ns.shrink = 1;
      ns.min_width = 0;
      ui.Text("name", name, line12(t.TextBody), ns);
    }
    fw::Style ps;
    if (name.empty()) {
      ps.shrink = 1;
      ps.min_width = 0;
    } else {
      // Beside a name the location keeps its full width and the name gives way; alone, the
      // location has to shrink itself.
      ps.shrink = 0;
    }
    ui.Text("where", short_form, line12(t.Accent, fw::Family::Mono), ps);
  });
}

fw::Node& Swatch(fw::Ui& ui, uint8_t red, uint8_t green, uint8_t blue) { return Swatch(ui, red, green, blue, 0xFF); }

fw::Node& Swatch(fw::Ui& ui, uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha) {
  fw::Style s;
  s.width = s.height = 10;
  s.radius = 2;
  // Packs red into the top byte and alpha into the lowest: 0x12, 0x34, 0x56 and 0xFF give
  // 0x123456FF. The casts keep the shifts unsigned, as a bare uint8_t is promoted to signed int.
  s.background = Hex(uint32_t(red) << 24 | uint32_t(green) << 16 | uint32_t(blue) << 8 | alpha);
  s.border_width = 0.5f;
  s.border_color = For(ui).Hairline;
  s.shrink = 0;
  fw::Node& n = ui.Box({}, s);
  n.a11y_hidden = true;
  return n;
}

}  // namespace tandrel::ui::theme
