/*
 * Ties each data folder to one running program through a Unix socket whose path comes from a hash
 * of that folder. A start gets the path from InstanceSocket, then passes its links on with
 * HandOver or becomes the listener with Listen. The listener's thread serves connections one after
 * another; each carries one newline-ended link, and end of stream marks it complete. Serve and
 * HandOver share this framing and the kMaxInstanceLine limit, so they have to change together.
 */
#include "platform/desktop/instance.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "base/context.h"
#include "base/error.h"
#include "base/format.h"

namespace tandrel::platform::desktop {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// FNV-1a: stable across runs and builds, which std::hash is not.
std::string hashOf(std::string_view s) {
  uint64_t h = 14695981039346656037ull;
  // Bytes are read as unsigned: a negative char such as 0xE9 would widen with its high bits set
  // and give another hash.
  for (unsigned char c : s) {
    h ^= c;
    h *= 1099511628211ull;
  }
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
  return buf;
}

base::Status privateFolder(const fs::path& dir) {
  // A folder that already exists is accepted here and judged below, so later starts go through the
  // same checks as the first.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
    return base::Fail(base::Errorf("making %s: %s", dir.string(), std::strerror(errno)));
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) return base::Fail(base::Errorf("%s: %s", dir.string(), std::strerror(errno)));
  // Since lstat doesn't follow links, a symlink to a folder fails S_ISDIR. Any group or other
  // permission fails as well: 0750 & 077 leaves 050.
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 077) != 0)
    return base::Fail(base::Errorf("%s is not a private folder of ours", dir.string()));
  return {};
}

base::Result<unixsock::Conn> dial(const std::string& socket) {
  return unixsock::Dial(base::Background(), socket, 2s);
}

}  // namespace

base::Result<std::string> InstanceSocket(const std::string& data_dir, const std::string& cache_dir) {
  std::error_code ec;
  // Normalising first gives one key to spellings such as /home/u/./data and /home/u/x/../data.
  const std::string key = hashOf(fs::absolute(data_dir, ec).lexically_normal().string());
  fs::path dir;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && *runtime == '/' && fs::is_directory(runtime, ec)) {
    dir = fs::path(runtime) / ("tandrel-" + key);
  } else {
    // The mkdir in privateFolder makes a single level, so the parent has to exist by then.
    fs::create_directories(cache_dir, ec);
    dir = fs::absolute(cache_dir, ec) / ("instance-" + key);
  }
  TRY_STATUS(privateFolder(dir));
  return (dir / "instance.sock").string();
}

base::Result<std::unique_ptr<Instance>> Instance::Listen(Options options) {
  auto listener = unixsock::Listener::Listen(options.socket, 0600);
  if (!listener) {
    struct stat st {};
    // A regular file or folder at the path is left alone and the first error returned; just a
    // socket can reach the unlink below.
    if (::lstat(options.socket.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) return base::Fail(listener.error());
    if (dial(options.socket)) return base::Fail(base::Errorf("%s: another instance listens there", options.socket));
    // Nobody answers: a socket left by a program that ended without closing it.
    ::unlink(options.socket.c_str());
    auto fresh = TRY(unixsock::Listener::Listen(options.socket, 0600));
    return std::unique_ptr<Instance>(new Instance(std::move(options), std::move(fresh)));
  }
  return std::unique_ptr<Instance>(new Instance(std::move(options), std::move(*listener)));
}

Instance::Instance(Options options, unixsock::Listener listener)
    : options_(std::move(options)), listener_(std::move(listener)) {
  if (!options_.credentials) options_.credentials = [](const unixsock::Conn& c) { return c.Peer(); };
  // The thread starts after the credentials default is set, because serve reads options_ without a
  // lock.
  thread_ = std::jthread([this] {
    for (;;) {
      auto conn = listener_.Accept();
      if (!conn) {
        if (base::Is(conn.error(), unixsock::ErrClosed)) return;
        continue;
      }
      serve(std::move(*conn));
    }
  });
}

Instance::~Instance() {
  // Closing comes before joining: the loop returns only when Accept reports ErrClosed, so the join
  // would otherwise not end.
  listener_.Close();
  if (thread_.joinable()) thread_.join();
}

void Instance::serve(unixsock::Conn conn) {
  auto refuse = [&](const std::string& why) {
    if (options_.log) options_.log("instance: refused a peer: " + why);
  };
  auto peer = options_.credentials(conn);
  if (!peer) return refuse(peer.error().Message());
  // The peer's user is checked before any of its bytes are read.
  if (peer->uid != ::getuid()) return refuse(base::Sprintf("uid %d is not ours", static_cast<int>(peer->uid)));
  (void)conn.SetDeadline(unixsock::Clock::now() + options_.read_limit);
  std::string got;
  char buf[4096];
  for (;;) {
    auto n = conn.Read(buf);
    if (!n) return refuse(n.error().Message());
    if (*n == 0) break;
    got.append(buf, *n);
    // The newline counts here: a link of 8191 bytes arrives as 8192 and passes, while HandOver
    // turns down one of 8192.
    if (got.size() > kMaxInstanceLine) return refuse("a line over 8 KiB");
  }
  if (got.empty()) return;  // a start that only asked whether we run
  if (got.back() != '\n' || got.find('\n') != got.size() - 1) return refuse("not one line");
  got.pop_back();
  // A bare newline is a well-formed but empty link and is dropped without a log entry.
  if (options_.on_link && !got.empty()) options_.on_link(std::move(got));
}

base::Result<bool> HandOver(const std::string& socket, const std::vector<std::string>& links) {
  // The first connection also tells whether anyone listens: only a socket
  // that is not there, that nobody answers on, or whose path no socket can
  // have leaves the start to go on.
  auto first = dial(socket);
  if (!first) {
    const base::Errno* e = base::As<base::Errno>(first.error());
    if (e && (e->code == ENOENT || e->code == ECONNREFUSED || e->code == EINVAL)) return false;
    return base::Fail(base::Errorf("the running program doesn't answer: %w", first.error()));
  }
  // Refused before anything is sent: the running program then counts the
  // connection as a start asking whether it runs.
  for (const std::string& link : links)
    if (link.find('\n') != std::string::npos || link.size() >= kMaxInstanceLine)
      return base::Fail(base::Error("a link is not one line of at most 8 KiB"));
  for (size_t i = 0; i < links.size(); ++i) {
    if (i == 0) {
      TRY_STATUS(first->Write(links[i] + "\n"));
      // Ends the stream while first is still in scope; serve reads until then and would otherwise
      // hold up the later links.
      first->Shutdown();
      continue;
    }
    // A failure from here on returns an error, though the links already written stay sent.
    auto conn = TRY(dial(socket));
    TRY_STATUS(conn.Write(links[i] + "\n"));
  }
  return true;
}

}  // namespace tandrel::platform::desktop
