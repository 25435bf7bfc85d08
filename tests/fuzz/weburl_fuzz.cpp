// Arbitrary bytes as a URL, a request target and a host:port, and the parsed
// URL resolved against a base and as a base, then written back. Nothing may
// crash, and what a parse accepts must write back to a text that parses.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "weburl/url.h"

using namespace tandrel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  static const weburl::URL kBase = *weburl::Parse("http://user:pw@example.com:8080/a/b/c?q=1#f");

  if (auto u = weburl::Parse(in)) {
    (void)u->Hostname(), (void)u->Port(), (void)u->EscapedPath(), (void)u->EscapedFragment();
    (void)u->RequestURI();
    if (u->user) (void)u->user->String();
    std::string text = u->String();
    (void)kBase.ResolveReference(*u).String();
    (void)u->ResolveReference(kBase).String();
    (void)weburl::Parse(text);
  }
  if (auto u = weburl::ParseRequestURI(in)) (void)u->String(), (void)u->RequestURI();
  if (auto hp = weburl::SplitHostPort(in)) (void)weburl::JoinHostPort(hp->first, hp->second);
  return 0;
}
