// The sidebar's filters: the one matching rule of every tab (plain text,
// never a pattern), the Screens filter's words and near names, the "ran:"
// chip, and the cuts that keep labels telling siblings apart.
#include <algorithm>
#include <cstdlib>

#include "app/root/actions.h"
#include "app/code/code_query.h"
#include "text/unicode.h"
#include "text/utf8.h"
#include "ui/fw/text.h"
#include "ui/sidebar/rows.h"
#include "ui/theme/words.h"
#include "wording/wording.h"

namespace tandrel::ui::sidebar {
namespace {

bool asciiSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::string lowered(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  while (!s.empty()) {
    auto d = text::DecodeRune(s);
    text::AppendRune(out, text::ToLower(d.rune));
    s.remove_prefix(std::max<size_t>(d.size, 1));
  }
  return out;
}

// Words split at every single space.
std::vector<std::string_view> wordsOf(std::string_view s) {
  std::vector<std::string_view> out;
  size_t b = 0;
  for (size_t i = 0; i <= s.size(); ++i)
    if (i == s.size() || s[i] == ' ') {
      out.push_back(s.substr(b, i - b));
      b = i + 1;
    }
  return out;
}

std::string joinWords(const std::vector<std::string_view>& w, size_t from, size_t to) {
  std::string out;
  for (size_t i = from; i < to; ++i) {
    if (i > from) out += ' ';
    out += w[i];
  }
  return out;
}

std::string lastWords(std::string_view text, size_t n) {
  auto w = wordsOf(text);
  if (w.size() <= n) return std::string(text);
  return joinWords(w, w.size() - n, w.size());
}

// Walked from the ends without splitting: the telling count asks this of
// every sibling, and a section may list many long names.
size_t sameEndWords(std::string_view a, std::string_view b) {
  size_t n = 0;
  while (true) {
    const size_t pa = a.rfind(' '), pb = b.rfind(' ');
    const std::string_view wa = pa == std::string_view::npos ? a : a.substr(pa + 1);
    const std::string_view wb = pb == std::string_view::npos ? b : b.substr(pb + 1);
    if (wa != wb) return n;
    ++n;
    if (pa == std::string_view::npos || pb == std::string_view::npos) return n;
    a = a.substr(0, pa);
    b = b.substr(0, pb);
  }
}

std::string rtrim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

bool contains(std::string_view s, std::string_view part) {
  return s.find(part) != std::string_view::npos;
}

}  // namespace

std::string trimmed(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && asciiSpace(s[b])) ++b;
  while (e > b && asciiSpace(s[e - 1])) --e;
  return std::string(s.substr(b, e - b));
}

std::string spaced(std::string_view text) {
  std::string out;
  char32_t prev = ' ';
  bool prev_space = true;
  while (!text.empty()) {
    auto d = text::DecodeRune(text);
    text.remove_prefix(std::max<size_t>(d.size, 1));
    char32_t c = d.rune;
    if (text::IsLetter(c) || text::IsDigit(c)) {
      if (text::CategoryOf(c) == text::Category::Lu &&
          text::CategoryOf(prev) == text::Category::Ll && !prev_space) {
        out += ' ';
      }
      text::AppendRune(out, text::ToLower(c));
      prev_space = false;
    } else if (!prev_space) {
      out += ' ';
      prev_space = true;
    }
    prev = c;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

bool matches(std::string_view text, std::string_view filter) {
  // The filter's words joined by single spaces, lower-cased.
  std::string f;
  std::string lf = lowered(filter);
  for (size_t i = 0; i < lf.size();) {
    while (i < lf.size() && asciiSpace(lf[i])) ++i;
    size_t b = i;
    while (i < lf.size() && !asciiSpace(lf[i])) ++i;
    if (i > b) {
      if (!f.empty()) f += ' ';
      f += lf.substr(b, i - b);
    }
  }
  if (f.empty()) return true;
  if (contains(lowered(text), f)) return true;
  return contains(spaced(text), f);
}

std::pair<std::string, bool> foundWords(std::string_view filter, int found, int listed,
                                        bool only_unreached) {
  if (found == 0 && only_unreached)
    return {"Only unreached routes match “" + theme::Quoted(filter, 40) + "”", false};
  if (found == 0) return {"No screens match “" + theme::Quoted(filter, 40) + "”", true};
  return {wording::Count(found, "variant") + " of " + wording::Count(listed, "screen") + " found",
          false};
}

std::vector<std::string> nearRoutes(std::string_view filter, const Data& data) {
  // Names that cannot be close are left out before the edit distances (a
  // pasted page of text against every route would stall the frame): the
  // distance is at least the difference in length, of the whole texts and of
  // their last segments, unless one text holds the other. The result is the
  // same as asking about every name.
  const std::string q = lowered(trimmed(filter));
  auto tail = [](std::string_view s) {
    size_t slash = s.rfind('/');
    return slash == std::string_view::npos ? s : s.substr(slash + 1);
  };
  const int64_t limit = std::max<int64_t>(static_cast<int64_t>(tail(q).size()), 3) / 2;
  const int64_t q_chars = static_cast<int64_t>(text::RuneCount(q)),
                q_tail = static_cast<int64_t>(text::RuneCount(tail(q)));
  std::vector<std::string> names;
  auto offer = [&](const std::string& name) {
    const std::string c = lowered(name);
    const bool holds = contains(q, c) || contains(c, q);
    const int64_t whole = std::abs(static_cast<int64_t>(text::RuneCount(c)) - q_chars);
    const int64_t last = std::abs(static_cast<int64_t>(text::RuneCount(tail(c))) - q_tail);
    if (holds || whole <= limit || last <= limit) names.push_back(name);
  };
  for (const ScreenRoute& r : data.Screens) offer(r.Route);
  for (const Route& r : data.Unreached) offer(r.Name);
  return app::ClosestNames(filter, names, 3);
}

theme::FilterToken ranToken(std::string_view text) {
  auto [q, ok] = app::ParseCodeQuery(text);
  if (!ok) return {};
  std::string normal = app::CodeQueryText(q);
  std::string rest = normal.substr(std::string_view("ran:").size());
  theme::FilterToken t;
  t.word = "Ran";
  if (!q.Symbol.empty()) {
    t.value = q.Symbol;
  } else {
    size_t slash = q.File.rfind('/');
    t.value = slash == std::string::npos ? rest : rest.substr(slash + 1);
  }
  t.tip = "Screens that ran " + rest;
  t.ok = true;
  return t;
}

Width RealWidth() {
  return [](std::string_view text, int weight, float size) {
    fw::TextStyle st;
    st.size = size;
    st.weight = weight;
    st.wrap = false;
    return fw::TextSystem::ForThread().LineWidth(text, st);
  };
}

std::string cutWay(const Width& width, std::string_view way, float room) {
  auto fits = [&](std::string_view t) { return width(t, 400, 11) <= room; };
  if (room <= 0 || fits(way)) return std::string(way);
  std::vector<std::string> steps;
  for (size_t b = 0;;) {
    size_t p = way.find(" → ", b);
    steps.emplace_back(way.substr(b, p == std::string_view::npos ? std::string_view::npos : p - b));
    if (p == std::string_view::npos) break;
    b = p + std::string_view(" → ").size();
  }
  for (size_t i = 1; i < steps.size(); ++i) {
    std::string c = "… → ";
    for (size_t k = i; k < steps.size(); ++k) c += (k > i ? " → " : "") + steps[k];
    if (fits(c)) return c;
  }
  if (steps.size() == 1) return std::string(way);
  return "… → " + steps.back();
}

std::string cutApart(const Width& width, std::string_view label, const Siblings* siblings,
                     bool after_steps, int weight, float size, float room) {
  auto fits = [&](std::string_view t) { return width(t, weight, size) <= room; };
  if (room <= 0 || !siblings || !*siblings || fits(label)) return std::string(label);
  const std::string arrow = " → ";

  // The telling word count.
  // The walk stops once the count reaches the label's own words.
  const size_t words = wordsOf(label).size();
  size_t shared = 0;
  if (words > 1)
    (*siblings)([&](std::string_view s) {
      shared = std::max(shared, sameEndWords(label, s));
      return shared + 1 < words;
    });
  const size_t n = std::min(shared + 1, words);

  // Front cut: drop leading steps while what is left keeps n words.
  std::string prefix, rest(label);
  if (after_steps) {
    for (;;) {
      size_t p = rest.find(arrow);
      if (p == std::string::npos) break;
      std::string part = rest.substr(p + arrow.size());
      if (wordsOf(part).size() < n) break;
      std::string c = "… → " + part;
      if (fits(c)) return c;
      prefix = "… → ";
      rest = part;
    }
  }

  // What an end cut would show, found by halving over the characters.
  std::string whole = prefix + rest;
  std::vector<size_t> starts;
  for (size_t i = 0; i < whole.size();
       i += std::max<size_t>(text::DecodeRune(std::string_view(whole).substr(i)).size, 1))
    starts.push_back(i);
  starts.push_back(whole.size());
  const size_t chars = starts.size() - 1;
  auto firstChars = [&](size_t c) { return whole.substr(0, starts[std::min(c, chars)]); };
  size_t lo = 0, hi = chars;  // the largest c in (0, chars) that fits
  while (hi - lo > 1) {
    size_t mid = (lo + hi) / 2;
    if (fits(rtrim(firstChars(mid)) + "…"))
      lo = mid;
    else
      hi = mid;
  }
  std::string shown = lo <= 1 ? "" : firstChars(lo - 1);
  if (!prefix.empty() && shown.starts_with(prefix)) shown = shown.substr(prefix.size());

  std::string end = lastWords(rest, n);
  if (end == rest) return prefix + rest;

  if (!shown.empty()) {
    bool alike = false;
    (*siblings)([&](std::string_view s) {
      if (!prefix.empty())
        alike = contains(s, arrow + shown) && !contains(s, arrow + rest);
      else
        alike = s.starts_with(shown) && !s.starts_with(label);
      return !alike;
    });
    if (!alike) return prefix + rest;
  }

  // Middle cut: keep the last k words, as much of the head as fits.
  auto rw = wordsOf(rest);
  for (size_t k = 1; k <= n; ++k) {
    std::string tail = lastWords(rest, k);
    std::string head = rtrim(joinWords(rw, 0, rw.size() - std::min(k, rw.size())));
    while (!head.empty()) {
      if (!head.ends_with("→")) {
        std::string c = prefix + head + "… " + tail;
        if (fits(c)) {
          if (k >= n) return c;
          bool same = false;
          (*siblings)([&](std::string_view s) {
            bool ends = s.ends_with(" " + tail);
            same = ends && (!prefix.empty() ? contains(s, arrow + head) : s.starts_with(head));
            return !same;
          });
          if (same) break;  // this k does not tell it apart: one more word
          return c;
        }
      }
      size_t sp = head.rfind(' ');
      if (sp == std::string::npos) break;
      head = rtrim(head.substr(0, sp));
    }
  }
  return "… " + lastWords(rest, n);
}

// --- State operations on the filters.

std::string& State::query() {
  if (Tab == kScreens) return screens;
  if (Tab == kBoards) return boardsQ;
  return Query;
}

std::string State::ScreensQuery() const { return trimmed(screens); }

void State::FindRan() {
  Tab = kJourneys;
  Query = "ran:";
  filterEdit.Refill();
}

}  // namespace tandrel::ui::sidebar
