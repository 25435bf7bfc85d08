/*
 * Turns the records of a run into what the pane shows: repaired and clipped text, times, the
 * offered options and actions, and the list of rows. Clipping works on text that valid has
 * repaired, so a cut falls between characters. State::build makes one work row for each stretch of
 * tool calls, adds the calls beneath it when it is open, and keeps the rows while its inputs stay
 * the same. State::set records a fold and raises a counter, which makes the next build start over.
 */
#include "ui/runpane/feed.h"

#include <algorithm>
#include <ctime>
#include <unordered_set>

#include "agents/textsafe/textsafe.h"
#include "text/utf8.h"
#include "ui/fw/markdown.h"
#include "ui/theme/words.h"

namespace tandrel::ui::runpane {
namespace {

// A bad byte decodes as the replacement character with size 1, while a real U+FFFD in the text
// takes three bytes, so the size tells them apart. The result can be longer than the input, by two
// bytes for each bad byte.
std::string valid(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  while (!s.empty()) {
    const auto d = text::DecodeRune(s);
    if (d.rune == text::kReplacement && d.size == 1) text::AppendRune(out, text::kReplacement);
    else out.append(s.substr(0, d.size));
    s.remove_prefix(d.size);
  }
  return out;
}

// Keeps the given order and the first usable item of each ID. An item is dropped for an empty ID,
// a repeated one, or a name that comes out empty, such as three spaces. The ID of a dropped item
// is not noted, so a later item with that ID and a real name is still taken.
template <class T>
std::vector<T> offered(const std::vector<T>& items) {
  std::vector<T> out;
  std::unordered_set<std::string> ids;
  for (const T& item : items) {
    if (item.ID.empty() || ids.contains(item.ID) || oneLine(item.Name, 60).empty()) continue;
    ids.insert(item.ID);
    out.push_back(item);
  }
  return out;
}

}  // namespace

bool Live(int phase) { return phase == Queued || phase == Running || phase == NeedsInput; }

// n counts characters, and the ellipsis comes on top: "abcdef" with 3 gives "abc…", six bytes
// long.
std::string clip(std::string_view s, size_t n) {
  std::string v = valid(s);
  size_t at = 0, count = 0;
  while (at < v.size() && count < n) {
    at += text::DecodeRune(std::string_view(v).substr(at)).size;
    ++count;
  }
  // A text of exactly n characters ends here, without an ellipsis.
  if (at >= v.size()) return v;
  v.resize(at);
  return v + "…";
}

std::string words(std::string_view s) { return clip(s, 65536); }

namespace {
// What was sent with the task's marks made characters again; its escapes
// taken out for plain words, or kept for the Markdown view to read.
std::string sentText(std::string_view s, bool keep_escapes) {
  // Before a character outside kEscaped a backslash is ordinary text, so C:\path stays whole.
  constexpr std::string_view kOpen = "\u27E6U+", kClose = "\u27E7", kEscaped = "\\`*_[]<#|!~>";
  std::string out;
  out.reserve(s.size());
  // The task escapes its own lines, but quotes the comment (the lines that
  // begin with ">") and names code (in backticks) as written.
  bool quoted = !s.empty() && s[0] == '>', code = false;
  for (size_t i = 0; i < s.size();) {
    const std::string_view rest = s.substr(i);
    if (rest[0] == '\n') {
      // A line break settles the state of the next line: quoted if it begins with ">", and out of
      // code, so an unpaired backtick reaches no further than its own line.
      quoted = rest.size() > 1 && rest[1] == '>';
      code = false;
    } else if (rest[0] == '`' && !quoted) {
      code = !code;
    }
    // The escaped character is consumed with its backslash. An escaped backtick therefore does not
    // switch code on, and an escaped backslash does not escape what follows: \\\* becomes \*.
    if (!quoted && !code && rest.size() > 1 && rest[0] == '\\' && kEscaped.find(rest[1]) != std::string_view::npos) {
      if (keep_escapes) out += rest[0];
      out += rest[1];
      i += 2;
      continue;
    }
    // Marks are read in quoted lines and in code too; only escapes depend on those states.
    if (rest.starts_with(kOpen)) {
      size_t at = kOpen.size();
      char32_t r = 0;
      // At most six digits, upper case only, so r stays within 24 bits. ⟦U+202E⟧ gives four digits
      // and 0x202E; ⟦U+20⟧ has too few and is copied as written.
      for (; at < rest.size() && at - kOpen.size() < 6; ++at) {
        const char c = rest[at];
        const int v = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (v < 0) break;
        r = r * 16 + static_cast<char32_t>(v);
      }
      const size_t digits = at - kOpen.size();
      // Only what the task marks: a mark of anything else was written so.
      if (digits >= 4 && rest.substr(at).starts_with(kClose) &&
          (agents::textsafe::Bad(r) || agents::textsafe::Hidden(r))) {
        text::AppendRune(out, r);
        i += at + kClose.size();
        continue;
      }
    }
    out += rest[0];
    ++i;
  }
  // Clipped last, so the limit counts the characters left after escapes and marks are resolved.
  return clip(out, 65536);
}
}  // namespace

std::string sentWords(std::string_view s) { return sentText(s, false); }
std::string sentMarkdown(std::string_view s) { return sentText(s, true); }

std::string markdownWords(std::string_view markdown) {
  std::string out;
  auto add = [&out](std::string_view w) {
    if (w.empty()) return;
    if (!out.empty()) out += ' ';
    out += w;
  };
  for (const fw::MarkdownBlock& b : fw::MarkdownBlocks(markdown)) {
    // These two kinds are read from their lines, the others from their inlines; add skips empty
    // parts, so a blank code line leaves no double space.
    if (b.kind == fw::BlockKind::Code || b.kind == fw::BlockKind::Html)
      for (const std::string& line : b.lines) add(line);
    else if (!b.inlines.empty())
      add(b.InlineText());
  }
  return out;
}

std::string oneLine(std::string_view s, int n) { return theme::Clipped(valid(s), n); }

std::string squeeze(std::string_view s) {
  std::string out(s);
  // Each turn removes one break of a pair and searches again, so four breaks in a row shrink to
  // one. A line that holds only spaces is not blank here.
  for (size_t at; (at = out.find("\n\n")) != std::string::npos;) out.erase(at, 1);
  return out;
}

std::string took(int64_t ns) {
  if (ns <= 0) return "";
  // Rounds down in every unit, so 119 s is "1 min" and 7199 s is "1 h"; only a time under one
  // second is raised, to "1 sec".
  const int64_t secs = ns / 1'000'000'000;
  if (secs < 60) return std::to_string(std::max<int64_t>(secs, 1)) + " sec";
  if (secs < 3600) return std::to_string(secs / 60) + " min";
  return std::to_string(secs / 3600) + " h";
}

std::string clock(Time t) {
  if (!Set(t)) return "";
  const std::time_t secs = std::chrono::system_clock::to_time_t(std::chrono::time_point_cast<std::chrono::seconds>(t));
  std::tm local{};
  localtime_r(&secs, &local);
  char buf[16];
  std::strftime(buf, sizeof buf, "%H:%M:%S", &local);
  return buf;
}

std::vector<Option> options(const Data& d) {
  if (!d.Ask) return {};
  // Unusable options go first, so they take up none of the eight places. The sort comes before the
  // cut, so with more than eight it is the rejects that are lost first.
  std::vector<Option> out = offered(d.Ask->Options);
  std::stable_sort(out.begin(), out.end(), [](const Option& a, const Option& b) {
    // Any kind that is not a reject counts as allowing, an unknown one included.
    auto allow = [](const Option& o) { return o.Kind != RejectOnce && o.Kind != RejectAlways; };
    return allow(a) && !allow(b);
  });
  if (out.size() > 8) out.resize(8);
  return out;
}

// Searches the whole list for one kind before the next, so an allow-once option wins even behind
// an allow-always one. The result indexes the list passed in.
int primaryOption(const std::vector<Option>& options) {
  for (int kind : {int(AllowOnce), int(AllowAlways)})
    for (size_t i = 0; i < options.size(); ++i)
      if (options[i].Kind == kind) return static_cast<int>(i);
  return -1;
}

std::vector<Action> actions(const Data& d) {
  if (!d.End) return {};
  std::vector<Action> out = offered(d.End->Actions);
  if (out.size() > 6) out.resize(6);
  return out;
}

std::string branch(const End& e) {
  const std::string b = oneLine(e.Branch, 240), base = oneLine(e.Base, 240);
  if (!b.empty() && !base.empty()) return base + " ← " + b;
  return b;
}

std::string_view phaseWord(int phase) {
  switch (phase) {
    case Running: return "Running";
    case NeedsInput: return "Needs Input";
    case Completed: return "Completed";
    case Stopped: return "Stopped";
    case Failed: return "Failed";
    default: return "Queued";
  }
}

int phaseTone(int phase) {
  switch (phase) {
    case Running: return 1;
    case NeedsInput: case Failed: return 5;
    case Completed: return 2;
    default: return 0;
  }
}

std::string_view toolSymbol(int tool) {
  static constexpr std::string_view kSymbols[] = {"gearshape", "doc.text", "pencil", "magnifyingglass",
                                                   "terminal", "globe", "lightbulb"};
  // The bound must change together with the length of kSymbols.
  return tool >= 0 && tool < 7 ? kSymbols[tool] : kSymbols[0];
}

// --- Rows ---------------------------------------------------------------------

void State::set(const std::string& id, bool value) {
  // open stays unset until the first choice is made.
  if (!open) open.emplace();
  (*open)[id] = value;
  ++folds_;
}

std::optional<bool> State::choice(const std::string& id) const {
  if (!open) return std::nullopt;
  auto it = open->find(id);
  if (it == open->end()) return std::nullopt;
  return it->second;
}

void State::build(const Data& d) {
  const size_t n = d.Entries.size();
  // An entry changed in place is noticed only if Version changes with it. The end row carries
  // nothing of End, so its presence is enough.
  const built now{n, d.Version, folds_, d.Phase, d.End.has_value()};
  if (built_ == now) {
    // Only the time of a live last run moves with Now.
    if (Live(d.Phase))
      for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
        // From the back, the end row and the calls of an open run come first and have no run; the
        // first one found is the latest run.
        if (!it->run) continue;
        if (it->run->last) {
          const Time start = it->e.At;
          // The same fallback as in tookBy. Entries cannot be empty here, since a run row exists
          // and the count has not changed.
          const Time finish = Set(d.Now) ? d.Now : d.Entries.back().At;
          it->run->took = Set(start) && Set(finish) ? (finish - start).count() : 0;
        }
        break;
      }
    return;
  }
  built_ = now;
  rows.clear();
  // j is one past the run. Calls at 1 s and 2 s with a message at 61 s give 60 s: the run lasts
  // until the next entry, else until Now while live, else until its last call.
  auto tookBy = [&](size_t i, size_t j) -> int64_t {
    const Time start = d.Entries[i].At;
    Time finish{};
    if (j < n) finish = d.Entries[j].At;
    else if (Live(d.Phase) && Set(d.Now)) finish = d.Now;
    else finish = d.Entries[j - 1].At;
    if (!Set(start) || !Set(finish)) return 0;
    return (finish - start).count();
  };
  for (size_t i = 0; i < n;) {
    const Entry& e = d.Entries[i];
    if (e.Kind != ToolCall) {
      rows.push_back({"e:" + e.ID, e, std::nullopt, false, std::nullopt, std::nullopt});
      ++i;
      continue;
    }
    size_t j = i + 1;
    while (j < n && d.Entries[j].Kind == ToolCall) ++j;
    runpane::run r;
    r.steps = static_cast<int>(j - i);
    for (size_t k = i; k < j; ++k) r.failed += d.Entries[k].Status == CallFailed ? 1 : 0;
    r.last = j == n;
    // The first call's ID stands for the run, so a choice holds as more calls join. Without a
    // choice only the last run is open, and it folds once another entry follows.
    r.open = choice(e.ID).value_or(r.last);
    r.took = tookBy(i, j);
    // The "w:" prefix keeps this key apart from the "e:" key of the same first call.
    rows.push_back({"w:" + e.ID, e, r, false, std::nullopt, std::nullopt});
    if (r.open)
      for (size_t k = i; k < j; ++k) rows.push_back({"e:" + d.Entries[k].ID, d.Entries[k], std::nullopt, false, std::nullopt, std::nullopt});
    i = j;
  }
  if (d.End) rows.push_back({"end", {}, std::nullopt, true, std::nullopt, std::nullopt});
  keys.clear();
  for (const row& r : rows) keys.emplace_back(r.key);
}

}  // namespace tandrel::ui::runpane
