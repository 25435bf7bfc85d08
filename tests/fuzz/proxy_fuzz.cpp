// Arbitrary bytes as what a browser sends the origin-filtering proxy: each
// request head is read by Beast's parser with the proxy's header limit, its
// target taken as admission takes it, its origin keyed, and the request
// rewritten as it would go upstream, then written out; bodies are read past.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>

#include <boost/asio/buffer.hpp>
#include <boost/beast/http.hpp>

#include "browser/proxy_request.h"

using namespace tandrel;
namespace http = boost::beast::http;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  (void)browser::proxyOrigin(in);

  // Requests one after another on one connection, as keep-alive sends them.
  for (int requests = 0; requests < 16 && !in.empty(); ++requests) {
    http::request_parser<http::buffer_body> p;
    p.header_limit(browser::kProxyHeaderLimit);
    p.body_limit(std::numeric_limits<std::uint64_t>::max());
    p.eager(false);
    boost::system::error_code ec;
    size_t used = p.put(boost::asio::buffer(in.data(), in.size()), ec);
    if (ec || !p.is_header_done()) return 0;
    in.remove_prefix(used);

    auto& req = p.get();
    bool is_connect = req.method() == http::verb::connect;
    std::string_view raw(req.target().data(), req.target().size());
    auto named = browser::requestTarget(is_connect, raw);
    if (!named) return 0;
    auto origin = browser::proxyOrigin(named->target);
    if (origin && origin->key.find("://") == std::string::npos) __builtin_trap();
    if (is_connect || !named->url) return 0;
    browser::rewriteRequest(req, "127.0.0.1", *named->url);
    http::request<http::empty_body> head{req.base()};
    (void)head;

    // Past the body to the next request, when it has a length.
    if (p.chunked()) return 0;
    auto len = p.content_length();
    if (len && *len > in.size()) return 0;
    if (len) in.remove_prefix(*len);
  }
  return 0;
}
