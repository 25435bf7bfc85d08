// The twelve token sets, their framework, quiet and menu themes and the
// identity tables between them, made once in the order the sets derive.
#include "ui/theme/tokens.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <functional>
#include <string_view>
#include <unordered_map>

#include "agents/textsafe/textsafe.h"
#include "base/format.h"
#include "ui/theme/words.h"

namespace tandrel::ui::theme {
namespace {

// Derives the dark and light base sets, their contrast, glass and ground variants, and three kinds
// of theme, then finds its way between them by address. Values flow one way: base to variant, set
// to theme, theme slots to the overlay and control looks computed from them. A function-local
// Registry holds the results, and its maps point into its own arrays, so a copy of a set or theme
// is not recognised. While a tree is built, For turns the current theme back into its set, and the
// scope functions push the theme of a related set. Each push adds three records, and each pop must
// remove the same three.
uint8_t channel(float v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255)); }

Tokens baseSet(bool dark) {
  Tokens t;
  t.Dark = dark;
// The same role list that declares the members in the header is expanded here as assignments, so a
// role added to it gets both its field and its value.
#define TOKEN_ROLE(name, d, l) t.name = Hex(dark ? (d) : (l));
#include "ui/theme/tokens.def"
  t.Edge.Line = Hex(dark ? 0xFFFFFF14 : 0x00000017);
  t.Edge.FloatShadow = Hex(dark ? 0x00000080 : 0x14142824);
  const ToneColors neutral = dark ? ToneColors{Hex(0xB6B9C2FF), Hex(0xFFFFFF14), Hex(0x8A8E98FF)}
                                  : ToneColors{Hex(0x555A65FF), Hex(0x0000000F), Hex(0x8A8F99FF)};
  const ToneColors blue = dark ? ToneColors{Hex(0x8DB6FFFF), Hex(0x4C8DFF29), Hex(0x4C8DFFFF)}
                               : ToneColors{Hex(0x1A55C8FF), Hex(0x2F6FED1A), Hex(0x2F6FEDFF)};
  const ToneColors amber = dark ? ToneColors{Hex(0xE8BE6EFF), Hex(0xE3A73B29), Hex(0xE3A73BFF)}
                                : ToneColors{Hex(0x7A5004FF), Hex(0xC8820A24), Hex(0xD08A12FF)};
  const ToneColors green = dark ? ToneColors{Hex(0x7FD6A4FF), Hex(0x3FB98429), Hex(0x3FB984FF)}
                                : ToneColors{Hex(0x126F42FF), Hex(0x178C551C), Hex(0x1E9E60FF)};
  const ToneColors red = dark ? ToneColors{Hex(0xFF9A94FF), Hex(0xFF676229), Hex(0xFF6762FF)}
                              : ToneColors{Hex(0xC2332BFF), Hex(0xDC322817), Hex(0xDC3F36FF)};
  // The position is the tone number. makeUI takes success, warning and danger from 3, 4 and 5, so
  // reordering this list would recolour the themes.
  t.Tones = {neutral, blue, amber, green, amber, red};
  t.Code.Background = Hex(dark ? 0x0D0D0FFF : 0xFFFFFFFF);
  return t;
}

// Raises lines and secondary text while leaving surfaces, accents and tones as in the base. It
// runs on a plain base only, and the glass and ground forms are then derived from its result.
Tokens highContrast(const Tokens& base) {
  Tokens t = base;
  t.Hairline = Hex(base.Dark ? 0xFFFFFF47 : 0x00000052);
  t.Border = Hex(base.Dark ? 0xFFFFFF6B : 0x00000075);
  // This copies the Border just assigned, so it has to follow it. In the dark set the edge becomes
  // 0xFFFFFF6B while Hairline is 0xFFFFFF47.
  t.Edge.Line = t.Border;
  t.TextMuted = Hex(base.Dark ? 0xD0D2D8FF : 0x3D414AFF);
  t.TextFaint = Hex(base.Dark ? 0xB6B9C2FF : 0x555A65FF);
  // With both muted roles equal, onGlass later gives faint and muted text the same colour in the
  // high-contrast sets.
  t.TextMutedOnFill = t.TextMuted;
  return t;
}

// Moves secondary text one step up: faint takes the muted colour and muted takes the on-fill
// colour. Reading from base rather than t keeps the two assignments independent of their order.
// Dark faint goes from 0x868A94 to 0x9A9EA8.
Tokens onGlass(const Tokens& base) {
  Tokens t = base;
  t.TextFaint = base.TextMuted;
  t.TextMuted = base.TextMutedOnFill;
  return t;
}

// Each channel: a × 0.6 + b × 0.4 + 0.5, truncated, in 8-bit units.
Color mix(Color a, Color b) {
  // Working in 8-bit units makes the result exact to the test: red 0x4D and 0x44 give 77 × 0.6 +
  // 68 × 0.4 + 0.5 = 73.9, cut to 73, which is 0x49.
  auto one = [](float x, float y) {
    return static_cast<float>(static_cast<int>(channel(x) * 0.6 + channel(y) * 0.4 + 0.5)) / 255.0f;
  };
  return {one(a.r, b.r), one(a.g, b.g), one(a.b, b.b), one(a.a, b.a)};
}

// Every ground set gets the row colour as its Chosen. Only light sets change their text as well,
// so a dark ground keeps the text colours of its base.
Tokens onGround(const Tokens& base) {
  Tokens t = base;
  t.Chosen = base.ChosenRow;
  if (!t.Dark) {
    // The mix needs the old TextMuted, so it comes before the next line overwrites it. The other
    // way round, faint and muted text would end up identical.
    t.TextFaint = mix(t.TextMuted, t.TextMutedOnFill);
    t.TextMuted = t.TextMutedOnFill;
  }
  return t;
}

// Takes a snapshot of the slots as they are now. A function that changes a slot afterwards has to
// call this again, or the controls keep the earlier colour.
fw::ControlLook controlsOf(const UiTheme& u) {
  fw::ControlLook c;
  // Every field draws hidden characters and a literal open mark as marks,
  // by the one rule the framework draws every other text with.
  c.marked = agents::textsafe::MarkedAt;
  c.text = u.text;
  c.muted = u.muted_text;
  c.field = u.surface;
  c.border = u.border;
  c.accent = u.accent;
  c.on_accent = u.on_accent;
  c.focus_ring = u.focus;
  c.focus_ring_width = u.focus_ring_width;
  c.focus_ring_offset = u.focus_ring_offset;
  c.selection = u.selection;
  // Only the alpha changes: a selection alpha of 0x47 (71) becomes 42.6 + 0.5, cut to 43.
  c.selection_inactive = ScaleAlpha(u.selection, 0.6);
  c.track = u.surface_pressed;
  c.segment_fill = u.surface_hover;
  c.segment_on = u.surface;
  c.radius = u.radius;
  return c;
}

// Like controlsOf, this copies slots at the time of the call, so it must run after the last colour
// change.
fw::OverlayTheme overlayOf(const UiTheme& u) {
  fw::OverlayTheme o;
  o.tooltip_delay_ms = u.tooltip_delay_ms;
  o.panel = u.background;
  o.panel_border = u.border;
  o.text = u.text;
  o.muted = u.muted_text;
  o.disabled_text = ScaleAlpha(u.muted_text, 0.6);
  o.highlight = u.accent;
  o.highlight_text = u.on_accent;
  // Quiet and menu themes set on_accent to the text colour, so their highlighted rows keep the
  // ordinary muted text. Otherwise the muted text is on_accent with reduced alpha: an opaque
  // colour gets 255 × 0.753, cut to 192.
  o.highlight_muted = u.on_accent == u.text ? u.muted_text : ScaleAlpha(u.on_accent, 0.753);
  o.danger = u.danger;
  o.separator = u.border;
  o.tooltip_fill = u.inverse;
  o.tooltip_text = u.on_inverse;
  o.toast_fill = u.inverse;
  o.toast_text = u.on_inverse;
  return o;
}

UiTheme defaultTheme(bool dark) {
  UiTheme u;
  u.dark = dark;
  u.background = Hex(dark ? 0x1E1F22FF : 0xFFFFFFFF);
  u.surface = Hex(dark ? 0x2B2D31FF : 0xFFFFFFFF);
  u.surface_hover = Hex(dark ? 0x33353AFF : 0xF2F4F7FF);
  u.surface_pressed = Hex(dark ? 0x3B3E44FF : 0xE6E9EEFF);
  u.border = Hex(dark ? 0x4A4E57FF : 0xC4CAD4FF);
  u.text = Hex(dark ? 0xE8EAEDFF : 0x1D2430FF);
  u.muted_text = Hex(dark ? 0x9AA0AAFF : 0x7A8394FF);
  u.accent = Hex(0x2A7AE2FF);
  u.accent_hover = Hex(0x2F86F5FF);
  u.accent_pressed = Hex(0x1F66C4FF);
  u.inactive_accent = Hex(dark ? 0x4A4E57FF : 0xC9CED6FF);
  u.on_accent = Hex(0xFFFFFFFF);
  u.danger = Hex(0xD93025FF);
  u.warning = Hex(0xE3A008FF);
  u.success = Hex(0x1E8E3EFF);
  u.selection = Hex(0x2A7AE247);
  u.focus = Hex(0x2A7AE273);
  u.inverse = Hex(0x2B2E33FF);
  u.on_inverse = Hex(0xFFFFFFFF);
  u.scrollbar = Hex(dark ? 0xFFFFFF47 : 0x00000047);
  // Both looks are derived last because they read the slots filled above.
  u.overlay = overlayOf(u);
  u.controls = controlsOf(u);
  return u;
}

// Starts from the default theme of the same darkness, so slots without a token here, such as
// inactive_accent and the focus ring sizes, keep their default values.
UiTheme makeUI(const Tokens& t) {
  UiTheme u = defaultTheme(t.Dark);
  u.background = t.Panel;
  u.surface = t.Control;
  u.surface_hover = t.ControlHover;
  u.surface_pressed = t.ControlPressed;
  u.border = t.Border;
  u.text = t.Text;
  u.muted_text = t.TextMuted;
  u.accent = t.AccentFill;
  u.accent_hover = t.AccentFillHover;
  u.accent_pressed = t.AccentFillPressed;
  u.on_accent = t.OnAccent;
  u.danger = t.Tones[5].Mark;
  u.warning = t.Tones[4].Mark;
  u.success = t.Tones[3].Mark;
  u.selection = t.Selection;
  u.focus = t.Focus;
  u.inverse = t.Inverse;
  u.on_inverse = t.OnInverse;
  u.scrollbar = t.Scrollbar;
  u.radius = 6;
  u.spacing = 4;
  u.font_size = 13;
  u.tooltip_delay_ms = 450;
  // defaultTheme has already filled both looks from its own palette. Without this second pass
  // menus and controls would be drawn in those colours instead of the set's.
  u.overlay = overlayOf(u);
  u.controls = controlsOf(u);
  return u;
}

// Replaces all four accent slots with the set's Chosen colour, so a highlighted control looks the
// same in each accent state. The text on it becomes the ordinary text colour.
UiTheme quietOf(const UiTheme& ui_theme, const Tokens& t) {
  UiTheme u = ui_theme;
  u.accent = u.accent_hover = u.accent_pressed = u.inactive_accent = t.Chosen;
  u.on_accent = t.Text;
  u.overlay = overlayOf(u);
  u.controls = controlsOf(u);
  return u;
}

// Derived from the framework theme of the same base set, so text and muted_text carry over
// unchanged. Danger uses the red tone's Text here, where makeUI uses its Mark.
UiTheme menuOf(const UiTheme& ui_theme, const Tokens& t) {
  UiTheme u = ui_theme;
  u.background = t.Menu;
  u.surface_hover = t.MenuRow;
  u.border = t.Hairline;
  u.accent = u.accent_hover = u.accent_pressed = u.inactive_accent = t.MenuRow;
  u.on_accent = t.Text;
  u.danger = t.Tones[5].Text;
  u.overlay = overlayOf(u);
  u.controls = controlsOf(u);
  u.overlay.separator = t.Hairline;
  return u;
}

// Everything made at start; read-only afterwards.
struct Registry {
  std::array<Tokens, kSetCount> sets;  // indexed by SetName
  // Keys and values are addresses inside this object's sets. Copying or moving a Registry would
  // leave the tables pointing into the old one.
  std::unordered_map<const Tokens*, const Tokens*> glass, ground, base_of_ground;
  std::array<UiTheme, kSetCount> ui, quiet;
  std::array<UiTheme, 4> menu;  // dark, light, dark hc, light hc
  std::unordered_map<const Tokens*, const UiTheme*> menu_of;
  std::unordered_map<const UiTheme*, const Tokens*> reverse;
  // These two are deliberately absent from reverse: SetOfTheme answers null for them and For then
  // picks a base set.
  UiTheme default_light = defaultTheme(false), default_dark = defaultTheme(true);

  const Tokens& at(SetName n) const { return sets[static_cast<int>(n)]; }
  Tokens& at(SetName n) { return sets[static_cast<int>(n)]; }
  int index(const Tokens& t) const { return static_cast<int>(&t - sets.data()); }

  Registry() {
    using enum SetName;
    // 1-4: bases, each followed by its glass; high contrast from the plain base.
    at(Dark) = baseSet(true);
    at(DarkGlass) = onGlass(at(Dark));
    at(Light) = baseSet(false);
    at(LightGlass) = onGlass(at(Light));
    at(DarkHC) = highContrast(at(Dark));
    at(DarkHCGlass) = onGlass(at(DarkHC));
    at(LightHC) = highContrast(at(Light));
    at(LightHCGlass) = onGlass(at(LightHC));
    // Grounds come from the bases, not from the glass sets, so LightHCGround combines the contrast
    // text colours with the ground's Chosen.
    at(DarkGround) = onGround(at(Dark));
    at(LightGround) = onGround(at(Light));
    at(DarkHCGround) = onGround(at(DarkHC));
    at(LightHCGround) = onGround(at(LightHC));
    // 5: the tables of sets.
    const std::array<std::array<SetName, 3>, 4> families = {{{Dark, DarkGlass, DarkGround},
                                                             {Light, LightGlass, LightGround},
                                                             {DarkHC, DarkHCGlass, DarkHCGround},
                                                             {LightHC, LightHCGlass, LightHCGround}}};
    // Each glass set maps to itself, which makes nesting glass harmless, and a ground maps to its
    // family's glass. A glass set gets no ground entry, so OnGround inside glass finds none and
    // stays on glass.
    for (const auto& [b, g, gr] : families) {
      glass[&at(b)] = &at(g);
      glass[&at(gr)] = &at(g);
      glass[&at(g)] = &at(g);
      ground[&at(b)] = &at(gr);
      ground[&at(gr)] = &at(gr);
      base_of_ground[&at(gr)] = &at(b);
    }
    // 6-8: themes, then the reverse table (12 + 12 + 4 entries).
    for (int i = 0; i < kSetCount; ++i) ui[i] = makeUI(sets[i]);
    // A quiet theme starts from the finished framework theme at the same index, so this loop must
    // follow the one above.
    for (int i = 0; i < kSetCount; ++i) quiet[i] = quietOf(ui[i], sets[i]);
    for (int f = 0; f < 4; ++f) {
      const Tokens& base = at(families[f][0]);
      // The families are listed in the order of the menu array, and the base comes first in each.
      // All three members share one menu theme.
      menu[f] = menuOf(ui[index(base)], base);
      for (SetName member : families[f]) menu_of[&at(member)] = &menu[f];
    }
    for (int i = 0; i < kSetCount; ++i) {
      reverse[&ui[i]] = &sets[i];
      reverse[&quiet[i]] = &sets[i];
    }
    // A menu theme leads back to the base, so For inside a menu opened on a ground or glass area
    // gives the plain base set.
    for (int f = 0; f < 4; ++f) reverse[&menu[f]] = &at(families[f][0]);
  }
};

const Registry& registry() {
  // A function-local static is constructed once, on the first call, even when several threads
  // arrive together.
  static const Registry r;
  return r;
}

const Tokens* lookup(const std::unordered_map<const Tokens*, const Tokens*>& m, const Tokens& t) {
  auto it = m.find(&t);
  return it == m.end() ? nullptr : it->second;
}

}  // namespace

uint32_t ToHex(Color c) {
  // Each 8-bit value is widened to uint32_t before shifting, since it would otherwise be promoted
  // to a signed int and a red of 128 or more would not fit after << 24.
  return uint32_t(channel(c.r)) << 24 | uint32_t(channel(c.g)) << 16 | uint32_t(channel(c.b)) << 8 | channel(c.a);
}

std::string HexText(Color c) {
  uint32_t v = ToHex(c);
  // An opaque colour drops its last byte: 0xFF9A94FF gives #FF9A94, while 0xFFFFFF14 keeps all
  // eight digits.
  if ((v & 0xff) == 0xff) return base::Sprintf("#%06X", v >> 8);
  return base::Sprintf("#%08X", v);
}

Color ScaleAlpha(Color c, double f) {
  double a = std::clamp(channel(c.a) / 255.0 * f, 0.0, 1.0);
  c.a = static_cast<float>(static_cast<int>(a * 255 + 0.5)) / 255.0f;
  return c;
}

const ToneColors& Tokens::Tone(int index) const { return Tones[index >= 0 && index < 6 ? index : 0]; }

Color Tokens::PersonColor(int index) const {
  const auto& palette = Dark ? kPersonColorsDark : kPersonColors;
  // The negative check comes before the remainder because % keeps the sign in C++. Index -3 uses
  // entry 0, 9 uses entry 1 and 16 uses entry 0.
  return Hex(palette[std::max(index, 0) % 8]);
}

const UiTheme& DefaultLightTheme() { return registry().default_light; }
const UiTheme& DefaultDarkTheme() { return registry().default_dark; }

SystemAppearance SystemOf(const fw::Ui& ui) { return {ui.Dark(), ui.HighContrast()}; }

const Tokens& Set(SetName name) { return registry().at(name); }

std::string_view NameOf(SetName name) {
  // Indexed by the enum's number, so the order must follow SetName exactly, with the ground sets
  // at the end.
  static constexpr std::array<std::string_view, kSetCount> names = {
      "dark", "dark glass", "light", "light glass", "dark high contrast", "dark high contrast glass",
      "light high contrast", "light high contrast glass", "dark ground", "light ground",
      "dark high contrast ground", "light high contrast ground"};
  return names[static_cast<int>(name)];
}

std::optional<SetName> NameOf(const Tokens& t) {
  const Registry& r = registry();
  int i = r.index(t);
  if (i < 0 || i >= kSetCount || &r.sets[i] != &t) return std::nullopt;
  return static_cast<SetName>(i);
}

const UiTheme& FrameworkTheme(const Tokens& t) {
  auto n = NameOf(t);
  // A Tokens object outside the registry falls back to the plain dark or light set. The call
  // recurses once at most, because Set returns a registered one.
  return n ? registry().ui[static_cast<int>(*n)] : FrameworkTheme(Set(t.Dark ? SetName::Dark : SetName::Light));
}

const UiTheme& QuietTheme(const Tokens& t) {
  auto n = NameOf(t);
  return n ? registry().quiet[static_cast<int>(*n)] : QuietTheme(Set(t.Dark ? SetName::Dark : SetName::Light));
}

const UiTheme& MenuTheme(const Tokens& t) {
  auto it = registry().menu_of.find(&t);
  if (it != registry().menu_of.end()) return *it->second;
  return MenuTheme(Set(t.Dark ? SetName::Dark : SetName::Light));
}

const Tokens* GlassOf(const Tokens& t) { return lookup(registry().glass, t); }
const Tokens* GroundOf(const Tokens& t) { return lookup(registry().ground, t); }
const Tokens* BaseOfGround(const Tokens& t) { return lookup(registry().base_of_ground, t); }

const Tokens* SetOfTheme(const UiTheme* theme) {
  const Registry& r = registry();
  // A set's own theme and its quiet one, asked for on every element built,
  // are found by their place in the table rather than by hashing.
  std::less<const UiTheme*> before;
  for (const auto* table : {&r.ui, &r.quiet})
    if (!before(theme, table->data()) && before(theme, table->data() + table->size()))
      return &r.sets[size_t(theme - table->data())];
  // Framework and quiet themes have already returned, so a hit here is a menu theme. Copies and
  // the default themes give null.
  auto it = r.reverse.find(theme);
  return it == r.reverse.end() ? nullptr : it->second;
}

const Tokens& BaseFor(bool dark, bool high_contrast) {
  using enum SetName;
  if (dark) return Set(high_contrast ? DarkHC : Dark);
  return Set(high_contrast ? LightHC : Light);
}

const UiTheme& CurrentTheme(const fw::Ui& ui) {
  if (const UiTheme* t = ui.Theme<UiTheme>()) return *t;
  return SystemOf(ui).dark ? DefaultDarkTheme() : DefaultLightTheme();
}

const Tokens& For(const fw::Ui& ui) {
  const UiTheme& theme = CurrentTheme(ui);
  if (const Tokens* t = SetOfTheme(&theme)) return *t;
  // For a theme outside the tables, its own dark flag decides rather than the system's, while
  // contrast still comes from the system.
  return BaseFor(theme.dark, SystemOf(ui).high_contrast);
}

const Tokens& Painting(const UiTheme* painter_theme, const UiTheme& engine_theme, bool high_contrast) {
  const UiTheme& theme = painter_theme ? *painter_theme : engine_theme;
  return BaseFor(theme.dark, high_contrast);
}

const Tokens& Painting(const fw::Ui& ui) { return Painting(nullptr, CurrentTheme(ui), SystemOf(ui).high_contrast); }

// The theme must be the original object, not a copy, because For recognises it by address, and it
// must outlive the scope it is pushed for.
void PushUiTheme(fw::Ui& ui, const UiTheme& theme) {
  ui.PushTheme(&theme);
  ui.PushTheme(&theme.overlay);
  ui.PushTheme(&theme.controls);
}

// One pop for each record pushed above. A record added to one function must be added to the other.
void PopUiTheme(fw::Ui& ui) {
  ui.PopTheme();
  ui.PopTheme();
  ui.PopTheme();
}

void Apply(fw::Ui& ui) { PushUiTheme(ui, FrameworkTheme(For(ui))); }

// Overrides only the darkness: on a dark system with high contrast, forcing light gives LightHC.
void Force(fw::Ui& ui, bool dark) { PushUiTheme(ui, FrameworkTheme(BaseFor(dark, SystemOf(ui).high_contrast))); }

void ApplyChoice(fw::Ui& ui, int choice) {
  if (choice == 1) Force(ui, false);
  else if (choice == 2) Force(ui, true);
  else Apply(ui);
}

namespace {
fw::Node& themed(fw::Ui& ui, fw::Key key, fw::Style style, const UiTheme& theme, const fw::Ui::Children& children) {
  // The push and pop sit inside the box's own callback, so the theme reaches its children but not
  // its siblings. An empty children function is allowed.
  return ui.Box(std::move(key), style, [&] {
    PushUiTheme(ui, theme);
    if (children) children();
    PopUiTheme(ui);
  });
}
}  // namespace

fw::Node& Root(fw::Ui& ui, fw::Key key, const fw::Ui::Children& children) {
  fw::Style s;
  s.grow = 1;
  s.clip = true;
  s.align_self = fw::Align::Stretch;
  // When the current theme is a default one, this replaces it with the theme of the matching base
  // set, so the pane gets the application's colours.
  return themed(ui, std::move(key), s, FrameworkTheme(For(ui)), children);
}

fw::Node& OnGlass(fw::Ui& ui, fw::Key key, fw::Style style, const fw::Ui::Children& children) {
  const Tokens& t = For(ui);
  const Tokens* g = GlassOf(t);
  // Any background in the caller's style is dropped, so what lies behind the box shows through.
  style.background = {};
  return themed(ui, std::move(key), style, FrameworkTheme(g ? *g : t), children);
}

fw::Node& OnGround(fw::Ui& ui, fw::Key key, fw::Style style, const fw::Ui::Children& children) {
  const Tokens& t = For(ui);
  const Tokens* g = GroundOf(t);
  style.background = {};
  // Inside a glass area there is no ground set, and the glass set's own theme is pushed again.
  return themed(ui, std::move(key), style, FrameworkTheme(g ? *g : t), children);
}

void PaintGround(fw::Ui& ui) {
  const Tokens& t = For(ui);
  const Tokens* base = BaseOfGround(t);
  // This writes to the node now being built, so it has to be called among the children of the node
  // it should colour.
  ui.Parent().style.background = (base ? *base : t).Ground;
}

}  // namespace tandrel::ui::theme
