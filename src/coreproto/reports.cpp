// Device options, server event lines and identifier words.
#include "coreproto/reports.h"

#include <re2/re2.h>
#include <algorithm>
#include <utf8proc.h>

#include "base/format.h"
#include "text/unicode.h"
#include "text/utf8.h"

namespace tandrel::coreproto {

// Converts between the host's records and the plain text that cores use, in three independent
// parts without shared mutable state. One flattens a device profile into string options, one
// matches a server event line against a single pattern and copies the captures into a record, and
// one splits identifiers into words. For the last, Sentence breaks at underscores and hands each
// word to humps, which splits by letter case, while IsAcronym decides which words keep their
// capitals.
StringMap DeviceOptions(const devices::Device& profile) {
  StringMap out;
  out["viewportWidth"] = std::to_string(profile.Width);
  out["viewportHeight"] = std::to_string(profile.Height);
  out["deviceScaleFactor"] = base::FormatFloatV(profile.Scale);
  // Without touch the key is left out, not written as "0".
  if (profile.Touch) out["touch"] = "1";
  if (!profile.Fold.empty()) out["foldState"] = profile.Fold;
  return out;
}

// The pattern is tied to the start of the line but not to its end, so trailing text is ignored:
// "server: GET A#b 2000 more" matches with status 200.
std::pair<ServerEvent, bool> ParseServerEvent(std::string_view line) {
  static const RE2 kLine(
      "^server: (saw )?([A-Z]+) ([A-Za-z0-9_:]+)#([A-Za-z0-9_!?]+) (\\d{3})"
      "(?: \\[([^\\]]*)\\])?(?: " +
      RE2::QuoteMeta("X-Request-Id") + " (\\S+))?");
  // These captures are views into the line, so whatever the event keeps has to be copied out.
  re2::StringPiece saw, ops_piece, id;
  ServerEvent ev;
  int64_t status = 0;
  bool ok = RE2::PartialMatch(re2::StringPiece(line.data(), line.size()), kLine, &saw, &ev.Method,
                              &ev.Controller, &ev.Action, &status, &ops_piece, &id);
  if (!ok) return {ServerEvent{}, false};
  ev.Saw = !saw.empty();
  ev.Status = status;
  std::string_view ops(ops_piece.data(), ops_piece.size());
  // Blank pieces are dropped: "a, ,b," gives "a" and "b".
  while (!ops.empty()) {
    size_t comma = ops.find(',');
    std::string_view piece = text::TrimSpace(ops.substr(0, comma));
    if (!piece.empty()) ev.Operations.emplace_back(piece);
    // Needed to stop after the last piece: npos + 1 wraps to 0, so remove_prefix would take
    // nothing off and the loop would not end.
    if (comma == std::string_view::npos) break;
    ops.remove_prefix(comma + 1);
  }
  // A group that took no part in the match has a null data pointer, which tells a line without a
  // request id from one with it.
  if (id.data() != nullptr) {
    ev.IDHeader = "X-Request-Id";
    ev.RequestID = std::string(id.data(), id.size());
  }
  return {std::move(ev), true};
}

namespace {

bool isUpper(char32_t r) { return text::CategoryOf(r) == text::Category::Lu; }
bool isLower(char32_t r) { return text::CategoryOf(r) == text::Category::Ll; }

std::u32string runes(std::string_view s) {
  std::u32string out;
  while (!s.empty()) {
    text::Decoded d = text::DecodeRune(s);
    out.push_back(d.rune);
    s.remove_prefix(d.size);
  }
  return out;
}

char32_t toUpper(char32_t r) { return static_cast<char32_t>(utf8proc_toupper(static_cast<utf8proc_int32_t>(r))); }
char32_t toLower(char32_t r) { return static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(r))); }

// Camel case or one word: a capital first letter, humps and digits split off.
std::string humps(std::string_view s) {
  std::u32string rs = runes(s);
  std::string out;
  for (size_t i = 0; i < rs.size(); ++i) {
    char32_t c = rs[i];
    // Handled apart because the code below looks at the previous rune.
    if (i == 0) {
      text::AppendRune(out, toUpper(c));
      continue;
    }
    char32_t p = rs[i - 1];
    bool has_next = i + 1 < rs.size();
    bool next_lower = has_next && isLower(rs[i + 1]);
    if (isUpper(c)) {
      if (!isUpper(p) || next_lower) out.push_back(' ');
      text::AppendRune(out, next_lower ? toLower(c) : c);
    } else if (text::CategoryOf(c) == text::Category::Nd && isLower(p)) {
      // Just the first digit after a lower-case letter splits, so "page12" becomes "Page 12".
      out.push_back(' ');
      text::AppendRune(out, c);
    } else {
      text::AppendRune(out, c);
    }
  }
  return out;
}

}  // namespace

// Counts code points, not bytes, so a single accented capital is not taken for two letters.
bool IsAcronym(std::string_view word) {
  std::u32string rs = runes(word);
  return rs.size() >= 2 && isUpper(rs[0]) && isUpper(rs[1]);
}

std::string Sentence(std::string_view identifier) {
  if (identifier.find(' ') != std::string_view::npos) return std::string(identifier);
  std::string_view trimmed = identifier;
  while (!trimmed.empty() && trimmed.front() == '_') trimmed.remove_prefix(1);
  while (!trimmed.empty() && trimmed.back() == '_') trimmed.remove_suffix(1);
  // The trimmed view serves this test alone; humps gets the whole identifier, so "_private" keeps
  // its underscore.
  if (trimmed.find('_') == std::string_view::npos) return humps(identifier);

  std::string spaced(identifier);
  std::replace(spaced.begin(), spaced.end(), '_', ' ');
  std::string out;
  std::string_view rest = spaced;
  bool first = true;
  while (true) {
    rest = text::TrimSpace(rest);
    if (rest.empty()) break;
    size_t end = 0;
    while (end < rest.size()) {
      text::Decoded d = text::DecodeRune(rest.substr(end));
      if (text::IsSpace(d.rune)) break;
      end += d.size;
    }
    std::string_view word = rest.substr(0, end);
    rest.remove_prefix(end);
    std::string w = humps(word);
    // Later words start in lower case unless they are acronyms: "job_id" gives "Job id", "api_URL"
    // gives "Api URL".
    if (!first && !IsAcronym(word)) {
      text::Decoded d = text::DecodeRune(w);
      std::string lowered;
      text::AppendRune(lowered, toLower(d.rune));
      // Rebuilt rather than patched in place, since the lowered rune may take a different number
      // of bytes.
      w = lowered + w.substr(d.size);
    }
    if (!first) out.push_back(' ');
    out += w;
    first = false;
  }
  return out;
}

}  // namespace tandrel::coreproto
