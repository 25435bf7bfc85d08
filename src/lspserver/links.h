// The tandrel:// links the server writes into lenses, hovers, diagnostics and
// code actions, which the desktop application opens.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace tandrel::lspserver {

// One URL path segment: everything but letters, digits and "-._~$&+:=@" is
// percent-escaped, so a captured id can never close a Markdown link or add a
// path level.
std::string escapeSegment(std::string_view s);
// The standard query form: keys sorted, values query-escaped (space as "+").
std::string encodeQuery(const std::map<std::string, std::string>& q);

std::string commentLink(std::string_view comment_id);
std::string frameLink(std::string_view root_commit, std::string_view frame_id);
// from and to count from 1; both are left out when from is 0 or less, and to
// is raised to from when smaller. The symbol only when not empty.
std::string ranLink(std::string_view root_commit, std::string_view file, std::string_view symbol,
                    int64_t from, int64_t to);
// file and line only when a file is given and the line is over 0.
std::string componentLink(std::string_view root_commit, std::string_view name,
                          std::string_view file, int64_t line);

// The text as one JSON string value.
std::string jsonString(std::string_view text);

}  // namespace tandrel::lspserver
