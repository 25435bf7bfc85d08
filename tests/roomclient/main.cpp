// room-client publish --server LINK --store DB --project NAME --root COMMIT:
// publishes the store at DB (its blobs beside it in blobs/sha256) and prints
// the owner link.
#include <filesystem>
#include <iostream>
#include <map>
#include <string>

#include "base/context.h"
#include "mp/links/links.h"
#include "mp/publish/publish.h"
#include "store/store.h"

namespace {

int usage() {
  std::cerr << "usage: room-client publish --server LINK --store DB --project NAME --root COMMIT\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tandrel;
  if (argc < 2 || std::string(argv[1]) != "publish" || argc % 2 != 0) return usage();
  std::map<std::string, std::string> flags;
  for (int i = 2; i + 1 < argc; i += 2) flags[argv[i]] = argv[i + 1];
  for (const char* f : {"--server", "--store", "--project", "--root"})
    if (!flags.contains(f)) return usage();
  if (flags.size() != 4) return usage();

  auto server = mp::links::ParseEndpoint(flags["--server"]);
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
  auto invite = mp::publish::Publish(ctx, *server, **store, flags["--project"], flags["--root"]);
  (void)(*store)->Close();
  cancel();
  if (!invite) {
    std::cerr << "room-client: Couldn't share the project: " << invite.error().Message() << "\n";
    return 1;
  }
  std::cout << invite->String() << "\n";
  return 0;
}
