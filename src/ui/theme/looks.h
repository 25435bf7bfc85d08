// How rendered Markdown and code look: the Markdown view settings for prose
// per base set, the code view colours, preview links, and the small builders
// around code locations (the code link chip, the flat code button, swatches).
#pragma once

#include <array>
#include <functional>
#include <string_view>

#include "ui/fw/code_view.h"
#include "ui/fw/loop.h"
#include "ui/fw/markdown.h"
#include "ui/fw/overlay/tooltip.h"
#include "ui/fw/ui.h"
#include "ui/theme/tokens.h"

namespace tandrel::ui::theme {

// The fourteen code colours (entry 0 plain text; one per token kind after).
const std::array<uint32_t, fw::kTokenKinds>& CodePalette(bool dark);

fw::MarkdownSettings MarkdownFor(const Tokens& t);
fw::CodeViewSettings CodeFor(const Tokens& t);
// The prose settings of a set: made once for the four base sets (on-ground
// sets read their base's), made afresh for on-glass sets.
const fw::MarkdownSettings& ProseMarkdown(const Tokens& t, fw::MarkdownSettings& fresh);
fw::MarkdownSettings ProseMarkdownOf(const Tokens& t);

// An in-document anchor ("#…") is followed: the settings scroll to it again
// and a redraw is asked for. Anything else opens nothing: a toast says where
// it goes. Returns whether the link was followed.
bool FollowPreviewLink(fw::MarkdownSettings& settings, std::string_view target, fw::Toasts& toasts,
                       fw::Loop* loop = nullptr);

fw::Node& CodeButton(fw::Ui& ui, std::string_view label, std::string_view tooltip, std::function<void()> action,
                     const std::function<void()>& children = {});
fw::Node& CodeLink(fw::Ui& ui, std::string_view name, std::string_view path, int line, std::string_view help,
                   std::function<void()> action);
fw::Node& Swatch(fw::Ui& ui, uint8_t red, uint8_t green, uint8_t blue);
// A swatch of a colour that may be see-through: drawn with its alpha.
fw::Node& Swatch(fw::Ui& ui, uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha);

}  // namespace tandrel::ui::theme
