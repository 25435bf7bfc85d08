/*
 * Turns the state of a capture and the journeys of a map into the short texts the window shows:
 * status lines, tips, problem notices, log text and captions. The functions keep nothing between
 * calls except in the memo a caller passes to projectCapture, and take the current time as an
 * argument. Map facts flow from mapCommitTag through lineOf into the project's line, while capture
 * facts flow through phaseWords, captureEnd and captureProblem. An empty string or empty title
 * means there is nothing to show, and callers here test for that, so it has to stay distinct from
 * real words.
 */
#include "ui/shell/window/capture_words.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <map>
#include <optional>
#include <ratio>
#include <utility>
#include <vector>

#include "app/capture/capture_state.h"
#include "app/capture/capture_setup.h"
#include "app/capture/capturing.h"
#include "app/map/journey_index.h"
#include "app/map/map.h"
#include "app/open/session.h"
#include "app/root/guest.h"
#include "app/root/pending.h"
#include "app/root/problem.h"
#include "app/root/project.h"
#include "app/root/words.h"
#include "base/error.h"
#include "base/format.h"
#include "text/unicode.h"
#include "text/utf8.h"
#include "ui/theme/words.h"
#include "wording/wording.h"

namespace tandrel::ui::shell {

// Local time of day without a date. localtime_r fills the caller's struct, so no static buffer is
// shared between threads.
std::string clockWords(app::WallTime t) {
  std::time_t secs = std::chrono::system_clock::to_time_t(t);
  std::tm local{};
  localtime_r(&secs, &local);
  return base::Sprintf("%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
}

namespace {

using wording::Count;
using wording::Number;

// Invalid bytes become U+FFFD, so a binary tail still draws as text.
std::string validText(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  while (!s.empty()) {
    auto d = text::DecodeRune(s);
    // A replacement rune of size 1 marks a byte that did not decode. A genuine U+FFFD in the text
    // takes three bytes, so it goes through the other branch and is copied as it stands.
    if (d.rune == text::kReplacement && d.size == 1) {
      text::AppendRune(out, text::kReplacement);
    } else {
      out.append(s.substr(0, d.size));
    }
    s.remove_prefix(d.size);
  }
  return out;
}

// A pane shows one line of a few hundred characters; a megabyte from the
// core is cut long before layout has to measure it.
constexpr int64_t kShownLine = 2000;

}  // namespace

std::string phaseWords(std::string_view phase) {
  static const std::map<std::string_view, std::string_view> words = {
      {"seed", "preparing the data"},
      {"states", "preparing the data"},
      {"databases", "preparing the data"},
      {"walk", "capturing"},
      {"drive", "capturing"},
      {"journey", "capturing"},
      {"restore", "capturing"},
      {"capture", "capturing"},
      {"copy", "copying the commit"},
      {"core", "starting the local server"},
      {"server-boot", "starting the local server"},
      {"server-start", "starting the local server"},
      {"start", "starting"},
      {"build", "building"},
      {"crawl", "crawling for flows"},
      {"device", "starting the emulator"},
      {"warmup", "warming up"},
      {"search", "checking for secrets"},
      {"replace", "deleting the older captures"},
      {"install", "installing"},
      {"teardown", "cleaning up"},
  };
  auto it = words.find(phase);
  // An unlisted phase, the empty one included, reads "working", so a new phase name from the core
  // still gives a sentence.
  return std::string(it != words.end() ? it->second : "working");
}

// The phase is named only while there is nothing better to report: no stop asked for, no journeys
// known and nothing brought yet. With the phase "build" and all of those clear it reads
// "Building…"; otherwise the state's own status words win.
std::string capturingWords(const app::CaptureState& c) {
  if (c.Stopping || c.Journeys > 0 || c.Brought().first > 0 || c.Phase.empty()) return c.StatusWords().first;
  return app::Capitalized(phaseWords(c.Phase)) + "…";
}

// Steps count only once one is done, so a known total with no progress does not qualify; a known
// number of journeys is enough alone.
bool captureCounts(const app::CaptureState& c) { return c.Journeys > 0 || (c.Steps > 0 && c.Done > 0); }

// Splits the journeys into those of the given commit and those still showing another. For X with
// journeys at X, X, A, B, A it counts 2 here and 3 others, and the tip lists A, B. No commit, no
// index or an empty index gives an empty tag, which projectCapture takes as nothing to show.
commitTag mapCommitTag(std::string_view commit, const app::Map& m) {
  if (commit.empty() || !m.Index || m.Index->Journeys.empty()) return {};
  int64_t here = 0, others = 0;
  // The distinct other commits in order of first appearance, as far as the
  // tip names them: past the fourth, only the count changes. Journeys land in
  // batches, so the last one met is checked first; the list stays short.
  constexpr size_t kNamed = 4;
  // These views borrow the text of the journeys in m, so they must not outlive it; the tip is
  // built as a string of its own.
  std::vector<std::string_view> order;
  order.reserve(kNamed);
  size_t last = 0;
  // Commits mostly differ in their first digit: checked before the whole text.
  auto same = [](std::string_view a, std::string_view b) {
    return a.size() == b.size() && (a.empty() || (a.front() == b.front() && a == b));
  };
  for (const auto& j : m.Journeys) {
    // A journey that records no commit is counted with the given one, not as older.
    if (j.Commit.empty() || same(j.Commit, commit)) {
      ++here;
      continue;
    }
    ++others;
    // The count above has already been raised, so skipping here loses only a name, never a
    // journey.
    if (order.size() == kNamed || (!order.empty() && order[last] == j.Commit)) continue;
    auto at = std::find(order.begin(), order.end(), std::string_view(j.Commit));
    // Taken before the push: when the commit is new, the distance to the end is the index it is
    // about to get, and push_back invalidates the end iterator.
    last = size_t(at - order.begin());
    if (at == order.end()) order.push_back(j.Commit);
  }
  commitTag out;
  out.tag = app::shortCommit(commit);
  if (order.empty()) {
    out.tip = "Captured at commit " + std::string(commit);
    return out;
  }
  out.older = others;
  std::string listed;
  for (size_t i = 0; i < order.size(); ++i) {
    if (i > 0) listed += ", ";
    // The fourth distinct commit is stored only to show that there are more than three: A, B, C, D
    // and E list as "A, B, C, …".
    listed += i < 3 ? app::shortCommit(order[i]) : "…";
  }
  out.tip = base::Sprintf("Newest capture: %s (%s). The other %s show their latest capture, %s.", out.tag,
                          Count(here, "journey"), Count(others, "journey"), listed);
  return out;
}

namespace {

// Reads m.Index unchecked, so call it only after mapCommitTag gave a non-empty tag, which implies
// an index. The result is empty when no section has a capture time.
std::optional<app::WallTime> newestCapture(const app::Map& m) {
  std::optional<app::WallTime> newest;
  for (const auto& s : m.Index->Sections) {
    if (s.Captured && (!newest || *s.Captured > *newest)) newest = s.Captured;
  }
  return newest;
}

projectCaptureWords lineOf(commitTag t, const std::optional<app::WallTime>& newest, app::WallTime now) {
  projectCaptureWords out;
  out.line = newest ? t.tag + " · captured " + theme::AgoWords(now, *newest) : t.tag;
  if (t.older > 0) out.older = Count(t.older, "journey") + " older";
  out.tip = std::move(t.tip);
  return out;
}

}  // namespace

projectCaptureWords projectCapture(std::string_view commit, app::WallTime now,
                                   const std::shared_ptr<const app::Map>& m, commitMemo& memo) {
  if (!m) return {};
  // The memo holds the map by shared pointer, so a freed map's address cannot come back as a
  // different map that compares equal. A map changed in place would not be noticed.
  if (memo.map != m || memo.commit != commit) {
    memo.map = m;
    memo.commit = std::string(commit);
    memo.tag = mapCommitTag(commit, *m);
    memo.newest = memo.tag.tag.empty() ? std::nullopt : newestCapture(*m);
  }
  if (memo.tag.tag.empty()) return {};
  // The age is worded on each call, outside the memo, because now moves on while the map and
  // commit stay the same.
  return lineOf(memo.tag, memo.newest, now);
}

projectCaptureWords projectCapture(std::string_view commit, app::WallTime now, const app::Map& m) {
  commitTag t = mapCommitTag(commit, m);
  if (t.tag.empty()) return {};
  return lineOf(std::move(t), newestCapture(m), now);
}

// The older part is shown whole or not at all. With 15 of the width set aside, a joined text
// measuring 185 fits in 200 and one of 186 does not. The line alone is returned even if it is
// itself too wide.
std::string wholeLine(std::string_view line, std::string_view older, float width,
                      const std::function<float(std::string_view)>& width_of) {
  if (older.empty()) return std::string(line);
  std::string both = std::string(line) + " · " + std::string(older);
  if (4 + width_of(both) + 11 <= width) return both;
  return std::string(line);
}

captureReadiness readinessOf(const app::Project& p) {
  return captureReadiness{
      .guest = app::isGuest(p),
      .running = p.capturing().Capture.Running,
      .detecting = p.Detecting,
      .canCapture = p.capturing().ProjectCapture() != nullptr || p.Core != nullptr,
      .elsewhere = p.captureSetup().SetupElsewhere(),
  };
}

// The first reason that holds wins, and an empty answer means a capture can start. A set-up
// elsewhere is mentioned only when this project cannot capture.
std::string captureBlocked(const captureReadiness& r) {
  if (r.guest) return std::string(app::kLocalOnly);
  if (r.running) return "Capture in progress";
  if (r.detecting) return "Getting ready to capture…";
  if (r.canCapture) return "";
  if (!r.elsewhere.empty()) return r.elsewhere;
  return "Capture isn't set up for this project yet. Existing captures are still visible.";
}

std::string captureHelpFor(const captureReadiness& r, std::string_view name, const app::CaptureState& c,
                           app::WallTime now) {
  if (auto why = captureBlocked(r); !why.empty()) return why;
  std::string tip = "Capture a commit of " + std::string(name) + " (Ctrl+R)";
  // The last capture is added only if it passed and has an end time; a default time would give a
  // meaningless age.
  if (c.Outcome == "passed" && c.Ended != app::WallTime{}) {
    tip += "\nLast capture: " + c.StatusWords().first + ", " + app::LowerFirst(theme::Ago(now, c.Ended));
  }
  return tip;
}

std::string captureHelp(const app::CaptureState& c) {
  if (c.Stopping) return c.What() + ": stopping and cleaning up";
  if (c.Journeys > 0 && c.Walked > 0) return c.What() + ": " + c.Tally();
  return c.What() + ": " + phaseWords(c.Phase);
}

captureProblemWords captureProblem(const app::CaptureState& c) {
  std::string what = c.What();
  // Tested before the plain cancelled case, so a partial capture that was stopped reads as
  // partial. A partial one with an error and another outcome goes on to the last return.
  if (c.Partial && (c.Err.empty() || c.Outcome == "cancelled")) {
    return {"Partial capture",
            app::Capitalized(Count(c.Runs, "run")) + " finished. Run a full capture to refresh unreached routes."};
  }
  if (c.Outcome == "cancelled") {
    auto [n, words] = c.Brought();
    std::string on_map = n == 1  ? "Its " + words + " is on the map."
                         : n > 1 ? "Its " + words + " are on the map."
                                 : "Nothing was added.";
    std::string detail = "You stopped the capture of " + what + ". " + on_map + " " + c.ReplacedWords();
    // Trimming removes the space left at the end when there are no replaced words.
    return {"Capture stopped", std::string(text::TrimSpace(detail))};
  }
  if (c.Err.empty()) {
    // Only a mix of passes and failures comes here: 2 failed of 5 runs says 3 of 5 passed. If all
    // runs failed, the next case answers.
    if (c.Outcome == "failed" && c.Failed > 0 && c.Failed < c.Runs) {
      return {Count(c.Failed, "run") + " failed",
              base::Sprintf("%s of %s of %s passed. Failed journeys are shown up to the failing step.",
                            Number(c.Runs - c.Failed), Count(c.Runs, "run"), what)};
    }
    if (c.Outcome == "failed" || c.Outcome == "crashed") {
      return {"Capture failed", "The capture of " + what + " " + c.Outcome + "."};
    }
    return {};
  }
  std::string detail = captureEnd(c).words;
  if (c.Partial) detail += "\nNot reached lists only what its " + Count(c.Runs, "run") + " missed.";
  if (auto reasons = c.Reason(); !reasons.empty()) detail += "\n" + app::PlainError(base::Error(reasons.front()));
  return {"Capture failed", std::move(detail)};
}

bool captureLogOffered(const app::CaptureState& c) {
  if (c.Running) return true;
  // captureProblem can give a title for a partial capture with neither outcome nor error, so one
  // of those is required as well.
  return !captureProblem(c).title.empty() && (!c.Outcome.empty() || !c.Err.empty());
}

// Running is tested before any outcome, so leftovers of an earlier end cannot show during a
// capture. A pass that carries an error is not reported as passed, and an outcome not named here
// ends as "Failed".
captureEndWords captureEnd(const app::CaptureState& c) {
  std::string during = c.EndedIn.empty() ? "" : " while " + phaseWords(c.EndedIn);
  app::Duration took = c.Took();
  std::string after = took > app::Duration::zero() ? ", after " + tookWords(took) : "";
  if (c.Running && c.Stopping) return {"Stopping and cleaning up", 4, "stop.circle"};
  if (c.Running) return {app::Capitalized(phaseWords(c.Phase)) + "…", 1, "record.circle"};
  if (c.Outcome == "cancelled") return {"Stopped" + during + after, 4, "stop.circle.fill"};
  if (c.Outcome == "passed" && c.Err.empty()) return {"Passed in " + tookWords(took), 3, "checkmark.circle.fill"};
  if (c.PartialFailure()) {
    return {base::Sprintf("%s of %s failed%s", Number(c.Failed), Count(c.Runs, "run"), after), 4,
            "exclamationmark.triangle.fill"};
  }
  if (c.Outcome == "crashed") return {"Capture crashed" + during + after, 5, "xmark.octagon.fill"};
  return {"Failed" + during + after, 5, "xmark.octagon.fill"};
}

// Precision falls as the time grows, and whole units are cut, not rounded: 75 seconds gives "1m
// 15s", and 3725 seconds gives "1h 2m" with the last 5 dropped.
std::string tookWords(app::Duration d) {
  using namespace std::chrono;
  if (d < seconds(10)) return base::Sprintf("%.1fs", duration<double>(d).count());
  if (d < seconds(60)) return base::Sprintf("%ds", duration_cast<seconds>(d).count());
  if (d >= hours(1)) {
    return base::Sprintf("%dh %dm", duration_cast<hours>(d).count(), duration_cast<minutes>(d).count() % 60);
  }
  return base::Sprintf("%dm %ds", duration_cast<minutes>(d).count(), duration_cast<seconds>(d).count() % 60);
}

std::string captureDid(int64_t journeys, const app::CaptureState& c) {
  std::vector<std::string> parts;
  if (c.Running) {
    for (auto& p : c.TallyParts()) parts.push_back(std::move(p));
  }
  // What was brought, and the journey count with it, appears only after a pass or a partial
  // failure.
  if (auto [n, words] = c.Brought(); n > 0 && (c.Outcome == "passed" || c.PartialFailure())) {
    parts.push_back(words);
    if (journeys > 0) parts.push_back(Count(journeys, "journey"));
  }
  if (auto what = c.What(); !what.empty()) parts.push_back(std::move(what));
  if (c.Started != app::WallTime{}) parts.push_back("started " + clockWords(c.Started));
  std::string out;
  for (const auto& p : parts) {
    if (!out.empty()) out += " · ";
    out += p;
  }
  return out;
}

std::string droppedWords(int64_t n) {
  if (n <= 0) return "";
  return Count(n, "earlier line") + " not kept";
}

std::string whatWentWrong(const app::CaptureState& c) {
  // Reasons without an error are not shown.
  if (c.Err.empty()) return "";
  std::string out;
  for (const auto& r : c.Reason()) {
    if (!out.empty()) out += "\n";
    out += logLineText(r);
  }
  return out;
}

std::string failedRunsCaption(const app::CaptureState& c) {
  // No runs gives no caption, which avoids "0 of 0".
  if (c.Runs <= 0) return "";
  return base::Sprintf("%s of %s", Number(c.Failed), Count(c.Runs, "run"));
}

// Each line is clipped on its own, so the whole text still grows with the number of lines.
std::string logFileText(const app::CaptureLog& log) {
  std::string out;
  for (const auto& line : log.Lines) {
    if (!out.empty()) out += "\n";
    out += logLineText(line);
  }
  return out;
}

std::string logFileCaption(const app::CaptureLog& log) {
  if (!log.Cut) return "";
  return "last " + Count(static_cast<int64_t>(log.Lines.size()), "line");
}

// Clipping comes first, so the decoding in validText walks only the part that is kept.
std::string logLineText(std::string_view text) {
  // Steps, errors and log lines are the app's and the core's words, kept as
  // they are: the element that shows them marks their hidden characters.
  return validText(wording::Clip(text, kShownLine));
}

}  // namespace tandrel::ui::shell
