// The desktop services against real peers: a private D-Bus with stand-in services, a stub xdg-open, signals
// sent to ourselves and a program that crashes on purpose.
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "base/format.h"
#include "base/testing/programs.h"
#include "base/testing/golden.h"
#include "base/testing/temp_dir.h"
#include "platform/desktop/bus/bus.h"
#include "platform/desktop/bus/testing/portal.h"
#include "platform/desktop/chooser.h"
#include "platform/desktop/crash.h"
#include "platform/desktop/instance.h"
#include "platform/desktop/notify.h"
#include "platform/desktop/open.h"
#include "platform/desktop/power.h"
#include "platform/desktop/signals.h"

namespace tandrel::platform::desktop {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
// Quotes a string as one shell word, for the scripts and command lines the tests build from
// temporary paths and bus addresses.
auto q = base::testing::ShellQuote;

// The whole file, empty when it cannot be read.
std::string slurp(const fs::path& p) { return base::testing::ReadFile(p.string()); }

// Shares its name with the system call, which the tests therefore spell ::write.
void write(const fs::path& p, const std::string& text) { std::ofstream(p) << text; }

// Waits up to 10 s for pred, checking every 10 ms.
template <typename F>
bool eventually(F pred) {
  // 1000 rounds of 10 ms make the 10 s, plus the time pred takes. The last look after the loop
  // covers a change during the final sleep.
  for (int i = 0; i < 1000; ++i) {
    if (pred()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return pred();
}

// Listens like a program that ended without removing its socket.
void leaveStaleSocket(const std::string& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  // Zeroed, and the copy below stops one byte short, so the path always ends in a zero; a longer
  // path would be cut.
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  ::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
  // bind alone creates the socket file, and closing the descriptor does not remove it. A later
  // connect therefore finds a file on which nobody listens.
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ::close(fd);
}

// Collects what a listening Instance reports. The callbacks hold a pointer to this object, so it
// must outlive the Instance; the tests declare it first for that reason. The mutex guards both
// lists against callbacks arriving while the test reads.
struct Received {
  std::mutex mu;
  std::vector<std::string> links, logs;
  Instance::Options options(const std::string& socket) {
    Instance::Options o;
    o.socket = socket;
    o.on_link = [this](std::string l) {
      std::lock_guard lock(mu);
      links.push_back(std::move(l));
    };
    o.log = [this](std::string l) {
      std::lock_guard lock(mu);
      logs.push_back(std::move(l));
    };
    // Short, so that the peer that says nothing is given up on quickly.
    o.read_limit = 200ms;
    return o;
  }
  // Links and log lines together, so a test can wait on one number for everything it expects.
  size_t count() {
    std::lock_guard lock(mu);
    return links.size() + logs.size();
  }
};

TEST(Instance, ASecondStartHandsItsLinksToTheFirst) {
  base::testing::TempDir tmp;
  const fs::path root = tmp.Path();
  ::setenv("XDG_RUNTIME_DIR", root.c_str(), 1);
  auto socket = InstanceSocket((root / "data").string(), (root / "cache").string());
  ::unsetenv("XDG_RUNTIME_DIR");
  ASSERT_TRUE(socket) << socket.error().Message();
  // The socket sits in a folder of its own directly under the runtime folder, and only the owner
  // may enter that folder.
  EXPECT_EQ(fs::path(*socket).parent_path().parent_path(), root);
  EXPECT_EQ(fs::status(fs::path(*socket).parent_path()).permissions(), fs::perms::owner_all);

  // HandOver has three outcomes: true when a running program took the links, false when nobody
  // listens, and an error when somebody listens but the links cannot be handed over. Here there is
  // not even a socket file.
  auto nobody = HandOver(*socket, {"tandrel://frame/1"});
  ASSERT_TRUE(nobody);
  EXPECT_FALSE(*nobody);  // nobody listens yet
  leaveStaleSocket(*socket);
  // The first link is over the limit of 8192 bytes. In the second set one good link comes with one
  // holding a line feed, and the good one must not arrive alone: got.links is compared in full at
  // the end.
  const std::vector<std::vector<std::string>> unfit = {{"tandrel://frame/" + std::string(9000, 'x')},
                                                       {"tandrel://frame/1", "tandrel://frame/1\n?project=p"}};
  for (const auto& links : unfit) {
    auto stale = HandOver(*socket, links);
    ASSERT_TRUE(stale);
    EXPECT_FALSE(*stale);  // nobody answers on a stale socket, whatever the links
  }
  Received got;
  // Listening must succeed although the stale socket file still lies at this path.
  auto first = Instance::Listen(got.options(*socket));
  ASSERT_TRUE(first) << first.error().Message();
  EXPECT_FALSE(Instance::Listen(got.options(*socket)));  // one listener a data folder
  // A link the running program can't take is refused, never taken for nobody listening.
  for (const auto& links : unfit) {
    auto refused = HandOver(*socket, links);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().Message(), "a link is not one line of at most 8 KiB");
  }

  // A peer that says nothing, then one that says too much: neither holds up the next.
  auto silent = unixsock::Dial(base::Background(), *socket, 2s);
  ASSERT_TRUE(silent);
  auto loud = unixsock::Dial(base::Background(), *socket, 2s);
  ASSERT_TRUE(loud);
  (void)loud->Write(std::string(9000, 'x'));
  // Ends the sending side, so the listener sees the end of the data instead of waiting for more.
  loud->Shutdown();
  auto two = unixsock::Dial(base::Background(), *socket, 2s);
  (void)two->Write("a\nb\n");
  two->Shutdown();
  auto handed = HandOver(*socket, {"tandrel://frame/1?project=p", "tandrel://comment/2"});
  ASSERT_TRUE(handed && *handed);
  // Five reports are due: two links handed over and three refused peers. The logs are then checked
  // in the order the peers connected: the silent one, the one over the limit and the one with two
  // lines.
  ASSERT_TRUE(eventually([&] { return got.count() >= 5; }));
  std::lock_guard lock(got.mu);
  EXPECT_EQ(got.links, (std::vector<std::string>{"tandrel://frame/1?project=p", "tandrel://comment/2"}));
  ASSERT_EQ(got.logs.size(), 3u);
  EXPECT_NE(got.logs[0].find("i/o timeout"), std::string::npos) << got.logs[0];
  EXPECT_NE(got.logs[1].find("a line over 8 KiB"), std::string::npos) << got.logs[1];
  EXPECT_NE(got.logs[2].find("not one line"), std::string::npos) << got.logs[2];
}

TEST(Instance, RefusesAnotherUsersPeerAndALinkedFolder) {
  base::testing::TempDir tmp;
  const fs::path root = tmp.Path();
  Received got;
  auto o = got.options((root / "s.sock").string());
  // Replaces the peer lookup with one that claims a user id one above ours, so the refusal can be
  // tested without a second account.
  o.credentials = [](const unixsock::Conn&) -> base::Result<unixsock::PeerCred> {
    return unixsock::PeerCred{1, ::getuid() + 1, 0};
  };
  auto first = Instance::Listen(o);
  ASSERT_TRUE(first);
  // The refusal closes the connection without reading it, so the link's
  // write may fail or land first: the hand-over may fail either way. What
  // counts is that the peer was refused and no link arrived.
  (void)HandOver((root / "s.sock").string(), {"tandrel://frame/1"});
  ASSERT_TRUE(eventually([&] { return got.count() >= 1; }));
  EXPECT_TRUE(got.links.empty());
  EXPECT_NE(got.logs.at(0).find("is not ours"), std::string::npos);

  fs::create_directories(root / "cache" / "real");
  auto expected = InstanceSocket("/some/data", (root / "cache").string());
  ASSERT_TRUE(expected);
  // The call above shows which folder is used for the socket. That folder is then swapped for a
  // symbolic link of the same name to a real folder, and the next call must refuse it.
  const fs::path dir = fs::path(*expected).parent_path();
  fs::remove(dir);
  fs::create_directory_symlink(root / "cache" / "real", dir);
  ::unsetenv("XDG_RUNTIME_DIR");
  EXPECT_FALSE(InstanceSocket("/some/data", (root / "cache").string()));
}

TEST(Signals, BrokenPipesNeitherKillUsNorReachOurChildren) {
  CatchBrokenPipes();
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  ::close(p[0]);
  // With the read end closed, this write would end the test program if SIGPIPE still had its
  // default action. Instead it must return -1 with EPIPE.
  EXPECT_EQ(::write(p[1], "x", 1), -1);
  EXPECT_EQ(errno, EPIPE);
  ::close(p[1]);
  // SIGPIPE is signal 13: bit 12 of the child's ignored mask.
  auto mask = base::testing::Run("awk '/^SigIgn/ {print $2}' /proc/self/status");
  unsigned long long ignored = std::stoull(mask.Stdout, nullptr, 16);
  // An ignored signal stays ignored across exec, while a caught one goes back to its default.
  // SIGPIPE is bit 12, or 0x1000 in the mask; it must be clear, or commands started by the program
  // would inherit the ignoring.
  EXPECT_EQ(ignored & (1ull << (SIGPIPE - 1)), 0u) << mask.Stdout;
}

TEST(Signals, AHangupQuitsOnceUnlessIgnoredFromTheStart) {
  std::atomic<int> quits{0};
  {
    HangupWatcher watcher([&] { ++quits; });
    ASSERT_TRUE(watcher.Watching());
    ::kill(::getpid(), SIGHUP);
    // Waits for the first hangup to be counted before sending another: two pending signals of the
    // same kind merge into one, and the test would then prove nothing about the second.
    ASSERT_TRUE(eventually([&] { return quits.load() == 1; }));
    ::kill(::getpid(), SIGHUP);
    // Nothing announces that a call did not happen, so the test allows some time for a wrong
    // second one.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(quits.load(), 1);
  }
  ::signal(SIGHUP, SIG_IGN);
  {
    // SIGHUP is ignored beforehand, as nohup leaves it. The watcher must keep it that way: had it
    // installed a handler, the hangup sent next could raise quits to 2.
    HangupWatcher under_nohup([&] { ++quits; });
    EXPECT_FALSE(under_nohup.Watching());
    ::kill(::getpid(), SIGHUP);
  }
  ::signal(SIGHUP, SIG_DFL);
  EXPECT_EQ(quits.load(), 1);
}

TEST(Crash, TheReportNamesTheSignalAndTheFramesAndTheSignalStillEndsTheProgram) {
  // how goes to the probe program as an argument, sig is the signal that must end it, and says is
  // the text its report must hold.
  struct Case {
    const char* how;
    int sig;
    const char* says;
  };
  // The terminate case ends with SIGABRT but names std::terminate: onTerminate writes the report
  // itself and puts SIGABRT back to its default before it aborts.
  for (const Case& c : {Case{"abort", SIGABRT, "SIGABRT"}, Case{"segv", SIGSEGV, "SIGSEGV"},
                        Case{"terminate", SIGABRT, "std::terminate"}}) {
    SCOPED_TRACE(c.how);
    base::testing::TempDir tmp;
  const fs::path root = tmp.Path();
    const fs::path log = root / "crash.log";
    // A sanitizer build keeps its own fault handler unless told to leave it to ours.
    const char* asan = ::getenv("ASAN_OPTIONS");
    const std::string asan_options = std::string(asan ? asan : "") + ":handle_segv=0:allow_user_segv_handler=1";
    // The crash happens in a separate program, started in a child, so that its death by signal can
    // be observed from here.
    pid_t pid = ::fork();
    if (pid == 0) {
      ::setenv("ASAN_OPTIONS", asan_options.c_str(), 1);
      ::execl(CRASH_PROBE, CRASH_PROBE, log.c_str(), c.how, static_cast<char*>(nullptr));
      ::_exit(127);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // The probe must die of the signal, not exit. A failed exec shows up here too, as an exit with
    // 127.
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), c.sig);
    const std::string report = slurp(log);
    EXPECT_NE(report.find(c.says), std::string::npos) << report;
    // A function's name appears in the report only if the probe is linked with -rdynamic.
    EXPECT_NE(report.find("crashHere"), std::string::npos) << report;
    // Only onStackRequest starts a line this way; the crashing thread's line begins with the
    // signal's name. A match therefore means another thread wrote its heading.
    EXPECT_NE(report.find("\nthread "), std::string::npos) << report;
  }
}

TEST(Power, AResumeIsToldOnceWhicheverSignComesFirst) {
  // Stands in for the clock reading of time spent suspended, in nanoseconds, so the test can put
  // the machine to sleep by assignment.
  std::atomic<int64_t> suspended{0};
  std::atomic<int> resumes{0};
  bus::testing::PrivateBus daemon;
  ASSERT_FALSE(daemon.address().empty());
  auto system = bus::Connection::Open(daemon.address());
  ASSERT_TRUE(system);
  ResumeWatcher::Options o;
  o.on_resume = [&] { ++resumes; };
  o.system = system->get();
  o.every = 1h;  // the test looks at the clocks itself
  o.suspended_ns = [&] { return suspended.load(); };
  ResumeWatcher w(o);

  suspended = 4'000'000'000;  // under the 5 s jump
  w.Check();
  EXPECT_EQ(resumes.load(), 0);
  // 10 s is at least 6 s past either earlier reading, 0 or 4 s, and so over the 5 s jump.
  suspended = 10'000'000'000;
  w.Check();
  EXPECT_EQ(resumes.load(), 1);

  // logind's word for the same sleep adds nothing; for a later one it does.
  sd_bus* emitter = nullptr;
  ASSERT_GE(sd_bus_new(&emitter), 0);
  sd_bus_set_address(emitter, daemon.address().c_str());
  sd_bus_set_bus_client(emitter, 1);
  ASSERT_GE(sd_bus_start(emitter), 0);
  // logind sends true just before sleep and false after waking. The flush pushes the signal out at
  // once, since no loop serves this connection.
  auto prepare = [&](bool before) {
    sd_bus_emit_signal(emitter, "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForSleep", "b",
                       before ? 1 : 0);
    sd_bus_flush(emitter);
  };
  // The suspended time still reads 10 s, the sleep already reported, so this wake-up must not
  // count again.
  prepare(false);
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(resumes.load(), 1);
  // Only 2 s more than before, too little for the clock check to notice. The second resume can
  // therefore come only from logind's signal.
  suspended = 12'000'000'000;
  prepare(true);
  prepare(false);
  ASSERT_TRUE(eventually([&] { return resumes.load() == 2; }));
  // The clock check after the signal must not report the same sleep a second time.
  w.Check();
  EXPECT_EQ(resumes.load(), 2);
  sd_bus_flush_close_unref(emitter);
}

// A stand-in service on a private bus: one object with the given methods,
// served on a thread of its own.
class StandIn {
 public:
  // Everything is registered before the thread starts, because an sd-bus connection must not be
  // used by two threads at once. The table and data are kept as pointers and must outlive this
  // object. If the bus cannot be started there is no thread, and ready() stays false.
  StandIn(const std::string& address, const char* name, const char* path, const char* interface,
          const sd_bus_vtable* table, void* data) {
    sd_bus_new(&bus_);
    sd_bus_set_address(bus_, address.c_str());
    sd_bus_set_bus_client(bus_, 1);
    if (sd_bus_start(bus_) < 0) return;
    sd_bus_add_object_vtable(bus_, nullptr, path, interface, table, data);
    ready_ = sd_bus_request_name(bus_, name, 0) >= 0;
    thread_ = std::jthread([this](std::stop_token stop) {
      while (!stop.stop_requested()) {
        while (sd_bus_process(bus_, nullptr) > 0) {
        }
        // Sleeps until there is traffic, but at most 50,000 µs, so a request to stop is seen
        // within about 50 ms.
        sd_bus_wait(bus_, 50'000);
      }
    });
  }
  ~StandIn() {
    // Assigning an empty jthread asks the old one to stop and joins it. This must come before the
    // bus is closed, which the thread is still using.
    thread_ = {};
    sd_bus_flush_close_unref(bus_);
  }
  bool ready() const { return ready_; }

 private:
  sd_bus* bus_ = nullptr;
  bool ready_ = false;
  std::jthread thread_;
};

// What the stand-ins were asked, one line a call.
struct Calls {
  std::mutex mu;
  std::vector<std::string> lines;
  void add(std::string line) {
    std::lock_guard lock(mu);
    lines.push_back(std::move(line));
  }
  // Returns a copy, so the test can compare it while the service's thread goes on adding lines.
  std::vector<std::string> all() {
    std::lock_guard lock(mu);
    return lines;
  }
};

// Handles ShowItems by recording each URI. sd-bus allocates both the strings and the array here
// and leaves them to the caller, hence a free for each string and one for the array. The startup
// id that follows the list is left unread.
int showItems(sd_bus_message* m, void* data, sd_bus_error*) {
  char** uris = nullptr;
  if (sd_bus_message_read_strv(m, &uris) < 0) return -EINVAL;
  for (char** u = uris; u && *u; ++u) {
    static_cast<Calls*>(data)->add(*u);
    free(*u);
  }
  free(uris);
  return sd_bus_reply_method_return(m, "");
}
// "ass" reads as two arguments: "as", the list of URIs, and "s", the startup id.
constexpr sd_bus_vtable kFileManager[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("ShowItems", "ass", "", showItems, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

TEST(Open, LinksAndPathsGoToXdgOpenAsOneArgument) {
  base::testing::TempDir tmp;
  const fs::path root = tmp.Path();
  const fs::path bin = root / "bin", got = root / "argv";
  fs::create_directories(bin);
  // The stub appends each argument as a line of its own, so a path split at a space or an extra
  // option would show as additional lines.
  write(bin / "xdg-open", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> " + q(got.string()) + "; done\n");
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);
  const std::string old_path = ::getenv("PATH");
  ::setenv("PATH", (bin.string() + ":" + old_path).c_str(), 1);
  // A folder whose name looks like an option. It must reach xdg-open as an absolute path, which
  // cannot be taken for one.
  fs::create_directories(root / "-rf");
  write(root / "a b.png", "");
  const fs::path here = fs::current_path();
  // Makes the relative names below resolve inside the temporary folder; the old folder and PATH
  // are put back before the results are checked.
  fs::current_path(root);

  // The scheme is matched whatever its case, and the link is passed on exactly as written.
  EXPECT_TRUE(OpenURL("HTTPS://example.test/a?b=c"));
  EXPECT_TRUE(OpenPath("-rf"));
  // Refused links and missing paths must not start xdg-open either; the full comparison at the end
  // would show them.
  auto not_web = OpenURL("file:///etc/passwd");
  ASSERT_FALSE(not_web);
  EXPECT_EQ(not_web.error().Message(), "not a web link");
  EXPECT_FALSE(OpenURL("javascript:alert(1)"));
  EXPECT_FALSE(OpenPath("missing"));

  bus::testing::PrivateBus daemon;
  auto session = bus::Connection::Open(daemon.address());
  ASSERT_TRUE(session);
  EXPECT_TRUE(Reveal(session->get(), "a b.png"));  // no file manager there: its folder is opened
  {
    Calls shown;
    StandIn files(daemon.address(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                  "org.freedesktop.FileManager1", kFileManager, &shown);
    ASSERT_TRUE(files.ready());
    EXPECT_TRUE(Reveal(session->get(), "a b.png"));
    // The file manager gets a URI, so the space is written as %20. xdg-open is not used this time,
    // which leaves three logged lines in all.
    EXPECT_EQ(shown.all(), std::vector<std::string>{"file://" + root.string() + "/a%20b.png"});
  }
  fs::current_path(here);
  ::setenv("PATH", old_path.c_str(), 1);
  // The opens return without waiting for the stub's output, so the log may fill a little later.
  ASSERT_TRUE(eventually([&] {
    const std::string lines = slurp(got);
    return std::count(lines.begin(), lines.end(), '\n') >= 3;
  }));
  // Each open runs xdg-open on its own, so the three may log in any order.
  std::vector<std::string> logged;
  std::istringstream in(slurp(got));
  for (std::string line; std::getline(in, line);) logged.push_back(line);
  std::sort(logged.begin(), logged.end());
  // The web link, the odd folder, and the folder holding "a b.png", opened when no file manager
  // answered.
  std::vector<std::string> want = {"HTTPS://example.test/a?b=c", (root / "-rf").string(), root.string()};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(logged, want);
}

TEST(Chooser, ZenityThenOurOwnEachGiveTheChoiceOrNothingWhenCancelled) {
  base::testing::TempDir tmp;
  const fs::path root = tmp.Path();
  fs::create_directories(root / "My Project");
  write(root / "a.png", "");
  write(root / "b c.jpg", "");
  const fs::path zenity = root / "zenity", args = root / "args";
  // Answers whatever answer.txt holds, or cancels (exit 1) when there is none.
  write(zenity, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> " + q(args.string()) +
                    "; done\n[ -f " + q((root / "answer.txt").string()) + " ] || exit 1\ncat " +
                    q((root / "answer.txt").string()) + "\n");
  fs::permissions(zenity, fs::perms::owner_all);
  int own_calls = 0;
  ChooserFallback own = [&](const ChooserRequest& r) -> base::Result<Chosen> {
    ++own_calls;
    EXPECT_EQ(r.title, "Choose a Folder");
    return Chosen{(root / "My Project").string()};
  };

  // A null session leaves out the portal, so the zenity stub is asked first.
  Chooser with_zenity(nullptr, own, zenity.string());
  // answer.txt does not exist yet, so the stub exits with 1, which must come back as a success
  // with no paths.
  auto cancelled = with_zenity.ChooseFolder("Choose a Folder", "", "Open");
  ASSERT_TRUE(cancelled);
  EXPECT_TRUE(cancelled->empty());
  write(root / "answer.txt", (root / "a.png").string() + "\x1f" + (root / "b c.jpg").string() + "\n");
  auto photos = with_zenity.ChooseFiles("Add Photos", "", "Add", {"Pictures", {"*.png", "*.jpg"}, {}});
  ASSERT_TRUE(photos) << photos.error().Message();
  EXPECT_EQ(*photos, (Chosen{(root / "a.png").string(), (root / "b c.jpg").string()}));
  // The stub appends, so the file holds the arguments of both calls. The separator is passed only
  // with --multiple, and the filter only when it has a name.
  EXPECT_EQ(slurp(args), "--file-selection\n--title=Choose a Folder\n--directory\n"
                         "--file-selection\n--title=Add Photos\n--multiple\n--separator=\x1f\n"
                         "--file-filter=Pictures | *.png *.jpg\n");
  // In turn: a relative path, a file that does not exist, and a path that keeps a line feed after
  // the final one is removed.
  for (const std::string& bad : {std::string("relative/a.png\n"), (root / "gone").string() + "\n",
                                 (root / "a.png").string() + "\nsecond line\n"}) {
    SCOPED_TRACE(bad);
    write(root / "answer.txt", bad);
    EXPECT_FALSE(with_zenity.ChooseFolder("Choose a Folder", "", "Open"));
  }
  // Neither a cancelled choice nor a refused answer may fall through to the program's own chooser.
  EXPECT_EQ(own_calls, 0);

  Chooser without(nullptr, own, "");
  // An empty name makes the Chooser look for zenity on PATH. Where one is installed it would open
  // a real window, so this part runs only without it.
  if (FindOnPath("zenity").empty()) {
    auto folder = without.ChooseFolder("Choose a Folder", "Where the project is", "Open");
    ASSERT_TRUE(folder);
    EXPECT_EQ(*folder, Chosen{(root / "My Project").string()});
    EXPECT_EQ(own_calls, 1);
    auto none = Chooser(nullptr, nullptr, "").ChooseFolder("Choose a Folder", "", "Open");
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().Message(), "no file chooser");
  }
}

// A stand-in portal file chooser: it answers every request with the files
// in `answer` (none: the person cancelled) and records the options it got.
struct PortalChooser {
  Calls asked;
  // The test changes this between choices, and openFile reads it on the service's thread during
  // one.
  std::vector<std::string> answer;
  sd_bus* bus = nullptr;
};
// Plays the portal's two-step answer: the method returns the handle of a request object at once,
// and the choice follows as a Response signal from that object. On the way it writes the title and
// options into one line for the test to compare.
int openFile(sd_bus_message* m, void* data, sd_bus_error*) {
  auto* self = static_cast<PortalChooser*>(data);
  const char *parent = nullptr, *title = nullptr;
  if (sd_bus_message_read(m, "ss", &parent, &title) < 0) return -EINVAL;
  std::string token, seen = std::string("title=") + title;
  sd_bus_message_enter_container(m, 'a', "{sv}");
  // Walks the dictionary entry by entry; entering returns 0 when the array has no more, which ends
  // the loop.
  while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
    const char* key = nullptr;
    sd_bus_message_read(m, "s", &key);
    const char* type = nullptr;
    // Looks at what the variant holds without consuming it, because the read that follows must
    // name the right type.
    sd_bus_message_peek_type(m, nullptr, &type);
    if (std::string_view(type) == "s") {
      const char* v = nullptr;
      sd_bus_message_read(m, "v", "s", &v);
      // The token goes into the handle, not into the recorded line, so the expected lines need not
      // know its value.
      if (std::string_view(key) == "handle_token") token = v;
      else seen += std::string(" ") + key + "=" + v;
    } else if (std::string_view(type) == "b") {
      int b = 0;
      sd_bus_message_read(m, "v", "b", &b);
      seen += std::string(" ") + key + "=" + (b ? "true" : "false");
    } else {
      sd_bus_message_skip(m, "v");
      // Structured options are recorded by type alone, so the filter shows up as
      // "filters=a(sa(us))".
      seen += std::string(" ") + key + "=" + type;
    }
    sd_bus_message_exit_container(m);
  }
  sd_bus_message_exit_container(m);
  self->asked.add(seen);
  // Builds the handle by the portal's rule: a sender ":1.5" loses its colon and becomes "1_5",
  // followed by the caller's token. A caller can therefore work out the path and listen there
  // before it calls.
  std::string sender = sd_bus_message_get_sender(m) + 1;
  std::replace(sender.begin(), sender.end(), '.', '_');
  const std::string handle = "/org/freedesktop/portal/desktop/request/" + sender + "/" + token;
  // The signal goes out right after this reply, so a client that began listening only after
  // reading the handle could miss it.
  int r = sd_bus_reply_method_return(m, "o", handle.c_str());
  sd_bus_message* signal = nullptr;
  sd_bus_message_new_signal(sd_bus_message_get_bus(m), &signal, handle.c_str(), "org.freedesktop.portal.Request",
                            "Response");
  // A response code of 0 means the person chose and 1 that they cancelled.
  sd_bus_message_append(signal, "u", self->answer.empty() ? 1u : 0u);
  sd_bus_message_open_container(signal, 'a', "{sv}");
  sd_bus_message_open_container(signal, 'e', "sv");
  sd_bus_message_append(signal, "s", "uris");
  sd_bus_message_open_container(signal, 'v', "as");
  std::vector<const char*> uris;
  for (const auto& u : self->answer) uris.push_back(u.c_str());
  // sd-bus reads the list up to a null pointer, so an empty answer is still a valid, empty list.
  uris.push_back(nullptr);
  sd_bus_message_append_strv(signal, const_cast<char**>(uris.data()));
  // The containers close from the inside out: the variant, the dictionary entry, then the array.
  sd_bus_message_close_container(signal);
  sd_bus_message_close_container(signal);
  sd_bus_message_close_container(signal);
  sd_bus_send(sd_bus_message_get_bus(m), signal, nullptr);
  sd_bus_message_unref(signal);
  return r;
}
constexpr sd_bus_vtable kFileChooser[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("OpenFile", "ssa{sv}", "o", openFile, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

TEST(Chooser, ThePortalComesFirstAndGivesLocalPaths) {
  base::testing::TempDir tmp;
  const fs::path root = tmp.Path();
  fs::create_directories(root / "My Project");
  bus::testing::PrivateBus daemon;
  auto session = bus::Connection::Open(daemon.address());
  ASSERT_TRUE(session);
  PortalChooser portal;
  StandIn service(daemon.address(), "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                  "org.freedesktop.portal.FileChooser", kFileChooser, &portal);
  ASSERT_TRUE(service.ready());
  int own_calls = 0;
  // The zenity named at the end of this call does not exist, so a wrong step past the portal would
  // give an error instead of a window.
  Chooser chooser(session->get(), [&](const ChooserRequest&) -> base::Result<Chosen> {
    ++own_calls;
    return Chosen{};
  }, "/nonexistent/zenity");

  portal.answer = {"file://" + root.string() + "/My%20Project"};
  auto folder = chooser.ChooseFolder("Open Project", "Select a project folder.", "Open");
  ASSERT_TRUE(folder) << folder.error().Message();
  EXPECT_EQ(*folder, Chosen{(root / "My Project").string()});
  portal.answer.clear();
  auto cancelled = chooser.ChooseFiles("Attach photos", "", "Attach", {"Pictures", {"*.png"}, {"image/png"}});
  ASSERT_TRUE(cancelled);
  EXPECT_TRUE(cancelled->empty());
  // A portal answer that is no local file is an error, not a reason to try the next chooser.
  portal.answer = {"https://example.test/a.png"};
  EXPECT_FALSE(chooser.ChooseFolder("Open Project", "", "Open"));
  EXPECT_EQ(own_calls, 0);
  // The message text is in none of these lines, since the portal request has no place for it.
  // "filters" appears only for the call that named a filter.
  EXPECT_EQ(portal.asked.all(), (std::vector<std::string>{
                                    "title=Open Project accept_label=Open directory=true multiple=false",
                                    "title=Attach photos accept_label=Attach directory=false multiple=true "
                                    "filters=a(sa(us))",
                                    "title=Open Project accept_label=Open directory=true multiple=false",
                                }));
  // %2F decodes to a slash like any other byte, so it becomes a path separator.
  EXPECT_EQ(PathOfFileURI("file://localhost/a%2Fb"), "/a/b");
  EXPECT_EQ(PathOfFileURI("file://elsewhere/x"), "");
}

// Announces "body-markup", which means bodies are read as markup; the test then expects plain text
// to arrive escaped.
int getCapabilities(sd_bus_message* m, void*, sd_bus_error*) {
  const char* caps[] = {"body", "body-markup", "actions", nullptr};
  sd_bus_message* reply = nullptr;
  sd_bus_message_new_method_return(m, &reply);
  sd_bus_message_append_strv(reply, const_cast<char**>(caps));
  // A null bus makes sd-bus send on the connection the message belongs to.
  int r = sd_bus_send(nullptr, reply, nullptr);
  sd_bus_message_unref(reply);
  return r;
}
// Records app, replaced id, summary, body and actions, joined by bars. The hints and the timeout
// that follow in the signature are left unread.
int notify(sd_bus_message* m, void* data, sd_bus_error*) {
  const char *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
  uint32_t replaces = 0;
  if (sd_bus_message_read(m, "susss", &app, &replaces, &icon, &summary, &body) < 0) return -EINVAL;
  char** actions = nullptr;
  sd_bus_message_read_strv(m, &actions);
  std::string acts;
  for (char** a = actions; a && *a; ++a) {
    acts += std::string(*a) + ",";
    free(*a);
  }
  free(actions);
  auto* calls = static_cast<Calls*>(data);
  calls->add(base::Sprintf("%s|%d|%s|%s|%s", app, replaces, summary, body, acts));
  // The call has been recorded by now, so the first notification gets 41, the second 42 and the
  // third 43. Starting this high keeps the ids apart from 0, which means "replaces nothing".
  return sd_bus_reply_method_return(m, "u", static_cast<uint32_t>(40 + calls->all().size()));
}
constexpr sd_bus_vtable kNotifications[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("GetCapabilities", "", "as", getCapabilities, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Notify", "susssasa{sv}i", "u", notify, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_SIGNAL("ActionInvoked", "us", 0),
    SD_BUS_VTABLE_END,
};

TEST(Notify, ReplacesByIdentifierEscapesMarkupAndReportsClicks) {
  bus::testing::PrivateBus daemon;
  auto session = bus::Connection::Open(daemon.address());
  ASSERT_TRUE(session);
  Calls clicked;
  Notifier n(session->get(), [&](const std::string& id) { clicked.add(id); });
  // No service owns the name yet. The same Notifier must work once one appears, so this first
  // failure must not stick.
  EXPECT_FALSE(n.CanShow());
  EXPECT_FALSE(n.Show("tandrel-setup", "Set-up", "nobody listens"));
  EXPECT_FALSE(Notifier(nullptr, nullptr).CanShow());

  Calls calls;
  StandIn service(daemon.address(), "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                  "org.freedesktop.Notifications", kNotifications, &calls);
  ASSERT_TRUE(service.ready());
  EXPECT_TRUE(n.CanShow());
  ASSERT_TRUE(n.Show("tandrel-setup", "Set-up finished", "<b>3</b> tasks & more"));
  ASSERT_TRUE(n.Show("tandrel-setup", "Set-up finished", "again"));
  ASSERT_TRUE(n.Show("other", "Other", "x"));
  // The second line replaces 41, the id returned for the first, because both share an identifier.
  // "other" has not been shown before, so it replaces 0. The actions come as key and label:
  // "default" and "Show".
  EXPECT_EQ(calls.all(), (std::vector<std::string>{
                             "Tandrel|0|Set-up finished|&lt;b&gt;3&lt;/b&gt; tasks &amp; more|default,Show,",
                             "Tandrel|41|Set-up finished|again|default,Show,",
                             "Tandrel|0|Other|x|default,Show,",
                         }));
  // The person clicks the second set-up notification, then another program's.
  for (auto [id, key] : {std::pair{42u, "default"}, std::pair{42u, "other-action"}, std::pair{99u, "default"}}) {
    // Only 42 with "default" may be reported: 42 is the id the second set-up call got back. The
    // other two have an action the notification does not offer and an id nobody here was given.
    auto sent = base::testing::Run(base::Sprintf(
        "DBUS_SESSION_BUS_ADDRESS=%s dbus-send --session --type=signal /org/freedesktop/Notifications "
        "org.freedesktop.Notifications.ActionInvoked uint32:%d string:%s && echo sent",
        q(daemon.address()), id, key));
    ASSERT_EQ(sent.Stdout, "sent\n");
  }
  ASSERT_TRUE(eventually([&] { return !clicked.all().empty(); }));
  // Leaves time for the two signals that must be ignored to arrive, so that a wrong report would
  // show.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(clicked.all(), std::vector<std::string>{"tandrel-setup"});
}

// Under Xvfb (ctest platform_desktop.xvfb.Notify): Debian's dunst as the
// notification service on a private bus, with dbus-monitor watching.
TEST(Notify, DunstShowsOneNotificationAPlaceAndItsClickComesBack) {
  if (!::getenv("DISPLAY") || FindOnPath("dunst").empty() || FindOnPath("dbus-monitor").empty())
    GTEST_SKIP() << "needs a display, dunst and dbus-monitor";
  base::testing::TempDir tmp;
  const fs::path root = tmp.Path();
  bus::testing::PrivateBus daemon;
  ASSERT_FALSE(daemon.address().empty());
  const std::string env = "DBUS_SESSION_BUS_ADDRESS=" + q(daemon.address()) + " ";
  // Markup on: dunst then announces "body-markup", and bodies come escaped.
  write(root / "dunstrc", "[global]\n    markup = full\n");
  // Dunst runs on in the background with its output thrown away, so the shell prints only its pid,
  // which is needed to end it later.
  auto dunst = base::testing::Run(env + "sh -c 'dunst -config " + q((root / "dunstrc").string()) +
                                  " >/dev/null 2>&1 & echo $!'");
  // The monitor also hears a probe signal, so the test starts once it listens:
  // a Notify sent before then would go unseen.
  auto monitor = base::testing::Run(
      env + "sh -c 'dbus-monitor --address \"$DBUS_SESSION_BUS_ADDRESS\" "
            "\"interface=org.freedesktop.Notifications,member=Notify\" \"interface=org.tandrel.Test\" > " +
      q((root / "monitor").string()) + " 2>/dev/null & echo $!'");
  // The probe is sent again in every round, because a signal sent before the monitor listens is
  // lost.
  ASSERT_TRUE(eventually([&] {
    base::testing::Run(env + "dbus-send --session --type=signal /org/tandrel/Test org.tandrel.Test.Listening");
    return slurp(root / "monitor").find("member=Listening") != std::string::npos;
  }));
  auto session = bus::Connection::Open(daemon.address());
  ASSERT_TRUE(session);
  Calls clicked;
  Notifier n(session->get(), [&](const std::string& id) { clicked.add(id); });
  // Dunst needs a moment to start and take the service's name.
  EXPECT_TRUE(eventually([&] { return n.CanShow(); }));
  ASSERT_TRUE(n.Show("tandrel-setup", "Set-up", "<b>two</b> & done"));
  ASSERT_TRUE(n.Show("tandrel-setup", "Set-up", "again"));
  // The monitor writes its file on its own time, so the test waits for the last body before it
  // reads the whole log.
  EXPECT_TRUE(eventually([&] {
    const std::string seen = slurp(root / "monitor");
    return seen.find("string \"again\"") != std::string::npos;
  }));
  const std::string seen = slurp(root / "monitor");
  EXPECT_NE(seen.find("string \"Tandrel\""), std::string::npos) << seen;
  EXPECT_NE(seen.find("string \"&lt;b&gt;two&lt;/b&gt; &amp; done\""), std::string::npos) << seen;
  // The first call replaces nothing; the second replaces the first one's id.
  const size_t first = seen.find("member=Notify"), second = seen.find("member=Notify", first + 1);
  ASSERT_NE(second, std::string::npos);
  EXPECT_NE(seen.find("uint32 0", first), std::string::npos);
  // The replaced id is the argument right after the application's name, so the search starts at
  // that name within the second call.
  const size_t replaces = seen.find("uint32 ", seen.find("string \"Tandrel\"", second));
  ASSERT_NE(replaces, std::string::npos);
  // Skips the seven characters of "uint32 " and takes the rest of the line: "uint32 5" gives "5".
  const std::string id = seen.substr(replaces + 7, seen.find('\n', replaces) - replaces - 7);
  EXPECT_NE(id, "0");
  // The click is sent by dbus-send with the id read from the log, so it matches only if the
  // Notifier kept the id dunst returned.
  auto sent = base::testing::Run(env + "dbus-send --session --type=signal /org/freedesktop/Notifications "
                                       "org.freedesktop.Notifications.ActionInvoked uint32:" + id +
                                 " string:default && echo sent");
  EXPECT_EQ(sent.Stdout, "sent\n");
  EXPECT_TRUE(eventually([&] { return !clicked.all().empty(); }));
  EXPECT_EQ(clicked.all(), std::vector<std::string>{"tandrel-setup"});
  // Each pid came with its line feed.
  auto pid = [](std::string s) { return s.substr(0, s.find('\n')); };
  // Both programs outlived the shells that started them, so they are ended by pid here.
  base::testing::Run("kill " + pid(dunst.Stdout) + " " + pid(monitor.Stdout) + " 2>/dev/null");
}

}  // namespace
}  // namespace tandrel::platform::desktop
