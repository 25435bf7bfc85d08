// The byte spans of chosen members of one JSON object, found without building
// a tree: the reading thread's fast way to an envelope and an update's
// params. It answers only for plain text (valid JSON and UTF-8, keys without
// escapes, each wanted key at most once and spelled exactly); on anything
// else the caller takes the general decoder, so both read every text alike.
#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace tandrel::acp {

// Fills out[i] with the source text of the member named names[i] (empty when
// absent). nullopt when the text is not plain in the sense above.
bool findMembers(std::string_view object, std::span<const std::string_view> names,
                 std::span<std::string_view> out);

}  // namespace tandrel::acp
