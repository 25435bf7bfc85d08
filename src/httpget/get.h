// One libcurl GET client for checked downloads and feeds: our code decides
// every redirect hop, the body streams to a callback, the context's end stops
// the transfer at once, and TLS is always verified (against a given CA file,
// or the system's trust).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/result.h"
#include "weburl/url.h"

namespace tandrel::httpget {

// The trust a request carries (nothing turns verification off), how long it
// waits for the response headers (there is no overall limit) and who it says
// it is.
struct Client {
  std::string CAFile{};  // empty: the system's CA store
  std::chrono::milliseconds HeaderWait{30000};
  std::string UserAgent{};  // empty: none sent
};

struct Response {
  int Status = 0;
  std::string StatusText{};     // "404 Not Found"; the phrase from a table under HTTP/2
  int64_t ContentLength = -1;   // -1 when the server declared none
};

struct Request {
  std::string URL{};
  // Asked before each redirect is followed, with the first address, the next
  // one and how many redirects came before; its error ends the exchange.
  std::function<base::Status(const weburl::URL& first, const weburl::URL& next, int before)> Redirect{};
  // The final response's head, before any of its body; an error ends the exchange.
  std::function<base::Status(const Response&)> Head{};
  // Each chunk of the final body; an error ends the exchange.
  std::function<base::Status(std::string_view)> Body{};
};

// The final response. An exchange that fails, a refused redirect included,
// gives the cause alone (no method or address prefix); headers that do not
// come within HeaderWait give "timeout awaiting response headers";
// cancellation gives the context's error.
base::Result<Response> Get(const base::Context& ctx, const Client& client, const Request& req);

// "Not Found" for 404; empty for a code it doesn't know.
std::string_view ReasonPhrase(int status);

}  // namespace tandrel::httpget
