// The shared wording, written from its tables.
#include "app/root/words.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "app/root/repos.h"
#include "paths/paths.h"
#include "platform/user/user.h"
#include "text/unicode.h"
#include "text/utf8.h"

namespace tandrel::app {
namespace {

constexpr std::string_view kPartsDot = " \u00b7 ";

// std::tolower needs a value that fits an unsigned char, so a char below zero has to be cast
// first. The isxdigit and isalnum calls further down cast for the same reason.
std::string lowerASCII(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool contains(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

// An empty text passes, since all_of over nothing is true; shortHex tests the length before it
// asks.
bool allHex(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

// Commits and variant ids share this. The hexadecimal test is what keeps a readable name such as
// "nothexatall" whole, while "0123456789" becomes "0123456".
std::string shortHex(std::string_view s) {
  return s.size() > 7 && allHex(s) ? std::string(s.substr(0, 7)) : std::string(s);
}

// The mapping is a template argument, so both case functions share the decoding. Only the first
// code point is mapped and the bytes after it are copied untouched. The result is built anew
// because the mapped character may take a different number of bytes.
template <char32_t (*Map)(char32_t)>
std::string mapFirst(std::string_view s) {
  text::Decoded d = text::DecodeRune(s);
  // A replacement read from one byte is an invalid start, not U+FFFD itself.
  if (d.size == 0 || (d.rune == text::kReplacement && d.size == 1)) {
    return std::string(s);
  }
  std::string out;
  text::AppendRune(out, Map(d.rune));
  out.append(s.substr(d.size));
  return out;
}

std::string_view trimSpace(std::string_view s) { return text::TrimSpace(s); }

// clang-format off
constexpr std::array<std::pair<std::string_view, std::string_view>, 26> kRoles{{
    {"button", "button"}, {"clickable", "button"}, {"text", "text"}, {"heading", "heading"},
    {"image", "image"}, {"img", "image"}, {"icon", "icon"}, {"link", "link"},
    {"field", "field"}, {"textfield", "field"}, {"textbox", "field"}, {"input", "field"},
    {"password", "password field"}, {"checkbox", "checkbox"}, {"switch", "switch"},
    {"radio", "radio button"}, {"radiobutton", "radio button"}, {"tab", "tab"},
    {"list", "list"}, {"listitem", "row"}, {"row", "row"}, {"menu", "menu"},
    {"dropdownlist", "menu"}, {"combobox", "menu"}, {"slider", "slider"}, {"label", "label"},
}};
// clang-format on

}  // namespace

// The match is exact and case-sensitive; an id that is not listed, such as "tv", comes back as
// given.
std::string PlatformMark(std::string_view platform) {
  if (platform.empty()) return "Platform unknown";
  if (platform == "ios") return "iOS app";
  if (platform == "web") return "Web";
  if (platform == "android") return "Android";
  if (platform == "ios-presentation") return "iOS presentation";
  return std::string(platform);
}

std::string PlatformHelp(std::string_view platform, std::string_view renderer) {
  if (platform == "ios-presentation") return "iOS UI rendered on Android; not rendered on an iOS device.";
  if (platform == "ios") {
    // Only class 1 gets the test sentence. Any other renderer on "ios", even an unclassified or
    // empty one, falls through to the simulator sentence.
    if (renderOf(renderer) == 1) {
      return "The app's iOS code, drawn in a test without the app running. SwiftUI's part, as bars "
             "and alerts, isn't drawn.";
    }
    return "Native iOS app running on a simulator.";
  }
  if (platform.empty()) return "Platform wasn't recorded for this capture.";
  return "";
}

std::string DrawnByWords(std::string_view renderer) {
  if (renderer.empty()) return "Unknown";
  // "this computer" where the words name the machine: the system runs on Linux.
  static constexpr std::array<std::string_view, 5> kClass{"", "Test on this computer", "iOS simulator",
                                                          "Emulator", "Headless browser"};
  // The class number indexes the table directly, so the table's order must follow renderOf's codes
  // 0 to 4. A new code needs an entry here, or the index runs past the end.
  std::string_view word = kClass[static_cast<size_t>(renderOf(renderer))];
  std::string id = RendererID(renderer);
  // Class 0 has no word, so the id stands alone: "system-images;android-34.0;google_apis" gives
  // "Android 34". A renderer of spaces only also lands here and gives an empty text, not
  // "Unknown".
  if (word.empty()) return id;
  if (id.empty()) return std::string(word);
  return std::string(word) + std::string(kPartsDot) + id;
}

std::pair<std::string, std::string> PlatformWords(std::string_view platform,
                                                  std::string_view renderer) {
  // This test comes first, so an "android" platform keeps its word even when the renderer holds
  // "android-renderer"; with another platform that renderer means an iOS presentation. The search
  // below is case-sensitive, unlike renderOf's.
  if (platform == "android") return {"Android", DrawnByWords(renderer)};
  if (platform == "ios-presentation" || contains(renderer, "android-renderer")) {
    return {"iOS presentation", "Shared code's iOS screen \u00b7 Android renderer"};
  }
  return {PlatformMark(platform), DrawnByWords(renderer)};
}

std::string Capitalized(std::string_view s) { return mapFirst<text::ToUpper>(s); }
std::string LowerFirst(std::string_view s) { return mapFirst<text::ToLower>(s); }

// Rows appear in the order of the calls below, and an empty value adds no row, so callers need not
// filter.
std::vector<Fact> FacetRows(const model::Facets& f) {
  std::vector<Fact> rows;
  auto add = [&](std::string_view label, std::string_view value) {
    if (!value.empty()) rows.push_back({std::string(label), std::string(value)});
  };
  add("Seed", f.Seed);
  add("Role", f.Role);
  add("Locale", f.Locale);
  if (f.FrozenClock) add("Clock", "Frozen");
  // Online has three states: unset adds no row, while a recorded false is a fact of its own and
  // shows as "Offline".
  if (f.Online.has_value()) add("Network", *f.Online ? "Online" : "Offline");
  add("Device", f.DeviceModel);
  add("OS", f.OS);
  add("Theme", f.Theme);
  add("Input", InputWords(f.Input));
  return rows;
}

// The driver belongs to the run and not to its facets, so its row is added here, after the others;
// a blank name adds none.
std::vector<Fact> RunFacetRows(const model::Run& run) {
  auto rows = FacetRows(run.Facets);
  std::string_view driver = trimSpace(run.Driver.Name);
  if (!driver.empty()) rows.push_back({"Driver", std::string(driver)});
  return rows;
}

std::string ShortCommit(std::string_view commit) { return shortHex(commit); }

std::string CommitWords(std::string_view commit, std::string_view subject) {
  std::string id = shortHex(commit);
  std::string_view s = trimSpace(subject);
  return s.empty() ? id : id + std::string(kPartsDot) + std::string(s);
}

std::string ServerName(std::string_view path) { return Capitalized(RepoName(path)); }

std::string VariantID(std::string_view key) {
  // Only the first '#' splits the key, so "login#abc#d" gives "abc#d". A key without one is
  // returned whole and is not shortened, even when it is long and hexadecimal.
  size_t hash = key.find('#');
  if (hash == std::string_view::npos) return std::string(key);
  return shortHex(key.substr(hash + 1));
}

std::string TildePath(std::string_view path) { return paths::TildePath(path, platform::HomeDir()); }

// One pass collapses white space, a second lowers the case, and the result must equal a key of
// kRoles exactly. "RadioButton" finds "radiobutton", but "  radio   button " becomes "radio
// button", which is no key, and gives empty. Both loops rely on DecodeRune reporting at least one
// byte for text that is not empty.
std::string RoleWord(std::string_view role) {
  // Runs of white space become one space, as the role is looked up.
  std::string norm;
  bool space = false;
  for (std::string_view rest = trimSpace(role); !rest.empty();) {
    text::Decoded d = text::DecodeRune(rest);
    if (text::IsSpace(d.rune)) {
      space = true;
    } else {
      // The space is held back until another character follows, so a run of any length adds just
      // one.
      if (space) norm += ' ';
      space = false;
      norm.append(rest.substr(0, d.size));
    }
    rest.remove_prefix(d.size);
  }
  std::string key;
  for (std::string_view rest = norm; !rest.empty();) {
    text::Decoded d = text::DecodeRune(rest);
    // An invalid byte is copied as it stands; encoding the replacement character instead would
    // change the text.
    if (d.rune == text::kReplacement && d.size == 1) {
      key += rest[0];
    } else {
      text::AppendRune(key, text::ToLower(d.rune));
    }
    rest.remove_prefix(d.size);
  }
  for (const auto& [r, word] : kRoles) {
    if (key == r) return std::string(word);
  }
  return "";
}

std::string SymbolName(std::string_view path) {
  if (path.empty()) return "";
  std::vector<std::string> parts;
  // Empty parts are kept, so two slashes in a row later show as two dots.
  for (size_t start = 0;;) {
    size_t slash = path.find('/', start);
    parts.emplace_back(path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  size_t n = parts.size();
  // A last part "get" or "set" is joined to the name before it: "Cart/total/get" becomes
  // "Cart.getTotal". A lone "get" has no such name, and an empty one is not joined, so "Cart//set"
  // stays "Cart..set".
  if (n >= 2 && (parts[n - 1] == "get" || parts[n - 1] == "set") && !parts[n - 2].empty()) {
    parts[n - 2] = parts[n - 1] + Capitalized(parts[n - 2]);
    parts.pop_back();
  }
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += '.';
    out += parts[i];
  }
  return out;
}

std::string shellWord(std::string_view word) {
  auto plain = [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || contains("/_.,:@%+=-", std::string_view(&c, 1));
  };
  // An empty word must be quoted, or it would vanish from the command line. The check for ASCII
  // comes before isalnum, whose answer for higher bytes depends on the locale.
  if (!word.empty() && std::all_of(word.begin(), word.end(), [&](char c) {
        return static_cast<unsigned char>(c) < 0x80 && plain(c);
      })) {
    return std::string(word);
  }
  std::string out = "'";
  for (char c : word) {
    // Nothing can be escaped inside single quotes, so an apostrophe closes them, adds an escaped
    // one and opens them again: it's becomes 'it'\''s'.
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

// Only the first letter changes and no full stop is added: " exit 1 " gives "Exit 1".
std::string plainSentence(std::string_view s) {
  std::string_view t = trimSpace(s);
  return t.empty() ? "It failed." : Capitalized(t);
}

std::string quoteLabel(std::string_view label) {
  std::string out = "\"";
  for (std::string_view rest = label; !rest.empty();) {
    text::Decoded d = text::DecodeRune(rest);
    // Decoding whole characters catches controls above ASCII too: U+0085 takes two bytes and
    // becomes one space. Neighbouring controls each give their own space.
    if (text::IsControl(d.rune)) {
      out += ' ';
    } else {
      out.append(rest.substr(0, d.size));
    }
    rest.remove_prefix(d.size);
  }
  return out + "\"";
}

// The first match wins, so the order of the tests decides for a name that holds several of the
// words: one with both "robolectric" and "emulator" is class 1. DrawnByWords and PlatformHelp
// depend on these numbers.
int renderOf(std::string_view renderer) {
  std::string r = lowerASCII(renderer);
  if (r.empty()) return 0;
  for (auto w : {"robolectric", "skiko", "test-binary", "host-jvm"}) {
    if (contains(r, w)) return 1;
  }
  if (contains(r, "simulator")) return 2;
  if (contains(r, "emulator")) return 3;
  for (auto w : {"chromium", "webkit", "firefox", "browser"}) {
    if (contains(r, w)) return 4;
  }
  return 0;
}

std::string RendererID(std::string_view renderer) {
  constexpr std::string_view kImage = "system-images;android-";
  size_t at = renderer.find(kImage);
  if (at == std::string_view::npos) return std::string(trimSpace(renderer));
  std::string_view rest = renderer.substr(at + kImage.size());
  rest = rest.substr(0, rest.find_first_of(";, "));
  // The length test lets ".0" go only when two or more characters remain: "34.0" becomes "34",
  // while "9.0" stays as it is.
  if (rest.size() >= 4 && rest.ends_with(".0")) rest.remove_suffix(2);
  return "Android " + std::string(rest);
}

std::string InputWords(std::string_view input) {
  if (input.empty()) return "";
  std::string out;
  for (size_t start = 0;;) {
    size_t plus = input.find('+', start);
    std::string_view part = input.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start);
    std::string_view t = trimSpace(part);
    std::string word;
    if (t == "native-tap") {
      word = "real device input";
    } else if (t == "typed-dispatch") {
      word = "actions sent to the app's store";
    } else if (t == "semantics-click") {
      word = "clicks by the test";
    } else if (!t.empty()) {
      // Trimming serves only the comparison, so an unknown part keeps its own spaces. A blank part
      // yields no word and therefore no " and ".
      word = std::string(part);
    }
    if (!word.empty()) {
      if (!out.empty()) out += " and ";
      out += word;
    }
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  // The first letter is raised only once the words are joined, so the later ones stay in lower
  // case.
  return Capitalized(out);
}

namespace {

// In UTF-8 the bytes after a character's first have 10 as their top bits: 0xA9 masked with 0xC0
// gives 0x80, while the lead byte 0xC3 gives 0xC0.
bool continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

std::string trimRight(std::string s, std::string_view chars) {
  while (!s.empty() && chars.find(s.back()) != std::string_view::npos) s.pop_back();
  return s;
}

}  // namespace

// Once the size check has passed, text[n] exists and is the first byte left out. If it continues a
// character, the cut moves back to that character's start: a two-byte "é" cut at 1 gives 0.
size_t cutLength(std::string_view text, size_t n) {
  if (text.size() <= n) return text.size();
  size_t i = n;
  while (i > 0 && continuation(text[i])) --i;
  return i;
}

std::string cutUTF8(std::string_view text, size_t n) { return std::string(text.substr(0, cutLength(text, n))); }

std::string lineOf(std::string_view text, size_t n) {
  // One pass: runs of line breaks and tabs become one space between pieces,
  // leading blanks go, and the walk stops at the first non-blank past n
  // bytes, since nothing later can change the first n. Other control
  // characters stay, for the text layout to mark as it marks them anywhere.
  std::string out;
  bool gap = false;
  for (char c : text) {
    if (c == '\n' || c == '\r' || c == '\t' || c == '\v' || c == '\f') {
      gap = !out.empty();
      continue;
    }
    if (out.empty() && c == ' ') continue;
    // The space is written only when more text follows, so line breaks at the end leave none.
    if (gap) out += ' ';
    gap = false;
    out += c;
    if (out.size() > n && c != ' ') break;
  }
  // A line that fits loses its trailing spaces here; a longer one is only cut, and firstWords
  // trims after its own cut.
  if (out.size() <= n) return trimRight(std::move(out), " ");
  out.resize(cutLength(out, n));
  return out;
}

std::string firstWords(std::string_view text, size_t n) {
  // The line is gathered well past n, since one already cut to n could not be told from one that
  // fits; the bound still spares walking a long text.
  std::string t = lineOf(text, 4 * n);
  if (t.size() <= n) return t;
  size_t i = n;
  while (i > 0 && continuation(t[i])) --i;
  // The cut moves back to a space only when that space lies past half of n, so a long word does
  // not cost most of the text. With n = 9, "one two three" has a space at 7 and gives "one two…";
  // with n = 8, "a abcdefghijk" has one at 1 and gives "a abcdef…".
  const size_t space = t.rfind(' ', i == 0 ? 0 : i - 1);
  if (space != std::string::npos && space < i && space > n / 2) i = space;
  // The mark is added after the cut, so the result can be longer than n by the bytes of "…".
  return trimRight(t.substr(0, i), " ") + "…";
}

}  // namespace tandrel::app
