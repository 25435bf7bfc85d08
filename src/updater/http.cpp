// The update feed's and installer's requests over the shared GET client, with
// the updater's own redirect rules.
#include "updater/http.h"

#include <string>
#include <vector>

#include "base/format.h"
#include "httpget/get.h"
#include "updater/feed.h"
#include "weburl/url.h"

namespace tandrel::updater {

// Runs one GET through httpget, with three callbacks that share schemes and code: Redirect judges
// each hop, Head notes the status, and Body passes on or drops the data. A null client means the
// defaults. url itself is not validated here, just the redirects from it, so a caller that needs
// the HTTPS rule checks it first.
base::Result<Response> Get(const base::Context& ctx, const Client* client, std::string_view url,
                           const std::function<base::Status(std::string_view)>& body) {
  static const Client defaults;
  const Client& c = client ? *client : defaults;
  const httpget::Client hc{c.CAFile, c.HeaderWait, "tandrel-updater"};
  std::vector<std::string> schemes;  // of the requests made so far
  if (auto u = weburl::Parse(url)) schemes.push_back(u->scheme);
  long code = 0;
  httpget::Request req;
  req.URL = std::string(url);
  req.Redirect = [&](const weburl::URL&, const weburl::URL& next, int) -> base::Status {
    // The list's length is the count of requests made. It starts at 1 and each accepted redirect
    // adds one, so the fourth brings it to 5 and the fifth is refused.
    if (schemes.size() >= static_cast<size_t>(kMaxRequests)) {
      return base::Fail(base::Error("too many update redirects"));
    }
    TRY_STATUS(ValidateURL(next.String()));
    // Every earlier hop counts, not just the last one. ValidateURL still lets plain http to this
    // machine through, so this loop is what stops https from leading there.
    for (const std::string& s : schemes) {
      if (s == "https" && next.scheme != "https") {
        return base::Fail(base::Errorf("refusing redirect downgrade from HTTPS to %s", next.scheme));
      }
    }
    schemes.push_back(next.scheme);
    return base::Ok();
  };
  req.Head = [&](const httpget::Response& r) -> base::Status {
    // Body relies on this: while code is still 0, a chunk would be dropped.
    code = r.Status;
    return base::Ok();
  };
  // Only a 200 answer's body is wanted; the others are read past.
  req.Body = [&](std::string_view chunk) -> base::Status { return code == 200 ? body(chunk) : base::Ok(); };
  auto got = httpget::Get(ctx, hc, req);
  if (!got) {
    // A sink that has read enough ends the transfer with an error, so there is no response to
    // read; code keeps what Head stored, and the call succeeds.
    if (!base::Is(got.error(), ErrStopBody)) return base::Fail(got.error());
  } else {
    code = got->Status;
  }
  return Response{code, StatusText(code)};
}

std::string StatusText(long code) {
  struct Entry {
    long code;
    const char* text;
  };
  static constexpr Entry table[] = {
      {100, "Continue"}, {101, "Switching Protocols"}, {200, "OK"}, {201, "Created"}, {202, "Accepted"},
      {203, "Non-Authoritative Information"}, {204, "No Content"}, {205, "Reset Content"},
      {206, "Partial Content"}, {300, "Multiple Choices"}, {301, "Moved Permanently"}, {302, "Found"},
      {303, "See Other"}, {304, "Not Modified"}, {305, "Use Proxy"}, {307, "Temporary Redirect"},
      {308, "Permanent Redirect"}, {400, "Bad Request"}, {401, "Unauthorized"}, {402, "Payment Required"},
      {403, "Forbidden"}, {404, "Not Found"}, {405, "Method Not Allowed"}, {406, "Not Acceptable"},
      {407, "Proxy Authentication Required"}, {408, "Request Timeout"}, {409, "Conflict"}, {410, "Gone"},
      {411, "Length Required"}, {412, "Precondition Failed"}, {413, "Request Entity Too Large"},
      {414, "Request URI Too Long"}, {415, "Unsupported Media Type"},
      {416, "Requested Range Not Satisfiable"}, {417, "Expectation Failed"}, {418, "I'm a teapot"},
      {421, "Misdirected Request"}, {422, "Unprocessable Entity"}, {425, "Too Early"},
      {426, "Upgrade Required"}, {428, "Precondition Required"}, {429, "Too Many Requests"},
      {431, "Request Header Fields Too Large"}, {451, "Unavailable For Legal Reasons"},
      {500, "Internal Server Error"}, {501, "Not Implemented"}, {502, "Bad Gateway"},
      {503, "Service Unavailable"}, {504, "Gateway Timeout"}, {505, "HTTP Version Not Supported"},
      {507, "Insufficient Storage"}, {508, "Loop Detected"}, {511, "Network Authentication Required"},
  };
  for (const Entry& e : table) {
    if (e.code == code) return std::to_string(code) + " " + e.text;
  }
  // For example, 299 gives "299 ", with the space kept.
  return std::to_string(code) + " ";
}

}  // namespace tandrel::updater
