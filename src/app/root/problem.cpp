// Problems and the cleaning of error texts into sentences.
#include "app/root/problem.h"

#include <array>
#include <string_view>
#include <vector>

#include "app/root/words.h"
#include "text/unicode.h"

namespace tandrel::app {
namespace {

// Package names that technical messages begin with; a person needs none of them.
constexpr std::array<std::string_view, 6> kPrefixes{"agents", "coreproc", "gitx",
                                                    "git",    "store",    "app"};

bool isPrefix(std::string_view s) {
  for (auto p : kPrefixes) {
    if (s == p) return true;
  }
  return false;
}

std::vector<std::string_view> split(std::string_view s, std::string_view sep) {
  std::vector<std::string_view> out;
  for (;;) {
    size_t at = s.find(sep);
    if (at == std::string_view::npos) {
      out.push_back(s);
      return out;
    }
    out.push_back(s.substr(0, at));
    s.remove_prefix(at + sep.size());
  }
}

std::string cleanLine(std::string_view line) {
  auto segments = split(line, ": ");
  std::string out;
  for (size_t i = 0; i < segments.size(); ++i) {
    if (i + 1 < segments.size() && isPrefix(segments[i])) continue;
    if (!out.empty()) out += ": ";
    out += segments[i];
  }
  return out;
}

}  // namespace

base::Error Problem::Err() const { return base::WithPayload(Words, *this); }

std::string PlainError(const base::Error& err) {
  if (const Problem* p = base::As<Problem>(err); p != nullptr && !p->Words.empty()) {
    return p->Words;
  }
  std::string joined;
  bool first = true;
  for (std::string_view line : split(err.Message(), "\n")) {
    if (!first) joined += "\n";
    first = false;
    joined += cleanLine(line);
  }
  std::string_view trimmed = text::TrimSpace(joined);
  if (trimmed.empty()) return "Something went wrong";
  return Capitalized(trimmed);
}

std::string PlainError(const base::Status& status) {
  return status.has_value() ? std::string() : PlainError(status.error());
}

}  // namespace tandrel::app
