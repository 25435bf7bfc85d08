// Core logs: rotation, problems, the tail and the output sink.
#include "corejob/log.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "base/format.h"
#include "paths/files.h"
#include "paths/paths.h"

namespace tandrel::corejob {

std::string logIOProblem(std::string_view op, const base::Error& err) {
  const auto* no = base::As<base::Errno>(err);
  return "log I/O: " + std::string(op.substr(0, kProblemOpBytes)) + ": " +
         (no != nullptr ? std::string(std::strerror(no->code)) : std::string("I/O failed"));
}

base::Result<std::string> readLogEnd(std::string_view path_in, int64_t at_most) {
  const std::string path(path_in);
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    // A path whose folder is a file is as missing as one without a file.
    if (errno == ENOENT || errno == ENOTDIR) return std::string();
    return base::Fail(base::PathErrno("open", path, errno));
  }
  std::string out;
  std::vector<base::Error> errs;
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    errs.push_back(base::PathErrno("stat", path, errno));
  } else {
    int64_t at = std::max<int64_t>(0, st.st_size - at_most);
    out.resize(static_cast<size_t>(st.st_size - at));
    size_t got = 0;
    while (got < out.size()) {
      const ssize_t n = ::pread(fd, out.data() + got, out.size() - got, at + static_cast<int64_t>(got));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        errs.push_back(base::PathErrno("read", path, errno));
        break;
      }
      if (n == 0) break;
      got += static_cast<size_t>(n);
    }
    out.resize(got);
  }
  if (::close(fd) != 0) errs.push_back(base::PathErrno("close", path, errno));
  if (!errs.empty()) return base::Fail(base::Join(std::move(errs)));
  return out;
}

rotatingLog::~rotatingLog() { close(); }

void rotatingLog::problemLocked(std::string_view op, const base::Error& err) {
  problem_ = logIOProblem(op, err);
}

bool rotatingLog::openLocked() {
  if (auto made = paths::EnsurePrivateDir(paths::Dir(path_)); !made) {
    problemLocked("create log folder", made.error());
    return false;
  }
  fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NONBLOCK, 0644);
  if (fd_ < 0) {
    problemLocked("open log", base::ErrnoError(errno));
    return false;
  }
  struct stat st {};
  size_ = ::fstat(fd_, &st) == 0 ? st.st_size : 0;
  return true;
}

void rotatingLog::Write(std::string_view data) {
  const int64_t len = static_cast<int64_t>(data.size());
  total_.fetch_add(len);
  std::lock_guard lock(mu_);
  if (fd_ < 0 && !openLocked()) return;
  if (size_ > 0 && size_ + len > kRotateAt) {
    if (::close(fd_) != 0) problemLocked("rotate log", base::ErrnoError(errno));
    fd_ = -1;
    const std::string previous = path_ + ".1";
    if (::rename(path_.c_str(), previous.c_str()) != 0) {
      problemLocked("rotate log", base::ErrnoError(errno));
      return;
    }
    if (!openLocked()) return;
  }
  // A flood in one write keeps only its end rather than rotating again and again.
  if (len > kRotateAt) data = data.substr(data.size() - static_cast<size_t>(kRotateAt));
  const size_t before = data.size();
  std::string_view rest = data;
  while (!rest.empty()) {
    const ssize_t n = ::write(fd_, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      problemLocked("write log", base::ErrnoError(errno));
      break;
    }
    rest.remove_prefix(static_cast<size_t>(n));
  }
  size_ += static_cast<int64_t>(before - rest.size());
}

std::string rotatingLog::failure() const {
  std::lock_guard lock(mu_);
  return problem_;
}

void rotatingLog::close() {
  std::lock_guard lock(mu_);
  if (fd_ < 0) return;
  if (::close(fd_) != 0) problemLocked("close log", base::ErrnoError(errno));
  fd_ = -1;
}

std::string rotatingLog::tail(int n) const {
  if (n <= 0) return "";
  std::vector<std::string> problems;
  if (std::string p = failure(); !p.empty()) problems.push_back(std::move(p));
  std::string bytes;
  if (auto current = readLogEnd(path_, kTailBytes)) {
    bytes = std::move(*current);
  } else {
    problems.push_back(logIOProblem("read log tail", current.error()));
  }
  if (static_cast<int64_t>(bytes.size()) < kTailEnough) {
    const int64_t want = kTailBytes - static_cast<int64_t>(bytes.size());
    if (auto previous = readLogEnd(path_ + ".1", want)) {
      bytes = *previous + bytes;
    } else {
      problems.push_back(logIOProblem("read previous log tail", previous.error()));
    }
  }
  std::vector<std::string> lines;
  if (!bytes.empty()) {
    while (!bytes.empty() && bytes.back() == '\n') bytes.pop_back();
    size_t start = 0;
    for (;;) {
      const size_t nl = bytes.find('\n', start);
      lines.push_back(bytes.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
      if (nl == std::string::npos) break;
      start = nl + 1;
    }
  }
  lines.insert(lines.end(), problems.begin(), problems.end());
  const size_t from = lines.size() > static_cast<size_t>(n) ? lines.size() - n : 0;
  std::string out;
  for (size_t i = from; i < lines.size(); ++i) {
    if (i > from) out += '\n';
    out += lines[i];
  }
  return out;
}

base::Result<std::unique_ptr<outputSink>> outputSink::make(rotatingLog& log) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return base::Fail(base::Errorf("pipe: %w", base::ErrnoError(errno)));
  std::unique_ptr<outputSink> s(new outputSink(log));
  s->r_ = fds[0];
  s->w_ = fds[1];
  s->stop_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (s->stop_ < 0) {
    const int err = errno;
    ::close(fds[0]);
    ::close(fds[1]);
    s->r_ = s->w_ = -1;
    return base::Fail(base::Errorf("eventfd: %w", base::ErrnoError(err)));
  }
  outputSink* self = s.get();
  s->copier_ = std::thread([self] { self->copy(); });
  return s;
}

outputSink::~outputSink() {
  if (w_ >= 0) ::close(w_);
  stopAndJoin();
  if (r_ >= 0) ::close(r_);
  if (stop_ >= 0) ::close(stop_);
}

void outputSink::copy() {
  std::vector<char> buf(64 << 10);
  for (;;) {
    pollfd fds[2] = {{r_, POLLIN, 0}, {stop_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      log_.Write(base::Sprintf("read core stderr: %v\n", base::ErrnoError(errno)));
      break;
    }
    if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      const ssize_t n = ::read(r_, buf.data(), buf.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        log_.Write(base::Sprintf("read core stderr: %v\n", base::ErrnoError(errno)));
        break;
      }
      if (n == 0) break;
      log_.Write(std::string_view(buf.data(), static_cast<size_t>(n)));
      continue;
    }
    if (fds[1].revents != 0) break;  // reading was stopped: the reader closes
  }
  done_.Raise();
}

void outputSink::stopAndJoin() {
  if (stop_ >= 0) {
    const uint64_t one = 1;
    (void)!::write(stop_, &one, sizeof one);
  }
  if (copier_.joinable()) copier_.join();
}

void outputSink::started() {
  if (w_ < 0) return;
  const int w = std::exchange(w_, -1);
  if (::close(w) != 0) {
    log_.Write(base::Sprintf("close parent stderr writer: %v\n", base::ErrnoError(errno)));
  }
}

void outputSink::abort() {
  std::vector<base::Error> errs;
  if (w_ >= 0 && ::close(std::exchange(w_, -1)) != 0) errs.push_back(base::ErrnoError(errno));
  stopAndJoin();
  if (r_ >= 0 && ::close(std::exchange(r_, -1)) != 0) errs.push_back(base::ErrnoError(errno));
  if (!errs.empty()) {
    std::string text;
    for (const auto& e : errs) text += (text.empty() ? "" : "\n") + e.Message();
    log_.Write(base::Sprintf("close unstarted stderr pipe: %s\n", text));
  }
}

void outputSink::finish(std::chrono::milliseconds wait) {
  (void)done_.WaitFor(wait);
  stopAndJoin();
  if (r_ >= 0 && ::close(std::exchange(r_, -1)) != 0) {
    log_.Write(base::Sprintf("close stderr reader: %v\n", base::ErrnoError(errno)));
  }
}

bool outputSink::waitDrained(std::chrono::milliseconds wait) const { return done_.WaitFor(wait); }

}  // namespace tandrel::corejob
