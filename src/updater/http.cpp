// libcurl's multi interface drives one transfer at a time, so the context's
// end and the header wait are noticed at once instead of at libcurl's
// once-a-second progress call.
#include "updater/http.h"

#include <curl/curl.h>

#include <mutex>
#include <string>
#include <vector>

#include "base/format.h"
#include "updater/feed.h"
#include "weburl/url.h"

namespace tandrel::updater {
namespace {

void curlGlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool isRedirect(long code) { return code == 301 || code == 302 || code == 303 || code == 307 || code == 308; }

struct Hop {
  const std::function<base::Status(std::string_view)>* body = nullptr;
  CURL* easy = nullptr;
  bool headers_done = false;
  bool refused_status = false;  // a final answer other than 200: its body is not wanted
  bool stopped = false;         // the sink said it has enough
  std::optional<base::Error> sink_err;
};

size_t onHeader(char* data, size_t size, size_t n, void* user) {
  auto* h = static_cast<Hop*>(user);
  std::string_view line(data, size * n);
  if (line == "\r\n" || line == "\n") {
    long code = 0;
    curl_easy_getinfo(h->easy, CURLINFO_RESPONSE_CODE, &code);
    if (code >= 200) h->headers_done = true;  // a 100 Continue is not the answer
  }
  return size * n;
}

size_t onBody(char* data, size_t size, size_t n, void* user) {
  auto* h = static_cast<Hop*>(user);
  long code = 0;
  curl_easy_getinfo(h->easy, CURLINFO_RESPONSE_CODE, &code);
  if (code != 200) {
    if (isRedirect(code)) return size * n;
    h->refused_status = true;
    return 0;
  }
  base::Status st = (*h->body)(std::string_view(data, size * n));
  if (st) return size * n;
  if (base::Is(st.error(), ErrStopBody)) {
    h->stopped = true;
  } else {
    h->sink_err = st.error();
  }
  return 0;
}

struct Easy {
  CURL* e = curl_easy_init();
  CURLM* m = curl_multi_init();
  bool added = false;
  ~Easy() {
    if (added) curl_multi_remove_handle(m, e);
    if (e) curl_easy_cleanup(e);
    if (m) curl_multi_cleanup(m);
  }
};

struct HopResult {
  long code = 0;
  std::string location;
};

base::Result<HopResult> perform(const base::Context& ctx, const Client& client, const std::string& url,
                                const std::function<base::Status(std::string_view)>& body) {
  curlGlobalInit();
  Easy x;
  if (!x.e || !x.m) return base::Fail(base::Error("cannot start an HTTP transfer"));
  Hop hop;
  hop.body = &body;
  hop.easy = x.e;
  char errbuf[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(x.e, CURLOPT_URL, url.c_str());
  curl_easy_setopt(x.e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(x.e, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(x.e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(x.e, CURLOPT_USERAGENT, "tandrel-updater");
  curl_easy_setopt(x.e, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(x.e, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(x.e, CURLOPT_HEADERDATA, &hop);
  curl_easy_setopt(x.e, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(x.e, CURLOPT_WRITEDATA, &hop);
  curl_easy_setopt(x.e, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(x.e, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!client.CAFile.empty()) curl_easy_setopt(x.e, CURLOPT_CAINFO, client.CAFile.c_str());
  curl_multi_add_handle(x.m, x.e);
  x.added = true;

  // The context's end wakes the poll below at once.
  CURLM* m = x.m;
  auto reg = ctx.OnDone([m] { curl_multi_wakeup(m); });
  const auto header_deadline = std::chrono::steady_clock::now() + client.HeaderWait;
  int running = 1;
  while (true) {
    CURLMcode mc = curl_multi_perform(x.m, &running);
    if (mc != CURLM_OK) return base::Fail(base::Error(curl_multi_strerror(mc)));
    if (running == 0) break;
    if (auto err = ctx.Err(); !err) return base::Fail(err.error());
    auto now = std::chrono::steady_clock::now();
    if (!hop.headers_done && now >= header_deadline) {
      return base::Fail(base::Error("timeout awaiting response headers"));
    }
    int wait_ms = 1000;
    if (!hop.headers_done) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(header_deadline - now).count() + 1;
      if (left < wait_ms) wait_ms = static_cast<int>(left);
    }
    curl_multi_poll(x.m, nullptr, 0, wait_ms, nullptr);
  }
  CURLcode rc = CURLE_OK;
  int left = 0;
  while (CURLMsg* msg = curl_multi_info_read(x.m, &left)) {
    if (msg->msg == CURLMSG_DONE) rc = msg->data.result;
  }
  if (hop.sink_err) return base::Fail(*hop.sink_err);
  if (auto err = ctx.Err(); !err) return base::Fail(err.error());
  HopResult r;
  curl_easy_getinfo(x.e, CURLINFO_RESPONSE_CODE, &r.code);
  if (rc != CURLE_OK && !(rc == CURLE_WRITE_ERROR && (hop.stopped || hop.refused_status))) {
    return base::Fail(base::Error(errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(rc))));
  }
  if (isRedirect(r.code)) {
    char* loc = nullptr;
    curl_easy_getinfo(x.e, CURLINFO_REDIRECT_URL, &loc);
    if (loc) r.location = loc;
  }
  return r;
}

std::string schemeOf(std::string_view url) {
  auto u = weburl::Parse(url);
  return u ? u->scheme : std::string();
}

}  // namespace

base::Result<Response> Get(const base::Context& ctx, const Client* client, std::string_view url,
                           const std::function<base::Status(std::string_view)>& body) {
  static const Client defaults;
  const Client& c = client ? *client : defaults;
  std::vector<std::string> schemes;  // of the requests made so far
  std::string current(url);
  while (true) {
    schemes.push_back(schemeOf(current));
    HopResult hop = TRY(perform(ctx, c, current, body));
    if (!isRedirect(hop.code) || hop.location.empty()) return Response{hop.code, StatusText(hop.code)};
    if (schemes.size() >= static_cast<size_t>(kMaxRequests)) {
      return base::Fail(base::Error("too many update redirects"));
    }
    TRY_STATUS(ValidateURL(hop.location));
    std::string next = schemeOf(hop.location);
    for (const std::string& s : schemes) {
      if (s == "https" && next != "https") {
        return base::Fail(base::Errorf("refusing redirect downgrade from HTTPS to %s", next));
      }
    }
    current = hop.location;
  }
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
  return std::to_string(code) + " ";
}

}  // namespace tandrel::updater
