// What the thread panel and the notice line say of the last check of the
// comments' code links. Pure.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "app/review/links.h"
#include "ui/comments/panel.h"

namespace tandrel::ui::shell {

comments::LinkNote linkNote(const app::LinkCheck& c);
// "3 links in 2 comments".
std::string linkScope(int64_t links, int64_t comments);
// "1 moved, 1 gone", or "no changes".
std::string movedWords(const std::map<std::string, int64_t>& perState);

}  // namespace tandrel::ui::shell
