// Document and folder URIs as local paths.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tandrel::lspserver {

// Linux keeps "/" and the decoded path; Windows drops the "/" before a drive
// letter and turns "/" into "\".
enum class pathFlavour { kLinux, kWindows };

// The local path of a "file" URI with no host or "localhost", cleaned;
// nothing for any other URI.
std::optional<std::string> fileOf(std::string_view uri, pathFlavour flavour = pathFlavour::kLinux);

}  // namespace tandrel::lspserver
