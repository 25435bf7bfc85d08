// What the guest's tests share: a loopback room server with one published
// room whose intents are really applied, a member's configuration that
// records what it saw, a scripted server, and small waits and lookups.
#pragma once

#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <sys/wait.h>

#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "base/json.h"
#include "base/testing/child.h"
#include "base/testing/temp_dir.h"
#include "rooms/dial/testing/room_server.h"
#include "rooms/guest/guest.h"
#include "rooms/links/links.h"
#include "rooms/proto/session.grpc.pb.h"
#include "rooms/publish/publish.h"
#include "roomserver/intent_handler.h"
#include "roomserver/room_server.h"
#include "store/collab/boards.h"
#include "store/collab/comments.h"
#include "store/session/testing/fixture.h"

// The wire package tandrel.mp.v1 fixes the generated namespace; rooms code calls it v1.
namespace tandrel::rooms { namespace v1 = ::tandrel::mp::v1; }

namespace tandrel::rooms::guest::guesttest {

using namespace std::chrono_literals;
using store::sessiontest::kBg;

inline const store::Actor kAnn{"person", "Ann"};

// Polls until ok() holds, for at most 10 s.
template <class F>
inline bool eventually(F ok) {
  const auto end = std::chrono::steady_clock::now() + 10s;
  while (!ok()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// What one member saw: its log lines, the sleeps it asked for, its end words.
struct Seen {
  std::mutex mu;
  std::vector<std::string> lines;
  std::vector<base::Clock::duration> sleeps;
  std::vector<std::string> ended;
  base::Signal over;

  std::vector<std::string> Lines() {
    std::lock_guard lock(mu);
    return lines;
  }
  std::vector<base::Clock::duration> Sleeps() {
    std::lock_guard lock(mu);
    return sleeps;
  }
};

// A room server with one published room whose intents are really applied.
struct Room {
  base::testing::TempDir dir;
  testing::TestCert cert = testing::MakeCert("room.test");
  std::unique_ptr<roomtest::RoomServer> server;
  links::Invite owner;
  std::string id;
  std::vector<std::string> blobs;  // hashes of the room's blobs

  // The source project gets content's rows (by default a row in every live
  // table and the three fixture blobs) before it is published.
  explicit Room(const std::function<std::vector<std::string>(store::Store&)>& content = store::sessiontest::fill) {
    auto src = store::Store::openAt(kBg, dir.Path() + "/src/project.db", dir.Path() + "/src/blobs",
                                    store::OpenMode::kNormal);
    EXPECT_TRUE(src);
    blobs = content(**src);
    auto s = roomtest::RoomServer::Start({dir.Path() + "/rooms", cert.cert_pem, cert.key_pem, ""});
    EXPECT_TRUE(s) << s.error().Message();
    server = std::move(*s);
    server->HandleIntents(roomtest::IntentCallHandler(roomtest::ApplyIntent));
    auto invite = publish::Publish(kBg, *links::ParseEndpoint(server->Link()), **src, "shop", "c0ffee");
    EXPECT_TRUE(invite) << invite.error().Message();
    owner = *invite;
    id = owner.Room;
    EXPECT_TRUE((*src)->Close());
  }

  // A member's configuration with its own cache and data folders.
  JoinConfig Config(const links::Invite& invite, const std::string& who, Seen& seen) {
    JoinConfig cfg;
    cfg.Invite = invite;
    cfg.Name = who;
    cfg.Dir = dir.Path() + "/" + who + "/cache/joined";
    cfg.KeyDir = dir.Path() + "/" + who + "/data";
    cfg.Log = [&seen](std::string_view line) {
      std::lock_guard lock(seen.mu);
      seen.lines.emplace_back(line);
    };
    cfg.Sleep = [&seen](const base::Context& ctx, base::Clock::duration d) -> base::Status {
      {
        std::lock_guard lock(seen.mu);
        seen.sleeps.push_back(d);
      }
      return ctx.Err();
    };
    cfg.Ended = [&seen](std::string_view words) {
      {
        std::lock_guard lock(seen.mu);
        seen.ended.emplace_back(words);
      }
      seen.over.Raise();
    };
    return cfg;
  }
};

inline std::unique_ptr<Guest> mustJoin(JoinConfig cfg) {
  auto g = Join(kBg, std::move(cfg));
  EXPECT_TRUE(g) << g.error().Message();
  return g ? std::move(*g) : nullptr;
}

inline const people::Person* find(const std::vector<people::Person>& list, std::string_view id) {
  for (const auto& p : list)
    if (p.ID == id) return &p;
  return nullptr;
}

inline bool holdsComment(store::Store& s, std::string_view id) { return store::GetComment(kBg, s, id).has_value(); }

// Whether the store holds a board that ok accepts.
inline bool holdsBoard(store::Store& s, const std::function<bool(const store::Board&)>& ok) {
  auto list = store::ListBoards(kBg, s);
  if (!list) return false;
  for (const auto& b : *list)
    if (ok(b)) return true;
  return false;
}
inline bool holdsBoard(Guest& g, const std::string& id) {
  return holdsBoard(*g.Store(), [&](const store::Board& b) { return b.ID == id; });
}

// A room server that welcomes every hello (or answers it with what the test
// set), never finishes a snapshot, and sends what the test scripts while the
// guest loads.
struct Scripted final : v1::Session::Service {
  using PlayStream = grpc::ServerReaderWriter<v1::ServerMsg, v1::ClientMsg>;
  std::function<void(PlayStream&)> script;
  std::optional<v1::ServerMsg> answer;  // what the hello gets instead of a Welcome
  bool hangUp = false;                   // the stream ends once the script has run
  std::optional<grpc::Status> atHello;   // the hello gets no answer: the stream ends so
  testing::TestCert cert = testing::MakeCert("room.test");
  std::unique_ptr<grpc::Server> server;
  int port = 0;

  Scripted() {
    grpc::SslServerCredentialsOptions tls;
    tls.pem_key_cert_pairs.push_back({cert.key_pem, cert.cert_pem});
    grpc::ServerBuilder builder;
    builder.AddListeningPort("127.0.0.1:0", grpc::SslServerCredentials(tls), &port);
    builder.RegisterService(this);
    builder.AddChannelArgument(GRPC_ARG_HTTP2_MIN_RECV_PING_INTERVAL_WITHOUT_DATA_MS, 1000);
    builder.AddChannelArgument(GRPC_ARG_HTTP2_MAX_PING_STRIKES, 0);
    server = builder.BuildAndStart();
  }
  ~Scripted() override { server->Shutdown(std::chrono::system_clock::now()); }

  links::Invite Invite() const {
    return {"127.0.0.1:" + std::to_string(port), links::fingerprint(cert.der), links::randomToken(),
            links::randomToken()};
  }

  grpc::Status Play(grpc::ServerContext*, PlayStream* stream) override {
    v1::ClientMsg msg;
    if (!stream->Read(&msg)) return grpc::Status::OK;
    if (atHello) return *atHello;
    if (answer) {
      stream->Write(*answer);
      return grpc::Status::OK;
    }
    v1::ServerMsg welcome;
    welcome.mutable_welcome()->set_id("p1");
    welcome.mutable_welcome()->set_token("t1");
    welcome.mutable_welcome()->set_root_commit("c0ffee");
    stream->Write(welcome);
    script(*stream);
    if (hangUp) return grpc::Status::OK;
    while (stream->Read(&msg)) {
    }
    return grpc::Status::OK;
  }
  grpc::Status Snapshot(grpc::ServerContext* ctx, const v1::SnapshotRequest*,
                        grpc::ServerWriter<v1::SnapshotPart>*) override {
    while (!ctx->IsCancelled()) std::this_thread::sleep_for(10ms);
    return grpc::Status::CANCELLED;
  }
};

// room-client join in its own process, with its events read as JSON; each
// operation waits at most wait_ms for the room's answer when given.
struct Client {
  base::testing::Child child;

  Client(const Room& room, const links::Invite& invite, const std::string& who,
         std::optional<int> wait_ms = 1000)
      : child(args(room, invite, who, wait_ms), {.in = true, .out = true}) {}

  // The next event of the kind, the others passed over; null at the end, or
  // when a minute passes without it (the test fails, naming what it saw).
  base::JsonValue Next(std::string_view kind) {
    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + std::chrono::minutes(1);
    std::string seen;
    for (std::string line;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now());
      if (!child.ReadLine(line, left)) break;
      auto j = base::JsonValue::parse(line, nullptr, false);
      if (j.is_object() && j.value("event", "") == kind) return j;
      seen += line + "\n";
    }
    if (clock::now() >= deadline) ADD_FAILURE() << "no \"" << kind << "\" event within a minute; seen:\n" << seen;
    return base::JsonValue();
  }
  void Leave() {
    child.Write("leave\n");
    EXPECT_TRUE(Next("left").is_object());
    const int status = child.Wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }

 private:
  static std::vector<std::string> args(const Room& room, const links::Invite& invite, const std::string& who,
                                       std::optional<int> wait_ms) {
    std::vector<std::string> a{TANDREL_ROOM_CLIENT, "join", "--invite", invite.String(), "--name", who,
                               "--cache", room.dir.Path() + "/" + who + "/cache", "--data",
                               room.dir.Path() + "/" + who + "/data"};
    if (wait_ms) a.insert(a.end(), {"--wait", std::to_string(*wait_ms)});
    return a;
  }
};

}  // namespace tandrel::rooms::guest::guesttest
