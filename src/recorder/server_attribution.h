// What a server probe posts for one request of a recorded step: the handler
// that answered and the server code that ran.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/json.h"

namespace tandrel::recorder {

struct ServerFileHit {
  std::string File;
  std::string Symbol;
  std::string Lines;
  int64_t Line = 0;
  int64_t Count = 0;
  std::string Tier;    // empty: "server"
  std::string Source;  // empty: "server-probe"
  bool operator==(const ServerFileHit&) const = default;
};
TANDREL_JSON_DECLARE(ServerFileHit);

struct ServerAttribution {
  std::string RequestID;  // the X-Request-Id the server read
  std::string Repo;       // empty: the files are the session's repository's
  std::string Commit;
  std::string Controller;
  std::string Action;
  std::string Method;
  std::string Path;
  int64_t Status = 0;
  std::vector<std::string> Tables;
  bool ServerAsserted = false;
  std::vector<ServerFileHit> Files;
  bool operator==(const ServerAttribution&) const = default;
};
TANDREL_JSON_DECLARE(ServerAttribution);

// "POST /orders 201 OrdersController#create tables:orders,items", redacted;
// empty when the post names none of these.
std::string formatServerEvent(const std::vector<std::string>& needles, const ServerAttribution& a);

}  // namespace tandrel::recorder
