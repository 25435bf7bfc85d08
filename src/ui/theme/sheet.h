// Controls of sheets, settings pages and pane footers: pill buttons in three
// kinds and their colours, the footer pill, the switch, pop-up looks, the
// code block, card looks, icon tiles and the sheet title; and the small
// chrome around them: icon buttons, accent discs, clear buttons, tips and
// status lines.
#pragma once

#include <string_view>
#include <utility>

#include "ui/fw/ui.h"
#include "ui/theme/kit.h"
#include "ui/theme/tokens.h"

namespace tandrel::ui::theme {

struct PillColors {
  Color Fill, Hover, Pressed, Text, Border;  // a zero Border draws none
  // Disabled wins over pressed, pressed over hovered.
  Color Face(bool disabled, bool pressed, bool hovered) const;
};
// Pill kinds: 0 plain, 1 accent, 2 danger; others read as plain.
PillColors PillOf(const Tokens& t, int kind, bool window_active);
// Alpha raised by f, capped at opaque (red, green and blue kept).
Color RaiseAlpha(Color c, float f);

fw::Node& PillButton(fw::Ui& ui, std::string_view label, int kind, bool disabled);
fw::Node& Button(fw::Ui& ui, std::string_view label);
fw::Node& PrimaryButton(fw::Ui& ui, std::string_view label);
fw::Node& FooterPill(fw::Ui& ui, std::string_view label, int kind, bool disabled);
fw::Node& Switch(fw::Ui& ui, bool& on);
void PopUpButton(fw::Ui& ui, fw::Node& trigger, std::string_view key, std::string_view value);
fw::Node& PopUpSurface(fw::Ui& ui, fw::Node& list);
// The row's look; the colours for its main and secondary text.
std::pair<Color, Color> PopUpItem(fw::Ui& ui, fw::Node& row, bool highlighted);
fw::Node& CodeBlock(fw::Ui& ui, fw::Key key, std::string_view text);
fw::Node& GroupCard(fw::Ui& ui, fw::Node& n);
fw::Node& PageCard(fw::Ui& ui, fw::Node& n);
inline Color GroupFill(const Tokens& t) { return t.Well; }
fw::Node& IconTile(fw::Ui& ui, std::string_view symbol, int tone);
fw::Node& SheetTitle(fw::Ui& ui, std::string_view text);

fw::Node& IconButton(fw::Ui& ui, std::string_view symbol, std::string_view label, bool disabled);
fw::Node& AccentIconButton(fw::Ui& ui, std::string_view symbol, std::string_view label);
fw::Node& AccentDisc(fw::Ui& ui, std::string_view symbol, std::string_view label, bool enabled, float diameter);
fw::Node& ClearButton(fw::Ui& ui, std::string_view label);
fw::Node& InfoGlyph(fw::Ui& ui);
// A tip card against the anchor (width > 0), else the plain tooltip. The
// card stands above the anchor, lined up on its start edge or its end edge.
fw::Node& TipAt(fw::Ui& ui, fw::Node& n, const fw::Node& anchor, std::string_view text, float width,
                bool end_aligned);
// A card of the caller's content beside the anchor, level with its top.
fw::Node& CardTip(fw::Ui& ui, fw::Node& n, const fw::Node& anchor, std::string_view text, const Build& content);
fw::Node& StatusLine(fw::Ui& ui, std::string_view text, std::string_view help, float tip_width);

}  // namespace tandrel::ui::theme
