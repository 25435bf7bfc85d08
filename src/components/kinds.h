// Component kinds: an element's kind from its accessibility role or the
// words of the names in its call chain, with how the kind was told, and the
// fixed kind tables the index, finds, scale and comparison share.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "components/seen.h"

namespace tandrel::components {

using Kind = std::string;

// The built-in kinds, in the order every output that groups by kind follows.
inline constexpr std::array<std::string_view, 11> KindOrder = {
    "button", "row", "field", "checkbox", "tab", "chip", "text", "picture", "card", "bar", "sheet"};

// How a kind was told: "role", "name", "hand", or empty (carried over from
// the commonest kind of the same name).
inline constexpr std::string_view kToldRole = "role";
inline constexpr std::string_view kToldName = "name";
inline constexpr std::string_view kToldHand = "hand";

// Kinds a person presses or types in.
bool Pressable(std::string_view kind);
// Kinds whose looks are compared as boxes.
bool BoxKind(std::string_view kind);
// Kinds a "clickable" element may take from its name.
bool ClickableNameKind(std::string_view kind);

// The kind of an element and how it was told; both empty when none.
std::pair<Kind, std::string> KindOf(const Element& e);
// The kind one of the element's names gives and the name that gave it.
std::pair<Kind, std::string> NamedKind(const Element& e);
// The kind a single name gives; empty when none.
Kind NameKind(std::string_view name);
// The lower-case words of a name, in order.
std::vector<std::string> NameParts(std::string_view name);
// An element with this role is one a person presses.
bool PressedRole(std::string_view role);
// Lower case, over Unicode.
std::string Lower(std::string_view s);
// The kind for display: button is shown as Button.
std::string Title(std::string_view kind);

}  // namespace tandrel::components
