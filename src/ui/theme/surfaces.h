// The shared looks of surfaces, panes and clickable elements: glass, menu
// and floating surfaces, cards, the pane card and its parts, the hover tint
// and press sink motions, the arrival highlight and optically centred text.
// Each builder sets the element's look from For's set and returns it.
#pragma once

#include <string_view>
#include <utility>

#include "ui/fw/ui.h"
#include "ui/theme/tokens.h"

namespace tandrel::ui::theme {

fw::Node& GlassSurface(fw::Ui& ui, fw::Node& n, float radius);
fw::Node& ControlFace(fw::Ui& ui, fw::Node& n);
fw::Node& HoverTint(fw::Ui& ui, fw::Node& n, bool on);
fw::Node& ChosenFill(fw::Ui& ui, fw::Node& n);
fw::Node& CardFace(fw::Ui& ui, fw::Node& n, bool chosen);
fw::Node& MenuSurface(fw::Ui& ui, fw::Node& n);
fw::Node& FloatingSurface(fw::Ui& ui, fw::Node& n);
// A clipping card of that colour whose hairline edge ("card-edge") is drawn
// over the content.
fw::Node& PaneCard(fw::Ui& ui, fw::Key key, const fw::Ui::Children& content, Color background);

fw::Node& PaneHeader(fw::Ui& ui, fw::Key key, const fw::Ui::Children& children);
fw::Node& PaneFoot(fw::Ui& ui, fw::Node& n);
struct PaneTitleParts {
  fw::Node* row = nullptr;
  fw::Node* name = nullptr;  // the symbol and title, for menus and tips
};
PaneTitleParts PaneTitle(fw::Ui& ui, fw::Key key, std::string_view symbol, std::string_view title,
                         std::string_view subtitle, Color symbol_color, Color subtitle_color);
float PaneTitleLeast(std::string_view title, std::string_view subtitle, float cap);
// The group that holds a pane header's start (its title and what follows
// it): a row that clips whatever it can't show whole, with room for the
// name's drag look, which reaches past the title. Callers size it.
fw::Style PaneHeaderStart();
// `over` builds what sits over the symbol (a count's dot), inside the button.
fw::Node& PaneButton(fw::Ui& ui, fw::Key key, std::string_view symbol, std::string_view label, bool on,
                     bool disabled, std::function<void()> on_click = {}, const std::function<void()>& over = {});
fw::Node& TogglePaneButton(fw::Ui& ui, fw::Key key, std::string_view symbol, std::string_view label, bool on,
                           bool disabled, std::function<void()> on_click = {},
                           const std::function<void()>& over = {});

// Hover strength 0..1 under "theme-hover-trail": 1 at once while on, hovered
// or pressed, else fading over 180 ms (also under reduced motion).
float HoverTrail(fw::Ui& ui, const fw::Node& n, bool on);
// The scale a pressed element sinks to (under "theme-press-sink").
float PressSinkScale(fw::Ui& ui, const fw::Node& n);
fw::Node& PressSink(fw::Ui& ui, fw::Node& n);
// Highlight strength of an item that arrived at arrived_ms on the frame clock.
float Arrival(fw::Ui& ui, double arrived_ms);

// How far to lift text so capitals sit in the middle of its box.
float OpticalLift(float font_size);
fw::Node& CenteredText(fw::Ui& ui, fw::Key key, std::string_view text, int weight, float size, Color color);

// The width of a one-line text at a size and weight in the default font.
float TextWidth(std::string_view text, float size, int weight = 400);

}  // namespace tandrel::ui::theme
