// room-client publish --server LINK --store DB --project NAME --root COMMIT:
// publishes the store at DB (its blobs beside it in blobs/sha256) and prints
// the owner link.
//
// room-client join --invite LINK --name N --cache DIR --data DIR [--wait MS]:
// joins the room (the copy under DIR/joined, the author key in the data
// folder; each operation waits at most MS for the room's answer) and prints
// events as JSON lines: joined, people, changes applied (seq, rows), refused
// (a queued edit), a result or error of each command, ended, left; joined
// always first, what the guest reported before it right after it. Commands
// on stdin, one a line: "presence {JSON}" (frame, over, x, y), "op NAME [JSON
// args]" (through the guest's write interface), "preview HASH TIER" (the kept
// file's path), "blob HASH" (read through the copy, fetched from the room
// when the copy lacks it: its size and SHA-256), "leave".
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include <mutex>
#include <nlohmann/json.hpp>
#include <tuple>

#include "base/context.h"
#include "base/json.h"
#include "base/sha256.h"
#include "rooms/guest/guest.h"
#include "rooms/intents/intents.h"
#include "rooms/links/links.h"
#include "rooms/publish/publish.h"
#include "store/blobs.h"
#include "store/store.h"

namespace {

using namespace tandrel;

int usage() {
  std::cerr << "usage: room-client publish --server LINK --store DB --project NAME --root COMMIT\n"
               "       room-client join --invite LINK --name N --cache DIR --data DIR [--wait MS]\n";
  return 2;
}

std::mutex outMu;
// The guest reports from its own task, which goes on (sends a queued edit,
// takes its answer) while Join is still returning here: what it reports
// before "joined" is out waits for it, so a reader that waits for "joined"
// first passes over nothing.
bool joinedOut = false;          // under outMu
std::vector<std::string> early;  // under outMu
void emit(const base::JsonValue& event) {
  std::lock_guard lock(outMu);
  std::cout << event.dump() << std::endl;
}
void report(const base::JsonValue& event) {
  std::lock_guard lock(outMu);
  if (!joinedOut) {
    early.push_back(event.dump());
    return;
  }
  std::cout << event.dump() << std::endl;
}
void emitJoined(const base::JsonValue& joined) {
  std::lock_guard lock(outMu);
  std::cout << joined.dump() << std::endl;
  for (const std::string& line : early) std::cout << line << std::endl;
  early.clear();
  joinedOut = true;
}

// One operation by name, its arguments read with the intent codec and passed
// to the write interface; its result as the codec writes it.
base::Result<std::string> runOp(const base::Context& ctx, project::WriteInterface& w, std::string_view name,
                                std::string_view args) {
  std::optional<base::Result<std::string>> out;
  const bool known = rooms::intents::VisitOp(name, [&](auto op) {
    using Op = decltype(op);
    out = [&]() -> base::Result<std::string> {
      auto decoded = TRY(rooms::intents::DecodeArgs<Op>(args));
      const store::Actor me{"person", "room-client"};
      auto call = [&](auto&&... a) {
        if constexpr (Op::kReadsCopy) {
          return (w.*Op::kMethod)(ctx, std::get<0>(decoded), std::get<2>(decoded), me);
        } else if constexpr (Op::kActor) {
          return (w.*Op::kMethod)(ctx, a..., me);
        } else {
          return (w.*Op::kMethod)(ctx, a...);
        }
      };
      auto r = std::apply(call, decoded);
      if (!r) return base::Fail(r.error());
      if constexpr (std::is_same_v<typename Op::Value, rooms::intents::NoValue>) {
        return std::string();
      } else {
        return rooms::intents::EncodeValue<Op>(*r);
      }
    }();
  });
  if (!known) return base::Fail(base::Error("no operation " + std::string(name)));
  return std::move(*out);
}

base::JsonValue peopleJson(const std::vector<rooms::people::Person>& list) {
  base::JsonValue out = base::JsonValue::array();
  for (const auto& p : list) {
    out.push_back({{"id", p.ID}, {"name", p.Name}, {"owner", p.Owner}, {"frame", p.Here.Frame},
                   {"over", p.Here.Over}, {"x", p.Here.X}, {"y", p.Here.Y}});
  }
  return out;
}

int join(std::map<std::string, std::string>& flags) {
  for (const char* f : {"--invite", "--name", "--cache", "--data"})
    if (!flags.contains(f)) return usage();
  long waitMS = 0;
  if (auto it = flags.find("--wait"); it != flags.end()) {
    char* end = nullptr;
    waitMS = std::strtol(it->second.c_str(), &end, 10);
    if (end == it->second.c_str() || *end != '\0' || waitMS <= 0) return usage();
  }
  if (flags.size() != (waitMS > 0 ? 5u : 4u)) return usage();
  auto invite = rooms::links::ParseInvite(flags["--invite"]);
  if (!invite) {
    std::cerr << "room-client: " << invite.error().Message() << "\n";
    return 1;
  }
  std::shared_ptr<rooms::guest::Guest*> self = std::make_shared<rooms::guest::Guest*>(nullptr);
  std::mutex selfMu;
  rooms::guest::JoinConfig cfg;
  cfg.Invite = *invite;
  cfg.Name = flags["--name"];
  cfg.Dir = (std::filesystem::path(flags["--cache"]) / "joined").string();
  cfg.KeyDir = flags["--data"];
  cfg.Changed = [&] {
    std::lock_guard lock(selfMu);
    if (*self) report({{"event", "people"}, {"people", peopleJson(*(*self)->People())}});
  };
  cfg.Ended = [](std::string_view words) { report({{"event", "ended"}, {"words", words}}); };
  cfg.EditRefused = [](std::string_view words) { report({{"event", "refused"}, {"words", words}}); };
  cfg.Log = [](std::string_view line) { std::cerr << line << "\n"; };
  cfg.Applied = [](uint64_t seq, size_t rows) { report({{"event", "changes applied"}, {"seq", seq}, {"rows", rows}}); };
  const base::Context ctx = base::Background();
  auto g = rooms::guest::Join(ctx, cfg);
  if (!g) {
    emit({{"event", "error"}, {"words", g.error().Message()}});
    return 1;
  }
  rooms::guest::Guest& guest = **g;
  {
    std::lock_guard lock(selfMu);
    *self = &guest;
  }
  base::JsonValue joined = {{"event", "joined"},     {"me", guest.Me()},          {"session", guest.Session()},
                            {"project", guest.Project()}, {"copy", guest.CopyDir()}, {"temp", guest.TempCopy()},
                            {"people", peopleJson(*guest.People())}};
  if (auto share = guest.ShareInvite()) joined["share"] = share->String();
  emitJoined(joined);

  for (std::string line; std::getline(std::cin, line);) {
    const std::string cmd = line.substr(0, line.find(' '));
    const std::string rest = line.size() > cmd.size() ? line.substr(cmd.size() + 1) : "";
    if (cmd == "leave") break;
    if (cmd == "presence") {
      rooms::people::Presence p;
      const base::JsonValue j = base::JsonValue::parse(rest.empty() ? "{}" : rest, nullptr, false);
      if (j.is_object()) {
        p.Frame = j.value("frame", "");
        p.Over = j.value("over", "");
        p.X = j.value("x", 0.0);
        p.Y = j.value("y", 0.0);
      }
      guest.SetPresence(p);
      continue;
    }
    if (cmd == "op") {
      const std::string name = rest.substr(0, rest.find(' '));
      const std::string args = rest.size() > name.size() ? rest.substr(name.size() + 1) : "[]";
      base::Context opCtx = ctx;
      base::CancelFunc opDone = [] {};
      if (waitMS > 0) std::tie(opCtx, opDone) = base::WithTimeout(ctx, std::chrono::milliseconds(waitMS));
      auto r = runOp(opCtx, guest.Writes(), name, args);
      opDone();
      if (r) {
        emit({{"event", "result"}, {"op", name}, {"value", *r}});
      } else {
        emit({{"event", "error"}, {"op", name}, {"words", r.error().Message()}});
      }
      continue;
    }
    if (cmd == "preview") {
      const std::string hash = rest.substr(0, rest.find(' '));
      const std::string tier = rest.size() > hash.size() ? rest.substr(hash.size() + 1) : "";
      auto path = guest.Preview(ctx, hash, tier.empty() ? -1 : std::atoi(tier.c_str()));
      if (path) {
        emit({{"event", "preview"}, {"hash", hash}, {"path", *path}});
      } else {
        emit({{"event", "error"}, {"command", cmd}, {"words", path.error().Message()}});
      }
      continue;
    }
    if (cmd == "blob") {
      auto bytes = store::ReadBlob(ctx, *guest.Store(), rest);
      if (!bytes) {
        emit({{"event", "error"}, {"command", cmd}, {"words", bytes.error().Message()}});
        continue;
      }
      base::Sha256 sum;
      sum.Update(std::span<const uint8_t>(*bytes));
      emit({{"event", "blob"}, {"hash", rest}, {"size", bytes->size()}, {"sha256", sum.HexSum()}});
      continue;
    }
    emit({{"event", "error"}, {"words", "unknown command " + cmd}});
  }
  {
    std::lock_guard lock(selfMu);
    *self = nullptr;
  }
  guest.Leave();
  emit({{"event", "left"}});
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc % 2 != 0) return usage();
  std::map<std::string, std::string> flags;
  for (int i = 2; i + 1 < argc; i += 2) flags[argv[i]] = argv[i + 1];
  if (std::string(argv[1]) == "join") return join(flags);
  if (std::string(argv[1]) != "publish") return usage();
  for (const char* f : {"--server", "--store", "--project", "--root"})
    if (!flags.contains(f)) return usage();
  if (flags.size() != 4) return usage();

  auto server = rooms::links::ParseEndpoint(flags["--server"]);
  if (!server) {
    std::cerr << "room-client: " << server.error().Message() << "\n";
    return 1;
  }
  const std::filesystem::path db = flags["--store"];
  auto [ctx, cancel] = base::WithTimeout(base::Background(), std::chrono::minutes(10));
  auto store = store::Store::OpenAt(ctx, db.string(), (db.parent_path() / "blobs" / "sha256").string());
  if (!store) {
    std::cerr << "room-client: " << store.error().Message() << "\n";
    return 1;
  }
  auto invite = rooms::publish::Publish(ctx, *server, **store, flags["--project"], flags["--root"]);
  (void)(*store)->Close();
  cancel();
  if (!invite) {
    std::cerr << "room-client: Couldn't share the project: " << invite.error().Message() << "\n";
    return 1;
  }
  std::cout << invite->String() << "\n";
  return 0;
}
