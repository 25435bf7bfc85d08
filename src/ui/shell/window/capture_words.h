// The words of capturing from the window: what a running capture is doing,
// how far it got, the commit the map shows, why a capture cannot start, the
// problem the last capture left, and the capture log's headline. All pure,
// read from a copy of the capture state on each frame.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/capture/capture_state.h"
#include "app/map/map.h"
#include "app/root/clock.h"

namespace tandrel::app {
class Project;
}

namespace tandrel::ui::shell {

// Why what tells of the last capture is off while none ran since the project opened.
inline constexpr std::string_view kNoCaptureLogged = "No capture has run since the project opened";

// A time as the local hours, minutes and seconds: "09:05:03".
std::string clockWords(app::WallTime t);

// The words for a capture phase, lower case; "working" for any phase not known.
std::string phaseWords(std::string_view phase);
// The progress words: the status headline once there is something to count,
// else the phase words capitalised with "…".
std::string capturingWords(const app::CaptureState& c);
// Whether the progress row carries a range ("Capture") or only says "Capturing".
bool captureCounts(const app::CaptureState& c);

// The commit the map shows as a short tag, the count of journeys shown at
// other commits, and the tooltip naming them.
struct commitTag {
  std::string tag;
  int64_t older = 0;
  std::string tip;
  bool operator==(const commitTag&) const = default;
};
commitTag mapCommitTag(std::string_view commit, const app::Map& m);

// The capture line: the tag and how long ago the map was captured, the
// older journeys' words ("3 journeys older") and the tip.
struct projectCaptureWords {
  std::string line;
  std::string older;
  std::string tip;
  bool operator==(const projectCaptureWords&) const = default;
};
projectCaptureWords projectCapture(std::string_view commit, app::WallTime now, const app::Map& m);
// The same, with the commit tag kept in memo until the map or the commit
// changes: a frame then walks no journeys, only the age words are made again.
struct commitMemo {
  std::shared_ptr<const app::Map> map;
  std::string commit;
  commitTag tag;
  std::optional<app::WallTime> newest;
};
projectCaptureWords projectCapture(std::string_view commit, app::WallTime now,
                                   const std::shared_ptr<const app::Map>& m, commitMemo& memo);
// The line with " · " and the older words when they fit in width, as
// measured by width_of; else the line alone.
std::string wholeLine(std::string_view line, std::string_view older, float width,
                      const std::function<float(std::string_view)>& width_of);

// Why a capture cannot start now; empty when it can.
struct captureReadiness {
  bool guest = false;
  bool running = false;
  bool detecting = false;
  bool canCapture = false;  // a project capture configuration or a detected core
  std::string elsewhere;    // a set-up that waits on its branch (SetupElsewhere)
};
captureReadiness readinessOf(const app::Project& p);
std::string captureBlocked(const captureReadiness& r);
// The Capture button's tip for a project of that name and capture state.
std::string captureHelpFor(const captureReadiness& r, std::string_view name, const app::CaptureState& c,
                           app::WallTime now);
// The tooltip of the progress words.
std::string captureHelp(const app::CaptureState& c);

// The problem the last capture left; both empty when there is none.
struct captureProblemWords {
  std::string title;
  std::string detail;
  bool operator==(const captureProblemWords&) const = default;
};
captureProblemWords captureProblem(const app::CaptureState& c);
// Whether the capture log button is offered.
bool captureLogOffered(const app::CaptureState& c);

// The capture log's headline: words, tone and symbol.
struct captureEndWords {
  std::string words;
  int tone = 0;
  std::string symbol;
  bool operator==(const captureEndWords&) const = default;
};
captureEndWords captureEnd(const app::CaptureState& c);
// "4.4s", "42s", "1m 15s", "2h 5m".
std::string tookWords(app::Duration d);
// What the capture did, its parts joined by " · "; journeys is the map's journey count.
std::string captureDid(int64_t journeys, const app::CaptureState& c);
// "12 earlier lines not kept"; empty for 0.
std::string droppedWords(int64_t n);
// The "What went wrong" block: the error's reasons, one a line; empty without an error.
std::string whatWentWrong(const app::CaptureState& c);
// The "Failed runs" caption ("2 of 5 runs"); empty without runs.
std::string failedRunsCaption(const app::CaptureState& c);
// The log file's kept lines as shown, invalid bytes as U+FFFD, and its
// caption ("last 120 lines" when cut, else empty).
std::string logFileText(const app::CaptureLog& log);
std::string logFileCaption(const app::CaptureLog& log);
// A step's or line's text as drawn on one line: invalid bytes as U+FFFD,
// cut with "…" past what a pane can show.
std::string logLineText(std::string_view text);

}  // namespace tandrel::ui::shell
