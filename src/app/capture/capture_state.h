// The capture status of an open project: whether a capture runs, what the
// core is doing, how much has landed, how the last capture ended, and its
// event log. Only the UI thread changes it (say, hear); every reading works
// on a copy and is pure.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/root/clock.h"

namespace tandrel::app {

// One line of the event log.
struct CaptureEvent {
  WallTime At{};
  std::string Phase;  // the phase that began here; empty for an ordinary line
  std::string Level;  // the core's level, "warn"/"error" for our own notes, empty for phases
  std::string Text;
  bool operator==(const CaptureEvent&) const = default;
};

// One failed run: its store id and one line of at most 400 characters.
struct FailedRun {
  std::string RunID;
  std::string Error;
  bool operator==(const FailedRun&) const = default;
};

// The tail of one log file: at most 120 cleaned lines, never empty.
struct CaptureLog {
  std::string Path;
  std::vector<std::string> Lines;
  bool Cut = false;  // earlier lines exist that are not shown
  bool operator==(const CaptureLog&) const = default;
};

// One phase of the timeline.
struct CaptureStep {
  std::string Phase;
  std::string Text;
  WallTime At{};
  Duration Took{0};
  std::vector<CaptureEvent> Lines;
  bool Ended = false;
};

inline constexpr size_t kCaptureEvents = 400;

struct CaptureState {
  bool Running = false;
  bool Stopping = false;
  std::string Commit;
  std::string Phase;
  std::string Message;
  double Done = 0;
  int64_t Steps = 0;
  int64_t Runs = 0;
  int64_t Failed = 0;
  std::vector<FailedRun> FailedRuns;
  int64_t Journeys = 0;
  int64_t Walked = 0;
  int64_t Flows = 0;
  std::string Walk;
  int64_t Devices = 0;
  int64_t DeviceAt = 0;
  std::string Device;
  bool Partial = false;
  int64_t Replaced = 0;
  int64_t Freed = 0;
  std::string Outcome;
  std::string Err;
  std::deque<CaptureEvent> Events;  // oldest first; a drop near the front moves few
  int64_t Dropped = 0;
  std::string EndedIn;
  std::string App;
  std::string Core;
  std::string CoreVersion;
  std::string CoreDir;
  std::string CoreHash;
  std::string Dir;
  std::optional<CaptureLog> FailLog;
  WallTime Started{};
  WallTime Ended{};
  // The map's journey count as the first load after the end read it, its
  // landing in: the log's count from then on, whatever later walks add.
  std::optional<int64_t> MapJourneys;

  // Changing it, UI thread only.
  void say(WallTime at, std::string phase, std::string level, std::string text);
  void hear(const std::string& phase, const std::string& text, WallTime at);

  // Reading it.
  std::string What() const;
  std::pair<int64_t, std::string> Brought() const;
  std::pair<std::string, std::string> StatusWords() const;
  std::string ReplacedWords() const;
  std::vector<std::string> TallyParts() const;
  std::string Tally() const;
  bool Counted() const { return Journeys > 0 && Walked > 0; }
  // A capture runs, or one ended since the project opened: there is a log to show.
  bool Logged() const { return Running || !Outcome.empty() || !Err.empty(); }
  double Fraction() const;
  bool PartialFailure() const;
  Duration Took() const;
  std::vector<std::string> Reason() const;
  std::string outcomeWords() const;
  std::string journeyWords() const;
  std::string journeysDone() const;
  std::pair<std::string, std::string> statusWords() const;

  // The log and the failure report (capture_log.cpp).
  std::vector<CaptureStep> Timeline() const;
  std::string FailedRunsText() const;
  std::vector<std::string> eventLines() const;
  std::string Report(std::string_view repo) const;
};

// The commit cut to 7 characters when it is longer and all hexadecimal.
std::string shortCommit(std::string_view commit);
// A duration rounded to 100 ms in the h/m/s wording ("2m3s", "300ms", "0s").
std::string tookWords(Duration d);

}  // namespace tandrel::app
