#include "ui/shell/rings.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <unordered_map>

#include "base/format.h"
#include "ui/shell/workspace.h"

namespace tandrel::ui::shell {

namespace {

struct ringGroup {
  std::array<std::string_view, 2> statuses;
  int tone;
  std::string_view words;  // empty: the need-you words
};

// In drawing order: red, amber, blue, grey.
constexpr std::array<ringGroup, 4> kGroups = {{
    {{"blocked", "failed"}, 5, ""},
    {{"needs_review", ""}, 2, "completed"},
    {{"sent", "working"}, 1, "with agent"},
    {{"open", ""}, 0, "open"},
}};

}  // namespace

std::string needYouWords(int asks, int stopped) {
  std::vector<std::string> parts;
  if (asks == 1) parts.push_back("1 asks you");
  else if (asks > 1) parts.push_back(base::Sprintf("%d ask you", asks));
  if (stopped > 0) parts.push_back(base::Sprintf("%d stopped", stopped));
  std::string out;
  for (const auto& p : parts) out += (out.empty() ? "" : ", ") + p;
  return out;
}

canvas::Ring ringOf(const theme::Tokens& tk, const std::vector<const app::MapPin*>& pins,
                    const taskLookup& tasks, const std::set<std::string>& asking) {
  std::array<int, kGroups.size()> counts{};
  int asks = 0, stopped = 0;
  for (const app::MapPin* p : pins) {
    std::string_view status = p->Status;
    if (!asking.empty() && asking.contains(p->ID)) status = "blocked";
    else if (status == "open" && tasks)
      if (auto t = tasks(p->ID); t && t->Status == "done") status = "needs_review";
    for (size_t g = 0; g < kGroups.size(); ++g) {
      const auto& st = kGroups[g].statuses;
      if (status == st[0] || (!st[1].empty() && status == st[1])) {
        ++counts[g];
        break;
      }
    }
    if (status == "failed") ++stopped;
    if (status == "blocked") ++asks;
  }
  canvas::Ring ring;
  for (size_t g = 0; g < kGroups.size(); ++g) {
    if (counts[g] == 0) continue;
    ring.Parts.push_back({tk.Tone(kGroups[g].tone).Mark, double(counts[g])});
    if (!ring.Tip.empty()) ring.Tip += ", ";
    if (kGroups[g].words.empty()) {
      ring.Tip += needYouWords(asks, stopped);
    } else {
      ring.Tip += std::to_string(counts[g]);
      ring.Tip += ' ';
      ring.Tip += kGroups[g].words;
    }
  }
  return ring;
}

std::map<std::string, canvas::Ring> cardRings(const theme::Tokens& tk, const taskLookup& tasks,
                                              const std::set<std::string>& asking, const app::Map& m) {
  // Each frame's pins in map order.
  std::unordered_map<std::string_view, std::vector<const app::MapPin*>> on;
  on.reserve(m.Pins.size());
  for (const auto& p : m.Pins) on[p.Frame].push_back(&p);
  std::map<std::string, canvas::Ring> out;
  for (const auto& [frame, pins] : on) out.emplace(std::string(frame), ringOf(tk, pins, tasks, asking));
  return out;
}

void markTasks(canvas::Canvas& cv, const theme::Tokens& tk, const taskLookup& tasks,
               const std::set<std::string>& asking, const app::Map& m) {
  std::vector<canvas::Pin> pins;
  pins.reserve(m.Pins.size());
  for (const auto& p : m.Pins) {
    canvas::Pin c{p.ID, p.Frame, p.X, p.Y, {}};
    for (const auto& a : p.Areas) c.Areas.push_back({a.X, a.Y, a.W, a.H});
    pins.push_back(std::move(c));
  }
  cv.SetPins(std::move(pins));
  // Frames that had a ring and lost it get none: the canvas takes the whole table.
  cv.SetRings(cardRings(tk, tasks, asking, m));
}

int64_t workspace::marksSeen(app::Project&) {
  std::vector<std::string> ids;
  if (askingNow)
    for (const auto& id : askingNow()) ids.push_back(id);
  std::sort(ids.begin(), ids.end());
  std::string text;
  for (const auto& id : ids) text += id + '\n';
  if (text != asking) {
    asking = std::move(text);
    ++askingMoves;
  }
  return (tasksSeen ? tasksSeen() : 0) + askingMoves;
}

}  // namespace tandrel::ui::shell
