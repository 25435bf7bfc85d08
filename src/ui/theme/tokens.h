// The application's colour roles (`Tokens`): twelve fixed sets made once at
// start (dark, light and their high-contrast forms, each with an on-glass and
// an on-ground variant), the framework theme each set styles the built-in
// controls with, and the choice of set for a place in the element tree.
// Open this header first. The sets and themes never change after start and
// are read from any thread; `For`, `Apply` and the scopes run while building.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ui/fw/controls/look.h"
#include "ui/fw/geometry.h"
#include "ui/fw/overlay/theme.h"
#include "ui/fw/ui.h"

namespace tandrel::ui::theme {

using fw::Color;

// 0xRRGGBBAA as a colour.
constexpr Color Hex(uint32_t rgba) {
  return {((rgba >> 24) & 0xff) / 255.0f, ((rgba >> 16) & 0xff) / 255.0f, ((rgba >> 8) & 0xff) / 255.0f,
          (rgba & 0xff) / 255.0f};
}
// The colour as 0xRRGGBBAA (each channel rounded to 8 bits).
uint32_t ToHex(Color c);
// "#RRGGBB" when opaque, else "#RRGGBBAA".
std::string HexText(Color c);
// Alpha scaled by f: alpha/255 × f clamped to 0..1, then × 255 + 0.5, truncated.
Color ScaleAlpha(Color c, double f);

struct SurfaceEdge {
  Color Line;         // hairline edge of floating surfaces and pane cards
  Color FloatShadow;  // shadow under menus and floating panels
};

struct ToneColors {
  Color Text, Fill, Mark;
};

struct CodeColors {
  Color Background;
};

// The framework's own theme record: the slots its built-in controls, overlays
// and focus rings are drawn with. Themes are told apart by identity.
struct UiTheme {
  bool dark = false;
  Color background, surface, surface_hover, surface_pressed, border;
  Color text, muted_text;
  Color accent, accent_hover, accent_pressed, inactive_accent, on_accent;
  Color danger, warning, success;
  Color selection, focus, inverse, on_inverse, scrollbar;
  float radius = 6, spacing = 4, font_size = 13;
  double tooltip_delay_ms = 500;
  float focus_ring_width = 2, focus_ring_offset = 1, scrollbar_width = 8;
  std::string font_family = "DejaVu Sans";
  // The overlay layer's and the framework controls' looks, derived from the
  // slots above.
  fw::OverlayTheme overlay;
  fw::ControlLook controls;
};
// The framework's default themes, which a window has when nothing set one.
const UiTheme& DefaultLightTheme();
const UiTheme& DefaultDarkTheme();

// The person's system appearance: the framework's preferences (the desktop
// portal's colour scheme; high contrast off unless set).
struct SystemAppearance {
  bool dark = false;
  bool high_contrast = false;
};
SystemAppearance SystemOf(const fw::Ui& ui);

struct Tokens {
  bool Dark = false;
#define TOKEN_ROLE(name, dark, light) Color name;
#define TOKEN_EDGE() SurfaceEdge Edge;
#include "ui/theme/tokens.def"
  std::array<ToneColors, 6> Tones;
  CodeColors Code;

  // The tone at that index (0 neutral, 1 blue, 2 amber, 3 green, 4 amber,
  // 5 red); tone 0 for any index outside 0..5.
  const ToneColors& Tone(int index) const;
  // From the dark or light person palette, at max(index, 0) mod 8.
  Color PersonColor(int index) const;
};

inline constexpr std::array<uint32_t, 8> kPersonColors = {0x7A45D6FF, 0x657A0DFF, 0xC2255CFF, 0x0B7285FF,
                                                          0xA8470AFF, 0xB0399CFF, 0x4A55B8FF, 0x6F6A7AFF};
inline constexpr std::array<uint32_t, 8> kPersonColorsDark = {0x8450E0FF, 0x6A7E0EFF, 0xCC2A63FF, 0x0F7F94FF,
                                                              0xB24D0EFF, 0xBD43A8FF, 0x5560C4FF, 0x736E86FF};

// The twelve sets by name. Each reference is the one set of that name.
enum class SetName : uint8_t {
  Dark, DarkGlass, Light, LightGlass, DarkHC, DarkHCGlass, LightHC, LightHCGlass,
  DarkGround, LightGround, DarkHCGround, LightHCGround,
};
inline constexpr int kSetCount = 12;
const Tokens& Set(SetName name);
std::string_view NameOf(SetName name);
// The name of one of the twelve sets (by identity); nullopt for any other.
std::optional<SetName> NameOf(const Tokens& t);

// Lookups between sets and themes, all by identity.
const UiTheme& FrameworkTheme(const Tokens& t);
const UiTheme& QuietTheme(const Tokens& t);
const UiTheme& MenuTheme(const Tokens& t);  // the menu theme of the set's base
// The glass-table entry of a set, or null (on-glass sets map to themselves).
const Tokens* GlassOf(const Tokens& t);
// The ground-table entry, or null for on-glass sets.
const Tokens* GroundOf(const Tokens& t);
// The base of an on-ground set, or null.
const Tokens* BaseOfGround(const Tokens& t);
// The set a framework, quiet or menu theme belongs to, or null for a theme
// that is none of the 28.
const Tokens* SetOfTheme(const UiTheme* theme);
// The base set for a theme's dark flag and the high-contrast preference.
const Tokens& BaseFor(bool dark, bool high_contrast);

// The window's current framework theme: the innermost pushed, else the
// framework's default for the system's appearance.
const UiTheme& CurrentTheme(const fw::Ui& ui);

// The set for the place being built.
const Tokens& For(const fw::Ui& ui);
// The base set a painting callback built here draws with (never an on-glass or
// on-ground variant): callers capture it into their paint function.
const Tokens& Painting(const fw::Ui& ui);
const Tokens& Painting(const UiTheme* painter_theme, const UiTheme& engine_theme, bool high_contrast);

// Pushes a framework theme (and its overlay look) for the rest of the scope
// being built; PopUiTheme undoes it.
void PushUiTheme(fw::Ui& ui, const UiTheme& theme);
void PopUiTheme(fw::Ui& ui);

// Sets the window's framework theme for the rest of the frame: to that of
// `For` (follow the system), or to a base set's (forced light or dark).
void Apply(fw::Ui& ui);
void Force(fw::Ui& ui, bool dark);
// The person's appearance choice: 0 follow the system, 1 light, 2 dark.
void ApplyChoice(fw::Ui& ui, int choice);

// A pane's own root: themed with For's set, filling the space, clipping.
fw::Node& Root(fw::Ui& ui, fw::Key key, const fw::Ui::Children& children);
// A clear container whose subtree gets the on-glass (or on-ground) set.
fw::Node& OnGlass(fw::Ui& ui, fw::Key key, fw::Style style, const fw::Ui::Children& children);
fw::Node& OnGround(fw::Ui& ui, fw::Key key, fw::Style style, const fw::Ui::Children& children);
// The window root's background: the Ground of For's set (its base's when on-ground).
void PaintGround(fw::Ui& ui);

}  // namespace tandrel::ui::theme
