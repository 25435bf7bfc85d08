// The Linux form of the elevated install: no shell is involved anywhere, and
// the bytes that run with raised rights are the ones verified a moment before.
#include "updater/engine_linux.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/mman.h>
#include <sys/pidfd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <future>
#include <mutex>
#include <vector>

#include "base/format.h"
#include "paths/paths.h"
#include "toolenv/resolution.h"
#include "toolenv/toolenv.h"
#include "updater/download.h"
#include "updater/settings.h"
#include "weburl/url.h"

namespace tandrel::updater {
namespace {

// Shared by pointer through Release::Payload, so copies of a Release see the same staged path.
// Check fills in installer before handing the payload out and it isn't changed later; only
// stagedPath changes, and that under the mutex.
struct linuxPayload {
  SignedDownload installer;
  std::mutex mu;
  std::string stagedPath;  // empty until Install succeeds

  std::string staged() {
    std::lock_guard<std::mutex> lk(mu);
    return stagedPath;
  }
  void setStaged(std::string p) {
    std::lock_guard<std::mutex> lk(mu);
    stagedPath = std::move(p);
  }
};

// The pointer form of any_cast gives null for an empty or foreign payload instead of throwing.
// Check leaves the payload empty for a release without an installer.
std::shared_ptr<linuxPayload> payloadOf(const Release& r) {
  if (auto* p = std::any_cast<std::shared_ptr<linuxPayload>>(&r.Payload)) return *p;
  return nullptr;
}

// Keeps the message of why and adds ErrStagedRejected to what it wraps. Relaunch deletes the
// staged file only for errors marked this way; a passing system failure leaves it in place.
base::Error rejected(const base::Error& why) { return base::Error::Make(why.Message(), {why, ErrStagedRejected}); }

constexpr std::string_view kVersionMark = "#tandrel-setup-version ";
static_assert(kVersionMark.size() == 23);

// The last kTrailerLimit bytes of a file of size bytes, or all of a shorter one.
base::Result<std::string> readTail(int fd, int64_t size) {
  const size_t n = static_cast<size_t>(std::min<int64_t>(size, static_cast<int64_t>(kTrailerLimit)));
  const off_t from = static_cast<off_t>(size) - static_cast<off_t>(n);
  std::string tail(n, '\0');
  size_t got = 0;
  while (got < n) {
    // pread takes its own offset and leaves the descriptor's position alone.
    ssize_t r = ::pread(fd, tail.data() + got, n - got, from + static_cast<off_t>(got));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return base::Fail(base::ErrnoError(errno));
    if (r == 0) break;
    got += static_cast<size_t>(r);
  }
  // A file shorter than size gives a shorter tail, not an error.
  tail.resize(got);
  return tail;
}

// Refuses an installer whose own version differs from the release's label.
base::Status checkVersion(std::string_view tail, const std::string& label) {
  std::string named = TRY(InstallerVersion(tail));
  // The match is exact text, with no ordering of versions.
  if (named != label) {
    return base::Fail(base::Errorf("the installer is version %s, not %s as the update feed says", named, label));
  }
  return base::Ok();
}

#ifdef MFD_EXEC
constexpr unsigned kMemfdExec = MFD_EXEC;
#else
constexpr unsigned kMemfdExec = 0x0010U;  // the copy is run, so it is made executable
#endif

}  // namespace

// Builds the line that InstallerVersion reads back, so the two must change together. The installer
// has to end with it.
std::string VersionTrailer(const std::string& version) { return std::string(kVersionMark) + version + "\n"; }

// Reads only the last line, which must end in a newline. From "...\n#tandrel-setup-version
// 2.0.0\n" it drops the final newline, cuts after the one before it, and returns "2.0.0". Anything
// after the mark's line makes the installer unnamed.
base::Result<std::string> InstallerVersion(std::string_view tail) {
  const base::Error unnamed("the installer does not name its version");
  if (!tail.ends_with('\n')) return base::Fail(unnamed);
  tail.remove_suffix(1);
  size_t line = tail.rfind('\n');
  tail = line == std::string_view::npos ? tail : tail.substr(line + 1);
  if (!tail.starts_with(kVersionMark)) return base::Fail(unnamed);
  std::string_view version = tail.substr(kVersionMark.size());
  if (!ValidVersion(version)) return base::Fail(base::Errorf("the installer names an invalid version %q", version));
  return std::string(version);
}

// CopySealed stores the descriptor before its later checks, so this also closes a copy that was
// refused.
SealedCopy::~SealedCopy() {
  if (fd >= 0) ::close(fd);
}

// Reads the file once and judges only what was read, so changes to the path afterwards don't
// matter. Errors about the file's content or kind are marked as rejected; failures of the system
// calls that make, fill or seal the copy are not. The caller must use out only on success.
base::Status CopySealed(const std::string& path, const SignedDownload& installer, const std::string& version,
                        const std::vector<uint8_t>& key, SealedCopy& out) {
  // No links, and no waiting on a FIFO someone put in the file's place.
  int in = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (in < 0) {
    if (errno == ENOENT) return base::Fail(rejected(base::Error("staged Linux installer not found")));
    return base::Fail(rejected(ErrNotSigned));
  }
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{in};
  struct stat st{};
  // Asked of the open descriptor, so the answer is about the file being read and not about
  // whatever the path names by now.
  if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) return base::Fail(rejected(ErrNotSigned));
  int flags = ::fcntl(in, F_GETFL);
  // Non-blocking mode was needed only for the open.
  if (flags >= 0) ::fcntl(in, F_SETFL, flags & ~O_NONBLOCK);

  const int64_t size = installer.Size;
  out.fd = ::memfd_create("tandrel-setup", MFD_CLOEXEC | MFD_ALLOW_SEALING | kMemfdExec);
  // A kernel that doesn't know the exec flag answers EINVAL, and the copy is then made without it.
  if (out.fd < 0 && errno == EINVAL) out.fd = ::memfd_create("tandrel-setup", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (out.fd < 0) return base::Fail(base::Errorf("starting the Linux installer: %w", base::ErrnoError(errno)));
  // Each block is read into a private buffer, hashed, and written to the
  // memory file from that same buffer, so the bytes verified are the bytes
  // that will run; writing one block overlaps hashing the next. One byte
  // more than announced is read to see a longer file.
  constexpr size_t kBlock = size_t(4) << 20;
  // The loop switches between the two buffers, so while one is being written the other is filled
  // and hashed.
  std::vector<char> bufs[2] = {std::vector<char>(kBlock), std::vector<char>(kBlock)};
  base::Sha256 sha;
  int64_t copied = 0;
  std::future<int> writing;  // errno of the pending write, 0 when it went through
  int fail_errno = 0;
  // The task holds this lambda by reference and a buffer by pointer, so every pending write has to
  // be collected before the function returns.
  auto writeAll = [fd = out.fd](const char* p, size_t n) {
    while (n > 0) {
      ssize_t w = ::write(fd, p, n);
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) return errno;
      p += w;
      n -= static_cast<size_t>(w);
    }
    return 0;
  };
  // Runs once more when copied equals size, to look for a surplus byte. At exactly 8 MiB it reads
  // 4 MiB, 4 MiB, then wants 1 byte and gets none; at 10 MiB the third read wants 2 MiB + 1, gets
  // 2 MiB, and ends the loop.
  for (int k = 0; copied <= size; k ^= 1) {
    std::vector<char>& buf = bufs[k];
    size_t want = static_cast<size_t>(std::min<int64_t>(size + 1 - copied, static_cast<int64_t>(kBlock)));
    size_t got = 0;
    while (got < want) {
      ssize_t n = ::read(in, buf.data() + got, want - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) fail_errno = errno;
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    if (fail_errno != 0 || got == 0) break;
    copied += static_cast<int64_t>(got);
    if (copied > size) break;  // longer than announced: no need to copy it
    sha.Update(std::string_view(buf.data(), got));
    // Waiting for the earlier write keeps the blocks in order and frees the other buffer, which
    // the next turn fills.
    if (writing.valid() && (fail_errno = writing.get()) != 0) break;
    writing = std::async(std::launch::async, [&writeAll, p = buf.data(), got] { return writeAll(p, got); });
    if (got < want) break;
  }
  // Each way out of the loop can leave a write pending. Its error is kept only if none came before
  // it.
  if (writing.valid()) {
    int e = writing.get();
    if (fail_errno == 0) fail_errno = e;
  }
  if (fail_errno != 0) return base::Fail(base::Errorf("starting the Linux installer: %w", base::ErrnoError(fail_errno)));
  // Only for the message: reading stops at size + 1, so a 50-byte file announced as 10 would
  // otherwise be reported as 11 bytes.
  if (copied > size && st.st_size > size) copied = st.st_size;
  if (copied != size) {
    return base::Fail(rejected(base::Errorf("downloaded %d bytes, expected %d", copied, size)));
  }
  // The last write is done by now, as F_SEAL_WRITE stops any further one. F_SEAL_SEAL fixes the
  // set of seals, so the content can't change between the checks below and the run.
  if (::fcntl(out.fd, F_ADD_SEALS, F_SEAL_WRITE | F_SEAL_GROW | F_SEAL_SHRINK | F_SEAL_SEAL) != 0) {
    return base::Fail(base::Errorf("starting the Linux installer: %w", base::ErrnoError(errno)));
  }
  if (auto ok = VerifyDigest(key, SumBytes(sha), installer.Signature); !ok) return base::Fail(rejected(ok.error()));
  // Read back from the sealed copy: the version judged is the one that runs.
  auto tail = readTail(out.fd, size);
  if (!tail) return base::Fail(base::Errorf("starting the Linux installer: %w", tail.error()));
  if (auto ok = checkVersion(*tail, version); !ok) return base::Fail(rejected(ok.error()));
  return base::Ok();
}

namespace {

// Writes the decimal digits of v at p; returns the end. Safe after fork.
char* putNumber(char* p, long v) {
  // Digits come out lowest first and are then copied in reverse: 407 is stored as 7, 0, 4. The do
  // loop makes 0 print as "0"; v must not be negative.
  char tmp[24];
  int n = 0;
  do {
    tmp[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v > 0);
  while (n > 0) *p++ = tmp[--n];
  return p;
}

// Returns the end so that calls can be chained, and writes no terminating zero; the caller adds
// it.
char* putText(char* p, const char* s) {
  while (*s) *p++ = *s++;
  return p;
}

// Sends the two-byte message spawnRelauncher waits for: 'S' for started, 'E' with an errno, 'F'
// with an exit status. Only the low eight bits of code are sent.
void answer(int fd, char kind, int code) {
  char msg[2] = {kind, static_cast<char>(code & 0xff)};
  while (::write(fd, msg, 2) < 0 && errno == EINTR) {
  }
}

// The relauncher, after the double fork: system calls only.
[[noreturn]] void relauncher(int copy_fd, int answer_fd, const char* elevator, const char* exe) {
  ::setsid();
  // A blocked signal stays blocked across fork and exec, so the mask is cleared before other
  // programs are started from here.
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  struct sigaction dfl{};
  dfl.sa_handler = SIG_DFL;
  // Ignored signals stay ignored across exec as well. An ignored SIGCHLD would also make the
  // kernel discard the child's exit status, which is needed below.
  for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGCHLD}) ::sigaction(sig, &dfl, nullptr);
  int null_fd = ::open("/dev/null", O_RDWR);
  if (null_fd >= 0) {
    ::dup2(null_fd, 0);
    ::dup2(null_fd, 1);
    ::dup2(null_fd, 2);
    // If the standard streams were closed, open may have returned 0, 1 or 2 itself, and that one
    // has to stay open.
    if (null_fd > 2) ::close(null_fd);
  }
  // Nothing else of the application reaches the installer or the new instance.
  ::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC);

  // Names the copy through this process's own pid, because /proc/self would mean another process
  // once the child runs. The child loses its copy_fd at exec, so this process must keep its own
  // open until the installer ends.
  char path[64];
  char* e = putText(path, "/proc/");
  e = putNumber(e, ::getpid());
  e = putText(e, "/fd/");
  e = putNumber(e, copy_fd);
  *e = '\0';

  // Set up before the fork so that the opening of the copy can't be missed. That opening is the
  // sign that the installer has started.
  int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (watch < 0 || ::inotify_add_watch(watch, path, IN_OPEN) < 0) {
    answer(answer_fd, 'E', errno);
    ::_exit(1);
  }
  char slash_s[] = "/S";
  pid_t child = ::fork();
  if (child < 0) {
    answer(answer_fd, 'E', errno);
    ::_exit(1);
  }
  if (child == 0) {
    if (elevator != nullptr) {
      char* argv[] = {const_cast<char*>(elevator), path, slash_s, nullptr};
      ::execv(elevator, argv);
    } else {
      char* argv[] = {path, slash_s, nullptr};
      ::execv(path, argv);
    }
    ::_exit(127);
  }
  // Without a pidfd, poll watches only the inotify descriptor and wakes every 100 ms, so that
  // waitpid below still notices the child's end.
  int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, child, 0));
  bool started = false;
  bool ended = false;
  int status = 0;
  while (!started && !ended) {
    pollfd fds[2] = {{watch, POLLIN, 0}, {pidfd, POLLIN, 0}};
    int n = ::poll(fds, pidfd >= 0 ? 2 : 1, pidfd >= 0 ? -1 : 100);
    if (n < 0 && errno != EINTR) break;
    if (fds[0].revents & POLLIN) {
      char buf[4096];
      if (::read(watch, buf, sizeof buf) > 0) started = true;
    }
    // The open event is looked at first, so an installer that starts and ends quickly counts as
    // started.
    if (!started) {
      pid_t w = ::waitpid(child, &status, WNOHANG);
      if (w == child) ended = true;
    }
  }
  if (started) {
    answer(answer_fd, 'S', 0);
  } else {
    // Follows the shell's convention: an exit with 126 gives 126, a death by signal 15 gives 128 +
    // 15 = 143. If poll itself failed, the code is 1.
    int code = ended ? (WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status)) : 1;
    answer(answer_fd, 'F', code);
    ::_exit(0);
  }
  ::close(answer_fd);
  ::close(watch);
  if (!ended) {
    // Waits for the installer to finish, so the application is not started again while its files
    // are being replaced.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
  }
  ::close(copy_fd);
  // Looked up only now, as the installer may have replaced or removed the program. The installer's
  // exit status isn't consulted. The application runs with this process's rights, not with those
  // the elevator gave.
  struct stat st{};
  if (exe != nullptr && ::stat(exe, &st) == 0 && S_ISREG(st.st_mode) && ::access(exe, X_OK) == 0) {
    char* argv[] = {const_cast<char*>(exe), nullptr};
    ::execv(exe, argv);
  }
  ::_exit(0);
}

class PlatformEngine : public Engine {
 public:
  // Options win over the values built into the program. Updates that are on but have no usable key
  // fall back to manual mode, since nothing downloaded could be verified.
  explicit PlatformEngine(EngineOptions o) : opts_(std::move(o)) {
    site_ = opts_.Site ? *opts_.Site : BuildSite();
    while (!site_.empty() && site_.back() == '/') site_.pop_back();
    feed_ = opts_.Feed ? *opts_.Feed : site_ + "/updates/update-linux-amd64.json";
    key_ = opts_.Key ? *opts_.Key : BuildPublicKey();
    auto u = weburl::Parse(site_);
    host_ = u ? u->Hostname() : site_;
    const char* env = std::getenv("TANDREL_ENV");
    bool on = opts_.Production ? *opts_.Production
                               : (BuildProduction() == "1" || (env != nullptr && std::string(env) == "production"));
    if (!on) {
      mode_ = ModeOff;
    } else if (!ParsePublicKey(key_)) {
      mode_ = ModeManual;
      reason_ = base::Sprintf("Download the Linux installer from %s to update.", host_);
    } else {
      mode_ = ModeOnRequest;
    }
  }

  InstallMode Mode() override { return mode_; }
  std::string ManualReason() override { return reason_; }

  base::Result<std::optional<Release>> Check(const base::Context& ctx, const std::string& current) override {
    if (mode_ == ModeOff) return base::Fail(base::Error("updates are not enabled for this build"));
    Manifest m = TRY(FetchManifest(ctx, client(), feed_));
    // An equal or older version gives an empty result, so the feed can't offer a downgrade.
    if (CompareVersions(m.Version, current) <= 0) return std::optional<Release>();
    Release r;
    r.Version = m.Version;
    r.Notes = m.Notes;
    r.Date = ParseTime(m.Date);
    r.DownloadURL = DownloadPage(site_);
    if (m.Installer) {
      // A new payload for each check, so a release starts with nothing staged.
      auto p = std::make_shared<linuxPayload>();
      p->installer = *m.Installer;
      r.Payload = p;
    } else {
      r.Manual = true;
    }
    return std::optional<Release>(std::move(r));
  }

  base::Status Install(const base::Context& ctx, const Release& release, const Progress& progress) override {
    if (mode_ != ModeOnRequest) return base::Fail(base::Error(reason_));
    auto p = payloadOf(release);
    if (!p) return base::Fail(base::Errorf("this release has no signed Linux installer; download it from %s", host_));
    std::vector<uint8_t> key = TRY(ParsePublicKey(key_));
    std::string dest = paths::Join(opts_.CacheDir, "updates", StagedName(release.Version));
    TRY_STATUS(DownloadVerified(ctx, client(), p->installer.URL, p->installer.Size, p->installer.Signature, progress,
                                key, dest));
    // The signature covers the file but not the feed's version label. This ties the two, so a
    // validly signed installer of another version is deleted and refused.
    if (auto st = stagedVersion(dest, p->installer.Size, release.Version); !st) {
      ::unlink(dest.c_str());
      return st;
    }
    // Comes last, so a path is recorded only for a file that passed every check.
    p->setStaged(dest);
    return base::Ok();
  }

  // Verifies the staged file again, since it has been lying on disk since Install. This object's
  // copy descriptor may close on return, because the relauncher inherited its own through fork.
  base::Status Relaunch(const Release& release) override {
    auto p = payloadOf(release);
    std::string staged = p ? p->staged() : "";
    if (staged.empty()) return base::Fail(base::Error("staged Linux installer not found"));
    std::vector<uint8_t> key = TRY(ParsePublicKey(key_));
    SealedCopy copy;
    if (auto st = CopySealed(staged, p->installer, release.Version, key, copy); !st) {
      // Whatever sits there now is not what was verified: it goes, and nothing runs.
      if (base::Is(st.error(), ErrStagedRejected)) {
        ::unlink(staged.c_str());
        p->setStaged("");
      }
      return st;
    }
    std::string exe = opts_.Executable;
    if (exe.empty()) {
      char buf[4096];
      ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
      // readlink adds no terminating zero, so the length comes from n. On failure exe stays empty
      // and the application is not started again after the install.
      if (n > 0) exe.assign(buf, static_cast<size_t>(n));
    }
    std::string elevator = opts_.Elevator;
    // Root needs no elevator, but one given in the options is used even then.
    if (elevator.empty() && ::geteuid() != 0) {
      elevator = toolenv::LookPath("pkexec", toolenv::Toolenv::Default().Getenv("PATH"));
      if (elevator.empty()) {
        return base::Fail(base::Errorf("starting the Linux installer: %w", base::Error("pkexec not found on PATH")));
      }
    }
    TRY_STATUS(spawnRelauncher(copy.fd, elevator, exe));
    // Reached only once the installer has started; after a failure the application keeps running.
    if (opts_.Quit) opts_.Quit();
    return base::Ok();
  }

 private:
  const Client* client() const { return opts_.Client ? &*opts_.Client : nullptr; }

  // The signed file just downloaded must name the version the feed gave it.
  static base::Status stagedVersion(const std::string& path, int64_t size, const std::string& label) {
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return base::Fail(base::PathErrno("open", path, errno));
    auto tail = readTail(fd, size);
    ::close(fd);
    if (!tail) return base::Fail(tail.error());
    return checkVersion(*tail, label);
  }

  // Forks twice, so the relauncher is no child of the application and can outlive it, while the
  // short-lived first child is reaped here.
  base::Status spawnRelauncher(int copy_fd, const std::string& elevator, const std::string& exe) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
      return base::Fail(base::Errorf("starting the Linux installer: %w", base::ErrnoError(errno)));
    }
    // Prepared before the fork: other threads may hold the allocator's lock at that moment, so the
    // child must not allocate.
    const char* elev = elevator.empty() ? nullptr : elevator.c_str();
    const char* app = exe.empty() ? nullptr : exe.c_str();
    pid_t first = ::fork();
    if (first < 0) {
      int err = errno;
      ::close(fds[0]);
      ::close(fds[1]);
      return base::Fail(base::Errorf("starting the Linux installer: %w", base::ErrnoError(err)));
    }
    if (first == 0) {
      ::close(fds[0]);
      ::setsid();
      pid_t second = ::fork();
      if (second == 0) relauncher(copy_fd, fds[1], elev, app);
      ::_exit(second < 0 ? 1 : 0);
    }
    ::close(fds[1]);
    int status = 0;
    while (::waitpid(first, &status, 0) < 0 && errno == EINTR) {
    }
    char msg[2] = {0, 0};
    ssize_t got = 0;
    // Blocks until the relauncher answers or every write end of the pipe is closed. With an
    // elevator this may include the time the user takes to respond.
    while (got < 2) {
      ssize_t n = ::read(fds[0], msg + got, static_cast<size_t>(2 - got));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += n;
    }
    ::close(fds[0]);
    // The pipe closed without a full answer, for instance because the second fork failed.
    if (got < 2) {
      return base::Fail(base::Errorf("starting the Linux installer: %w", base::Error("the relauncher did not start")));
    }
    // Plain char may be signed, in which case 143 would come out as -113.
    int code = static_cast<unsigned char>(msg[1]);
    if (msg[0] == 'S') return base::Ok();
    if (msg[0] == 'E') return base::Fail(base::Errorf("starting the Linux installer: %w", base::ErrnoError(code)));
    std::string who = elevator.empty() ? "the installer" : paths::Base(elevator);
    return base::Fail(base::Errorf("starting the Linux installer: %w",
                                   base::Errorf("%s exited with status %d", who, code)));
  }

  EngineOptions opts_;
  // Set in the constructor and only read afterwards. What changes during an update is kept in the
  // release's payload.
  std::string site_, feed_, key_, host_, reason_;
  InstallMode mode_ = ModeOff;
};

}  // namespace

std::string StagedName(const std::string& version) { return "tandrel-setup-" + version + "-amd64"; }

std::shared_ptr<Engine> NewPlatformEngine(EngineOptions opts) {
  return std::make_shared<PlatformEngine>(std::move(opts));
}

}  // namespace tandrel::updater
