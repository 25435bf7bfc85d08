// The GET client over libcurl's multi interface, with redirects followed by
// our own loop.
#include "httpget/get.h"

#include <curl/curl.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <mutex>
#include <optional>

#include "base/format.h"

namespace tandrel::httpget {

namespace {

// Fetches one address by GET, sending each hop as its own transfer with libcurl's redirect
// following turned off. Get parses the address, runs perform for a hop and either returns the
// final answer or asks the caller's Redirect and goes round again. During a transfer libcurl calls
// onHeader and onBody on the calling thread, and both write to the hop that perform also reads. A
// callback can't return an error through libcurl, so it leaves it in the hop's stop and aborts.
bool isRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// One request of the exchange (a redirect is another).
struct hop {
  const Request* req = nullptr;
  CURL* easy = nullptr;
  Response resp{};
  bool headers_done = false;  // the final answer's head has arrived
  bool head_called = false;
  std::string location{};  // a redirect's next address
  std::optional<base::Error> stop{};  // why a callback ended the transfer
};

// Called once per header line, line ending included. Returning anything but the full size would
// make libcurl abort the transfer.
size_t onHeader(char* data, size_t size, size_t n, void* p) {
  auto* h = static_cast<hop*>(p);
  std::string_view line(data, size * n);
  if (line.starts_with("HTTP/")) {
    // "HTTP/1.1 404 Not Found\r\n": a new response (after 100 Continue, say).
    h->resp = Response{};
    const size_t sp = line.find(' ');
    if (sp != std::string_view::npos) {
      std::string_view rest = line.substr(sp + 1);
      while (!rest.empty() && (rest.back() == '\r' || rest.back() == '\n')) rest.remove_suffix(1);
      int code = 0;
      std::from_chars(rest.data(), rest.data() + std::min<size_t>(rest.size(), 3), code);
      h->resp.Status = code;
      // "404 Not Found" has its phrase from index 4. An HTTP/2 status line carries no phrase, so
      // the table supplies one, and an unknown code leaves just the number.
      std::string_view phrase = rest.size() > 4 ? rest.substr(4) : std::string_view();
      if (phrase.empty()) phrase = ReasonPhrase(code);
      h->resp.StatusText = std::to_string(code) + (phrase.empty() ? "" : " " + std::string(phrase));
    }
  } else if ((line == "\r\n" || line == "\n") && h->resp.Status >= 200) {
    // The blank line after a 1xx head doesn't count, so a server that sends 100 Continue and then
    // stalls still runs into the header deadline.
    h->headers_done = true;
  }
  return size * n;
}

// Runs once for a final answer: from onBody before the first chunk, or from perform when no chunk
// came. A redirect never gets here, so the caller's Head sees only the final response.
base::Status headDone(hop* h) {
  h->head_called = true;
  curl_off_t len = -1;
  curl_easy_getinfo(h->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &len);
  h->resp.ContentLength = len;
  if (h->req->Head) return h->req->Head(h->resp);
  return base::Ok();
}

size_t onBody(char* data, size_t size, size_t n, void* p) {
  auto* h = static_cast<hop*>(p);
  const size_t len = size * n;
  if (isRedirect(h->resp.Status)) return len;  // a redirect's own body is dropped
  if (!h->head_called) {
    if (auto st = headDone(h); !st) {
      // Kept because libcurl would report just a generic write error; perform returns this one
      // instead.
      h->stop = st.error();
      return CURL_WRITEFUNC_ERROR;
    }
  }
  if (h->req->Body) {
    if (auto st = h->req->Body(std::string_view(data, len)); !st) {
      h->stop = st.error();
      return CURL_WRITEFUNC_ERROR;
    }
  }
  return len;
}

void globalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct handles {
  CURL* easy = curl_easy_init();
  CURLM* multi = curl_multi_init();
  bool added = false;
  // The easy handle must leave the multi handle before either is cleaned up, and added stays false
  // when creation failed.
  ~handles() {
    if (added) curl_multi_remove_handle(multi, easy);
    if (easy) curl_easy_cleanup(easy);
    if (multi) curl_multi_cleanup(multi);
  }
};

// Runs one request through the multi interface, so the context's end and the
// header wait are noticed at once, not at libcurl's next progress call.
base::Status perform(const base::Context& ctx, const Client& client, const std::string& url, hop& h) {
  handles x;
  if (!x.easy || !x.multi) return base::Fail(base::Error("the HTTP client can't start"));
  h.easy = x.easy;
  char errbuf[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(x.easy, CURLOPT_URL, url.c_str());
  // A redirect's address passes through here too, so a hop to a scheme such as file: fails in
  // libcurl.
  curl_easy_setopt(x.easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(x.easy, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(x.easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(x.easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(x.easy, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!client.CAFile.empty()) curl_easy_setopt(x.easy, CURLOPT_CAINFO, client.CAFile.c_str());
  if (!client.UserAgent.empty()) curl_easy_setopt(x.easy, CURLOPT_USERAGENT, client.UserAgent.c_str());
  curl_easy_setopt(x.easy, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(x.easy, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(x.easy, CURLOPT_HEADERDATA, &h);
  curl_easy_setopt(x.easy, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(x.easy, CURLOPT_WRITEDATA, &h);
  curl_multi_add_handle(x.multi, x.easy);
  x.added = true;

  CURLM* m = x.multi;
  // Declared after x, so it is destroyed before the multi handle it refers to is cleaned up.
  auto wake = ctx.OnDone([m] { curl_multi_wakeup(m); });
  // Set anew in each call, so every redirect hop gets the full HeaderWait.
  const auto header_deadline = std::chrono::steady_clock::now() + client.HeaderWait;
  for (int running = 1;;) {
    if (CURLMcode mc = curl_multi_perform(x.multi, &running); mc != CURLM_OK) {
      return base::Fail(base::Error(curl_multi_strerror(mc)));
    }
    if (running == 0) break;
    TRY_STATUS(ctx.Err());
    const auto now = std::chrono::steady_clock::now();
    if (!h.headers_done && now >= header_deadline) {
      return base::Fail(base::Error("timeout awaiting response headers"));
    }
    int wait_ms = 1000;
    // The cast drops fractions of a millisecond, so one is added: with 250.6 ms left the poll
    // waits up to 251 ms, not 250, and doesn't spin just short of the deadline.
    if (!h.headers_done) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(header_deadline - now).count() + 1;
      wait_ms = static_cast<int>(std::min<int64_t>(wait_ms, left));
    }
    curl_multi_poll(x.multi, nullptr, 0, wait_ms, nullptr);
  }
  CURLcode rc = CURLE_OK;
  int left = 0;
  while (CURLMsg* msg = curl_multi_info_read(x.multi, &left)) {
    if (msg->msg == CURLMSG_DONE) rc = msg->data.result;
  }
  // The order picks the cause: a callback's own error first, then the context's, and libcurl's
  // result last, since that may be a mere consequence of the others.
  if (h.stop) return base::Fail(*h.stop);
  TRY_STATUS(ctx.Err());
  if (rc != CURLE_OK) return base::Fail(base::Error(errbuf[0] != 0 ? errbuf : curl_easy_strerror(rc)));
  if (isRedirect(h.resp.Status)) {
    char* location = nullptr;
    // libcurl gives the address already resolved against the current one, so a relative Location
    // works. The string belongs to the easy handle and has to be copied before x goes.
    curl_easy_getinfo(x.easy, CURLINFO_REDIRECT_URL, &location);
    if (location) h.location = location;
  } else if (!h.head_called) {
    TRY_STATUS(headDone(&h));  // an empty body never reached the write callback
  }
  return base::Ok();
}

}  // namespace

// The views point at string literals, so they stay valid for the whole run.
std::string_view ReasonPhrase(int status) {
  switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 410: return "Gone";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return "";
  }
}

base::Result<Response> Get(const base::Context& ctx, const Client& client, const Request& req) {
  globalInit();
  auto first = weburl::Parse(req.URL);
  if (!first) return base::Fail(first.error());
  std::string url = req.URL;
  // The count is 0 at the first redirect, which lets the caller's Redirect end a long chain.
  for (int before = 0;; ++before) {
    hop h;
    h.req = &req;
    TRY_STATUS(perform(ctx, client, url, h));
    if (!isRedirect(h.resp.Status)) return h.resp;
    const std::string& location = h.location;
    if (location.empty()) return base::Fail(base::Errorf("%d response missing Location header", h.resp.Status));
    auto next = weburl::Parse(location);
    if (!next) return base::Fail(next.error());
    // Compared with the address first asked for, not the previous hop, and asked before anything
    // is sent to the next one.
    if (req.Redirect) TRY_STATUS(req.Redirect(*first, *next, before));
    url = location;
  }
}

}  // namespace tandrel::httpget
