// The registry feed's cached copy, its records and their checks.
#include "agentcatalog/registry.h"

#include <sys/stat.h>

#include <chrono>
#include <tuple>

#include "base/format.h"
#include "base/json_codec.h"
#include "base/scope_exit.h"
#include "paths/files.h"
#include "paths/paths.h"

namespace tandrel::agentcatalog {

// Keeps a local copy of the registry feed and turns it into records. A download is collected in
// memory, tested for its outer form and only then written over the copy, so the cache file is the
// one state that fetching and reading share. Reading goes from capped bytes to records to a table
// by ID. Parsing doesn't run the record checks or decode the binary builds; callers ask for those
// one record at a time.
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
constexpr int kMaxFeedRedirects = 2;

// The body callback returns this error and fetch recognizes it afterwards, to report the limit in
// place of a general download error.
const base::Error errFeedTooBig = base::Sentinel("the feed is too big");

// The feed's outer form: an object whose "agents", when present, is a list.
base::Status outerForm(std::string_view body) {
  auto v = base::ParseJson<base::JsonValue>(body);
  if (!v) return base::Fail(v.error());
  if (!v->is_object()) return base::Fail(base::Error("the feed isn't a JSON object"));
  // A missing or null list passes, so {} is a feed without agents, while {"agents":{}} is turned
  // down. The records themselves aren't looked at here.
  if (auto it = v->find("agents"); it != v->end() && !it->is_array() && !it->is_null()) {
    return base::Fail(base::Error("its \"agents\" isn't a list"));
  }
  return base::Ok();
}

}  // namespace

std::string CachePath() { return paths::Join(paths::CacheDir(), "acp-registry.json"); }

std::string ReadFeed() { return readCapped(CachePath()); }

bool FeedStale() {
  struct stat st {};
  // With no copy to date, the answer is stale, which asks for a download.
  if (::stat(CachePath().c_str(), &st) != 0) return true;
  // Both clocks count from the Unix epoch, so they subtract directly. An age of exactly 24 hours
  // is still fresh, and so is a time in the future, whose age is negative.
  const auto mtime = std::chrono::system_clock::time_point(
      std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec));
  return std::chrono::system_clock::now() - mtime > kStaleAfter;
}

std::string readCapped(std::string_view path, int64_t limit) {
  if (path.empty()) return "";
  auto got = paths::ReadRegularFile(path, limit);
  return got ? std::move(*got) : std::string();
}

base::Status fetch(const base::Context& parent, const httpget::Client& client, std::string_view address,
                   base::Clock::duration limit, int64_t max_bytes) {
  base::Context ctx;
  base::CancelFunc cancel;
  std::tie(ctx, cancel) = base::WithTimeout(parent, limit);
  // Cancels the timed context on every way out, early returns included.
  base::ScopeExit stop([&] { cancel(); });
  auto url = weburl::Parse(address);
  if (!url) return base::Fail(base::Errorf("fetch registry: %w", url.error()));
  // The feed decides what a person installs: HTTPS only, on every hop.
  if (url->scheme != "https") return base::Fail(base::Error("fetch registry: the feed isn't an HTTPS address"));
  // The body callback appends to this by reference, so it has to outlive the Get call.
  std::string body;
  httpget::Request req{
      .URL = std::string(address),
      .Redirect = [](const weburl::URL& first, const weburl::URL& next, int before) -> base::Status {
        if (next.scheme != "https") return base::Fail(base::Error("it was sent to an address that isn't HTTPS"));
        // Compared with the first address, not the previous hop, so a chain can't drift to another
        // host step by step.
        if (next.host != first.host) return base::Fail(base::Errorf("redirected to %s", next.host));
        // The count is of redirects already followed: the first two hops see 0 and 1 and pass, the
        // third sees 2 and stops.
        if (before >= kMaxFeedRedirects) return base::Fail(base::Error("too many redirects"));
        return base::Ok();
      },
      .Body = [&](std::string_view chunk) -> base::Status {
        // Tested before appending, so the body never grows past the limit; a feed of exactly
        // max_bytes is accepted.
        if (static_cast<int64_t>(body.size() + chunk.size()) > max_bytes) return base::Fail(errFeedTooBig);
        body.append(chunk);
        return base::Ok();
      }};
  httpget::Response resp;
  if (auto got = httpget::Get(ctx, client, req); got) {
    resp = *got;
  } else if (base::Is(got.error(), errFeedTooBig)) {
    // The shift turns bytes into whole megabytes: 4194304 >> 20 is 4.
    return base::Fail(base::Errorf("fetch registry: the feed is over %d MB", max_bytes >> 20));
  } else {
    return base::Fail(base::Errorf("fetch registry: %w", got.error()));
  }
  if (resp.Status != 200) return base::Fail(base::Errorf("fetch registry: %s", resp.StatusText));
  // This has to come before the write: a page that answers 200 but isn't a feed would otherwise
  // replace a good copy.
  if (auto st = outerForm(body); !st) {
    return base::Fail(base::Errorf("fetch registry: not a registry: %w", st.error()));
  }
  // The atomic write means a reader finds either the whole old copy or the whole new one.
  if (auto st = paths::WriteFileAtomic(CachePath(), body, 0600); !st) {
    return base::Fail(base::Errorf("cache registry: %w", st.error()));
  }
  return base::Ok();
}

base::Result<std::vector<registryAgent>> parseFeed(std::string_view bytes) {
  feed f;
  TRY_STATUS(base::FromJson(bytes, f));
  if (f.Agents.size() > kMaxEntries) f.Agents.resize(kMaxEntries);
  return std::move(f.Agents);
}

std::shared_ptr<const RegistryTable> parseRegistry(std::string_view bytes, builder& b) {
  // Empty bytes mean no feed and give null without a refusal. A readable feed with no agents gives
  // a table that is empty but not null, and callers can tell the two apart.
  if (bytes.empty()) return nullptr;
  auto records = parseFeed(bytes);
  if (!records) {
    b.refuse("ACP registry", "can't be read: " + records.error().Message());
    return nullptr;
  }
  auto table = std::make_shared<RegistryTable>();
  // An ID already in the table is left alone, so the first of two records with the same ID wins.
  for (auto& r : *records) table->try_emplace(r.ID, std::move(r));
  return table;
}

base::Status check(const registryAgent& r) {
  TRY_STATUS(checkTexts({r.Name, r.Version}));
  const auto& d = r.Distribution;
  // A binary for any platform counts here; whether this platform has one is for build to say.
  if (!d.Npx && !d.Uvx && !hasBinary(d)) return base::Fail(base::Error("it says no way to start it"));
  // Every runner present has to pass: a bad uvx package fails the record even when its npx package
  // is fine.
  if (d.Npx) TRY_STATUS(check(*d.Npx));
  if (d.Uvx) TRY_STATUS(check(*d.Uvx));
  return base::Ok();
}

base::Status check(const runner& r) {
  // The empty test comes first because front() needs a character. A leading dash, as in "-r",
  // would be taken by the runner as an option.
  if (r.Package.empty() || r.Package.front() == '-') {
    return base::Fail(base::Errorf("its package %q isn't a package", clean(r.Package)));
  }
  TRY(checkLaunch({r.Package}, r.Args, r.Env));
  return base::Ok();
}

bool hasBinary(const distribution& d) {
  // Values stay raw, so only the keys matter: {"x":{}} has a binary, while {} and [1] have none.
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
  // Only the wanted platform's entry is decoded, so a malformed entry for another platform does no
  // harm.
  binaryBuild b;
  if (!base::FromJson(it->second.text, b)) return std::nullopt;
  // Archive and command are required. The other fields, SHA256 among them, may come back empty.
  if (b.Archive.empty() || b.Cmd.empty()) return std::nullopt;
  return b;
}

}  // namespace tandrel::agentcatalog
