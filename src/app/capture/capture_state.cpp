// The capture status's two changes and every sentence it is shown with.
#include "app/capture/capture_state.h"

#include <algorithm>
#include <cmath>

#include "app/root/words.h"
#include "base/format.h"
#include "text/ascii.h"
#include "wording/wording.h"

namespace tandrel::app {

namespace {

// True for an empty text as well; shortCommit checks the length first.
bool allHex(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
}

}  // namespace

// A name such as HEAD or a long branch name stays whole, while 0123456789ab becomes 0123456.
std::string shortCommit(std::string_view commit) {
  if (commit.size() > 7 && allHex(commit)) return std::string(commit.substr(0, 7));
  return std::string(commit);
}

void CaptureState::say(WallTime at, std::string phase, std::string level, std::string text) {
  Events.push_back(CaptureEvent{at, std::move(phase), std::move(level), std::move(text)});
  if (Events.size() <= kCaptureEvents) return;
  // One event was added, so dropping one restores the limit. The oldest ordinary line goes first,
  // which keeps the phase starts as long as possible; only when every event starts a phase does
  // the oldest of those go. If the new line is the only ordinary one, it is dropped itself.
  auto plain = std::find_if(Events.begin(), Events.end(), [](const CaptureEvent& e) { return e.Phase.empty(); });
  Events.erase(plain != Events.end() ? plain : Events.begin());
  ++Dropped;
}

// Logs only what changed, so a core may repeat itself: the same phase and text twice give one
// event. Both comparisons need the old values, which is why the fields are set last. An empty
// argument means no news and keeps the old value.
void CaptureState::hear(const std::string& phase, const std::string& text, WallTime at) {
  if (!phase.empty() && phase != Phase) {
    say(at, phase, "", text);
  } else if (!text.empty() && text != Message) {
    say(at, "", "", text);
  }
  if (!phase.empty()) Phase = phase;
  if (!text.empty()) Message = text;
}

std::string CaptureState::What() const {
  if (!Walk.empty()) return Walk + " at " + shortCommit(Commit);
  return shortCommit(Commit);
}

// Flows win over steps once there are any. The number comes along so that the caller can tell when
// nothing has landed.
std::pair<int64_t, std::string> CaptureState::Brought() const {
  if (Flows > 0) return {Flows, wording::Count(Flows, "flow")};
  return {Steps, wording::Count(Steps, "step")};
}

// More walks than journeys can be counted, so 7 walked of 5 is shown as 5 of 5.
std::string CaptureState::journeysDone() const {
  return wording::Number(std::min(Journeys, Walked)) + " of " + wording::Count(Journeys, "journey");
}

std::string CaptureState::journeyWords() const {
  if (Walked != 0) return journeysDone();
  return "Capturing " + wording::Count(Journeys, "journey");
}

// When the list is not empty, the journey count comes first; Tally() relies on this to add its
// word to that part.
std::vector<std::string> CaptureState::TallyParts() const {
  if (Journeys == 0) return {};
  std::vector<std::string> parts{journeysDone()};
  if (Failed > 0) parts.push_back(wording::Number(Failed) + " failed");
  if (Steps > 0) parts.push_back(wording::Count(Steps, "step"));
  return parts;
}

std::string CaptureState::Tally() const {
  std::vector<std::string> parts = TallyParts();
  if (parts.empty()) return "";
  parts[0] += " walked";
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) out += (i ? ", " : "") + parts[i];
  return out;
}

// The larger of the two measures counts: 1 of 4 journeys with Done at 0.5 gives 0.5, and 5 of 4 is
// cut to 1. Without journeys, Done is returned as it is.
double CaptureState::Fraction() const {
  if (Journeys == 0) return Done;
  return std::min(1.0, std::max(static_cast<double>(Walked) / static_cast<double>(Journeys), Done));
}

bool CaptureState::PartialFailure() const { return Outcome == "failed" && Err.empty() && Failed > 0 && Failed < Runs; }

std::string CaptureState::ReplacedWords() const {
  if (Running || Replaced == 0) return "";
  std::string out = "Removed older captures for " + wording::Count(Replaced, "journey");
  if (Freed > 0) out += " (" + wording::Bytes(Freed) + ")";
  return out + ".";
}

// Gives a short headline and a full line. The order of the cases matters: stopping is tested
// before running, an error before any outcome, and a partial map before passed. With no capture
// yet, both are empty.
std::pair<std::string, std::string> CaptureState::statusWords() const {
  if (Running && Stopping) return {"Stopping…", Message.empty() ? "Cleaning up temporary resources." : Message};
  if (Running) {
    std::string head = "Capturing";
    std::string line = "Capturing " + What();
    if (Devices > 1) {
      line += " on " + Device + ", " + std::to_string(DeviceAt) + " of " + std::to_string(Devices) + " devices";
      head = "Capturing " + std::to_string(DeviceAt) + "/" + std::to_string(Devices);
    }
    if (Journeys > 0 && Walked > 0) {
      line += ": " + Tally();
    } else if (!Message.empty() || !Phase.empty()) {
      line += ": " + (Message.empty() ? Phase : Message);
    }
    auto [n, words] = Brought();
    // Journeys take the headline before the device count does, so with journeys known the device
    // is named only in the line.
    if (Journeys > 0) return {journeyWords(), line};
    if (n > 0) return {head + " · " + words, line};
    return {head + "…", line};
  }
  if (!Err.empty()) return {Capitalized(Outcome.empty() ? "failed" : Outcome), What() + ": " + Err};
  if (Outcome.empty()) return {"", ""};
  auto [n, words] = Brought();
  if (Partial) return {"Partial map · " + words, "Stopped early. Run a full capture to refresh unreached routes."};
  if (Outcome == "passed") {
    if (Devices > 1) return {words, What() + " passed on " + std::to_string(Devices) + " devices."};
    return {words, What() + " passed."};
  }
  return {Capitalized(Outcome) + " · " + words, What() + " " + Outcome + "."};
}

std::pair<std::string, std::string> CaptureState::StatusWords() const {
  auto out = statusWords();
  if (std::string r = ReplacedWords(); !r.empty()) out.second += " " + r;
  return out;
}

// Zero stands for unknown, as long as either time is unset.
Duration CaptureState::Took() const {
  if (Started == WallTime{} || Ended == WallTime{}) return Duration{0};
  return Ended - Started;
}

// Splits the error at each " | " and trims the parts, so "a | b" gives a and b. Empty parts are
// kept, and an empty error gives no parts.
std::vector<std::string> CaptureState::Reason() const {
  if (Err.empty()) return {};
  std::vector<std::string> out;
  size_t from = 0;
  for (;;) {
    size_t at = Err.find(" | ", from);
    const std::string_view part =
        std::string_view(Err).substr(from, at == std::string::npos ? std::string::npos : at - from);
    out.emplace_back(text::TrimASCIISpace(part));
    if (at == std::string::npos) break;
    from = at + 3;
  }
  return out;
}

std::string tookWords(Duration d) {
  // Tenths of a second, halves away from zero.
  const int64_t ms = std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
  // Halves are added before the division, with the sign taken off first, because integer division
  // cuts toward zero: 250 ms gives 3 tenths, -250 gives -3 and 49 gives 0.
  int64_t tenths = ms >= 0 ? (ms + 50) / 100 : -((-ms + 50) / 100);
  if (tenths == 0) return "0s";
  std::string sign = tenths < 0 ? "-" : "";
  if (tenths < 0) tenths = -tenths;
  if (tenths < 10) return sign + std::to_string(tenths * 100) + "ms";
  // An hour has 36000 tenths and a minute 600. 123450 ms rounds to 1235 tenths, which gives 2
  // minutes, 3 seconds and 5 tenths: "2m3.5s".
  const int64_t h = tenths / 36000, m = tenths / 600 % 60, s = tenths / 10 % 60, t = tenths % 10;
  std::string out = sign;
  if (h > 0) out += std::to_string(h) + "h";
  // Minutes are written after hours even when zero, so one hour reads "1h0m0s".
  if (h > 0 || m > 0) out += std::to_string(m) + "m";
  out += std::to_string(s);
  if (t) out += "." + std::to_string(t);
  return out + "s";
}

std::string CaptureState::outcomeWords() const {
  std::string word;
  if (Running) {
    word = "running";
  } else {
    word = Outcome == "cancelled" ? "stopped" : Outcome;
    if (Outcome.empty() && !Err.empty()) word = "failed";
  }
  // When only some of the runs failed, the count replaces the bare word; the place and the time
  // are still added after it.
  if (Outcome == "failed" && Err.empty() && Failed > 0 && Failed < Runs) {
    word = wording::Number(Failed) + " of " + wording::Count(Runs, "run") + " failed";
  }
  if (!EndedIn.empty() && !Running) word += " in " + EndedIn;
  if (Took() > Duration{0}) word += " after " + tookWords(Took());
  return word;
}

}  // namespace tandrel::app
