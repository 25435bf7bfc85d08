// The theme's gallery pages: "tokens" (every role of the twelve sets) and
// "kit" (the shared widgets), as views in a chosen base set, for the gallery
// program and the reference pictures.
#pragma once

#include "ui/fw/ui.h"
#include "ui/theme/tokens.h"

namespace tandrel::ui::theme::testing {

// Both pages in the window's appearance set by the given base set.
void TokensPage(fw::Ui& ui, SetName base);
void KitPage(fw::Ui& ui, SetName base);
// Registers "tokens" and "kit" (following the system appearance).
void RegisterThemePages();

}  // namespace tandrel::ui::theme::testing
