// Language names and the path table.
#include "treesitter/language.h"

#include <array>
#include <utility>

#include "base/format.h"

namespace tandrel::treesitter {

// Names a language, checks its number and picks one from a file path. The switch, the range check
// and the extension table each spell the languages out by hand, so a new enumerator has to be
// added to all three.
std::string String(Language lang) {
  switch (lang) {
    case Language::kKotlin: return "kotlin";
    case Language::kSwift: return "swift";
    case Language::kRuby: return "ruby";
    case Language::kTypeScript: return "typescript";
    case Language::kTsx: return "tsx";
    case Language::kErb: return "erb";
  }
  // Reached by numbers cast from outside the enum: 6 gives "language(6)".
  return base::Sprintf("language(%d)", static_cast<int32_t>(lang));
}

bool Valid(Language lang) {
  const auto n = static_cast<int32_t>(lang);
  return n >= 0 && n <= 5;
}

std::optional<Language> LanguageForPath(std::string_view path) {
  // Cutting at either separator first keeps a dot in a folder name out of the extension search:
  // "dir.kt/file" leaves "file".
  const std::size_t slash = path.find_last_of("/\\");
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  static constexpr std::array<std::string_view, 8> kRubyNames = {
      "Capfile", "Gemfile", "Podfile", "Brewfile", "Fastfile", "Rakefile", "Guardfile", "Vagrantfile"};
  for (std::string_view n : kRubyNames) {
    // Whole names match with exact case, so "rakefile" fails here and, having no dot, ends as
    // nullopt.
    if (name == n) return Language::kRuby;
  }
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  // Only the last dot counts, and a copy is folded: "view.HTML.ERB" gives ".erb".
  std::string ext(name.substr(dot));
  for (char& c : ext) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  static constexpr std::array<std::pair<std::string_view, Language>, 18> kExtensions = {{
      {".kt", Language::kKotlin},        {".kts", Language::kKotlin},
      {".swift", Language::kSwift},      {".rb", Language::kRuby},
      {".ru", Language::kRuby},          {".rake", Language::kRuby},
      {".thor", Language::kRuby},        {".gemspec", Language::kRuby},
      {".jbuilder", Language::kRuby},    {".ts", Language::kTypeScript},
      {".mts", Language::kTypeScript},   {".cts", Language::kTypeScript},
      {".tsx", Language::kTsx},          {".js", Language::kTsx},
      {".jsx", Language::kTsx},          {".mjs", Language::kTsx},
      {".cjs", Language::kTsx},          {".erb", Language::kErb},
  }};
  for (const auto& [e, lang] : kExtensions) {
    if (ext == e) return lang;
  }
  return std::nullopt;
}

}  // namespace tandrel::treesitter
