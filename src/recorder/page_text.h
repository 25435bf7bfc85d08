// The text rules a recording shares between its steps and inspections: secret
// needles and redaction, routes from URLs, screen names, repository-relative
// code paths and the clean-up of a captured UI tree.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "model/uitree.h"

namespace tandrel::recorder {

inline constexpr std::string_view kRedacted = "[redacted]";

// Each trimmed, non-blank secret once, in order, and after each secret of 8 or
// more characters its first half (characters, rounded down).
std::vector<std::string> secretNeedles(const std::vector<std::string>& secrets);
// Every occurrence of each needle, in needle order, replaced by "[redacted]".
std::string RedactText(std::string_view text, const std::vector<std::string>& needles);

// The URL's path with id-like segments as ":id"; "/" when there is no path.
std::string NormalizeRoute(std::string_view url);
std::string ScreenNameFromPage(std::string_view screen, std::string_view title, std::string_view route);

// A code path as bundlers and stack locations write it, made relative to the
// repository with "/" separators; empty when it lies outside the repository,
// under node_modules, or names no file.
std::string normalizeRepoFile(std::string_view path, std::string_view root);
// A script's URL as a repository path: an http(s) URL by its path, any other
// text cut at its query or fragment.
std::string normalizeScriptURL(std::string_view url, std::string_view root);

// Fills the default schema, makes every node's file repository-relative (a
// node whose file is dropped loses its line too) and redacts labels and ids.
void NormalizeTree(model::UITree* tree, std::string_view root, const std::vector<std::string>& secrets);

std::string LowerASCII(std::string_view s);
bool EqualFoldASCII(std::string_view a, std::string_view b);

}  // namespace tandrel::recorder
