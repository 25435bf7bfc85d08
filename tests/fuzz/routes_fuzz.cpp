// Arbitrary bytes as a map capture's route files, as the desktop imports
// them from a run folder: map.json, routes.json and unreached.json, cut from
// the input at "%%" lines (unreached.json is left out when there is no
// second cut), imported into a project store. What lands counts no more
// unreached routes than routes.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>

#include "app/capture/map_routes.h"
#include "base/context.h"
#include "fuzz_support.h"
#include "store/store.h"

using namespace tandrel;

namespace {

struct World {
  fuzz::Scratch scratch;
  std::shared_ptr<store::Store> st;
  World() {
    auto s = store::Store::OpenAt(base::Background(), scratch.Root() + "/project.db", scratch.Root() + "/blobs");
    if (!s) __builtin_trap();
    st = std::move(*s);
    std::filesystem::create_directories(scratch.Root() + "/run");
  }
};

void put(const std::string& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static World w;
  std::string_view in(reinterpret_cast<const char*>(data), size);
  const std::string folder = w.scratch.Root() + "/run";
  const char* names[] = {"map.json", "routes.json", "unreached.json"};
  std::error_code ec;
  std::filesystem::remove(folder + "/unreached.json", ec);
  for (const char* name : names) {
    size_t cut = in.find("\n%%\n");
    put(folder + "/" + name, in.substr(0, cut));
    if (cut == std::string_view::npos) break;
    in.remove_prefix(cut + 4);
  }
  auto got = app::importMapRoutes(base::Background(), *w.st, folder, "fuzz");
  if (got && (got->Unreached < 0 || got->Unreached > got->Routes)) __builtin_trap();
  return 0;
}
