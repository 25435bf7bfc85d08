// tandrel-ts-probe: what the binding makes of the parsing library and of a
// source file, for tests and for looking at records by hand.
//   tandrel-ts-probe find             the library Find picks, or its error
//   tandrel-ts-probe default          Default's path and version, or its error
//   tandrel-ts-probe [--lib PATH] FILE [LANGUAGE]
//                                     FILE's decoded records as JSON
//   tandrel-ts-probe [--lib PATH] counts LIST
//                                     for each file named in LIST (one a line):
//                                     path, language and the parse's counts, or
//                                     its error, tab-separated
//   tandrel-ts-probe [--lib PATH] words LIST
//                                     for each file named in LIST: path and a
//                                     digest of its buffer's words, the
//                                     timing and peak memory words aside, so
//                                     builds of the library compare
// Exit status 3 when the library cannot be found or opened, 1 on other errors.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>

#include "base/json_codec.h"
#include "treesitter/library.h"

namespace tandrel::treesitter::probe {

// The File as printed: the language by its name.
struct FileView {
  std::string Language;
  treesitter::Stats Stats;
  std::vector<Decl> Decls;
  std::vector<Ref> Refs;
  std::string Limit;
};
TANDREL_JSON_DEFINE(FileView, (Language, "Language"), (Stats, "Stats"),
                    (Decls, "Decls", kEmptyAsArray), (Refs, "Refs", kEmptyAsArray),
                    (Limit, "Limit", kOmitEmpty))

namespace {

int failed(const base::Error& err) {
  std::fprintf(stderr, "%s\n", err.Message().c_str());
  return base::As<LoadError>(err) != nullptr ? 3 : 1;
}

std::optional<Language> languageNamed(std::string_view name) {
  for (int32_t n = 0; n <= 5; ++n) {
    if (String(static_cast<Language>(n)) == name) return static_cast<Language>(n);
  }
  return std::nullopt;
}

std::optional<std::string> readFile(const std::string& path) {
  std::ifstream in{path, std::ios::binary};
  if (!in) return std::nullopt;
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Calls each(path, language, source) for every file named in `list`, one a
// line; a file without a language or that cannot be read gets an
// "unreadable" line instead.
template <class F>
int forEachListed(const std::string& list, F&& each) {
  auto names = readFile(list);
  if (!names) {
    std::fprintf(stderr, "%s: cannot read\n", list.c_str());
    return 1;
  }
  std::istringstream in(*names);
  for (std::string path; std::getline(in, path);) {
    if (path.empty()) continue;
    const auto lang = LanguageForPath(path);
    const auto src = readFile(path);
    if (!lang || !src) {
      std::printf("%s\t-\tunreadable\n", path.c_str());
      continue;
    }
    each(path, *lang, *src);
  }
  return 0;
}

// One line per file, in the oracle's format: nodes, has-error, error nodes,
// missing nodes, error bytes, then the injected parse's nodes, error nodes,
// missing nodes and error bytes, and the bytes handed to it.
int counts(const Library& lib, const std::string& list) {
  return forEachListed(list, [&](const std::string& path, Language lang, const std::string& src) {
    auto got = lib.Parse(lang, src, std::chrono::nanoseconds(0), 0, 0);
    if (!got) {
      std::printf("%s\t%s\terror %s\n", path.c_str(), String(lang).c_str(), got.error().Message().c_str());
      return;
    }
    const Stats& s = got->File.Stats;
    if (got->Limit) {
      std::printf("%s\t%s\tlimit %s\n", path.c_str(), String(lang).c_str(), got->Limit->Message().c_str());
      return;
    }
    std::printf("%s\t%s\t%lld %d %lld %lld %lld %lld %lld %lld %lld %lld\n", path.c_str(), String(lang).c_str(),
                static_cast<long long>(s.Nodes), s.HasError ? 1 : 0, static_cast<long long>(s.ErrorNodes),
                static_cast<long long>(s.MissingNodes), static_cast<long long>(s.ErrorBytes),
                static_cast<long long>(s.InjectedNodes), static_cast<long long>(s.InjectedErrorNodes),
                static_cast<long long>(s.InjectedMissingNodes), static_cast<long long>(s.InjectedErrorBytes),
                static_cast<long long>(s.InjectedBytes));
  });
}

// One line per file: path, language, word count and an FNV-1a digest of the
// words with the parse and walk times and the peak memory zeroed (the peak
// may fall in the walk, whose own memory counts).
int words(const Library& lib, const std::string& list) {
  return forEachListed(list, [&](const std::string& path, Language lang, const std::string& src) {
    auto got = lib.ParseWords(lang, src, std::chrono::nanoseconds(0), 0, 0);
    if (!got) {
      std::printf("%s\t%s\terror %s\n", path.c_str(), String(lang).c_str(), got.error().Message().c_str());
      return;
    }
    constexpr std::size_t kParseMicros = 17, kPeakKib = 19;
    uint64_t h = 14695981039346656037ull;
    for (std::size_t i = 0; i < got->size(); ++i) {
      const uint32_t w = i >= kParseMicros && i <= kPeakKib ? 0 : (*got)[i];
      for (int b = 0; b < 4; ++b) {
        h ^= (w >> (8 * b)) & 0xff;
        h *= 1099511628211ull;
      }
    }
    std::printf("%s\t%s\t%zu\t%016llx\n", path.c_str(), String(lang).c_str(), got->size(),
                static_cast<unsigned long long>(h));
  });
}

int run(int argc, char** argv) {
  std::vector<std::string_view> args(argv + 1, argv + argc);
  if (args.size() == 1 && args[0] == "find") {
    auto path = Find();
    if (!path) return failed(path.error());
    std::printf("%s\n", path->c_str());
    return 0;
  }
  if (args.size() == 1 && args[0] == "default") {
    const auto& lib = Default();
    if (!lib) return failed(lib.error());
    std::printf("%s\n%s\n", lib->Path().c_str(), lib->Version().c_str());
    return 0;
  }
  std::string lib_path;
  if (args.size() >= 2 && args[0] == "--lib") {
    lib_path = std::string(args[1]);
    args.erase(args.begin(), args.begin() + 2);
  }
  if (args.size() == 2 && (args[0] == "counts" || args[0] == "words")) {
    base::Result<Library> opened = lib_path.empty() ? Default() : Open(lib_path);
    if (!opened) return failed(opened.error());
    return args[0] == "counts" ? counts(*opened, std::string(args[1])) : words(*opened, std::string(args[1]));
  }
  if (args.empty() || args.size() > 2) {
    std::fprintf(stderr,
                 "usage: tandrel-ts-probe find | default | [--lib PATH] FILE [LANGUAGE] | [--lib PATH] counts|words LIST\n");
    return 2;
  }
  std::optional<Language> lang = args.size() == 2 ? languageNamed(args[1]) : LanguageForPath(args[0]);
  if (!lang) {
    std::fprintf(stderr, "%s: no language\n", std::string(args[0]).c_str());
    return 2;
  }
  std::ifstream in{std::string(args[0]), std::ios::binary};
  if (!in) {
    std::fprintf(stderr, "%s: cannot read\n", std::string(args[0]).c_str());
    return 1;
  }
  const std::string src((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

  base::Result<Library> opened = lib_path.empty() ? Default() : Open(lib_path);
  if (!opened) return failed(opened.error());
  auto parsed = opened->Parse(*lang, src, std::chrono::nanoseconds(0), 0, 0);
  if (!parsed) return failed(parsed.error());
  FileView v{String(parsed->File.Language), parsed->File.Stats, parsed->File.Decls, parsed->File.Refs,
             parsed->Limit ? parsed->Limit->Message() : std::string()};
  auto text = base::ToJsonIndent(v, "", "  ");
  if (!text) return failed(text.error());
  std::printf("%s\n", text->c_str());
  return 0;
}

}  // namespace
}  // namespace tandrel::treesitter::probe

int main(int argc, char** argv) { return tandrel::treesitter::probe::run(argc, argv); }
