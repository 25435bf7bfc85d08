// The GET client over libcurl, with redirects followed by our own loop.
#include "httpget/get.h"

#include <curl/curl.h>

#include <charconv>
#include <mutex>
#include <optional>

#include "base/format.h"
#include "base/scope_exit.h"

namespace tandrel::httpget {

namespace {

constexpr int kHeadTimeoutSeconds = 30;

struct exchange {
  const base::Context* ctx = nullptr;
  const Request* req = nullptr;
  Response resp{};
  bool redirecting = false;
  bool head_seen = false;
  std::optional<base::Error> stop{};  // why a callback ended the transfer
};

bool isRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

size_t onHeader(char* data, size_t size, size_t n, void* p) {
  auto* x = static_cast<exchange*>(p);
  std::string_view line(data, size * n);
  if (line.starts_with("HTTP/")) {
    // "HTTP/1.1 404 Not Found\r\n": a new response (after 100 Continue, say).
    x->resp = Response{};
    const size_t sp = line.find(' ');
    if (sp != std::string_view::npos) {
      std::string_view rest = line.substr(sp + 1);
      while (!rest.empty() && (rest.back() == '\r' || rest.back() == '\n')) rest.remove_suffix(1);
      int code = 0;
      std::from_chars(rest.data(), rest.data() + std::min<size_t>(rest.size(), 3), code);
      x->resp.Status = code;
      std::string_view phrase = rest.size() > 4 ? rest.substr(4) : std::string_view();
      if (phrase.empty()) phrase = ReasonPhrase(code);
      x->resp.StatusText = std::to_string(code) + (phrase.empty() ? "" : " " + std::string(phrase));
    }
  }
  return size * n;
}

base::Status headDone(exchange* x, CURL* curl) {
  x->head_seen = true;
  curl_off_t len = -1;
  curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &len);
  x->resp.ContentLength = len;
  if (x->req->Head) return x->req->Head(x->resp);
  return base::Ok();
}

struct writeData {
  exchange* x;
  CURL* curl;
};

size_t onBody(char* data, size_t size, size_t n, void* p) {
  auto* w = static_cast<writeData*>(p);
  exchange* x = w->x;
  const size_t len = size * n;
  if (isRedirect(x->resp.Status)) return len;  // a redirect's own body is dropped
  if (!x->head_seen) {
    if (auto st = headDone(x, w->curl); !st) {
      x->stop = st.error();
      return CURL_WRITEFUNC_ERROR;
    }
  }
  if (x->req->Body) {
    if (auto st = x->req->Body(std::string_view(data, len)); !st) {
      x->stop = st.error();
      return CURL_WRITEFUNC_ERROR;
    }
  }
  return len;
}

int onProgress(void* p, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* x = static_cast<exchange*>(p);
  if (auto st = x->ctx->Err(); !st) {
    x->stop = st.error();
    return 1;
  }
  return 0;
}

void globalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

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
  for (int before = 0;; ++before) {
    CURL* curl = curl_easy_init();
    if (curl == nullptr) return base::Fail(base::Error("the HTTP client can't start"));
    base::ScopeExit cleanup([&] { curl_easy_cleanup(curl); });
    char errbuf[CURL_ERROR_SIZE] = {};
    exchange x;
    x.ctx = &ctx;
    x.req = &req;
    writeData w{&x, curl};
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!client.CAFile.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, client.CAFile.c_str());
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(kHeadTimeoutSeconds));
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &x);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &w);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &x);
    const CURLcode rc = curl_easy_perform(curl);
    if (x.stop) return base::Fail(*x.stop);
    if (rc != CURLE_OK) {
      if (auto st = ctx.Err(); !st) return base::Fail(st.error());
      return base::Fail(base::Error(errbuf[0] != 0 ? errbuf : curl_easy_strerror(rc)));
    }
    if (isRedirect(x.resp.Status)) {
      char* location = nullptr;
      curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &location);
      if (location == nullptr) {
        return base::Fail(base::Errorf("%d response missing Location header", x.resp.Status));
      }
      auto next = weburl::Parse(location);
      if (!next) return base::Fail(next.error());
      if (req.Redirect) TRY_STATUS(req.Redirect(*first, *next, before));
      url = location;
      continue;
    }
    // An empty body never reached the write callback.
    if (!x.head_seen) TRY_STATUS(headDone(&x, curl));
    return x.resp;
  }
}

}  // namespace tandrel::httpget
