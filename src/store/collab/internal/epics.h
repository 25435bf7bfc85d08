// The epic operations' checks and reads, which their tests call too. Not for
// use outside src/store.
#pragma once

#include "store/collab/epics.h"

namespace tandrel::store {

base::Result<std::string> checkEpicName(std::string_view name);
// The epic, for a change by the actor: a person's, or its author's.
base::Result<Epic> epic(const base::Context& ctx, Store& store, std::string_view epic_id,
                        const Actor& actor);
// Every planned screen, by epic id, each epic's in path order.
base::Result<std::map<std::string, std::vector<EpicScreen>>> epicScreens(const base::Context& ctx,
                                                                         Store& store);
base::Status checkScreenKind(std::string_view kind, std::string_view screen);
base::Result<ScreenSpec> checkSpec(const ScreenSpec& given);

struct EpicAndScreen {
  Epic Parent;  // with all its planned screens, in path order
  EpicScreen Screen;
};
// The planned screen and its epic, for a change by the actor.
base::Result<EpicAndScreen> epicScreen(const base::Context& ctx, Store& store,
                                       std::string_view screen_id, const Actor& actor);

}  // namespace tandrel::store
