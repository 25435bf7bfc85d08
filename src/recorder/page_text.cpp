// Redaction, routes, screen names, repository paths and UI tree clean-up.
#include "recorder/page_text.h"

#include <set>

#include "paths/paths.h"
#include "text/unicode.h"
#include "text/utf8.h"
#include "weburl/url.h"

namespace tandrel::recorder {

namespace {

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// An empty string fails, so an empty path segment is not taken for an id: "/a//b" keeps its double
// slash.
bool allOf(std::string_view s, bool (*pred)(char)) {
  if (s.empty()) return false;
  for (char c : s) {
    if (!pred(c)) return false;
  }
  return true;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Walks the 8-4-4-4-12 hex groups with a running offset and expects a dash before each group but
// the first. The closing size check rejects trailing text, so exactly 36 characters pass, in
// either letter case.
bool isUUID(std::string_view s) {
  static constexpr size_t kGroups[] = {8, 4, 4, 4, 12};
  size_t at = 0;
  for (size_t g = 0; g < 5; ++g) {
    if (g > 0) {
      if (at >= s.size() || s[at] != '-') return false;
      ++at;
    }
    if (at + kGroups[g] > s.size() || !allOf(s.substr(at, kGroups[g]), isHex)) return false;
    at += kGroups[g];
  }
  return at == s.size();
}

// Hex without dashes needs 16 characters, so that words such as "deadbeef" stay in the route,
// while digits count at any length: "7" is an id.
bool idSegment(std::string_view s) {
  return isUUID(s) || (s.size() >= 16 && allOf(s, isHex)) || allOf(s, isDigit);
}

bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

}  // namespace

// Touches only the bytes A to Z, so the result does not depend on the locale and the bytes of
// UTF-8 characters pass through unchanged.
std::string LowerASCII(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool EqualFoldASCII(std::string_view a, std::string_view b) {
  return a.size() == b.size() && LowerASCII(a) == LowerASCII(b);
}

// The full secret goes in before its half, and RedactText relies on that order: with the half
// first, the second half of the secret would stay in the text.
std::vector<std::string> secretNeedles(const std::vector<std::string>& secrets) {
  std::vector<std::string> out;
  std::set<std::string> seen;
  // The set drops repeats while the vector keeps the order of first appearance; a half that equals
  // an earlier needle is dropped as well.
  auto add = [&](std::string_view s) {
    if (seen.insert(std::string(s)).second) out.emplace_back(s);
  };
  for (const std::string& raw : secrets) {
    std::string_view s = text::TrimSpace(raw);
    if (s.empty()) continue;
    add(s);
    size_t chars = text::RuneCount(s);
    if (chars < 8) continue;
    // Finds the byte offset of the middle character by decoding, since cutting at half the byte
    // count could split a UTF-8 character. "pässwört" has 8 characters in 10 bytes; four decoded
    // characters end at byte 5 and give "päss".
    size_t at = 0;
    for (size_t i = 0; i < chars / 2; ++i) at += text::DecodeRune(s.substr(at)).size;
    add(s.substr(0, at));
  }
  return out;
}

std::string RedactText(std::string_view text, const std::vector<std::string>& needles) {
  std::string out(text);
  if (out.empty()) return out;
  for (const std::string& needle : needles) {
    // An empty needle matches at every position without moving the search forward, so the loop
    // below would never end.
    if (needle.empty()) continue;
    std::string next;
    size_t at = 0;
    for (size_t hit; (hit = out.find(needle, at)) != std::string::npos; at = hit + needle.size()) {
      next.append(out, at, hit - at);
      next.append(kRedacted);
    }
    next.append(out, at);
    // The next needle searches the text as already redacted, which is why the order of needles
    // matters.
    out = std::move(next);
  }
  return out;
}

std::string NormalizeRoute(std::string_view url) {
  auto parsed = weburl::Parse(text::TrimSpace(url));
  if (!parsed || parsed->path.empty()) return "/";
  std::string_view path = parsed->path;
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  if (path.empty()) return "/";
  std::string route;
  size_t at = 0;
  while (true) {
    size_t slash = path.find('/', at);
    // Without a further slash the segment runs to the end of the path. Inner empty segments are
    // kept, so "/a//b/" becomes "/a//b".
    std::string_view seg = path.substr(at, slash == std::string_view::npos ? std::string_view::npos : slash - at);
    route += '/';
    route += idSegment(seg) ? std::string_view(":id") : seg;
    if (slash == std::string_view::npos) break;
    at = slash + 1;
  }
  return route;
}

std::string ScreenNameFromPage(std::string_view screen, std::string_view title, std::string_view route) {
  if (auto s = text::TrimSpace(screen); !s.empty()) return std::string(s);
  if (auto t = text::TrimSpace(title); !t.empty()) return std::string(t);
  if (!route.empty()) return std::string(route);
  return "/";
}

std::string normalizeRepoFile(std::string_view path, std::string_view root) {
  std::string_view rest = text::TrimSpace(path);
  if (rest.empty()) return {};
  static constexpr std::string_view kPrefixes[] = {
      "webpack-internal:///(app-pages-browser)/", "webpack-internal:///(ssr)/", "webpack-internal:///./",
      "webpack-internal:///", "webpack://_N_E/./", "webpack://_N_E/", "turbopack:///[project]/", "file://"};
  for (std::string_view p : kPrefixes) {
    if (startsWith(rest, p)) {
      rest.remove_prefix(p.size());
      break;
    }
  }
  if (startsWith(rest, "webpack://")) {
    rest.remove_prefix(10);
    if (size_t slash = rest.find('/'); slash != std::string_view::npos) rest.remove_prefix(slash + 1);
  }
  // Removes four of the five characters and so keeps the last slash: "/@fs/repo/src/c.ts" becomes
  // the absolute "/repo/src/c.ts", which can then be made relative to the root.
  if (startsWith(rest, "/@fs/")) rest.remove_prefix(4);
  if (size_t q = rest.find('?'); q != std::string_view::npos) rest = rest.substr(0, q);
  if (startsWith(rest, "./")) rest.remove_prefix(2);
  std::string out(rest);
  // With an empty root an absolute path stays absolute here and is dropped by the leading slash
  // check further down.
  if (!root.empty() && paths::IsAbs(out)) {
    auto rel = paths::Rel(root, out);
    if (!rel || *rel == ".." || startsWith(*rel, "../")) return {};
    out = *rel;
  }
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  // Cleaning comes before the checks, so that a path which climbs out through its middle, such as
  // "a/../../j.ts", shows up as "../j.ts" and is dropped.
  out = paths::Clean(out);
  if (out == "." || out == ".." || startsWith(out, "../") || startsWith(out, "/") ||
      out.find("node_modules/") != std::string::npos || startsWith(out, "<")) {
    return {};
  }
  return out;
}

std::string normalizeScriptURL(std::string_view url, std::string_view root) {
  if (url.empty()) return {};
  if (startsWith(url, "http://") || startsWith(url, "https://")) {
    auto parsed = weburl::Parse(url);
    if (!parsed || parsed->path.empty()) return {};
    std::string_view p = parsed->path;
    // Without its leading slash the URL path counts as relative to the repository; with it,
    // normalizeRepoFile would treat it as an absolute file path.
    if (startsWith(p, "/")) p.remove_prefix(1);
    return normalizeRepoFile(p, root);
  }
  return normalizeRepoFile(url.substr(0, url.find_first_of("?#")), root);
}

namespace {

// A stack location such as "http://host/src/x.tsx?t=1:12:5" keeps its line and
// column after the query; the script URL rule cuts both away.
std::string treeFile(std::string_view file, std::string_view root) {
  if (startsWith(file, "http://") || startsWith(file, "https://")) return normalizeScriptURL(file, root);
  return normalizeRepoFile(file, root);
}

void normalizeNode(model::TreeNode& node, std::string_view root, const std::vector<std::string>& needles) {
  if (!node.File.empty()) {
    node.File = treeFile(node.File, root);
    // A line number means nothing without its file. A node that arrived without a file skips this
    // block and keeps its line.
    if (node.File.empty()) node.Line = 0;
  }
  if (!needles.empty()) {
    node.Label = RedactText(node.Label, needles);
    node.ID = RedactText(node.ID, needles);
  }
  for (model::TreeNode& child : node.Children) normalizeNode(child, root, needles);
}

}  // namespace

void NormalizeTree(model::UITree* tree, std::string_view root, const std::vector<std::string>& secrets) {
  if (tree == nullptr) return;
  if (tree->Schema.empty()) tree->Schema = "tandrel.tree/1";
  // The needles are built once here and shared by the whole recursion.
  std::vector<std::string> needles = secretNeedles(secrets);
  if (tree->Root) normalizeNode(*tree->Root, root, needles);
}

}  // namespace tandrel::recorder
