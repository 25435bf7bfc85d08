// The service loop and the lease protocol. Provisioning and release are
// serialised by one lock; waiting for a client's bytes happens outside it.
#include "capturesvc/service.h"

#include <dirent.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <list>
#include <thread>

#include "base/format.h"
#include "base/json.h"
#include "base/json_codec.h"
#include "base/log.h"
#include "base/scope_exit.h"
#include "platform/process/spawn.h"
#include "platform/userns/userns.h"
#include "netfence/folders.h"

namespace tandrel::capturesvc {

namespace svcmgr = platform::svcmgr;
using platform::unixsock::Conn;
using platform::unixsock::Listener;

TANDREL_JSON_DEFINE(leaseOffer, (Name, "Name"), (Workspace, "Workspace"), (Error, "Error"))

namespace {

constexpr uint32_t kInvalidName = 123;
constexpr uint32_t kOpenFailed = 110;

// The socket's folder must be root's and writable by no one else: only root
// can then create or replace the socket.
base::Status checkSocketFolder(const std::string& folder) {
  if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) {
    return std::unexpected(base::PathErrno("mkdir", folder, errno));
  }
  struct stat st{};
  if (::lstat(folder.c_str(), &st) != 0) return std::unexpected(base::PathErrno("lstat", folder, errno));
  if (!S_ISDIR(st.st_mode) || st.st_uid != 0 || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    return std::unexpected(base::Errorf("the capture socket folder %s is not root's alone", folder));
  }
  return base::Ok();
}

// A stale socket (nobody answers) is removed; a served one or anything else
// at the path is left and fails.
base::Status clearStaleSocket(const std::string& path) {
  struct stat st{};
  if (::lstat(path.c_str(), &st) != 0) return base::Ok();
  if (!S_ISSOCK(st.st_mode)) return std::unexpected(base::Errorf("%s is not a socket", path));
  auto probe = platform::unixsock::Dial(base::Background(), path, std::chrono::milliseconds(100));
  if (probe) return std::unexpected(base::Errorf("the capture socket %s is served already", path));
  if (::unlink(path.c_str()) != 0) return std::unexpected(base::PathErrno("remove", path, errno));
  return base::Ok();
}

// Every process of the uid is killed until none is left, so nothing keeps the
// identity once its fence is gone.
void killUid(uid_t uid) {
  for (int round = 0; round < 100; ++round) {
    bool any = false;
    DIR* d = ::opendir("/proc");
    if (d == nullptr) return;
    while (dirent* e = ::readdir(d)) {
      char* end = nullptr;
      long pid = std::strtol(e->d_name, &end, 10);
      if (end == e->d_name || *end != '\0') continue;
      struct stat st{};
      if (::stat(("/proc/" + std::string(e->d_name)).c_str(), &st) != 0 || st.st_uid != uid) continue;
      any = true;
      ::kill(static_cast<pid_t>(pid), SIGKILL);
    }
    ::closedir(d);
    if (!any) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// Runs a program with the lease's uid appended, within the time limit.
base::Status runTool(const std::vector<std::string>& argv, uid_t uid, Duration limit,
                     const base::Context& ctx) {
  if (argv.empty()) return base::Ok();
  platform::SpawnSpec command;
  command.path = argv[0];
  command.argv = argv;
  command.argv.push_back(std::to_string(uid));
  command.env = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin"};
  auto child = TRY(platform::Spawn(command));
  auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (child->Poll()) {
      platform::RawExit exit = child->Reap();
      if (exit.exited && exit.code == 0) return base::Ok();
      return std::unexpected(base::Errorf("%s: %s", argv[0], platform::DecideExit(exit, 0).String()));
    }
    if (!ctx.Err() || std::chrono::steady_clock::now() >= deadline) {
      (void)child->Kill(SIGKILL);
      child->Reap();
      return std::unexpected(base::Errorf("%s: %w", argv[0], base::ErrDeadlineExceeded));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace

base::Result<std::string> offerLine(const leaseOffer& offer) {
  std::string text = TRY(base::ToJson(offer));
  return text + "\n";
}

base::Status expectByte(Conn& conn) {
  char b = TRY(conn.ReadByte());
  if (b != 0x01) return std::unexpected(base::Error("the capture helper rejected the request"));
  return base::Ok();
}

base::Result<std::unique_ptr<Listener>> captureService::listen() {
  if (options_.listen) return options_.listen();
  std::string path = netfence::SocketPath();
  TRY_STATUS(checkSocketFolder(path.substr(0, path.rfind('/'))));
  TRY_STATUS(clearStaleSocket(path));
  auto l = TRY(Listener::Listen(path, 0666));
  return std::make_unique<Listener>(std::move(l));
}

uint32_t captureService::Execute(const base::Chan<svcmgr::Control>& requests,
                                 const svcmgr::Reporter& report) {
  // 1-3.
  report(svcmgr::kStartPending);
  if (auto ok = prepareCaptureRoot(dir_); !ok) {
    base::Log("capture", "prepare %s: %s", dir_, ok.error().Message());
    return kInvalidName;
  }
  auto listener = listen();
  if (!listener) {
    base::Log("capture", "listen: %s", listener.error().Message());
    return kOpenFailed;
  }
  // 4-5.
  auto [ctx, cancel] = base::WithCancel(base::Background());
  base::Signal ended;
  std::jthread loop([&, ctx = ctx] {
    accept(ctx, **listener);
    ended.Raise();
  });
  report(svcmgr::kRunning);
  // 6.
  for (;;) {
    std::optional<svcmgr::Control> control;
    int which = base::Select({requests.RecvCase(&control), ended.Case()});
    if (which == 1) {
      // The listener failed on its own: a failure, not a clean stop.
      (*listener)->Close();
      cancel();
      loop.join();
      return kOpenFailed;
    }
    if (!control) continue;
    if (*control == svcmgr::Control::kInterrogate) {
      report(svcmgr::kRunning);
      continue;
    }
    report(svcmgr::kStopPending);
    cancel();
    (*listener)->Close();
    loop.join();
    return 0;
  }
}

void captureService::accept(const base::Context& ctx, Listener& listener) {
  std::mutex mu;
  std::condition_variable cv;
  int running = 0;
  std::list<std::jthread> handlers;
  auto wake = ctx.OnDone([&] {
    std::lock_guard lock(mu);
    cv.notify_all();
  });
  for (;;) {
    {
      std::unique_lock lock(mu);
      cv.wait(lock, [&] { return running < options_.places || !ctx.Err(); });
      if (!ctx.Err()) break;
    }
    auto conn = listener.Accept();
    if (!conn) break;
    std::lock_guard lock(mu);
    ++running;
    handlers.emplace_back([this, &mu, &cv, &running, ctx, c = std::move(*conn)]() mutable {
      handle(ctx, c);
      c.Shutdown();
      std::lock_guard lock(mu);
      --running;
      cv.notify_all();
    });
  }
  for (std::jthread& t : handlers) t.join();
}

void captureService::handle(const base::Context& ctx, Conn& conn) {
  // 1. A service stop ends every connection.
  auto stop = ctx.OnDone([&conn] { conn.Shutdown(); });
  // Before the first byte: root or a person only; system accounts and lease
  // identities are closed at once, nothing read or made.
  auto peer = conn.Peer();
  if (!peer || !isPersonOrRoot(peer->uid)) return;
  // 2-3.
  if (!conn.SetDeadline(std::chrono::steady_clock::now() + options_.deadline)) return;
  if (!expectByte(conn)) return;
  // 4-5. The credentials are the pipe's user.
  auto provisioned = provision(ctx, peer->uid);
  if (!provisioned) {
    if (auto line = offerLine({"", "", provisioned.error().Message()})) (void)conn.Write(*line);
    return;
  }
  auto& [offer, lease] = *provisioned;
  // 6. Released exactly once, whichever way the handler leaves.
  bool released = false;
  auto releaseOnce = [&]() -> base::Status {
    if (released) return base::Ok();
    released = true;
    return release(lease);
  };
  base::ScopeExit guard([&] { (void)releaseOnce(); });
  // 7-8.
  auto line = offerLine(offer);
  if (!line || !conn.WriteWithFd(*line, lease.ns.Get())) return;
  if (!expectByte(conn)) return;
  // 9-11. The undo is registered first, so a half-made exemption goes too.
  uid_t uid = lease.uid;
  Duration undo_timeout = options_.undo_timeout;
  std::vector<std::string> remove = options_.exempt_remove;
  lease.fence.releaseProfile = [remove, uid, undo_timeout] {
    return runTool(remove, uid, undo_timeout, base::Background());
  };
  if (!runTool(options_.exempt_add, uid, options_.tool_timeout, ctx)) {
    (void)conn.Write(std::string_view("\x00", 1));
    return;
  }
  // 12-13.
  if (!conn.SetDeadline(std::nullopt) || !conn.Write("\x01")) return;
  if (!expectByte(conn)) return;
  bool ok = releaseOnce().has_value();
  (void)conn.Write(ok ? std::string_view("\x01", 1) : std::string_view("\x00", 1));
}

base::Result<std::pair<leaseOffer, Lease>> captureService::provision(const base::Context&, uid_t client) {
  std::lock_guard lock(access_);
  // 1-2. A token whose uid a live lease, a leftover folder or an account
  // names is drawn again.
  std::set<uid_t> taken = namedUids(dir_);
  Lease lease;
  for (int tries = 0;; ++tries) {
    lease.token = options_.token ? options_.token() : randomToken();
    lease.uid = profileUid(containerName(lease.token));
    if (!live_.contains(lease.uid) && !taken.contains(lease.uid) && ::getpwuid(lease.uid) == nullptr) break;
    if (tries == 64) return std::unexpected(base::Errorf("derive capture identity: %w", base::ErrExist));
  }
  // 3.
  lease.workspace = dir_ + "/w-" + lease.token;
  TRY_STATUS(makeWorkspace(lease.workspace, client, lease.uid));
  auto removeWorkspace = [&](std::vector<base::Error>& errs) {
    if (::rmdir(lease.workspace.c_str()) != 0) errs.push_back(base::PathErrno("remove", lease.workspace, errno));
  };
  // 4.
  auto fence = netfence::openFence(lease.uid);
  if (!fence) {
    std::vector<base::Error> errs{fence.error()};
    removeWorkspace(errs);
    return std::unexpected(base::Join(std::move(errs)));
  }
  lease.fence = std::move(*fence);
  // 5. The grant's undo belongs to the fence, also when it failed part-way.
  auto grant = std::make_shared<TraversalGrant>();
  lease.fence.releasePaths = [grant] { return grant->Revoke(); };
  // Undoes what was made so far; the errors are joined.
  auto abandon = [&](base::Error first) {
    std::vector<base::Error> errs{std::move(first)};
    if (auto c = lease.fence.Close(); !c) errs.push_back(c.error());
    removeWorkspace(errs);
    return std::unexpected(base::Join(std::move(errs)));
  };
  if (auto granted = grantTraversal(lease.workspace, lease.uid, *grant); !granted) {
    return abandon(granted.error());
  }
  // The identity the worker's child takes.
  auto ns = platform::userns::MakeLeaseNamespace(client, lease.uid);
  if (!ns) return abandon(base::Errorf("derive capture identity: %w", ns.error()));
  lease.ns = std::move(*ns);
  live_.insert(lease.uid);
  leaseOffer offer{containerName(lease.token), lease.workspace, ""};
  return std::pair{std::move(offer), std::move(lease)};
}

base::Status captureService::release(Lease& lease) {
  std::lock_guard lock(access_);
  lease.ns.Reset();
  killUid(lease.uid);
  std::vector<base::Error> errs;
  if (auto r = lease.fence.Close(); !r) errs.push_back(r.error());
  if (::rmdir(lease.workspace.c_str()) != 0) errs.push_back(base::PathErrno("remove", lease.workspace, errno));
  live_.erase(lease.uid);
  if (!errs.empty()) return std::unexpected(base::Join(std::move(errs)));
  return base::Ok();
}

base::Status Serve(const Options& options) {
  std::string dir = TRY(netfence::StorageDirectory());
  captureService service(dir, options);
  return svcmgr::RunService(netfence::ManagerLayout(), netfence::kServiceName,
                            [&](const base::Chan<svcmgr::Control>& requests, const svcmgr::Reporter& report) {
                              return service.Execute(requests, report);
                            });
}

}  // namespace tandrel::capturesvc
