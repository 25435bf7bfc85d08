// Row-sized controls: group heads that give way in a fixed order when room
// is short, disclosures with a turning arrow, and choice tracks whose options
// can be switched off with a reason.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/fw/painter.h"
#include "ui/fw/ui.h"

namespace tandrel::ui::theme {

struct HeadSpec {
  std::string Key, Title, Count, Icon;
  int Tone = 0;
  std::string Label, Tip;
  bool Foldable = false, Open = false, FoldLead = false, LeadSlot = false;
  float Indent = 0;
  bool CountWarn = false;
  std::string Needs;
  bool Light = false, Reactive = false;
  float Room = 0;
  bool Band = false, Bright = false;
  std::string Ago;
  float PadEnd = 0, TipWidth = 0;
  // Shortens the title to a width: (title, size, weight, width) → title.
  std::function<std::string(std::string_view, float, int, float)> Fit;
};

fw::Node& GroupHead(fw::Ui& ui, const HeadSpec& head);
// The width a head needs at that weight and size.
float HeadNeeds(int weight, float size, const HeadSpec& head);

fw::Node& FoldGlyph(fw::Ui& ui, bool open, fw::Color color);
// The open chevron of a disclosure in a box, turned by degrees (0 right, 90 down).
fw::Path DisclosureArrow(fw::Rect box, float degrees);
// A disclosure showing open, which the build that sees its click turns
// over (so a flag the caller copies back from the build's own state works).
fw::Node& Disclosure(fw::Ui& ui, fw::Key key, std::string_view label, bool& open);
fw::Node& DisclosureButton(fw::Ui& ui, std::string_view label, bool disabled);

struct Term {
  std::string Label, Help;
};
void ChoiceTrackOff(fw::Ui& ui, std::string_view key, std::string_view label, const std::vector<Term>& options,
                    int& chosen, const std::vector<std::string>& off);
// A choice track showing chosen; the build that sees a click sets it.
void ChoiceTrack(fw::Ui& ui, std::string_view key, std::string_view label, const std::vector<Term>& options,
                 int& chosen);

}  // namespace tandrel::ui::theme
