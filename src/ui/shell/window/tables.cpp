/*
 * Keeps the window's fixed tables in function-local statics, built on first use and shared by
 * later calls. The references and views that callers get from them hold until the program ends.
 * The ring's words come from the board's columns by position, so reordering the columns changes
 * the words.
 */
#include "ui/shell/window/tables.h"

#include <functional>
#include <memory>
#include <re2/re2.h>
#include <re2/stringpiece.h>
#include <utility>

#include <map>

namespace tandrel::ui::shell {

std::string_view scaleName(std::string_view kind) {
  // std::less<> lets find take the view without building a string.
  static const std::map<std::string, std::string, std::less<>> names = {
      {"gap", "Gaps"}, {"corner", "Corners"}, {"text", "Text sizes"}, {"fill", "Fills"},
      {"ink", "Text colors"}};
  auto it = names.find(kind);
  return it == names.end() ? std::string_view() : std::string_view(it->second);
}

const std::vector<taskColumn>& defaultTaskColumns() {
  static const std::vector<taskColumn> columns = {
      {"open", "Open", "", 0, "open"},
      {"agent", "With Agent", "", 0, "working"},
      {"done", "Completed", "The agent finished. Review its result, then resolve.", 2, "needs_review"},
      {"closed", "Closed", "", 0, "resolved"},
  };
  return columns;
}

namespace {
// Only ASCII letters change, so UTF-8 bytes pass through.
std::string lower(std::string s) {
  for (auto& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}
}  // namespace

const std::vector<ringPart>& ringParts() {
  // The words are the board's own column titles in lower case.
  static const std::vector<ringPart> parts = {
      {{"blocked", "failed"}, 5, ""},
      {{"needs_review"}, 2, lower(defaultTaskColumns()[2].Title)},
      {{"sent", "working"}, 1, lower(defaultTaskColumns()[1].Title)},
      {{"open"}, 0, lower(defaultTaskColumns()[0].Title)},
  };
  return parts;
}

std::string versionIn(std::string_view text) {
  // The pattern "\d+(\.\d+)+", the whole match captured.
  static const re2::RE2 pattern(R"((\d+(?:\.\d+)+))");
  re2::StringPiece in(text.data(), text.size());
  std::string found;
  // PartialMatch searches anywhere in the text: "v1.2.3 beta" gives "1.2.3", while "7" gives
  // nothing, since a dot and more digits must follow.
  if (!re2::RE2::PartialMatch(in, pattern, &found)) return "";
  return found;
}

}  // namespace tandrel::ui::shell
