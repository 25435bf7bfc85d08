// The proxy's reading of one browser request, apart from any socket: the
// origin key admission compares, the target a request line names, and the
// request as it is rewritten before it goes upstream.
#pragma once

#include <boost/beast/http.hpp>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "weburl/url.h"

namespace tandrel::browser {

// The largest request or reply header block the proxy reads.
inline constexpr size_t kProxyHeaderLimit = 1 << 20;

// An origin in normal form: "scheme://host:port" with a lower-case host (an
// IPv6 address in brackets) and the port always written; host is without brackets.
struct Origin {
  std::string key;
  std::string host;
};
base::Result<Origin> proxyOrigin(std::string_view text);

// What a request line names: for CONNECT its authority and "https://" before
// it, else the request URI as parsed and written back.
struct RequestTarget {
  std::string target;
  std::string authority;           // CONNECT only
  std::optional<weburl::URL> url;  // every other method
};
// nullopt when the target does not parse: the request is answered 400.
std::optional<RequestTarget> requestTarget(bool is_connect, std::string_view raw);

// The request as it goes upstream: hop-by-hop headers gone, X-Forwarded-For
// ending in the browser's address, an upgrade kept, Host and the target from url.
void rewriteRequest(boost::beast::http::request<boost::beast::http::buffer_body>& out,
                    const std::string& peer_ip, weburl::URL& url);

}  // namespace tandrel::browser
