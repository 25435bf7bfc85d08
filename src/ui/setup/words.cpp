// The page's words and pure pieces: the steps, durations, agent words, the
// live summary, exclusions, the brief's sections and the save places.
#include <chrono>
#include <string>

#include "paths/paths.h"
#include "text/unicode.h"
#include "ui/setup/setup.h"
#include "wording/wording.h"

namespace tandrel::ui::setup {

std::string_view stepName(int step) {
  switch (step) {
    case StepBrief: return "Brief";
    case StepAgent: return "Agent";
    case StepTest: return "Test";
    case StepCapture: return "Capture";
    default: return "";
  }
}

std::string_view stateWord(int state) {
  switch (state) {
    case Now: return "now";
    case Failed: return "failed";
    case Done: return "done";
    default: return "ahead";
  }
}

// Whole minutes, rounded down: 3 h 59 min 59 s gives 239 minutes, then h = 3 and m = 59, so "3 h
// 59 min".
std::string took(std::chrono::nanoseconds d) {
  using namespace std::chrono;
  // Negative spans land here too, so a clock that ran backwards reads "under a min" and no minus
  // sign reaches the page.
  if (d < seconds(60)) return "under a min";
  const int64_t minutes = duration_cast<std::chrono::minutes>(d).count();
  if (minutes < 60) return std::to_string(minutes) + " min";
  const int64_t h = minutes / 60, m = minutes % 60;
  if (m == 0) return std::to_string(h) + " h";
  return std::to_string(h) + " h " + std::to_string(m) + " min";
}

std::string agentTook(const Data& d) {
  if (!Set(d.Started)) return "";
  // Checked ends the span only when it lies after Started. Otherwise the time runs on to d.Now,
  // which also keeps a stale Checked from giving a negative span.
  const Time end = Set(d.Checked) && d.Checked > d.Started ? d.Checked : d.Now;
  return took(end - d.Started);
}

namespace {

int current(const Data& d) {
  switch (d.Page) {
    case PageBrief: return StepBrief;
    // One page covers two steps; Checking decides which of them is current.
    case PageWorking: return d.Checking ? StepTest : StepAgent;
    case PageFailed: return StepTest;
    case PageReady: return StepCapture;
    // Zero lies below StepBrief, so steps() matches no step and leaves the whole list ahead.
    default: return 0;
  }
}

std::string produced(const Data& d, int step) {
  if (step == StepAgent) {
    std::string r = d.Agent.empty() ? "your own agent" : d.Agent;
    // An agent with no start time adds no duration, leaving just its name.
    if (const std::string t = agentTook(d); !t.empty()) r += ", " + t;
    return r;
  }
  if (step == StepTest) return d.Journeys;
  return "";
}

std::string doing(const Data& d, int step) {
  if (step != StepAgent || d.Agent.empty()) return "";
  // A pending question wins over the elapsed time, however long the agent has run.
  if (!d.Asks.empty()) return d.Agent + " needs input";
  const std::string t = agentTook(d);
  return d.Agent + ", " + (t.empty() ? "just started" : t);
}

}  // namespace

// Returns one line per step in order, placed by comparing each with the current step: lower is
// done, equal is now or failed, higher stays ahead with no result.
std::vector<stepLine> steps(const Data& d) {
  const int c = current(d);
  std::vector<stepLine> lines;
  for (int s = StepBrief; s <= StepCapture; ++s) {
    stepLine l{s, Ahead, ""};
    if (s < c) {
      l.state = Done;
      l.result = produced(d, s);
    } else if (s == c && d.Page == PageFailed) {
      l.state = Failed;
      l.result = d.Journeys.empty() ? "failed" : d.Journeys;
    } else if (s == c) {
      l.state = Now;
      l.result = doing(d, s);
    }
    lines.push_back(std::move(l));
  }
  return lines;
}

std::string label(const stepLine& l) {
  std::string s = std::string(stepName(l.step)) + ", " + std::string(stateWord(l.state));
  // An empty result drops its comma as well, giving "Brief, done".
  if (!l.result.empty()) s += ", " + l.result;
  return s;
}

// Names at most two agents and counts the others: five names give "A, B and 3 more ready".
std::string agentWords(const std::vector<std::string>& names, int left_out) {
  std::string s;
  if (names.empty()) s = "None configured";
  else if (names.size() <= 2) s = (names.size() == 1 ? names[0] : names[0] + ", " + names[1]) + " ready";
  else s = names[0] + ", " + names[1] + " and " + std::to_string(names.size() - 2) + " more ready";
  if (left_out > 0) s += " · " + wording::Number(left_out) + " left out";
  return s;
}

namespace {
std::string counted(int64_t n, std::string_view one, std::string_view many) {
  // Only exactly 1 is singular; 0 takes the plural.
  if (n == 1) return "1 " + std::string(one);
  return wording::Number(n) + " " + std::string(many);
}
}  // namespace

std::string liveSummary(int64_t screens, int64_t journeys) {
  std::string s = counted(screens, "screen", "screens") + " captured live";
  if (journeys > 0) s += " across " + counted(journeys, "journey", "journeys");
  return s;
}

// Works on its own copy of the list and returns it, unchanged for blank or repeated text. The
// match is exact after trimming, so "Build/" is added beside "build/".
std::vector<std::string> addNever(std::vector<std::string> list, std::string_view text) {
  const std::string item(text::TrimSpace(text));
  if (item.empty()) return list;
  for (const auto& have : list)
    if (have == item) return list;
  list.push_back(item);
  return list;
}

std::vector<std::string> sections(std::string_view text) {
  while (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  std::vector<std::string> out;
  while (!text.empty()) {
    // The trailing space in the pattern matters: "### Deeper" and "##not" do not start a section.
    const size_t at = text.size() > 1 ? text.find("\n## ", 1) : std::string_view::npos;
    if (at == std::string_view::npos) {
      out.emplace_back(text);
      break;
    }
    std::string_view part = text.substr(0, at);
    while (!part.empty() && part.back() == '\n') part.remove_suffix(1);
    out.emplace_back(part);
    // Drops the newline but keeps "## " at the front of the next section, where heading() looks
    // for it.
    text.remove_prefix(at + 1);
  }
  return out;
}

// Returns "" both for a section without a heading and for a bare "## ".
std::string heading(std::string_view section) {
  const std::string_view first = section.substr(0, section.find('\n'));
  if (first.size() > 2 && first.starts_with("## ")) return std::string(first.substr(3));
  return "";
}

// Empty and "app" are reserved values with fixed words; anything else is treated as a path.
std::string placeWords(std::string_view written_to) {
  if (written_to.empty()) return std::string(kPlaceProject);
  if (written_to == "app") return std::string(kPlaceApp);
  return paths::TildePath(written_to);
}

}  // namespace tandrel::ui::setup
