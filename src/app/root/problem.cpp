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

// "A board's name" for "board name", "An epic's reason" for "epic's
// reason", "The appetite" for "appetite": the field a limit holds, as a
// sentence's subject.
std::string fieldSubject(std::string_view field) {
  auto article = [](std::string_view word) {
    return std::string(!word.empty() && std::string_view("aeiou").find(word[0]) != std::string_view::npos ? "An "
                                                                                                        : "A ");
  };
  const size_t space = field.find(' ');
  if (space == std::string_view::npos) return "The " + std::string(field);
  std::string_view first = field.substr(0, space);
  if (first.ends_with("'s")) return article(first) + std::string(field);
  return article(first) + std::string(first) + "'s" + std::string(field.substr(space));
}

// The store's refusal of a record ("plan is not valid: there is an area
// named "Goals" already") as its reason alone, and of a text over its limit
// ("board is not valid: the board name is over 120 characters or not text")
// as what a person can do about it ("A board's name has at most 120
// characters."); other lines as they are.
std::string refusalSentence(std::string_view line) {
  constexpr std::string_view kInvalid = " is not valid: ", kOver = " is over ", kTail = " characters or not text";
  const size_t at = line.find(kInvalid);
  if (at == std::string_view::npos || at + kInvalid.size() == line.size()) return std::string(line);
  std::string_view rest = line.substr(at + kInvalid.size());
  if (!rest.starts_with("the ") || !rest.ends_with(kTail)) return std::string(rest);
  rest.remove_prefix(4);
  rest.remove_suffix(kTail.size());
  const size_t over = rest.rfind(kOver);
  std::string_view field = over == std::string_view::npos ? "" : rest.substr(0, over);
  std::string_view limit = over == std::string_view::npos ? "" : rest.substr(over + kOver.size());
  if (field.empty() || limit.empty() || limit.find_first_not_of("0123456789") != std::string_view::npos)
    return std::string(line.substr(at + kInvalid.size()));
  return fieldSubject(field) + " has at most " + std::string(limit) + " characters.";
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
    joined += refusalSentence(cleanLine(line));
  }
  std::string_view trimmed = text::TrimSpace(joined);
  if (trimmed.empty()) return "Something went wrong";
  return Capitalized(trimmed);
}

std::string PlainError(const base::Status& status) {
  return status.has_value() ? std::string() : PlainError(status.error());
}

}  // namespace tandrel::app
