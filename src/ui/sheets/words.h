// Small wording the capture sheets share: commits, platform marks, core
// names and lists in words.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tandrel::ui::sheets {

// A commit of more than 7 characters, all hexadecimal, as its first 7; else whole.
std::string shortCommit(std::string_view commit);
// shortCommit, then " · " and the trimmed subject when there is one.
std::string commitWords(std::string_view commit, std::string_view subject);
// "iOS app", "Web", "Android", "iOS presentation", "Platform unknown", else the id.
std::string platformMark(std::string_view platform);
// "Rails", "Next.js", "Kotlin Multiplatform", else the id capitalised.
std::string coreDisplayName(std::string_view id);
// "a", "a and b", "a, b and c"; empty for none.
std::string andList(const std::vector<std::string>& items);
// The last element of a path ("" for none).
std::string lastElement(std::string_view path);
std::string trimmed(std::string_view s);
// True when s is empty or only white space (any the C locale counts).
bool blank(std::string_view s);

}  // namespace tandrel::ui::sheets
