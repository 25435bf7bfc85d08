/*
 * Derives what a task card shows and offers from its fields, the board's Data and the Actions that
 * are set. Each function works from its arguments alone and keeps nothing between calls, so a card
 * can be asked about again in any order. Actions are only tested for being set, not called. The
 * comment's text passes through cardWords, which cardLabel builds on, while screenWords supplies
 * the first fact pill. titleCut and factPills measure text, and both take the same 46 off the
 * column width, so a change to the card's padding must reach both.
 */
#include "ui/taskpane/card.h"

#include <algorithm>
#include <cctype>

#include "ui/fw/text.h"
#include "ui/theme/surfaces.h"
#include "ui/theme/words.h"

namespace tandrel::ui::taskpane {

// "open", "dismissed" and any unknown status fall through to the neutral 0.
int statusTone(std::string_view status) {
  if (status == "sent" || status == "working") return 1;
  if (status == "failed" || status == "blocked") return 5;
  if (status == "resolved") return 3;
  if (status == "needs_review") return 2;
  return 0;
}

// The views point at string literals, so callers may keep them. "open" has no entry and gets the
// plain circle, as does any unknown status.
std::string_view statusSymbol(std::string_view status) {
  static constexpr std::pair<std::string_view, std::string_view> kSymbols[] = {
      {"sent", "arrow.up.circle"},          {"failed", "stop.circle.fill"},
      {"blocked", "questionmark.circle.fill"}, {"working", "circle.lefthalf.filled"},
      {"resolved", "checkmark.circle.fill"}, {"dismissed", "circle.slash"},
      {"needs_review", "circle.inset.filled"},
  };
  for (const auto& [s, symbol] : kSymbols)
    if (s == status) return symbol;
  return "circle";
}

// The order decides: a question or a live run silences the mark altogether. A written task file
// counts only while the card is open, so once it is sent the mark says "Queued".
CardMark cardMark(const Card& c) {
  if (!c.Ask.empty() || !c.Live.empty()) return {};
  if (c.TaskFile && c.Status == "open") return {"circle.dashed", "Task written", 1, false};
  if (c.Status == "sent") return {"arrow.up.circle", "Queued", 1, false};
  if (c.Status == "dismissed") return {"circle.slash", "Dismissed", 0, true};
  return {};
}

std::string_view typeName(std::string_view type) {
  if (type == "bug") return "Bug";
  if (type == "task") return "Task";
  if (type == "feature") return "Feature";
  return "";
}

int typeTone(std::string_view type) {
  if (type == "bug") return 5;
  if (type == "task") return 1;
  if (type == "feature") return 2;
  return 0;
}

std::string cardWords(const Card& c) {
  // The title shows some lines of the first paragraph (its peek twelve):
  // what lies past a few thousand characters never shows, and is not read
  // (a pasted log of 100,000 characters).
  constexpr size_t kRead = 4096;
  const std::string plain = theme::PlainParagraphs(fw::CutChars(c.Text, kRead));
  // With no line break, find gives npos and substr takes the whole text.
  const std::string first = plain.substr(0, plain.find('\n'));
  return first.empty() ? "No text" : first;
}

std::string cardLabel(const Card& c) { return "Comment " + std::to_string(c.Number) + ": " + cardWords(c); }

std::string screenWords(const Card& c) {
  if (!c.Screen.empty()) return c.Screen;
  if (!c.Flow.empty()) return "in " + c.Flow;
  return "";
}

bool titleCut(std::string_view words, float colW) {
  fw::TextStyle s;
  s.size = 13;
  s.weight = 500;
  s.line_height = 1.38f;
  // A third line is all it needs to see: laid out to three lines, the words
  // are cut to what three lines hold first (a long comment is not shaped whole).
  s.max_lines = 3;
  fw::TextSystem& text = fw::TextSystem::ForThread();
  // The height of one line is measured rather than computed from size and line height, so the test
  // below follows the font's real metrics.
  const float line = text.Layout("X", s, 0)->Metrics().size.h;
  // The extra 1 absorbs rounding: if a line measures 18, two lines give 36, under the limit of 37,
  // and three give 54, which counts as cut.
  return text.Layout(words, s, colW - 24 - 22)->Metrics().size.h > line * 2 + 1;
}

// Sessions count only when there is an action to join them, while OnAddAgent is enough by itself,
// with no agent listed yet.
bool someoneToGive(const Data& d, const Actions& act) {
  return !d.Agents.empty() || (act.OnAddToSession && !d.Sessions.empty()) || static_cast<bool>(act.OnAddAgent);
}

// Stop takes the place of Give To, so a hovered card never offers both.
CardControls controlsOf(const Card& c, const Data& d, const Actions& act, bool hovered) {
  CardControls out;
  if (hovered) {
    out.stop = c.Stop && act.OnStop;
    out.giveTo = !out.stop && c.Give && act.OnGive && someoneToGive(d, act);
  }
  const bool failed = c.Status == "failed";
  // A card without a question leaves here, so the run line and the answers row never appear
  // together.
  if (c.Ask.empty()) {
    out.runLine = !c.Live.empty() && c.Session && act.OnSession;
    return out;
  }
  // Retry goes back to the same agent, so it needs that agent to be still in the list.
  out.retry = failed && c.Give && act.OnGive &&
              std::any_of(d.Agents.begin(), d.Agents.end(), [&](const Agent& a) { return a.ID == c.AgentID; });
  // A failed card without a session to open gets neither a run button nor Reply, leaving at most
  // Retry.
  if (c.Session && act.OnSession)
    out.run = failed ? "View Run" : "Answer";
  else
    out.reply = !failed && act.OnOpen;
  return out;
}

namespace {

// Compares byte by byte. The size check comes first because std::equal reads as many bytes of b as
// a has. The casts are needed since tolower is undefined for negative char values.
bool sameIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

FactPills factPills(const Card& c, const std::string& epic, float colW) {
  struct Pill {
    std::string text;
    float max;
  };
  std::vector<Pill> pills;
  const std::string screen = screenWords(c);
  if (!screen.empty()) pills.push_back({screen, 140});
  // An epic named like the screen, whatever the case, would show the same words twice.
  if (!epic.empty() && !sameIgnoringCase(epic, screen)) pills.push_back({epic, 120});
  FactPills out;
  // A single pill is shown without measuring, however narrow the column.
  if (pills.size() < 2) {
    for (Pill& p : pills) out.shown.push_back(std::move(p.text));
    return out;
  }
  float rest = 62;
  if (const float w = theme::TextWidth("#" + std::to_string(c.Number), 11); w > 0) rest += 6 + w;
  if (const std::string_view type = typeName(c.Type); !type.empty()) rest += 16 + theme::TextWidth(type, 11);
  // At colW 300, a number 20 wide and no type, rest is 62 + 26 = 88 and room is 300 - 46 - 88 =
  // 166. A screen text 130 wide needs 148, capped at 140, and leaves 26. An epic text 40 wide
  // needs 40 + 18 + 6 = 64 and is hidden.
  float room = colW - 24 - 22 - rest;
  for (size_t i = 0; i < pills.size(); ++i) {
    const float need = std::min(theme::TextWidth(pills[i].text, 11, 500) + 18, pills[i].max) + (i > 0 ? 6.0f : 0.0f);
    // The first pill that does not fit hides itself and those after it, so the shown ones stay a
    // prefix in order. The first of all is exempt and may push room below zero.
    if (i > 0 && need > room) {
      for (size_t k = i; k < pills.size(); ++k) out.hidden.push_back(std::move(pills[k].text));
      break;
    }
    room -= need;
    out.shown.push_back(std::move(pills[i].text));
  }
  return out;
}

}  // namespace tandrel::ui::taskpane
