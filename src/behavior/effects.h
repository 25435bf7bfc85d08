// What an operation's steps did on the server: endpoints, written tables, SQL
// counts, jobs, mailers and redirects, totalled from the steps' request
// windows and join files.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/json.h"
#include "base/result.h"

namespace tandrel::store {
class Store;
}

namespace tandrel::behavior {

// One endpoint, keyed by method, controller and action.
struct EndpointEffect {
  std::string Method;
  std::string Path;  // of the first request met, ids masked
  std::string Controller;
  std::string Action;
  std::vector<std::string> Operations;  // GraphQL operation names, ascending
  std::vector<int64_t> Statuses;        // non-zero, ascending
  int64_t Count = 0;
  bool operator==(const EndpointEffect&) const = default;
};

TANDREL_JSON_DECLARE(EndpointEffect);

// Absent lists and counts had no member.
struct ServerEffects {
  int64_t StepsWithEvidence = 0;
  std::vector<EndpointEffect> Endpoints;
  std::optional<std::vector<std::string>> WrittenTables;
  std::optional<std::map<std::string, int64_t>> SQLCounts;
  std::optional<std::vector<std::string>> Jobs;
  std::optional<std::vector<std::string>> Mailers;
  std::optional<std::vector<std::string>> Redirects;
};

TANDREL_JSON_DECLARE(ServerEffects);

// The effects of the steps' "rails-window" and "server-join" evidence; none
// when no document of theirs could be read. Store errors pass up.
base::Result<std::optional<ServerEffects>> loadServerEffects(
    const base::Context& ctx, store::Store& store, const std::vector<std::string>& step_ids);

// The totals of documents given by hand, for tests and other readers.
class effectsAcc {
 public:
  void addRailsWindow(const std::string& step_id, std::string_view document);
  void addJoinFile(const std::string& step_id, std::string_view document);
  void addEndpoint(const std::string& method, const std::string& path,
                   const std::string& controller, const std::string& action, int64_t status,
                   const std::vector<std::string>& operations);
  std::optional<ServerEffects> finish() const;

 private:
  struct key {
    std::string method, controller, action;
    auto operator<=>(const key&) const = default;
  };
  std::vector<EndpointEffect> endpoints_;  // first met first
  std::map<key, std::size_t> endpoint_at_;
  std::set<std::string> written_, jobs_, mailers_, redirects_, steps_;
  std::map<std::string, int64_t> sql_;
};

}  // namespace tandrel::behavior
