// Line cleaning, log tails, the timeline and the failure report.
#include "app/capture/capture_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "agents/textsafe/textsafe.h"
#include "base/format.h"
#include "coreproc/version.h"
#include "text/utf8.h"
#include "wording/wording.h"

#ifndef TANDREL_REVISION
// Without a revision from the build, versionText() gives the plain version number.
#define TANDREL_REVISION ""
#endif

namespace tandrel::app {

namespace fs = std::filesystem;

namespace {

// A log's tail is held to both limits, 64 KiB and 120 lines, and passing either one marks it as
// cut.
constexpr int64_t kTailBytes = 65536;
constexpr size_t kTailLines = 120;

// Replaces each run of invalid bytes by one "?".
std::string validUTF8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  bool bad = false;
  for (size_t i = 0; i < s.size();) {
    text::Decoded d = text::DecodeRune(s.substr(i));
    // Size 1 marks a byte that does not decode. A replacement character really present in the text
    // takes three bytes and is kept, so "a", two bad bytes and "b" become "a?b".
    const bool invalid = d.rune == text::kReplacement && d.size == 1;
    if (invalid) {
      if (!bad) out += '?';
      bad = true;
    } else {
      out.append(s.substr(i, d.size));
      bad = false;
    }
    i += std::max<size_t>(d.size, 1);
  }
  return out;
}

std::string trim(std::string_view s) {
  const auto* ws = " \t\r\n\f\v";
  size_t b = s.find_first_not_of(ws);
  if (b == std::string_view::npos) return "";
  return std::string(s.substr(b, s.find_last_not_of(ws) - b + 1));
}

// Formats in the machine's local time zone.
std::string clock(WallTime t, const char* format, bool millis) {
  std::time_t secs = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  localtime_r(&secs, &tm);
  char buf[64];
  size_t n = std::strftime(buf, sizeof buf, format, &tm);
  std::string out(buf, n);
  if (millis) {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count() % 1000;
    // The remainder keeps the sign in C++, so a time before 1970 could give -250, which becomes
    // 750.
    if (ms < 0) ms += 1000;
    char frac[8];
    std::snprintf(frac, sizeof frac, ".%03d", static_cast<int>(ms));
    out += frac;
  }
  return out;
}

}  // namespace

// Makes foreign text fit for one line of the report: invalid bytes become "?", terminal escape
// sequences, line breaks and hidden characters go, and tabs stay.
std::string plainLine(std::string_view in) {
  std::string s = validUTF8(in);
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    if (s[i] == '\x1b' && i + 1 < s.size() && s[i + 1] == '[') {
      size_t j = i + 2;
      while (j < s.size() && (std::isdigit(static_cast<unsigned char>(s[j])) || s[j] == ';' || s[j] == '?')) ++j;
      while (j < s.size() && s[j] >= 0x20 && s[j] <= 0x2F) ++j;
      // Only a complete sequence is skipped whole, so ESC "[1;31mred" becomes "red". An unfinished
      // one falls through and is judged character by character.
      if (j < s.size() && s[j] >= 0x40 && s[j] <= 0x7E) {
        i = j + 1;
        continue;
      }
    }
    text::Decoded d = text::DecodeRune(std::string_view(s).substr(i));
    const size_t n = std::max<size_t>(d.size, 1);
    if (d.rune != '\n' && d.rune != '\r' && (d.rune == '\t' || !agents::textsafe::Hidden(d.rune))) {
      out.append(s, i, n);
    }
    i += n;
  }
  return out;
}

// Reads the end of a log as cleaned lines. A blank file gives no lines and no error.
base::Result<TailLines> tailLines(const std::string& path) {
  // O_NOFOLLOW refuses a symbolic link as the last part of the path, and O_NONBLOCK keeps the open
  // from hanging on a named pipe.
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return base::Fail(base::Errorf("open %s: %s", path, std::strerror(errno)));
  // Closes the descriptor on whichever return is taken.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st{};
  // Asks about the open descriptor, not the path, so the check is about the very file that will be
  // read.
  if (::fstat(fd, &st) != 0) return base::Fail(base::Errorf("stat %s: %s", path, std::strerror(errno)));
  if (!S_ISREG(st.st_mode)) return base::Fail(base::Errorf("%s: not a plain file", path));
  TailLines out;
  int64_t from = 0;
  if (st.st_size > kTailBytes) {
    out.cut = true;
    // A file of 100000 bytes is read from byte 34464.
    from = st.st_size - kTailBytes;
  }
  // Sized by the file as it was at fstat. Text added since is not read, and if the file shrank the
  // read stops early and the buffer is cut to what came.
  std::string buf(static_cast<size_t>(std::min<int64_t>(st.st_size, kTailBytes)), '\0');
  size_t got = 0;
  while (got < buf.size()) {
    ssize_t n = ::pread(fd, buf.data() + got, buf.size() - got, from + static_cast<int64_t>(got));
    if (n < 0) {
      if (errno == EINTR) continue;
      return base::Fail(base::Errorf("read %s: %s", path, std::strerror(errno)));
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  buf.resize(got);
  std::string_view rest = buf;
  if (out.cut) {
    // The read probably began in the middle of a line, so everything up to the first line break is
    // dropped. If there is none, no line is left.
    size_t nl = rest.find('\n');
    rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);
  }
  if (trim(rest).empty()) return out;
  while (!rest.empty() && (rest.back() == '\n' || rest.back() == '\r')) rest.remove_suffix(1);
  for (size_t at = 0;;) {
    size_t nl = rest.find('\n', at);
    // Cleaned line by line, because plainLine would remove the breaks between them; it also
    // removes the carriage return of a CRLF ending.
    out.lines.push_back(plainLine(rest.substr(at, nl == std::string_view::npos ? std::string_view::npos : nl - at)));
    if (nl == std::string_view::npos) break;
    at = nl + 1;
  }
  if (out.lines.size() > kTailLines) {
    // Keeps the newest lines: of 300, the first 180 go.
    out.lines.erase(out.lines.begin(), out.lines.end() - kTailLines);
    out.cut = true;
  }
  return out;
}

// Picks the most recently written non-empty .log file under the folder and returns its tail. If
// that file cannot be read or holds only blanks there is no result; an older log is not tried
// instead.
std::optional<CaptureLog> lastLog(const std::string& folder) {
  std::string best;
  fs::file_time_type bestTime{};
  // Name order, entering folders at most two levels down.
  std::function<void(const fs::path&, int)> walk = [&](const fs::path& dir, int depth) {
    std::error_code ec;
    std::vector<fs::directory_entry> entries;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(*it);
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return a.path().filename().string() < b.path().filename().string(); });
    for (const fs::directory_entry& e : entries) {
      std::error_code sec;
      // Does not follow links, so a linked folder is not entered and a linked log is not chosen.
      fs::file_status s = e.symlink_status(sec);
      if (sec) continue;
      if (fs::is_directory(s)) {
        // The starting folder is depth 0, so a/b/x.log is found and a/b/c/x.log is not.
        if (depth < 2) walk(e.path(), depth + 1);
        continue;
      }
      if (!fs::is_regular_file(s) || e.path().extension() != ".log") continue;
      auto size = e.file_size(sec);
      if (sec || size == 0) continue;
      auto t = e.last_write_time(sec);
      if (sec) continue;
      // Strictly newer, so of two logs with equal times the one met first in name order stays.
      if (best.empty() || t > bestTime) {
        best = e.path().string();
        bestTime = t;
      }
    }
  };
  walk(folder, 0);
  if (best.empty()) return std::nullopt;
  auto tail = tailLines(best);
  if (!tail || tail->lines.empty()) return std::nullopt;
  return CaptureLog{best, std::move(tail->lines), tail->cut};
}

// Adds a section with the body in a code fence. The fence grows until the body does not contain
// it, so quoted text cannot close the block early: a body with four backticks gets a fence of
// five.
void quote(std::string& b, std::string_view title, std::string_view body) {
  std::string fence = "```";
  while (body.find(fence) != std::string_view::npos) fence += '`';
  b += base::Sprintf("\n## %s\n\n%stext\n%s\n%s\n", title, fence, body, fence);
}

const std::string& versionText() {
  // Built on the first call and kept; C++ makes this initialisation happen once even with several
  // threads.
  static const std::string text = [] {
    std::string out(coreproc::kAppVersion);
    std::string rev = TANDREL_REVISION;
    bool dirty = rev.ends_with("-dirty");
    if (dirty) rev.resize(rev.size() - 6);
    if (rev.empty()) return out;
    bool hex = std::all_of(rev.begin(), rev.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
    // Only a hexadecimal revision of 8 or more characters is shortened, so a tag name stays whole.
    // "0123456789ab-dirty" is shown as "0123456-dirty".
    if (rev.size() >= 8 && hex) rev.resize(7);
    if (dirty) rev += "-dirty";
    return out + " (" + rev + ")";
  }();
  return text;
}

// Groups the flat events into steps. An event with a phase opens a step and one without joins the
// step before it; if the very first has no phase, it opens a step with an empty one.
std::vector<CaptureStep> CaptureState::Timeline() const {
  std::vector<CaptureStep> steps;
  for (const CaptureEvent& e : Events) {
    if (!e.Phase.empty() || steps.empty()) {
      steps.push_back(CaptureStep{e.Phase, e.Text, e.At, Duration{0}, {}, false});
    } else {
      steps.back().Lines.push_back(e);
    }
  }
  for (size_t i = 0; i < steps.size(); ++i) {
    if (i + 1 < steps.size()) {
      // A step lasts until the next begins: starts at 10:00:00 and 10:00:07 give 7 seconds. The
      // last step is measured to the capture's end, and stays at zero while there is none.
      steps[i].Took = steps[i + 1].At - steps[i].At;
    } else if (Ended != WallTime{}) {
      steps[i].Took = Ended - steps[i].At;
    }
  }
  if (!Running && !EndedIn.empty()) {
    // Searched from the back, because a phase can occur more than once and the latest is the one
    // meant.
    for (size_t i = steps.size(); i-- > 0;) {
      if (steps[i].Phase == EndedIn) {
        steps[i].Ended = true;
        break;
      }
    }
  }
  return steps;
}

std::string CaptureState::FailedRunsText() const {
  if (FailedRuns.empty()) return "";
  std::string out;
  for (const FailedRun& r : FailedRuns) {
    if (!out.empty()) out += '\n';
    out += plainLine(r.RunID);
    if (std::string e = plainLine(r.Error); !e.empty()) out += ": " + e;
  }
  const int64_t listed = static_cast<int64_t>(FailedRuns.size());
  // The count can exceed the list, which runLander caps: with 53 failed and 50 listed, the last
  // line speaks of 3 more.
  if (Failed > listed) out += "\n... and " + wording::Count(Failed - listed, "more failed run");
  return out;
}

// Gives the events as cleaned lines with local time to the millisecond. If earlier events were
// dropped, the first line says how many.
std::vector<std::string> CaptureState::eventLines() const {
  std::vector<std::string> out;
  if (Dropped > 0) out.push_back("(" + wording::Count(Dropped, "earlier line") + " not kept)");
  for (const CaptureEvent& e : Events) {
    std::string words;
    if (!e.Phase.empty()) {
      // The trim removes the space left after the bracket when the phase came without text.
      words = plainLine(trim("[" + e.Phase + "] " + e.Text));
    } else if (e.Level == "warn" || e.Level == "error") {
      words = "  " + plainLine(e.Level + ": " + e.Text);
    } else {
      words = "  " + plainLine(e.Text);
    }
    out.push_back(clock(e.At, "%H:%M:%S", true) + " " + words);
  }
  return out;
}

// Writes the capture as Markdown: a heading, a list of facts, then quoted blocks for those of
// reason, failed runs, events and log that have content.
std::string CaptureState::Report(std::string_view repo) const {
  std::string word;
  if (Running) {
    word = "running";
  } else {
    // A cancelled capture is called stopped in the heading. One with an error but no outcome yet
    // is called failed.
    word = Outcome == "cancelled" ? "stopped" : Outcome;
    if (Outcome.empty() && !Err.empty()) word = "failed";
  }
  std::string b = base::Sprintf("# Capture %s: %s\n\n", word, plainLine(What()));
  b += "A capture by Tandrel, the journey mapper. The blocks below are the capture's own output, quoted as it was "
       "written.\n\n";
  std::string core = Core;
  if (!Core.empty() && !CoreVersion.empty()) core += " " + CoreVersion;
  if (!CoreHash.empty()) core += " (" + shortCommit(CoreHash) + ")";
  const std::pair<const char*, std::string> facts[] = {
      {"Tandrel", App},
      {"Repo", std::string(repo)},
      {"Commit", Commit},
      {"Core", core},
      {"Core folder", CoreDir},
      {"Walk", Walk},
      {"Outcome", outcomeWords()},
      {"Started", Started == WallTime{} ? "" : clock(Started, "%Y-%m-%d %H:%M:%S %z", false)},
      {"Run folder", Dir},
      {"Log file", FailLog ? FailLog->Path : ""},
  };
  for (const auto& [label, value] : facts) {
    // Empty facts are left out. Cleaning holds a value to one line, so a line break inside it
    // cannot start a new item or heading.
    if (!value.empty()) b += base::Sprintf("- %s: %s\n", label, plainLine(value));
  }
  if (std::vector<std::string> reasons = Reason(); !reasons.empty()) {
    std::string body;
    // The reasons are cleaned one at a time and then joined, since cleaning the joined text would
    // remove its line breaks.
    for (size_t i = 0; i < reasons.size(); ++i) body += (i ? "\n" : "") + plainLine(reasons[i]);
    quote(b, "Reason", body);
  }
  if (std::string failed = FailedRunsText(); !failed.empty()) quote(b, "Failed runs", failed);
  if (std::vector<std::string> lines = eventLines(); !lines.empty()) {
    std::string body;
    for (size_t i = 0; i < lines.size(); ++i) body += (i ? "\n" : "") + lines[i];
    quote(b, "Events", body);
  }
  if (FailLog) {
    std::string title = plainLine(fs::path(FailLog->Path).filename().string());
    // Only a cut log has its number of lines in the title, so a reader can tell a tail from a
    // whole log.
    if (FailLog->Cut) title += ", last " + wording::Count(static_cast<int64_t>(FailLog->Lines.size()), "line");
    std::string body;
    for (size_t i = 0; i < FailLog->Lines.size(); ++i) body += (i ? "\n" : "") + FailLog->Lines[i];
    quote(b, title, body);
  }
  return b;
}

}  // namespace tandrel::app
