/*
 * Tells an element's kind by looking up its role and the words of its names in fixed tables.
 * KindOf sets the order of precedence: most roles first, then names through NamedKind, NameKind
 * and NameParts, and the text and image roles last. Lookups are exact, so roles are normalized and
 * words lower-cased before they reach a table. An empty string means no kind throughout. The
 * tables are built on first use and not changed afterwards.
 */
#include "components/kinds.h"

#include <utf8proc.h>

#include <algorithm>
#include <unordered_map>

#include "identity/text.h"
#include "text/unicode.h"
#include "text/utf8.h"

namespace tandrel::components {
namespace {

using Table = std::unordered_map<std::string_view, std::string_view>;

// These roles win over any name. Keys must be written as NormalizeRole returns them, or they never
// match.
const Table& roleKinds() {
  static const Table t = {
      {"button", "button"},       {"link", "button"},       {"menuitem", "button"},
      {"tab", "tab"},             {"checkbox", "checkbox"}, {"switch", "checkbox"},
      {"radio", "checkbox"},      {"radiobutton", "checkbox"}, {"textfield", "field"},
      {"textbox", "field"},       {"searchbox", "field"},   {"searchfield", "field"},
      {"securetextfield", "field"}, {"combobox", "field"},  {"dropdownlist", "field"},
      {"dialog", "sheet"},        {"alertdialog", "sheet"}, {"alert", "sheet"},
      {"navigation", "bar"},      {"toolbar", "bar"},       {"banner", "bar"},
  };
  return t;
}

// Kept apart from roleKinds because these roles yield to names: an image drawn by AvatarButton is
// a button.
const Table& textRoleKinds() {
  static const Table t = {{"text", "text"},     {"heading", "text"}, {"statictext", "text"},
                          {"image", "picture"}, {"img", "picture"},  {"icon", "picture"}};
  return t;
}

// Keys must be single lower-case words, as NameParts produces them.
const Table& nameWordKinds() {
  static const Table t = [] {
    const std::pair<std::string_view, std::vector<std::string_view>> rows[] = {
        {"button", {"button", "btn", "link", "fab"}},
        {"tab", {"tab", "segment", "segmented"}},
        {"chip", {"chip", "pill", "tag", "badge"}},
        {"field", {"field", "input", "search", "select", "picker", "dropdown", "textarea"}},
        {"checkbox", {"checkbox", "switch", "toggle", "radio"}},
        {"sheet", {"sheet", "dialog", "modal", "drawer", "alert", "popover", "snackbar", "toast"}},
        {"bar", {"bar", "toolbar", "navbar", "header", "footer", "band"}},
        {"row", {"row", "cell", "line"}},
        {"card", {"card", "tile", "panel", "frame", "bubble"}},
        {"text", {"text", "heading", "headline", "title", "caption", "paragraph", "label"}},
        {"picture", {"icon", "image", "img", "avatar", "picture", "photo", "logo", "thumbnail"}},
    };
    Table out;
    for (const auto& [kind, words] : rows) {
      // emplace keeps the first entry, so a word listed under two kinds would stay with the
      // earlier row.
      for (std::string_view w : words) out.emplace(w, kind);
    }
    return out;
  }();
  return t;
}

bool filler(std::string_view w) {
  static constexpr std::string_view words[] = {"view",      "shell",   "body",   "container",
                                               "wrapper",   "component", "content"};
  return std::find(std::begin(words), std::end(words), w) != std::end(words);
}

bool in(std::initializer_list<std::string_view> set, std::string_view kind) {
  return std::find(set.begin(), set.end(), kind) != set.end();
}

std::string lookup(const Table& t, std::string_view key) {
  auto it = t.find(key);
  return it == t.end() ? std::string() : std::string(it->second);
}

}  // namespace

bool Pressable(std::string_view k) { return in({"button", "tab", "chip", "checkbox", "field"}, k); }
bool BoxKind(std::string_view k) { return in({"row", "card", "field", "bar", "sheet"}, k); }
bool ClickableNameKind(std::string_view k) {
  return in({"button", "row", "field", "checkbox", "tab", "chip", "card"}, k);
}

std::vector<std::string> NameParts(std::string_view name) {
  std::vector<char32_t> runes;
  for (size_t at = 0; at < name.size();) {
    text::Decoded d = text::DecodeRune(name.substr(at));
    runes.push_back(d.rune);
    at += d.size;
  }
  auto upper = [](char32_t r) { return text::CategoryOf(r) == text::Category::Lu; };
  auto lower = [](char32_t r) { return text::CategoryOf(r) == text::Category::Ll; };
  std::vector<std::string> words;
  std::string word;
  // A moved-from string has no promised content, so it is cleared before the next word. Empty
  // words are not kept, which is why "--" gives none.
  auto end = [&] {
    if (!word.empty()) words.push_back(std::move(word));
    word.clear();
  };
  for (size_t i = 0; i < runes.size(); ++i) {
    const char32_t r = runes[i];
    if (!text::IsLetter(r) && !text::IsDigit(r)) {
      end();
      continue;
    }
    // A non-empty word means that i is at least 1. A capital starts a new word after anything but
    // a capital, or when a lower-case letter follows: in IOSButton the O and S stay with the I,
    // while the B, followed by u, splits off "button". Digits never split, so Button2 is one word.
    if (upper(r) && !word.empty()) {
      const bool prevUpper = upper(runes[i - 1]);
      const bool nextLower = i + 1 < runes.size() && lower(runes[i + 1]);
      if (!prevUpper || nextLower) end();
    }
    text::AppendRune(word, r);
  }
  end();
  // Lower-casing waits until here because the splitting reads the case.
  for (auto& w : words) w = Lower(w);
  return words;
}

Kind NameKind(std::string_view name) {
  const std::vector<std::string> words = NameParts(name);
  // The bare name Row tells nothing, while UserRow still gives row.
  if (words.size() == 1 && words[0] == "row") return {};
  // The last word that is not filler decides alone. PrimaryButtonView skips "view" and gives
  // button; ButtonGroup stops at "group", which is in no row, and gives none.
  for (size_t i = words.size(); i-- > 0;) {
    if (filler(words[i])) continue;
    return lookup(nameWordKinds(), words[i]);
  }
  return {};
}

std::pair<Kind, std::string> NamedKind(const Element& e) {
  // The element's own name goes first, then the wrappers from last to first, until one gives a
  // kind.
  if (Kind k = NameKind(e.Name); !k.empty()) return {k, e.Name};
  for (size_t i = e.Wrappers.size(); i-- > 0;) {
    if (Kind k = NameKind(e.Wrappers[i]); !k.empty()) return {k, e.Wrappers[i]};
  }
  return {};
}

std::pair<Kind, std::string> KindOf(const Element& e) {
  const std::string role = identity::NormalizeRole(e.Role);
  if (Kind k = lookup(roleKinds(), role); !k.empty()) return {k, std::string(kToldRole)};
  const Kind named = NamedKind(e).first;
  // A clickable element takes only certain kinds from its name. HelpText gives text, which is not
  // among them, so width decides: 0.6 across makes a row, 0.3 a button.
  if (role == "clickable") {
    if (ClickableNameKind(named)) return {named, std::string(kToldName)};
    return {e.Across >= 0.5 ? "row" : "button", std::string(kToldRole)};
  }
  if (!named.empty()) return {named, std::string(kToldName)};
  if (Kind k = lookup(textRoleKinds(), role); !k.empty()) return {k, std::string(kToldRole)};
  return {};
}

bool PressedRole(std::string_view role) {
  const std::string r = identity::NormalizeRole(role);
  // A role outside the table looks up as empty, which is not pressable.
  return r == "clickable" || Pressable(lookup(roleKinds(), r));
}

std::string Lower(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t at = 0; at < s.size();) {
    text::Decoded d = text::DecodeRune(s.substr(at));
    // Maps one code point to one code point; the byte length may still change, so the reserve is
    // only a hint.
    text::AppendRune(out, static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(d.rune))));
    at += d.size;
  }
  return out;
}

std::string Title(std::string_view kind) {
  std::string out(kind);
  // Only an ASCII first letter is changed, which is enough for the built-in kinds.
  if (!out.empty() && out[0] >= 'a' && out[0] <= 'z') out[0] = static_cast<char>(out[0] - 'a' + 'A');
  return out;
}

}  // namespace tandrel::components
