// Escaping and building the application's links.
#include "lspserver/links.h"

#include <cstring>

#include "base/format.h"
#include "base/json.h"

namespace tandrel::lspserver {

namespace {

// Builds the application's links from ids, paths and names. Text placed in a path goes through
// escapeSegment and text placed in a query through encodeQuery; both work byte by byte, so a
// multi-byte UTF-8 character becomes several escapes. The builders with optional parts fill a
// std::map first, whose order fixes the order of the query.
bool alnum(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// The high four bits come first: '/' is 0x2F, so it gives "%2F". The unsigned type keeps bytes
// from 0x80 up from turning into negative indexes.
void percent(std::string& out, unsigned char c) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += '%';
  out += kHex[c >> 4];
  out += kHex[c & 15];
}

std::string queryEscape(std::string_view s) {
  std::string out;
  for (unsigned char c : s) {
    if (alnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      // A literal plus is not among the kept characters and becomes "%2B", so "+" in the output
      // stands only for a space.
      out += '+';
    } else {
      percent(out, c);
    }
  }
  return out;
}

}  // namespace

std::string escapeSegment(std::string_view s) {
  std::string out;
  for (unsigned char c : s) {
    // strchr also finds the terminating zero of its string, so without the test for 0 a zero byte
    // would be written raw.
    if (alnum(c) || (c != 0 && std::strchr("-._~$&+:=@", c) != nullptr)) {
      out += static_cast<char>(c);
    } else {
      percent(out, c);
    }
  }
  return out;
}

std::string encodeQuery(const std::map<std::string, std::string>& q) {
  std::string out;
  for (const auto& [k, v] : q) {
    // Each pair adds at least "=", so out is empty only before the first pair.
    if (!out.empty()) out += '&';
    out += queryEscape(k);
    out += '=';
    out += queryEscape(v);
  }
  return out;
}

std::string commentLink(std::string_view comment_id) {
  return "tandrel://comment/" + escapeSegment(comment_id);
}

std::string frameLink(std::string_view root_commit, std::string_view frame_id) {
  return "tandrel://frame/" + escapeSegment(frame_id) + "?" +
         encodeQuery({{"project", std::string(root_commit)}});
}

std::string ranLink(std::string_view root_commit, std::string_view file, std::string_view symbol,
                    int64_t from, int64_t to) {
  std::map<std::string, std::string> q{{"project", std::string(root_commit)},
                                       {"file", std::string(file)}};
  if (!symbol.empty()) q["symbol"] = std::string(symbol);
  if (from > 0) {
    q["from"] = base::Sprintf("%d", from);
    // A range of 5 to 2 becomes from=5 and to=5.
    q["to"] = base::Sprintf("%d", to < from ? from : to);
  }
  return "tandrel://ran?" + encodeQuery(q);
}

std::string componentLink(std::string_view root_commit, std::string_view name,
                          std::string_view file, int64_t line) {
  std::map<std::string, std::string> q{{"project", std::string(root_commit)},
                                       {"name", std::string(name)}};
  if (!file.empty() && line > 0) {
    q["file"] = std::string(file);
    q["line"] = base::Sprintf("%d", line);
  }
  return "tandrel://component?" + encodeQuery(q);
}

std::string jsonString(std::string_view text) {
  auto out = base::ToJson(text);
  // Text that cannot be encoded yields an empty JSON string, so callers still get valid JSON.
  return out ? *out : std::string("\"\"");
}

}  // namespace tandrel::lspserver
