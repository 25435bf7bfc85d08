// The words said once a dropped comment is saved.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "model/collab.h"

namespace tandrel::ui::shell {

// The id of the provisional pin that stands while a comment saves.
inline constexpr std::string_view kDraftPin = "draft";

std::string savedWords(int64_t number, const std::vector<model::Anchor>& anchors, bool hasTree);
std::string joinedSavedWords(int64_t number);

}  // namespace tandrel::ui::shell
