// The smallest pieces of the widget kit: text styles, pills and badges, key
// caps, rules, icons, empty and notice blocks, quiet and control buttons, and
// tips on controls that may be off. Immediate-mode builders: each adds its
// elements as the next children of the element being filled, colours them
// from For's set and returns the outer element.
#pragma once

#include <functional>
#include <string_view>
#include <utility>

#include "ui/fw/ui.h"
#include "ui/theme/tokens.h"

namespace tandrel::ui::theme {

using Build = std::function<void()>;

fw::Node& Label(fw::Ui& ui, std::string_view text);
fw::Node& Muted(fw::Ui& ui, std::string_view text);
fw::Node& Caption(fw::Ui& ui, std::string_view text);
fw::Node& Strong(fw::Ui& ui, std::string_view text);
fw::Node& ToneText(fw::Ui& ui, int tone, std::string_view text);

// Lifts a text element by OpticalLift of its size (margins, same height).
fw::Node& Lift(fw::Node& n, float size);

fw::Node& Pill(fw::Ui& ui, std::string_view label, const Build& lead = {});
// A 6-point round dot in the tone's Mark colour.
fw::Node& Dot(fw::Ui& ui, int tone);
Build Chip(fw::Ui& ui, int tone);
fw::Node& Tag(fw::Ui& ui, std::string_view label, std::string_view tip);
// How a code link is anchored: word, dot tone and help for its state.
std::string_view AnchorLabel(std::string_view state);
int AnchorTone(std::string_view state);
std::string_view AnchorHelp(std::string_view state);
fw::Node& AnchorBadge(fw::Ui& ui, std::string_view state);

fw::Node& Busy(fw::Ui& ui, std::string_view key, std::string_view label, std::string_view text);
fw::Node& Rule(fw::Ui& ui);
fw::Node& Keycap(fw::Ui& ui, std::string_view key);
fw::Node& Icon(fw::Ui& ui, std::string_view name, float size, Color color);
fw::Node& Empty(fw::Ui& ui, std::string_view title, std::string_view text);
fw::Node& Notice(fw::Ui& ui, int tone, const Build& content);
struct LabelledParts {
  fw::Node* row = nullptr;
  fw::Node* label = nullptr;
};
LabelledParts LabelledRow(fw::Ui& ui, std::string_view label, fw::Align align, const Build& content, float width,
                          float gap);

// The hover tint on the element and the ink for its text and icon.
Color QuietInk(fw::Ui& ui, fw::Node& n);
fw::Node& GhostButton(fw::Ui& ui, std::string_view label, bool disabled);
fw::Node& BackButton(fw::Ui& ui, std::string_view label, bool disabled);
fw::Node& ControlButton(fw::Ui& ui, std::string_view label, std::string_view text, bool disabled, float size);

// The child build makes inside wrapper, with the tip on the wrapper (as a
// tooltip) and the child (as its description) when off, else on the child.
// Called while the wrapper is being filled: TipWrap(ui.Parent(), ...).
fw::Node& TipWrap(fw::Node& wrapper, bool off, std::string_view tip, const std::function<fw::Node&()>& build);

// Mixes a toward b by f in plain RGBA.
Color Mix(Color a, Color b, float f);

}  // namespace tandrel::ui::theme
