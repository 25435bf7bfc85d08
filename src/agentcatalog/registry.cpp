// The registry feed's cached copy, its records and their checks.
#include "agentcatalog/registry.h"

#include <sys/stat.h>

#include <chrono>

#include "base/format.h"
#include "base/json_codec.h"
#include "paths/files.h"
#include "paths/paths.h"

namespace tandrel::agentcatalog {

TANDREL_JSON_DEFINE(runner, (Package, "package"), (Args, "args"), (Env, "env"))
TANDREL_JSON_DEFINE(binaryBuild, (Archive, "archive"), (Cmd, "cmd"), (Args, "args"), (Env, "env"),
                    (SHA256, "sha256"))
TANDREL_JSON_DEFINE(distribution, (Npx, "npx"), (Uvx, "uvx"), (Binary, "binary"))
TANDREL_JSON_DEFINE(registryAgent, (ID, "id"), (Name, "name"), (Version, "version"),
                    (Description, "description"), (Repository, "repository"),
                    (Authors, "authors"), (License, "license"), (Distribution, "distribution"))

// The feed's outer form; its codec is only read, so it stays out of the unnamed namespace.
struct feed {
  std::vector<registryAgent> Agents;
};
TANDREL_JSON_DEFINE(feed, (Agents, "agents"))

namespace {

constexpr auto kStaleAfter = std::chrono::hours(24);

}  // namespace

std::string CachePath() { return paths::Join(paths::CacheDir(), "acp-registry.json"); }

std::string ReadFeed() { return readCapped(CachePath()); }

bool FeedStale() {
  struct stat st {};
  if (::stat(CachePath().c_str(), &st) != 0) return true;
  const auto mtime = std::chrono::system_clock::time_point(
      std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec));
  return std::chrono::system_clock::now() - mtime > kStaleAfter;
}

std::string readCapped(std::string_view path, int64_t limit) {
  if (path.empty()) return "";
  auto got = paths::ReadRegularFile(path, limit);
  return got ? std::move(*got) : std::string();
}

base::Result<std::vector<registryAgent>> parseFeed(std::string_view bytes) {
  feed f;
  TRY_STATUS(base::FromJson(bytes, f));
  if (f.Agents.size() > kMaxEntries) f.Agents.resize(kMaxEntries);
  return std::move(f.Agents);
}

std::shared_ptr<const RegistryTable> parseRegistry(std::string_view bytes, builder& b) {
  if (bytes.empty()) return nullptr;
  auto records = parseFeed(bytes);
  if (!records) {
    b.refuse("ACP registry", "can't be read: " + records.error().Message());
    return nullptr;
  }
  auto table = std::make_shared<RegistryTable>();
  for (auto& r : *records) table->try_emplace(r.ID, std::move(r));
  return table;
}

base::Status check(const registryAgent& r) {
  TRY_STATUS(checkTexts({r.Name, r.Version}));
  const auto& d = r.Distribution;
  if (!d.Npx && !d.Uvx && !hasBinary(d)) return base::Fail(base::Error("it says no way to start it"));
  if (d.Npx) TRY_STATUS(check(*d.Npx));
  if (d.Uvx) TRY_STATUS(check(*d.Uvx));
  return base::Ok();
}

base::Status check(const runner& r) {
  if (r.Package.empty() || r.Package.front() == '-') {
    return base::Fail(base::Errorf("its package %q isn't a package", clean(r.Package)));
  }
  TRY(checkLaunch({r.Package}, r.Args, r.Env));
  return base::Ok();
}

bool hasBinary(const distribution& d) {
  std::map<std::string, base::RawJson> builds;
  if (d.Binary.text.empty() || !base::FromJson(d.Binary.text, builds)) return false;
  return !builds.empty();
}

std::optional<binaryBuild> build(const distribution& d, std::string_view platform_key) {
  if (platform_key.empty() || d.Binary.text.empty()) return std::nullopt;
  std::map<std::string, base::RawJson> builds;
  if (!base::FromJson(d.Binary.text, builds)) return std::nullopt;
  auto it = builds.find(std::string(platform_key));
  if (it == builds.end()) return std::nullopt;
  binaryBuild b;
  if (!base::FromJson(it->second.text, b)) return std::nullopt;
  if (b.Archive.empty() || b.Cmd.empty()) return std::nullopt;
  return b;
}

}  // namespace tandrel::agentcatalog
