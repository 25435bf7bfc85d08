// Arbitrary bytes as the two agent files the catalog reads from disk: the
// Zed editor's settings (JSON with comments and trailing commas) and
// Tandrel's own agents file, each read into a catalog with a registry copy
// and a finder that knows one program. Blanking comments keeps the length,
// and every agent the catalog takes has a plain id.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "agentcatalog/catalog.h"
#include "agentcatalog/own.h"
#include "agentcatalog/registry.h"
#include "agentcatalog/zed.h"
#include "base/json.h"
#include "fuzz_support.h"

using namespace tandrel;
namespace ac = tandrel::agentcatalog;

namespace {

struct World {
  fuzz::Scratch scratch;  // the data folder own agents' files are looked for in
  std::shared_ptr<ac::RegistryTable> registry = std::make_shared<ac::RegistryTable>();
  World() {
    ::setenv("TANDREL_DATA_DIR", scratch.Root().c_str(), 1);
    auto rec = [](std::string_view json) { return base::ParseJson<ac::registryAgent>(json).value(); };
    (*registry)["both"] = rec(R"({"id":"both","name":"Both","version":"1","distribution":{
        "npx":{"package":"n"},"uvx":{"package":"u","args":["--acp"],"env":{"K":"v"}}}})");
    (*registry)["dl"] = rec(R"({"id":"dl","distribution":{"binary":{"x":{}}}})");
  }
};

ac::Finder onlyUvx() {
  return [](std::string_view name) -> base::Result<std::string> {
    if (name == "uvx") return std::string("/usr/bin/uvx");
    return base::Fail(base::Error("not found"));
  };
}

void checkCatalog(const ac::builder& b) {
  for (const ac::Agent& a : b.catalog.Agents) {
    if (!ac::IsPlainID(a.ID)) __builtin_trap();
  }
  (void)b.catalog.RefusedHelp();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static World w;
  std::string_view in(reinterpret_cast<const char*>(data), size);
  if (ac::stripJSONC(in).size() != in.size()) __builtin_trap();
  for (bool feed : {true, false}) {
    ac::builder zed;
    zed.finder = onlyUvx();
    if (feed) zed.registry = w.registry;
    zed.zedAgents(in);
    checkCatalog(zed);
  }
  ac::builder own;
  own.finder = onlyUvx();
  own.registry = w.registry;
  own.ownAgents(in);
  checkCatalog(own);
  return 0;
}
