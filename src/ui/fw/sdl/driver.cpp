// The test driver: JSON lines over a Unix socket, turned into SDL events
// pushed onto the real event queue, so a test walks the same path as a user.
#include <SDL.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <nlohmann/json.hpp>
#include <thread>

#include "base/format.h"
#include "base/log.h"
#include "ui/fw/sdl/driver.h"
#include "ui/fw/sdl/host.h"
#include "ui/fw/dump.h"

namespace tandrel::ui::fw {
namespace {

// The newline is not counted: a line of 65536 bytes passes, one of 65537 is refused.
constexpr size_t kMaxLine = 64 * 1024;

nlohmann::json Error(const std::string& why) { return {{"error", why}}; }

// The kernel reports the peer's uid. On failure the result is -1, which is no real user's id, so
// Serve refuses the connection.
uid_t SocketPeerUid(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return static_cast<uid_t>(-1);
  return cred.uid;
}

// dump() without indentation escapes newlines inside strings, so an answer is exactly one line.
// send may take only part of it, hence the loop. MSG_NOSIGNAL turns a vanished peer into an error
// here instead of a SIGPIPE that would end the program; the rest of the answer is then dropped.
void WriteLine(int fd, const nlohmann::json& j) {
  std::string s = j.dump() + "\n";
  const char* p = s.data();
  size_t left = s.size();
  while (left > 0) {
    ssize_t n = ::send(fd, p, left, MSG_NOSIGNAL);
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      return;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
}

// UTF-8 text in pieces that fit an SDL text event, cut between code points.
std::vector<std::string> Pieces(const std::string& text, size_t max) {
  // With max 31, 30 ASCII bytes followed by a two-byte character make 32 bytes: the cut at 31
  // would fall on a continuation byte, so it backs up to 30 and the pieces are 30 and 2 bytes.
  // Empty text gives no pieces at all.
  std::vector<std::string> out;
  size_t i = 0;
  while (i < text.size()) {
    size_t end = std::min(text.size(), i + max);
    while (end < text.size() && end > i && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    out.push_back(text.substr(i, end - i));
    i = end;
  }
  return out;
}

// The host's ModsOf tests masks that cover both sides of the keyboard, so setting the left-hand
// bit is enough for the round trip.
Uint16 SdlMods(int mods) {
  Uint16 m = 0;
  if (mods & kShift) m |= KMOD_LSHIFT;
  if (mods & kCtrl) m |= KMOD_LCTRL;
  if (mods & kAlt) m |= KMOD_LALT;
  if (mods & kSuper) m |= KMOD_LGUI;
  return m;
}

// One thread serves one connection at a time; further clients wait in the listen backlog. That
// thread reads windows and trees only inside closures passed to OnLoop, which run on the host's
// loop. The driver owns the listening socket, the stop eventfd and the socket's path, and the host
// must outlive it.
class SocketDriver : public Driver {
 public:
  SocketDriver(Host& host, int listen_fd, std::string path, DriverOptions options)
      : host_(host), listen_(listen_fd), path_(std::move(path)), options_(std::move(options)) {
    // Created before the thread starts, because Serve polls it at once.
    stop_ = eventfd(0, EFD_CLOEXEC);
    thread_ = std::jthread([this] { Serve(); });
  }
  ~SocketDriver() override {
    // Nothing reads the eventfd, so it stays readable after this write and wakes whichever poll
    // the thread reaches next, in Serve or in Converse. The join must come before the closes, as
    // the thread still uses both descriptors; a command waiting in OnLoop delays it until the
    // answer or the time-out.
    uint64_t one = 1;
    (void)!write(stop_, &one, sizeof one);
    thread_ = {};  // joins
    close(listen_);
    close(stop_);
    unlink(path_.c_str());
  }

 private:
  bool Stopping(int timeout_ms, int fd) {
    pollfd p[2] = {{stop_, POLLIN, 0}, {fd, POLLIN, 0}};
    poll(p, 2, timeout_ms);
    // Only the stop signal counts here. When fd is what became ready the result is false, and the
    // caller goes on to accept or recv.
    return p[0].revents != 0;
  }

  void Serve() {
    while (true) {
      if (Stopping(-1, listen_)) return;
      int fd = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      const uid_t peer = options_.peer_uid ? options_.peer_uid(fd) : SocketPeerUid(fd);
      if (peer != geteuid()) {
        WriteLine(fd, Error("refused: the peer is another user"));
        close(fd);
        continue;
      }
      Converse(fd);
      close(fd);
    }
  }

  // Answers commands strictly in order, one answer line per command. Returning ends the
  // connection, since Serve closes fd.
  void Converse(int fd) {
    std::string buf;
    char chunk[4096];
    while (true) {
      size_t nl;
      // One read may hold several commands or part of one, so all complete lines are handled first
      // and the unfinished tail stays in the buffer for the next recv.
      while ((nl = buf.find('\n')) != std::string::npos) {
        std::string line = buf.substr(0, nl);
        buf.erase(0, nl + 1);
        if (line.size() > kMaxLine) {
          WriteLine(fd, Error("refused: a line over 64 KiB"));
          return;
        }
        WriteLine(fd, Handle(line));
      }
      // Catches a line that grows past the limit without ever sending its newline, which the check
      // above would not see.
      if (buf.size() > kMaxLine) {
        WriteLine(fd, Error("refused: a line over 64 KiB"));
        return;
      }
      if (Stopping(-1, fd)) return;
      ssize_t n = recv(fd, chunk, sizeof chunk, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      buf.append(chunk, static_cast<size_t>(n));
    }
  }

  // Runs f on the loop after the events queued so far; its answer comes back here.
  nlohmann::json OnLoop(std::function<nlohmann::json()> f) {
    // The promise is shared because the closure can outlast this call: after a time-out it may
    // still run and set a value nobody reads. AfterEvents queues a sync event, and the host runs
    // its closure once it has handled the events before it and drawn any frame they made due.
    auto done = std::make_shared<std::promise<nlohmann::json>>();
    auto answer = done->get_future();
    host_.AfterEvents([done, f = std::move(f)] { done->set_value(f()); });
    if (answer.wait_for(std::chrono::seconds(20)) != std::future_status::ready)
      return Error("the program did not answer in 20 s");
    return answer.get();
  }

  static Window* Target(Host& host, const nlohmann::json& cmd) {
    auto wins = host.Windows();
    // An id that is unknown or belongs to a closed window gives null, not another window. A
    // missing id, or one that is not an unsigned number such as -1 or "3", falls back to the first
    // open window.
    if (cmd.contains("window") && cmd["window"].is_number_unsigned()) return host.Find(cmd["window"].get<uint32_t>());
    return wins.empty() ? nullptr : wins.front();
  }

  nlohmann::json Handle(const std::string& line) {
    // Parsing with exceptions off yields a discarded value for bad JSON, which is then answered
    // like any other malformed command.
    nlohmann::json cmd = nlohmann::json::parse(line, nullptr, false);
    if (cmd.is_discarded() || !cmd.is_object() || !cmd.contains("cmd") || !cmd["cmd"].is_string())
      return Error("not a JSON command: want {\"cmd\": ...}");
    const std::string name = cmd["cmd"];
    // A missing field and one of the wrong type both read as empty.
    auto str = [&](const char* field) {
      return cmd.contains(field) && cmd[field].is_string() ? cmd[field].get<std::string>() : std::string();
    };
    // Closures hold the host through this reference and copy everything else, because one that
    // outlasts its wait runs after Handle has returned.
    Host& host = host_;
    if (name == "tree") {
      return OnLoop([&host] {
        nlohmann::json wins = nlohmann::json::array();
        for (Window* w : host.Windows()) {
          Rect b = w->Bounds();
          // TreeJson gives text; parsing it nests the tree as JSON rather than as one quoted
          // string.
          nlohmann::json win{{"id", w->id()},
                             {"bounds", {b.x, b.y, b.w, b.h}},
                             {"tree", nlohmann::json::parse(TreeJson(w->tree()))}};
          if (w->driver_lists) win["lists"] = w->driver_lists();
          wins.push_back(std::move(win));
        }
        return nlohmann::json{{"ok", true}, {"windows", wins}};
      });
    }
    // The empty closure is enough: its answer means the events queued before it have been handled.
    if (name == "idle") return OnLoop([] { return nlohmann::json{{"ok", true}}; });
    if (name == "presented") {
      return OnLoop([&host, cmd] {
        Window* w = Target(host, cmd);
        if (!w) return Error("no window");
        const auto first = std::chrono::duration_cast<std::chrono::nanoseconds>(w->FirstPresented().time_since_epoch());
        // firstNs is on the steady clock and is 0 until a frame has been presented. Reading
        // longestNs resets it, so each answer covers the time since the previous one.
        return nlohmann::json{{"ok", true},
                              {"frames", w->FramesPresented()},
                              {"firstNs", first.count()},
                              {"longestNs", w->TakeLongestFrame().count()}};
      });
    }
    if (name == "shot") {
      const std::string file = str("file");
      if (file.empty()) return Error("shot needs a file");
      std::filesystem::path parent = std::filesystem::path(file).parent_path();
      // A bare file name has an empty parent, which is_directory would reject; it means the
      // working directory.
      if (parent.empty()) parent = ".";
      std::error_code ec;
      if (!std::filesystem::is_directory(parent, ec))
        return Error(base::Sprintf("no folder %s for the shot", parent.string()));
      return OnLoop([&host, cmd, file] {
        Window* w = Target(host, cmd);
        if (!w) return Error("no window");
        auto pic = w->Shot();
        if (!pic) return Error(pic.error().Message());
        auto st = pic->WritePng(file);
        if (!st) return Error(st.error().Message());
        return nlohmann::json{{"ok", true}, {"width", pic->width}, {"height", pic->height}};
      });
    }
    if (name == "click" || name == "wheel") {
      const std::string key = str("key");
      const int dx = cmd.value("dx", 0), dy = cmd.value("dy", 0);
      // The element is looked up on the loop, against the tree as last built, and the pointer goes
      // to the centre of its bounds.
      nlohmann::json placed = OnLoop([&host, cmd, key, name, dx, dy] {
        Window* w = Target(host, cmd);
        if (!w) return Error("no window");
        const Node* n = w->tree().Find(key);
        if (!n) return Error(base::Sprintf("no element with key %q", key));
        const Point c = n->bounds.Center();
        SDL_Event e{};
        // The move comes first so that the host draws a frame before the press, and another before
        // the release, as it does for a person's click.
        e.type = SDL_MOUSEMOTION;
        e.motion.windowID = w->id();
        e.motion.x = static_cast<Sint32>(c.x);
        e.motion.y = static_cast<Sint32>(c.y);
        SDL_PushEvent(&e);
        if (name == "click") {
          for (Uint32 type : {SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP}) {
            SDL_Event b{};
            b.type = type;
            b.button.windowID = w->id();
            b.button.button = SDL_BUTTON_LEFT;
            b.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
            b.button.clicks = 1;
            b.button.x = static_cast<Sint32>(c.x);
            b.button.y = static_cast<Sint32>(c.y);
            SDL_PushEvent(&b);
          }
        } else {
          // The host takes a wheel's position from SDL's mouse state, not from the event, so the
          // pointer itself has to be moved.
          SDL_WarpMouseInWindow(nullptr, static_cast<int>(c.x), static_cast<int>(c.y));
          SDL_Event wh{};
          wh.type = SDL_MOUSEWHEEL;
          wh.wheel.windowID = w->id();
          wh.wheel.x = dx;
          wh.wheel.y = dy;
          // The host scrolls by the precise fields: a dy of -1 reaches the tree as +40.
          wh.wheel.preciseX = static_cast<float>(dx);
          wh.wheel.preciseY = static_cast<float>(dy);
          SDL_PushEvent(&wh);
        }
        return nlohmann::json{{"ok", true}};
      });
      if (placed.contains("error")) return placed;
      // The first round trip only pushed the events. This second one queues behind them, so the
      // client hears back after they have been handled.
      return OnLoop([] { return nlohmann::json{{"ok", true}}; });
    }
    if (name == "key") {
      auto chord = ParseChord(str("chord"));
      if (!chord) return Error(chord.error().Message());
      SDL_Keycode sym = SDL_GetKeyFromName(chord->key.c_str());
      if (sym == SDLK_UNKNOWN) return Error(base::Sprintf("unknown key %q", chord->key));
      const KeyEvent k = *chord;
      nlohmann::json sent = OnLoop([&host, cmd, sym, k] {
        Window* w = Target(host, cmd);
        if (!w) return Error("no window");
        // Only key events are sent, with no text event; characters for a field go through "type".
        for (Uint32 type : {SDL_KEYDOWN, SDL_KEYUP}) {
          SDL_Event e{};
          e.type = type;
          e.key.windowID = w->id();
          e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
          e.key.keysym.sym = sym;
          e.key.keysym.scancode = SDL_GetScancodeFromKey(sym);
          e.key.keysym.mod = SdlMods(k.mods);
          SDL_PushEvent(&e);
        }
        return nlohmann::json{{"ok", true}};
      });
      if (sent.contains("error")) return sent;
      return OnLoop([] { return nlohmann::json{{"ok", true}}; });
    }
    if (name == "type" || name == "compose") {
      const std::string text = CleanUtf8(str("text"));
      const int cursor = cmd.value("cursor", 0);
      nlohmann::json sent = OnLoop([&host, cmd, name, text, cursor] {
        Window* w = Target(host, cmd);
        if (!w) return Error("no window");
        if (name == "type") {
          // One byte is kept back for the terminating NUL, which the zeroed event already holds
          // after the copied bytes.
          for (const std::string& piece : Pieces(text, SDL_TEXTINPUTEVENT_TEXT_SIZE - 1)) {
            SDL_Event e{};
            e.type = SDL_TEXTINPUT;
            e.text.windowID = w->id();
            std::memcpy(e.text.text, piece.data(), piece.size());
            SDL_PushEvent(&e);
          }
        } else {
          SDL_Event e{};
          e.type = SDL_TEXTEDITING;
          e.edit.windowID = w->id();
          // Empty text has no first piece, so it is sent as an empty composition. Otherwise only
          // the first piece goes out, as a single event.
          std::string piece = Pieces(text, SDL_TEXTEDITINGEVENT_TEXT_SIZE - 1).empty()
                                  ? std::string()
                                  : Pieces(text, SDL_TEXTEDITINGEVENT_TEXT_SIZE - 1).front();
          std::memcpy(e.edit.text, piece.data(), piece.size());
          e.edit.start = cursor;
          e.edit.length = 0;
          SDL_PushEvent(&e);
        }
        return nlohmann::json{{"ok", true}};
      });
      if (sent.contains("error")) return sent;
      return OnLoop([] { return nlohmann::json{{"ok", true}}; });
    }
    return Error(base::Sprintf("unknown command %q", name));
  }

  Host& host_;
  int listen_;
  int stop_ = -1;
  std::string path_;
  DriverOptions options_;
  // Declared last, so that the members it uses are initialised before it.
  std::jthread thread_;
};

}  // namespace

base::Result<std::unique_ptr<Driver>> StartDriver(Host& host, const std::string& path, DriverOptions options) {
  namespace fs = std::filesystem;
  const fs::path folder = fs::path(path).parent_path();
  // The folder's permissions are what the checks below rely on, so a bare file name is refused.
  if (folder.empty()) return base::Fail(base::Errorf("driver socket %s needs a folder of its own", path));
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    return base::Fail(base::PathErrno("mkdir", folder.string(), errno));
  struct stat st{};
  // lstat does not follow links, so a symlink in the folder's place fails the directory test. The
  // mode test rejects any group or other bit: 0750 leaves 0050 and is refused.
  if (::lstat(folder.c_str(), &st) != 0) return base::Fail(base::PathErrno("stat", folder.string(), errno));
  if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 0077) != 0)
    return base::Fail(base::Errorf("driver folder %s must be ours and 0700", folder.string()));
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The path must leave room for its NUL, which the zeroed address supplies.
  if (path.size() >= sizeof addr.sun_path) return base::Fail(base::Errorf("driver socket path %s is too long", path));
  std::memcpy(addr.sun_path, path.c_str(), path.size());
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return base::Fail(base::ErrnoError(errno));
  ::unlink(path.c_str());
  // bind fails if the path already exists, hence the unlink before it.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 4) != 0) {
    // close may overwrite errno, so it is saved first.
    int err = errno;
    ::close(fd);
    return base::Fail(base::PathErrno("listen", path, err));
  }
  ::chmod(path.c_str(), 0600);
  // From here the driver owns fd, and its destructor closes it and removes the path.
  return std::unique_ptr<Driver>(new SocketDriver(host, fd, path, std::move(options)));
}

base::Result<std::unique_ptr<Driver>> StartDriverFromEnvironment(Host& host) {
  const char* path = std::getenv("TANDREL_UI_DRIVE");
  // An unset or empty variable is a success holding a null driver, so callers must test the
  // pointer as well as the result.
  if (!path || !*path) return std::unique_ptr<Driver>();
  return StartDriver(host, path, {});
}

}  // namespace tandrel::ui::fw
