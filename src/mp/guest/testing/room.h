// What the guest tests share: a loopback room server with one published
// room whose intents are really applied, a member's configuration that
// records what it saw, and a poll.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/testing/temp_dir.h"
#include "mp/dial/testing/room_server.h"
#include "mp/guest/guest.h"
#include "mp/links/links.h"
#include "mp/publish/publish.h"
#include "roomserver/intent_handler.h"
#include "roomserver/room_server.h"
#include "store/session/testing/fixture.h"

namespace tandrel::mp::guest::guesttest {

using namespace std::chrono_literals;
using store::sessiontest::kBg;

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

}  // namespace tandrel::mp::guest::guesttest
