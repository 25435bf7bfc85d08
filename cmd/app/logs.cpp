#include "cmd/app/logs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <utility>

#include "base/format.h"
#include "base/log.h"
#include "platform/desktop/crash.h"
#include "weburl/url.h"

namespace tandrel::cmd_app {
namespace {

namespace fs = std::filesystem;

long long nowMicros() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

void toStderr(std::string_view bytes) {
  // Standard error may be closed in a program started from the desktop:
  // whether the write worked is of no interest.
  (void)!::write(2, bytes.data(), bytes.size());
}

// app.log then standard error, each line with its date and time. The line
// still reaches standard error when app.log cannot take it.
class AppLog : public base::LogOutput {
 public:
  explicit AppLog(int fd) : fd_(fd) {}
  void Write(std::string_view line) override {
    std::string out = lineHeader(nowMicros());
    out.append(line);
    (void)!::write(fd_, out.data(), out.size());
    toStderr(out);
  }
  int fd() const { return fd_; }

 private:
  int fd_;
};

// Standard error alone, the time to the second: when no app.log could be had.
class StderrOnly : public base::LogOutput {
 public:
  void Write(std::string_view line) override {
    std::string out = lineHeader(nowMicros());
    out.erase(19, 7);  // ".ffffff"
    out.append(line);
    toStderr(out);
  }
};

StderrOnly g_stderr_only;
// The run's app.log, kept for the whole run (held here so that it is never
// counted as lost memory).
AppLog* g_app_log = nullptr;

int openAppend(const fs::path& p) { return ::open(p.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644); }

void logs(std::string_view why) { base::Log("", "logs: %v", why); }

}  // namespace

std::string lineHeader(long long unix_micros) {
  const time_t secs = static_cast<time_t>(unix_micros / 1'000'000);
  struct tm tm {};
  localtime_r(&secs, &tm);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d/%02d/%02d %02d:%02d:%02d.%06lld ", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, (unix_micros % 1'000'000 + 1'000'000) % 1'000'000);
  return buf;
}

void rotateLog(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || st.st_size <= kRotateAbove) return;
  if (::rename(path.c_str(), (path + ".1").c_str()) != 0)
    logs(base::Sprintf("rename %s %s.1: %s", path, path, std::strerror(errno)));
}

std::function<void()> openLog(const std::string& folder) {
  const fs::path dir = folder;
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (!ec) fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec, ec);
  if (ec || !fs::is_directory(dir)) {
    base::SetLogOutput(&g_stderr_only);
    logs(base::Sprintf("mkdir %s: %s", dir.string(), ec ? ec.message() : "not a folder"));
    return [] {};
  }
  rotateLog((dir / "app.log").string());
  rotateLog((dir / "crash.log").string());
  const int app = openAppend(dir / "app.log");
  if (app < 0) {
    base::SetLogOutput(&g_stderr_only);
    logs(base::Sprintf("open %s: %s", (dir / "app.log").string(), std::strerror(errno)));
    return [] {};
  }
  // Kept for the whole run: a late line from a background thread may still
  // be on its way when the closer runs.
  auto* out = new AppLog(app);
  base::SetLogOutput(out);
  // An earlier set-up's (tests open the logs more than once): once the
  // logger points here, no line is on its way to it.
  delete std::exchange(g_app_log, out);
  base::Log("", "start pid=%d", static_cast<int>(::getpid()));

  const int crash = openAppend(dir / "crash.log");
  if (crash < 0) {
    logs(base::Sprintf("open %s: %s", (dir / "crash.log").string(), std::strerror(errno)));
  } else {
    // The crash handlers keep a descriptor of their own for the whole run.
    const int kept = ::fcntl(crash, F_DUPFD_CLOEXEC, 3);
    if (kept < 0) logs(base::Sprintf("keeping the crash log: %s", std::strerror(errno)));
    else platform::desktop::CatchCrashes(kept);
    if (::close(crash) != 0) base::Log("", "close crash log: %v", std::strerror(errno));
  }
  return [out] {
    base::SetLogOutput(&g_stderr_only);
    if (::close(out->fd()) != 0) base::Log("", "close app log: %v", std::strerror(errno));
  };
}

std::string linkForLog(std::string_view text) {
  auto u = weburl::Parse(text);
  if (!u) return base::Sprintf("(not a URL, %d bytes)", text.size());
  std::string shown = u->scheme + "://" + u->host + u->path;
  if (shown.size() > 200) {
    size_t cut = 200;
    // Back to the start of the character that byte 200 belongs to.
    while (cut > 0 && (static_cast<unsigned char>(shown[cut]) & 0xC0) == 0x80) --cut;
    shown = shown.substr(0, cut) + "...";
  }
  if (!u->raw_query.empty()) return base::Sprintf("%q (query of %d bytes)", shown, u->raw_query.size());
  return base::Sprintf("%q", shown);
}

void openLink(const std::function<void(const std::string&)>& open_url, const std::string& url) {
  base::Log("", "open url %s", linkForLog(url));
  if (open_url) open_url(url);
}

}  // namespace tandrel::cmd_app
