// The checks every tool runs on its arguments before it touches the store.
// Each passes (some hand back a cleaned value) or returns a plain error whose
// words name the argument and say what is wrong; none reads anything but its
// arguments.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace tandrel::mcpserver {

// A Tandrel id: a letter or digit, then up to 199 of letters, digits and
// . _ : / # @ + = -, with no empty, "." or ".." part between slashes.
bool safeID(std::string_view text);
base::Status checkID(std::string_view name, std::string_view value);
base::Status checkFrameOrScreen(std::string_view frame_id, std::string_view screen_id);
base::Result<int64_t> checkLimit(int64_t limit, int64_t def, int64_t maximum);
base::Result<std::string> checkText(std::string_view name, std::string_view text,
                                    int64_t maximum);
base::Status checkRepoPath(std::string_view path);
base::Result<std::vector<std::string>> checkFiles(const std::vector<std::string>& files);
base::Result<std::vector<std::string>> checkEvidence(const std::vector<std::string>& evidence);
base::Result<std::vector<std::string>> checkStatuses(const std::vector<std::string>& statuses);
// White space runs made one blank; longer than maximum characters: cut with "…".
std::string oneLine(std::string_view text, int64_t maximum);
// Whether every byte sequence of s is valid UTF-8.
bool validUTF8(std::string_view s);

}  // namespace tandrel::mcpserver
