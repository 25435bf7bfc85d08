// The updater's HTTP requests, over the shared GET client (httpget): every
// redirect hop passes ValidateURL, the HTTPS downgrade rule and the limit of
// five requests. Certificates are always verified.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/error.h"
#include "base/result.h"

namespace tandrel::updater {

struct Client {
  // A CA bundle to trust instead of the system's store (the tests' own CA).
  std::string CAFile;
  // How long a request waits for its response headers; there is no overall limit.
  std::chrono::milliseconds HeaderWait{30000};
};

// A body sink returns this to stop the transfer quietly, as a reader that
// has read enough.
inline const base::Error ErrStopBody = base::Sentinel("stop reading the body");

// The final response of a GET.
struct Response {
  long Code = 0;
  std::string Status;  // "404 Not Found", from our own table
};

// GETs url with the User-Agent "tandrel-updater". The body of a 200 answer
// goes to body in pieces as it arrives; other answers' bodies are dropped.
// An error of body other than ErrStopBody is returned as it is.
base::Result<Response> Get(const base::Context& ctx, const Client* client, std::string_view url,
                           const std::function<base::Status(std::string_view)>& body);

// "200 OK", "404 Not Found"; an unknown code is its number and a space.
std::string StatusText(long code);

}  // namespace tandrel::updater
