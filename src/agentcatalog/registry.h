// The public ACP registry feed: its cached copy in the cache folder, its
// records and the checks on them, and the downloads it offers per platform.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agentcatalog/catalog.h"
#include "base/context.h"
#include "base/json.h"
#include "base/result.h"
#include "httpget/get.h"

namespace tandrel::agentcatalog {

// This build's platform key in the feed's "binary" table.
inline constexpr std::string_view kPlatformKey = "linux-x86_64";
inline constexpr int64_t kMaxFeedBytes = kMaxFileBytes;

struct runner {
  std::string Package{};
  std::vector<std::string> Args{};
  EnvTable Env{};
  bool operator==(const runner&) const = default;
};
TANDREL_JSON_DECLARE(runner);

struct binaryBuild {
  std::string Archive{};
  std::string Cmd{};
  std::vector<std::string> Args{};
  EnvTable Env{};
  std::string SHA256{};
  bool operator==(const binaryBuild&) const = default;
};
TANDREL_JSON_DECLARE(binaryBuild);

struct distribution {
  std::optional<runner> Npx{};
  std::optional<runner> Uvx{};
  base::RawJson Binary{};  // platform key to download, parsed when needed
  bool operator==(const distribution&) const = default;
};
TANDREL_JSON_DECLARE(distribution);

struct registryAgent {
  std::string ID{};
  std::string Name{};
  std::string Version{};
  std::string Description{};
  std::string Repository{};
  std::vector<std::string> Authors{};
  std::string License{};
  distribution Distribution{};
  bool operator==(const registryAgent&) const = default;
};
TANDREL_JSON_DECLARE(registryAgent);

std::string CachePath();
// The copy's bytes, empty when there is no usable copy.
std::string ReadFeed();
// Missing, unreadable, or more than 24 hours old.
bool FeedStale();
// A catalog source's bytes: empty for an empty path or any failure.
std::string readCapped(std::string_view path, int64_t limit = kMaxFileBytes);

// Downloads the feed over HTTPS within `limit` and replaces the copy; any
// failure leaves the old copy as it was.
base::Status fetch(const base::Context& ctx, const httpget::Client& client, std::string_view address,
                   base::Clock::duration limit, int64_t max_bytes = kMaxFeedBytes);

// At most the first 500 records.
base::Result<std::vector<registryAgent>> parseFeed(std::string_view bytes);
// The registry table, or none (with a refusal in `b` when the feed can't be read).
std::shared_ptr<const RegistryTable> parseRegistry(std::string_view bytes, builder& b);

base::Status check(const registryAgent& r);
base::Status check(const runner& r);
bool hasBinary(const distribution& d);
std::optional<binaryBuild> build(const distribution& d, std::string_view platform_key);

}  // namespace tandrel::agentcatalog
