// The manager's side of the stand-in: entries as JSON files, status files
// read with their trust checked, starts as detached processes.
#include "platform/service/svcmgr.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>

#include "base/format.h"
#include "base/json.h"
#include "base/json_codec.h"
#include "paths/files.h"
#include "platform/process/detached.h"
#include "platform/process/unique_fd.h"

extern char** environ;

namespace tandrel::platform::svcmgr {

// The quoted strings are the keys in the files on disk, so changing one changes the format of
// entries and status files already written.
TANDREL_JSON_DEFINE(Entry, (name, "name"), (display_name, "displayName"), (description, "description"),
                    (binary_path, "binaryPath"), (service_type, "serviceType"),
                    (start_type, "startType"), (error_control, "errorControl"), (account, "account"))
TANDREL_JSON_DEFINE(Status, (state, "state"), (pid, "pid"), (start_time, "startTime"),
                    (exit_code, "exitCode"))

namespace {

// A code without a case still gets a text, for example "Win32 error 5".
std::string codeText(int code) {
  switch (code) {
    case kServiceDoesNotExist:
      return "The specified service does not exist as an installed service.";
    case kServiceAlreadyRunning:
      return "An instance of the service is already running.";
    case kServiceNotActive:
      return "The service has not been started.";
    case kServiceExists:
      return "The specified service already exists.";
    case kCannotConnect:
      return "the service process could not connect to the service controller";
    case kProcessAborted:
      return "The process terminated unexpectedly.";
  }
  return base::Sprintf("Win32 error %d", code);
}

// 65536, the limit passed for entry files and status files alike.
constexpr int64_t kFileLimit = 1 << 16;

// The manager's pid update and the runtime's reports take this lock, so the
// manager never overwrites a report the runtime made first.
class StatusLock {
 public:
  // The lock is held on a file of its own, Svc.status.lock beside Svc.status, and goes when the
  // descriptor closes at the end of the scope. O_CLOEXEC keeps an executed program from inheriting
  // the descriptor and holding the lock on.
  explicit StatusLock(const std::string& status_path)
      : fd_(::open((status_path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
    if (fd_) ::flock(fd_.Get(), LOCK_EX);
  }

 private:
  UniqueFd fd_;
};

// lstat judges a link by itself, and on Linux a link's mode is 0777, so links are refused. Mode
// 0644 passes; 0666 has the group and other write bits and fails.
bool trustedNode(const std::string& path) {
  struct stat st{};
  return ::lstat(path.c_str(), &st) == 0 && st.st_uid == 0 && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

}  // namespace

base::Error CodeError(int code) { return base::WithPayload(codeText(code), Code{code}); }

int CodeOf(const base::Error& err) {
  const Code* c = base::As<Code>(err);
  return c != nullptr ? c->value : 0;
}

std::string Layout::EntryPath(std::string_view name) const {
  return entry_dir + "/" + std::string(name) + ".json";
}
std::string Layout::StatusPath(std::string_view name) const {
  return run_dir + "/" + std::string(name) + ".status";
}

// The result is compared with a recorded start time to tell whether a pid still means the same
// process.
int64_t ProcessStartTime(pid_t pid) {
  if (pid <= 0) return 0;
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  // The name in parentheses may itself hold spaces and parentheses, so the fields are counted from
  // the last one: in "42 (a) b) S 1 ..." the state is the S.
  size_t close = text.rfind(')');
  if (close == std::string::npos) return 0;
  // After the name come the state (field 3) and the fields up to the start
  // time, field 22.
  std::istringstream rest(text.substr(close + 1));
  std::string field;
  // Twenty reads, fields 3 to 22; the last one stays in field.
  for (int i = 3; i <= 22; ++i) {
    if (!(rest >> field)) return 0;
  }
  // A zombie has ended already.
  if (text.size() > close + 2 && (text[close + 2] == 'Z' || text[close + 2] == 'X')) return 0;
  return std::stoll(field);
}

// Trust is checked before the content is read, and the recorded process is checked after parsing,
// so the state returned can differ from the one in the file.
base::Result<Status> ReadStatus(const std::string& path) {
  std::string folder = path.substr(0, path.rfind('/'));
  struct stat st{};
  // After any other lstat failure st stays zeroed, which is no regular file, so the path is
  // refused below.
  if (::lstat(path.c_str(), &st) != 0 && errno == ENOENT) return Status{};
  if (!trustedNode(folder) || !trustedNode(path) || !S_ISREG(st.st_mode)) {
    return std::unexpected(base::Errorf("service status %s is not trusted", path));
  }
  std::string text = TRY(paths::ReadRegularFile(path, kFileLimit));
  Status status;
  if (auto ok = base::FromJson(text, status); !ok) {
    return std::unexpected(base::Errorf("read service status %s: %w", path, ok.error()));
  }
  // An ended process gives 0 and a reused pid another start time, so neither matches a recorded
  // nonzero one. A start still pending with pid 0 has no process to check and is returned as it
  // stands.
  if (status.state != kStopped && status.pid > 0 &&
      ProcessStartTime(status.pid) != status.start_time) {
    return Status{kStopped, 0, 0, kProcessAborted};
  }
  return status;
}

base::Status WriteStatus(const std::string& path, const Status& status) {
  std::string text = TRY(base::ToJson(status));
  return paths::WriteFileAtomic(path, text + "\n", 0644);
}

// Code that already holds a StatusLock must call WriteStatus instead: a second lock opens the file
// anew, and flock would wait for the first.
base::Status ReportStatus(const std::string& path, const Status& status) {
  StatusLock lock(path);
  return WriteStatus(path, status);
}

base::Result<Status> Service::Query() const { return ReadStatus(layout_.StatusPath(entry_.name)); }

// Works in three steps: claim the start under the lock, launch without it, then take it again to
// record the pid. Success means the program was launched, not that it has reported running.
base::Status Service::Start() const {
  std::string status_path = layout_.StatusPath(entry_.name);
  {
    // The check and the write share one lock, so of two callers starting at once the second finds
    // start pending and gets 1056. The lock ends with this block, leaving the new process free to
    // report.
    StatusLock lock(status_path);
    Status now = TRY(ReadStatus(status_path));
    if (now.state != kStopped) return std::unexpected(CodeError(kServiceAlreadyRunning));
    TRY_STATUS(WriteStatus(status_path, Status{kStartPending, 0, 0, 0}));
  }
  DetachedSpec how;
  how.path = UnquoteCommand(entry_.binary_path);
  // The whole text is one path and is not split at spaces.
  how.argv = {how.path};
  for (char** e = environ; *e != nullptr; ++e) {
    // A marker inherited from this process is dropped, so the new environment holds just the one
    // added below.
    if (std::string_view(*e).starts_with(std::string(kStartMarker) + "=")) continue;
    how.env.emplace_back(*e);
  }
  how.env.push_back(std::string(kStartMarker) + "=" + entry_.name);
  auto pid = StartDetached(how);
  StatusLock lock(status_path);
  // The claim is taken back, or later starts would be answered with 1056.
  if (!pid) {
    (void)WriteStatus(status_path, Status{kStopped, 0, 0, 0});
    return std::unexpected(pid.error());
  }
  // The runtime's first report names its pid; until then the manager's does.
  auto now = ReadStatus(status_path);
  // If the runtime has already reported running or stopped, its record stays. Only the untouched
  // claim, start pending with pid 0, gets the pid filled in.
  if (now && now->state == kStartPending && now->pid == 0) {
    TRY_STATUS(WriteStatus(status_path, Status{kStartPending, *pid, ProcessStartTime(*pid), 0}));
  }
  return base::Ok();
}

// Returns once the signal is sent, without waiting for the service to end.
base::Status Service::Stop() const {
  Status now = TRY(Query());
  // A start whose pid is not recorded yet counts as not active; kill with pid 0 would signal the
  // caller's own process group.
  if (now.state == kStopped || now.pid <= 0) return std::unexpected(CodeError(kServiceNotActive));
  // ESRCH means the process ended after the query, which is what the caller wanted.
  if (::kill(now.pid, SIGTERM) != 0 && errno != ESRCH) {
    return std::unexpected(base::Errorf("stop service: %w", base::ErrnoError(errno)));
  }
  return base::Ok();
}

base::Status Service::Delete() const {
  // An entry that is already gone counts as deleted. The status file is left in place.
  if (::unlink(layout_.EntryPath(entry_.name).c_str()) != 0 && errno != ENOENT) {
    return std::unexpected(base::PathErrno("delete service", layout_.EntryPath(entry_.name), errno));
  }
  return base::Ok();
}

base::Result<Manager> Manager::Connect(Layout layout) {
  if (::geteuid() != 0) {
    return std::unexpected(base::Errorf("connect to the service manager: %w", base::ErrnoError(EACCES)));
  }
  return Manager(std::move(layout));
}

base::Result<Service> Manager::Open(std::string_view name) const {
  std::string path = layout_.EntryPath(name);
  struct stat st{};
  // Only a missing file means 1060; other lstat errors go on to the read, which reports its own.
  if (::lstat(path.c_str(), &st) != 0 && errno == ENOENT) {
    return std::unexpected(CodeError(kServiceDoesNotExist));
  }
  std::string text = TRY(paths::ReadRegularFile(path, kFileLimit));
  Entry entry;
  if (auto ok = base::FromJson(text, entry); !ok) {
    return std::unexpected(base::Errorf("read service entry %s: %w", path, ok.error()));
  }
  // The handle builds its status path from entry.name, so a mismatch would have it query and stop
  // a different service.
  if (entry.name != name) {
    return std::unexpected(base::Errorf("read service entry %s: it names the service %q", path, entry.name));
  }
  return Service(layout_, std::move(entry));
}

// The returned handle holds the entry as passed in, without reading the file back.
base::Result<Service> Manager::Create(const Entry& entry) const {
  std::string path = layout_.EntryPath(entry.name);
  if (::access(path.c_str(), F_OK) == 0) return std::unexpected(CodeError(kServiceExists));
  std::string text = TRY(base::ToJsonIndent(entry, "", "  "));
  TRY_STATUS(paths::WriteFileAtomic(path, text + "\n", 0644));
  return Service(layout_, entry);
}

std::string UnquoteCommand(std::string_view command) {
  // The length check keeps a lone quote from counting as both ends. The 14 characters of "/opt/a
  // b/svc" with its quotes become the 12 between them.
  if (command.size() >= 2 && command.front() == '"' && command.back() == '"') {
    return std::string(command.substr(1, command.size() - 2));
  }
  return std::string(command);
}

}  // namespace tandrel::platform::svcmgr
