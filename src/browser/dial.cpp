// TCP dialling with non-blocking connects polled against the context, so a
// cancelled dial returns at once.
#include "browser/dial.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <string>
#include <vector>

#include "base/format.h"
#include "browser/loopback.h"
#include "weburl/url.h"

namespace tandrel::browser::detail {
namespace {

struct Candidate {
  sockaddr_storage addr{};
  socklen_t len = 0;
};

Candidate literal(const std::string& host, uint16_t port, bool* ok) {
  Candidate c;
  *ok = true;
  auto* v4 = reinterpret_cast<sockaddr_in*>(&c.addr);
  if (inet_pton(AF_INET, host.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(port);
    c.len = sizeof(sockaddr_in);
    return c;
  }
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&c.addr);
  if (inet_pton(AF_INET6, host.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(port);
    c.len = sizeof(sockaddr_in6);
    return c;
  }
  *ok = false;
  return c;
}

base::Result<std::vector<Candidate>> candidates(std::string_view address) {
  auto hp = weburl::SplitHostPort(address);
  if (!hp) return base::Fail(base::Errorf("dial tcp %s: %w", address, hp.error()));
  const auto& [host, port_text] = *hp;
  unsigned port = 0;
  auto [end, ec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
  if (port_text.empty() || ec != std::errc() || end != port_text.data() + port_text.size() ||
      port > 65535) {
    return base::Fail(base::Errorf("dial tcp %s: unknown port", address));
  }
  std::vector<Candidate> out;
  bool ok = false;
  if (IsLocalhostName(host)) {
    out.push_back(literal("127.0.0.1", static_cast<uint16_t>(port), &ok));
    out.push_back(literal("::1", static_cast<uint16_t>(port), &ok));
    return out;
  }
  Candidate c = literal(host, static_cast<uint16_t>(port), &ok);
  if (ok) {
    out.push_back(c);
    return out;
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  std::string service = std::to_string(port);
  if (int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &res); rc != 0) {
    return base::Fail(base::Errorf("dial tcp %s: lookup %s: %s", address, host, gai_strerror(rc)));
  }
  for (addrinfo* a = res; a != nullptr; a = a->ai_next) {
    Candidate x;
    std::memcpy(&x.addr, a->ai_addr, a->ai_addrlen);
    x.len = a->ai_addrlen;
    out.push_back(x);
  }
  freeaddrinfo(res);
  return out;
}

base::Result<int> connectOne(const base::Context& ctx, const Candidate& c, std::string_view address) {
  int fd = ::socket(c.addr.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return base::Fail(base::Errorf("dial tcp %s: socket: %w", address, base::ErrnoError(errno)));
  auto fail = [&](int code) {
    ::close(fd);
    return base::Fail(base::Errorf("dial tcp %s: connect: %w", address, base::ErrnoError(code)));
  };
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&c.addr), c.len) != 0) {
    if (errno != EINPROGRESS) return fail(errno);
    for (;;) {
      if (auto st = ctx.Err(); !st) {
        ::close(fd);
        return base::Fail(base::Errorf("dial tcp %s: %w", address, st.error()));
      }
      pollfd p{fd, POLLOUT, 0};
      int n = ::poll(&p, 1, 20);
      if (n < 0 && errno != EINTR) return fail(errno);
      if (n > 0) break;
    }
    int so_error = 0;
    socklen_t len = sizeof so_error;
    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &so_error, &len);
    if (so_error != 0) return fail(so_error);
  }
  int flags = ::fcntl(fd, F_GETFL);
  ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

}  // namespace

base::Result<int> DialTCP(const base::Context& ctx, std::string_view address) {
  auto list = TRY(candidates(address));
  std::optional<base::Error> first;
  for (const Candidate& c : list) {
    auto fd = connectOne(ctx, c, address);
    if (fd) return fd;
    if (!first) first = fd.error();
    if (!ctx.Err()) break;
  }
  return base::Fail(*first);
}

}  // namespace tandrel::browser::detail
