// Words, times, excerpts, path labels and shell quoting, as the interface
// writes them.
#include "ui/theme/words.h"

#include <algorithm>
#include <ctime>
#include <map>
#include <mutex>
#include <set>
#include <unordered_map>

#include "agents/textsafe/textsafe.h"
#include "base/format.h"
#include "text/unicode.h"
#include "text/utf8.h"
#include "ui/fw/markdown.h"
#include "ui/fw/text.h"

namespace tandrel::ui::theme {
namespace {

using std::chrono::duration_cast;
using std::chrono::hours;
using std::chrono::minutes;
using std::chrono::seconds;

// Turns times, markdown, paths and command arguments into short strings for display. Time
// functions take the current moment as an argument and work from a parsed or given Time, with
// dates shown in local time. Text functions collapse white space first and cut afterwards,
// stepping by whole characters so that a cut does not split one. Everything is computed from the
// arguments, apart from the local time zone, the thread's text system and one mutex-guarded memo
// of parsed markdown.
constexpr std::string_view kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// localtime_r fills the caller's own struct, so threads do not overwrite each other's result as
// they could with localtime.
std::tm localOf(Time t) {
  std::time_t s = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  localtime_r(&s, &tm);
  return tm;
}

// The bounds check comes first, so callers may pass positions past the end. After a false return,
// out may hold a partial number and must not be used.
bool digits(std::string_view s, size_t at, size_t n, int& out) {
  if (at + n > s.size()) return false;
  out = 0;
  for (size_t i = at; i < at + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    out = out * 10 + (s[i] - '0');
  }
  return true;
}

// Days from 1970-01-01 of a proleptic Gregorian date.
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
  // January and February count as the end of the previous year, which puts the leap day last and
  // keeps the month formula regular.
  y -= m <= 2;
  // Division truncates toward zero, so negative years are shifted to round down: year -1 gives (-1
  // - 399) / 400 = -1.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // For 1970-01-01 the year becomes 1969, era 4, year of era 369 and day 306, so doe is 135080.
  // Then 4 × 146097 + 135080 - 719468 = 0.
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// A genuine U+FFFD takes three bytes in UTF-8, so a replacement of size 1 can only stand for a
// byte that did not decode.
bool invalidByte(const text::Decoded& d) { return d.size == 1 && d.rune == text::kReplacement; }

bool isSpace(char32_t r) { return text::IsSpace(r); }

// Runs of white space made one space, none at the ends.
std::string collapse(std::string_view s) {
  std::string out;
  bool pending = false;
  for (size_t i = 0; i < s.size();) {
    text::Decoded d = text::DecodeRune(s.substr(i));
    if (!invalidByte(d) && isSpace(d.rune)) {
      // The space is only noted here and written before the next visible character, so leading and
      // trailing runs vanish: "  a \t b " becomes "a b".
      pending = !out.empty();
    } else {
      if (pending) out.push_back(' ');
      pending = false;
      // The original bytes are copied, not the decoded character, so invalid bytes pass through
      // unchanged.
      out.append(s.substr(i, d.size));
    }
    i += d.size;
  }
  return out;
}

// The plain text of one block, before collapsing.
std::string blockText(const fw::MarkdownBlock& b) {
  std::string out;
  if (b.kind == fw::BlockKind::Code || b.kind == fw::BlockKind::Html) {
    // The newline keeps the last word of one line apart from the first of the next. collapse later
    // turns it into a space.
    for (const std::string& line : b.lines) out.append(line).push_back('\n');
    return out;
  }
  for (const fw::MarkdownInline& in : b.inlines) {
    switch (in.kind) {
      case fw::InlineKind::Text:
      case fw::InlineKind::Code: out += in.text; break;
      case fw::InlineKind::SoftBreak:
      case fw::InlineKind::HardBreak: out += ' '; break;
      // A tag someone wrote ("the <Button> on the page") is part of their words.
      case fw::InlineKind::Html: out += in.text; break;
    }
  }
  return out;
}

// mu guards both the map and key_bytes, so hold it for every access to either.
struct Memo {
  std::mutex mu;
  std::unordered_map<std::string, std::string> map;
  size_t key_bytes = 0;
};
Memo& memo() {
  static Memo m;
  return m;
}

// Outer slashes are dropped, so "/a/b/" gives a and b. An empty path or "/" gives one empty
// segment, never an empty list, which lets callers take the first and last segment without
// checking.
std::vector<std::string> split(std::string_view path) {
  while (path.starts_with('/')) path.remove_prefix(1);
  while (path.ends_with('/')) path.remove_suffix(1);
  std::vector<std::string> out;
  size_t start = 0;
  while (true) {
    size_t slash = path.find('/', start);
    out.emplace_back(path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return out;
}

std::string tail(const std::vector<std::string>& segs, size_t depth) {
  std::string out;
  // depth must not exceed the number of segments, or the unsigned subtraction wraps. PathLabels
  // starts at 1 and stops at the full length.
  for (size_t i = segs.size() - depth; i < segs.size(); ++i) {
    if (!out.empty()) out += '/';
    out += segs[i];
  }
  return out;
}

// Characters that may stand unquoted. Any other, such as a space, * or ~, makes ShellQuote quote
// the whole argument.
bool bareShellChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("-_./=:@%+,").find(c) != std::string_view::npos;
}

}  // namespace

std::optional<Time> ParseTime(std::string_view s) {
  int y, mo, d, h, mi, se;
  // The order matters: the length test runs before any fixed position is indexed. Twenty
  // characters is the shortest accepted form, such as 2024-01-02T03:04:05Z.
  if (!digits(s, 0, 4, y) || s.size() < 20 || s[4] != '-' || !digits(s, 5, 2, mo) || s[7] != '-' ||
      !digits(s, 8, 2, d) || (s[10] != 'T' && s[10] != 't' && s[10] != ' ') || !digits(s, 11, 2, h) ||
      s[13] != ':' || !digits(s, 14, 2, mi) || s[16] != ':' || !digits(s, 17, 2, se))
    return std::nullopt;
  // Second 60 is accepted for leap seconds and counts as second 0 of the following minute.
  if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || se > 60) return std::nullopt;
  size_t i = 19;
  int64_t nanos = 0;
  if (i < s.size() && s[i] == '.') {
    size_t start = ++i;
    // The first digit is worth 100000000 ns, so ".25" gives 250000000. After nine digits the scale
    // reaches 0 and further digits add nothing.
    int64_t scale = 100000000;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      nanos += (s[i] - '0') * scale;
      scale /= 10;
      ++i;
    }
    if (i == start) return std::nullopt;
  }
  int64_t offset = 0;
  if (i < s.size() && (s[i] == 'Z' || s[i] == 'z')) {
    ++i;
  } else if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    int oh, om;
    if (!digits(s, i + 1, 2, oh) || i + 3 >= s.size() || s[i + 3] != ':' || !digits(s, i + 4, 2, om))
      return std::nullopt;
    // The offset is subtracted below to reach UTC: 12:00+02:00 becomes 10:00.
    offset = (s[i] == '-' ? -1 : 1) * (oh * 3600 + om * 60);
    i += 6;
  } else {
    return std::nullopt;
  }
  // Anything left after the zone makes the whole stamp invalid.
  if (i != s.size()) return std::nullopt;
  int64_t secs = daysFromCivil(y, mo, d) * 86400 + h * 3600 + mi * 60 + se - offset;
  return Time{} + duration_cast<Time::duration>(std::chrono::seconds(secs) + std::chrono::nanoseconds(nanos));
}

std::string Day(Time now, Time t) {
  std::tm a = localOf(t), n = localOf(now);
  std::string out = base::Sprintf("%d %s", a.tm_mday, kMonths[a.tm_mon]);
  // Years are compared in local time, and the year is shown only when it differs from now's.
  if (a.tm_year != n.tm_year) out += base::Sprintf(" %d", a.tm_year + 1900);
  return out;
}

std::string Ago(Time now, Time t) {
  auto d = now - t;
  // A time in the future gives a negative difference and also reads "Just now". Larger units are
  // cut, not rounded: 90 minutes is "1 h ago".
  if (d < minutes(1)) return "Just now";
  if (d < hours(1)) return base::Sprintf("%d min ago", duration_cast<minutes>(d).count());
  if (d < hours(24)) return base::Sprintf("%d h ago", duration_cast<hours>(d).count());
  return Day(now, t);
}

std::string AgoStamp(Time now, std::string_view t) {
  if (t.empty()) return "";
  auto parsed = ParseTime(t);
  return parsed ? Ago(now, *parsed) : "";
}

std::string ShortAgo(Time now, Time t) {
  // The epoch value stands for "no time" and gives an empty string.
  if (t == Time{}) return "";
  auto d = now - t;
  if (d < minutes(1)) return "now";
  if (d < hours(1)) return base::Sprintf("%dm", duration_cast<minutes>(d).count());
  if (d < hours(24)) return base::Sprintf("%dh", duration_cast<hours>(d).count());
  if (d < hours(24 * 7)) return base::Sprintf("%dd", duration_cast<hours>(d).count() / 24);
  // Weeks run up to 35 days, so the largest is "4w": 10 days reads "1w" and 34 days "4w", after
  // which a date is shown.
  if (d < hours(24 * 35)) return base::Sprintf("%dw", duration_cast<hours>(d).count() / (24 * 7));
  return Day(now, t);
}

std::string AgoWords(Time now, Time t) {
  std::string s = ShortAgo(now, t);
  if (s.empty()) return "";
  if (s == "now") return "just now";
  // The short forms, like "5m", hold no space, while a date such as "3 Mar" does. The space
  // therefore tells which of them may take "ago".
  if (s.find(' ') == std::string::npos) return s + " ago";
  return s;
}

std::string EditedHelp(std::string_view t) {
  auto parsed = ParseTime(t);
  if (!parsed) return "";
  std::tm a = localOf(*parsed);
  return base::Sprintf("Edited %d %s %d at %02d:%02d.", a.tm_mday, kMonths[a.tm_mon], a.tm_year + 1900, a.tm_hour,
                       a.tm_min);
}

std::string LinksWords(int count, int in_place) {
  if (count <= 0) return "No links";
  std::string out = count == 1 ? "1 link" : base::Sprintf("%d links", count);
  if (in_place >= count) return out + (count == 1 ? ", in place" : ", all in place");
  // A negative in_place counts as 0. Three links with one in place read "3 links, 2 to check".
  return out + base::Sprintf(", %d to check", count - std::max(in_place, 0));
}

std::string LineWalkByHand(std::string_view commit) {
  // Only an all-hex string longer than seven characters is shortened. A branch name or an already
  // short hash is shown whole.
  bool hex = commit.size() > 7 && std::all_of(commit.begin(), commit.end(), [](char c) {
               return std::string_view("0123456789abcdefABCDEF").find(c) != std::string_view::npos;
             });
  return base::Sprintf("Builds %s on a temporary emulator. Deleted when you stop.",
                       hex ? commit.substr(0, 7) : commit);
}

std::string Capitalized(std::string_view s) {
  // Decoding a whole character lets a multi-byte first letter be capitalised. An empty string or
  // an invalid first byte comes back unchanged.
  text::Decoded d = text::DecodeRune(s);
  if (d.size == 0 || invalidByte(d)) return std::string(s);
  std::string out;
  text::AppendRune(out, text::ToUpper(d.rune));
  out.append(s.substr(d.size));
  return out;
}

std::string TrustLabel(std::string_view action, bool trusted) {
  return trusted ? Capitalized(action) : "Trust and " + Capitalized(action);
}

bool HiddenAt(std::string_view s, size_t pos) { return agents::textsafe::HiddenAt(s, pos); }

std::string Clipped(std::string_view text_in, int limit) {
  limit = std::max(limit, 1);
  const std::string line = collapse(text_in);
  // Characters as drawn: a marked one is as long as its mark, "⟦U+" and "⟧"
  // around at least four hex digits.
  auto drawn = [&](size_t at, const text::Decoded& d) -> size_t {
    if (!agents::textsafe::MarkedAt(line, at)) return 1;
    size_t digits = 4;
    // One digit is added for each hex place above the fourth: U+202E is drawn 8 characters long,
    // U+E0001 9.
    for (uint32_t r = d.rune >> 16; r != 0; r >>= 4) ++digits;
    return digits + 4;
  };
  // end: past the first limit - 1 drawn characters, a mark that would be split left out.
  size_t total = 0, end = 0;
  for (size_t i = 0; i < line.size() && total <= static_cast<size_t>(limit);) {
    text::Decoded d = text::DecodeRune(std::string_view(line).substr(i));
    total += drawn(i, d);
    i += d.size;
    // end stays strictly below the limit to leave room for the "…". With limit 5, "abcdefg" stops
    // at 4 and gives "abcd…", while "abcde" fits whole. Limit 1 leaves end at 0, so longer text
    // gives just "…".
    if (total < static_cast<size_t>(limit)) end = i;
  }
  if (total <= static_cast<size_t>(limit)) return line;
  std::string_view prefix = std::string_view(line).substr(0, end);
  while (prefix.ends_with(' ')) prefix.remove_suffix(1);
  return std::string(prefix) + "…";
}

std::string Quoted(std::string_view text_in, int limit) {
  std::string s = Clipped(text_in, limit);
  std::string out;
  for (size_t i = 0; i < s.size();) {
    std::string_view rest = std::string_view(s).substr(i);
    // Both curly quotes take three bytes in UTF-8, hence the step of 3. Each is swapped for one
    // character after the cut, so the result keeps its length in characters.
    if (rest.starts_with("“") || rest.starts_with("”")) {
      out += '"';
      i += 3;
    } else {
      out += s[i++];
    }
  }
  return out;
}

std::string PlainParagraphs(std::string_view markdown) {
  Memo& m = memo();
  {
    // The lock covers only the lookup, and parsing runs without it. Two threads may parse the same
    // text at once, and the later one stores an equal result.
    std::lock_guard lock(m.mu);
    auto it = m.map.find(std::string(markdown));
    if (it != m.map.end()) return it->second;
  }
  // The parser turns a NUL into U+FFFD, which would hide it: it goes through
  // as a noncharacter the text does not hold and comes back as NUL, to be
  // drawn as its mark.
  constexpr std::string_view kStandIn = "\uFDD0";
  const bool nul = markdown.find('\0') != std::string_view::npos && markdown.find(kStandIn) == std::string_view::npos;
  std::string parsed;
  if (nul)
    for (char ch : markdown) {
      if (ch == '\0') parsed += kStandIn;
      else parsed += ch;
    }
  std::string joined;
  for (const fw::MarkdownBlock& b : fw::MarkdownBlocks(nul ? std::string_view(parsed) : markdown)) {
    // Collapsing removes newlines inside a block, so a '\n' in the result only ever separates
    // blocks. PlainText relies on this.
    std::string p = collapse(blockText(b));
    if (p.empty()) continue;
    if (!joined.empty()) joined += '\n';
    joined += p;
  }
  if (nul)
    for (size_t at = 0; (at = joined.find(kStandIn, at)) != std::string::npos;) joined.replace(at, kStandIn.size(), 1, '\0');
  std::lock_guard lock(m.mu);
  m.key_bytes += markdown.size();
  // When the budget is exceeded the whole memo is dropped and counting restarts with this key. A
  // text larger than the budget is still stored, until the next new one.
  if (m.key_bytes > kPlainParagraphsMemoBytes) {
    m.map.clear();
    m.key_bytes = markdown.size();
  }
  m.map[std::string(markdown)] = joined;
  return joined;
}

std::string PlainText(std::string_view markdown) {
  std::string plain = PlainParagraphs(markdown);
  // Keeps only the first block that has text, since empty ones were skipped.
  if (size_t nl = plain.find('\n'); nl != std::string::npos) plain.resize(nl);
  return plain;
}

MemoSize PlainParagraphsMemo() {
  Memo& m = memo();
  std::lock_guard lock(m.mu);
  MemoSize out{m.map.size(), 0};
  for (const auto& [k, v] : m.map) out.key_bytes += k.size();
  return out;
}

std::vector<std::string> PathLabels(const std::vector<std::string>& paths) {
  std::vector<std::vector<std::string>> segs;
  for (const std::string& p : paths) segs.push_back(split(p));
  // Each label starts as the last segment alone. "src/a/x.h", "src/b/x.h" and "src/y.h" end as
  // "a/x.h", "b/x.h" and "y.h".
  std::vector<size_t> depth(paths.size(), 1);
  for (bool grew = true; grew;) {
    grew = false;
    std::map<std::string, std::set<std::vector<std::string>>> groups;
    std::vector<std::string> labels(paths.size());
    for (size_t i = 0; i < paths.size(); ++i) {
      labels[i] = tail(segs[i], depth[i]);
      // A set of whole paths means the same path listed twice counts once and does not lengthen
      // its own label.
      groups[labels[i]].insert(segs[i]);
    }
    // Depths grow from the labels of the round's start, so visiting order
    // does not matter.
    for (size_t i = 0; i < paths.size(); ++i)
      if (groups[labels[i]].size() > 1 && depth[i] < segs[i].size()) {
        // A path already shown in full stays as it is: of "x.h" and "a/x.h" only the second grows.
        // Depths are bounded by the segment counts, so the rounds come to an end.
        ++depth[i];
        grew = true;
      }
  }
  std::vector<std::string> out;
  for (size_t i = 0; i < paths.size(); ++i) out.push_back(tail(segs[i], depth[i]));
  return out;
}

std::vector<std::string> CompactPathLabels(const std::vector<std::string>& paths) {
  std::vector<std::string> labels = PathLabels(paths);
  std::vector<std::string> compact = labels;
  for (std::string& l : compact) {
    std::vector<std::string> s = split(l);
    // "a/b/c/d" becomes "a/…/d", while three segments or fewer stay whole.
    if (s.size() > 3) l = s.front() + "/…/" + s.back();
  }
  std::map<std::string, std::vector<std::string>> owner;
  for (size_t i = 0; i < compact.size(); ++i) {
    std::vector<std::string> path = split(paths[i]);
    auto [it, fresh] = owner.emplace(compact[i], path);
    // If shortening gives two different paths one label, every label goes back to its full form,
    // not just the pair. A repeated path is no clash.
    if (!fresh && it->second != path) return labels;
  }
  return compact;
}

std::string CutHead(const fw::Ui&, std::string_view s, float font_size, float width) {
  if (width <= 0) return std::string(s);
  fw::TextStyle style;
  style.size = font_size;
  style.wrap = false;
  auto fits = [&](std::string_view t) {
    return fw::TextSystem::ForThread().Layout(t, style, 0)->Metrics().size.w <= width;
  };
  if (fits(s)) return std::string(s);
  std::vector<size_t> starts;
  // Only character starts are candidates, so a cut cannot land inside one. The minimum step of 1
  // guarantees progress.
  for (size_t i = 0; i < s.size(); i += std::max<size_t>(text::DecodeRune(s.substr(i)).size, 1)) starts.push_back(i);
  // The smallest start whose tail fits behind "…"; later starts fit too.
  size_t lo = 0, hi = starts.size();
  while (lo < hi) {
    size_t mid = (lo + hi) / 2;
    if (fits("…" + std::string(s.substr(starts[mid])))) hi = mid;
    else lo = mid + 1;
  }
  // Not even the last character fits behind the mark, so the mark stands alone.
  if (lo == starts.size()) return "…";
  std::string_view rest = s.substr(starts[lo]);
  while (rest.starts_with(' ')) rest.remove_prefix(1);
  return "…" + std::string(rest);
}

std::string ShellQuote(std::string_view arg) {
  // An empty argument must not pass here, or it would vanish from the command. It falls through to
  // the single-quoted form and becomes ''.
  if (!arg.empty() && std::all_of(arg.begin(), arg.end(), bareShellChar)) return std::string(arg);
  bool plain = true;
  for (size_t i = 0; i < arg.size() && plain;) {
    text::Decoded d = text::DecodeRune(arg.substr(i));
    if (invalidByte(d) || d.rune == '\t' || d.rune == '\n' || d.rune == '\r' || HiddenAt(arg, i)) plain = false;
    i += d.size;
  }
  if (plain) {
    std::string out = "'";
    for (char c : arg) {
      // Nothing can be escaped inside single quotes, so the quote is closed, a literal one added
      // and a new one opened: it's becomes 'it'\''s'.
      if (c == '\'') out += "'\\''";
      else out += c;
    }
    return out + "'";
  }
  std::string out = "$'";
  for (size_t i = 0; i < arg.size();) {
    text::Decoded d = text::DecodeRune(arg.substr(i));
    if (invalidByte(d)) out += base::Sprintf("\\x%02x", static_cast<unsigned char>(arg[i]));
    else if (d.rune == '\t') out += "\\t";
    else if (d.rune == '\n') out += "\\n";
    else if (d.rune == '\r') out += "\\r";
    else if (d.rune == '\'' || d.rune == '\\') out.append("\\").push_back(static_cast<char>(d.rune));
    else if (HiddenAt(arg, i))
      out += d.rune < 0x10000 ? base::Sprintf("\\u%04X", static_cast<uint32_t>(d.rune))
                              : base::Sprintf("\\U%08X", static_cast<uint32_t>(d.rune));
    else out.append(arg.substr(i, d.size));
    i += d.size;
  }
  return out + "'";
}

std::string ShellWords(const std::vector<std::string>& args) {
  std::string out;
  for (size_t i = 0; i < args.size(); ++i) {
    if (i > 0) out += "\n  ";
    out += ShellQuote(args[i]);
    // The backslash must be the last character on its line to continue the command, so the last
    // argument gets none.
    if (i + 1 < args.size()) out += " \\";
  }
  return out;
}

}  // namespace tandrel::ui::theme
