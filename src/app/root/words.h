// The shared wording of the interface: platform and drawn-by words, first
// letters, a run's fact rows and the short forms of commits, screen variants,
// paths, roles, symbols, shell words, error sentences and labels. All pure,
// but TildePath, which asks for the home folder on each call.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/capture.h"

namespace tandrel::app {

struct Fact {
  std::string Label;
  std::string Value;
  bool operator==(const Fact&) const = default;
};

// "Platform unknown", "iOS app", "Web", "Android", "iOS presentation", or the id.
std::string PlatformMark(std::string_view platform);
// A help sentence for the platform and renderer; often empty.
std::string PlatformHelp(std::string_view platform, std::string_view renderer);
// The platform word and what drew the capture.
std::pair<std::string, std::string> PlatformWords(std::string_view platform,
                                                  std::string_view renderer);
std::string DrawnByWords(std::string_view renderer);

// The text with its first character upper- (lower-) cased by the Unicode
// simple mappings; unchanged when empty or not starting with valid UTF-8.
std::string Capitalized(std::string_view s);
std::string LowerFirst(std::string_view s);

std::vector<Fact> FacetRows(const model::Facets& facets);
std::vector<Fact> RunFacetRows(const model::Run& run);

// The commit, shortened to 7 when it is longer and all hexadecimal, then
// " · " and the trimmed subject when there is one.
std::string CommitWords(std::string_view commit, std::string_view subject);
// A commit or hash as shown and logged: its first 7 characters when it is
// longer than 7 and all hexadecimal, else whole.
std::string ShortCommit(std::string_view commit);
std::string ServerName(std::string_view path);
std::string VariantID(std::string_view screen_key);
// The path with the home folder written "~".
std::string TildePath(std::string_view path);
// The word of an element role ("button", "field", ...), or empty.
std::string RoleWord(std::string_view role);
std::string SymbolName(std::string_view path);
// The word as it is when it needs no quoting in a POSIX shell, else in single quotes.
std::string shellWord(std::string_view word);
// The trimmed text as a sentence; "It failed." when empty.
std::string plainSentence(std::string_view text);
// The label in double quotes, control characters made spaces.
std::string quoteLabel(std::string_view label);

// What drew a capture, as a class: 0 unclassified, 1 drawn without a device,
// 2 simulator, 3 emulator, 4 browser.
int renderOf(std::string_view renderer);
// "Android 34" for an Android system image, else the trimmed renderer.
std::string RendererID(std::string_view renderer);
// The input facet in words ("Real device input and clicks by the test").
std::string InputWords(std::string_view input);

// Text as a run's feed and the set-up checks show it: how many bytes of the
// text fit in n without splitting a character; the text on one line (runs of
// line breaks and tabs one space, blanks trimmed; other control characters
// kept, for the text layout to mark) cut so; its first words
// within n, "…" when cut; the text cut to n bytes.
size_t cutLength(std::string_view text, size_t n);
std::string lineOf(std::string_view text, size_t n);
std::string firstWords(std::string_view text, size_t n);
std::string cutUTF8(std::string_view text, size_t n);

}  // namespace tandrel::app
