// The capture sheets' shared wording.
#include "ui/sheets/words.h"

#include <cctype>

#include "ui/theme/words.h"

namespace tandrel::ui::sheets {

// Turns commits, platform and core IDs, paths and lists into the short words the capture sheets
// show. The functions keep no state and return new strings, or a bool for blank; commitWords is
// built from shortCommit and trimmed.
std::string trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n' || s.front() == '\r'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r'))
    s.remove_suffix(1);
  return std::string(s);
}

bool blank(std::string_view s) {
  for (char c : s)
    if (!std::isspace(static_cast<unsigned char>(c))) return false;
  return true;
}

std::string shortCommit(std::string_view commit) {
  if (commit.size() <= 7) return std::string(commit);
  // One character that is not hexadecimal marks a name such as a branch, which would lose its
  // meaning if cut.
  for (char c : commit)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return std::string(commit);
  return std::string(commit.substr(0, 7));
}

std::string commitWords(std::string_view commit, std::string_view subject) {
  std::string out = shortCommit(commit);
  const std::string s = trimmed(subject);
  if (!s.empty()) out += " · " + s;
  return out;
}

std::string platformMark(std::string_view platform) {
  if (platform == "ios") return "iOS app";
  if (platform == "web") return "Web";
  if (platform == "android") return "Android";
  if (platform == "ios-presentation") return "iOS presentation";
  if (platform.empty()) return "Platform unknown";
  return std::string(platform);
}

std::string coreDisplayName(std::string_view id) {
  if (id == "rails") return "Rails";
  if (id == "nextjs") return "Next.js";
  if (id == "kotlin-multiplatform") return "Kotlin Multiplatform";
  return theme::Capitalized(id);
}

std::string andList(const std::vector<std::string>& items) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    // For a, b and c, the second item gets ", " and the last gets " and ".
    if (i > 0) out += i + 1 == items.size() ? " and " : ", ";
    out += items[i];
  }
  return out;
}

std::string lastElement(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  // "/srv/a/" gives "a", "a" gives itself, and "/" gives "".
  const auto slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

}  // namespace tandrel::ui::sheets
