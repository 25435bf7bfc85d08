// Reading and judging a step's recorded requests.
#include "app/code/requests.h"

#include <arpa/inet.h>

#include <array>
#include <cstring>

#include "base/json.h"
#include "base/json_codec.h"
#include "store/blobs.h"
#include "store/capture/runs.h"
#include "weburl/url.h"

namespace tandrel::app {

// The document as stored; Count is left out so a "count" member is ignored.
struct storedRequest {
  std::string URL, Method, Type;
  std::vector<std::string> Operations;
  int64_t Status = 0;
  std::string Failed;
};
struct storedRequests {
  std::vector<storedRequest> Requests;
};

TANDREL_JSON_DEFINE(storedRequest, (URL, "URL"), (Method, "Method"), (Type, "Type"),
                    (Operations, "Operations"), (Status, "Status"), (Failed, "Failed"))
TANDREL_JSON_DEFINE(storedRequests, (Requests, "Requests"))

bool StepRequest::Static() const {
  static constexpr std::array<std::string_view, 7> kStatic = {"script", "stylesheet", "image", "font",
                                                               "media",  "manifest",   "texttrack"};
  for (std::string_view t : kStatic) {
    if (Type == t) return true;
  }
  return false;
}

namespace {

bool loopback(const std::string& host) {
  if (host == "localhost") return true;
  unsigned char a[16];
  if (inet_pton(AF_INET, host.c_str(), a) == 1) return a[0] == 127;
  if (inet_pton(AF_INET6, host.c_str(), a) != 1) return false;
  static constexpr unsigned char kOne[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  static constexpr unsigned char kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  if (std::memcmp(a, kOne, 16) == 0) return true;
  // A mapped address keeps its IPv4 part in the last four bytes, so a[12] is the first of them:
  // 127 in ::ffff:127.0.0.1.
  return std::memcmp(a, kMapped, 12) == 0 && a[12] == 127;
}

}  // namespace

std::string StepRequest::Where() const {
  auto u = weburl::Parse(URL);
  if (!u || u->host.empty()) return URL;
  if (loopback(u->Hostname())) return u->path;
  return u->host + u->path;
}

std::string StepRequest::Ended() const {
  if (Status > 0) return std::to_string(Status);
  // The size check and the prefix together ensure at least five characters, so substr(5) stays in
  // range; a bare "net::" gives an empty string.
  if (Failed.size() > 4 && Failed.starts_with("net::")) return Failed.substr(5);
  return Failed;
}

base::Result<std::vector<StepRequest>> parseRequests(std::string_view bytes) {
  storedRequests doc;
  TRY_STATUS(base::FromJson(bytes, doc));
  std::vector<StepRequest> out;
  for (storedRequest& r : doc.Requests) {
    bool merged = false;
    for (StepRequest& e : out) {
      // Type is not compared, so a repeat with another type still merges and the first one's type
      // stays. The strings of r are moved only after no entry matched.
      if (e.URL == r.URL && e.Method == r.Method && e.Status == r.Status && e.Failed == r.Failed &&
          e.Operations == r.Operations) {
        ++e.Count;
        merged = true;
        break;
      }
    }
    if (!merged) {
      out.push_back(StepRequest{std::move(r.URL), std::move(r.Method), std::move(r.Type), std::move(r.Operations),
                                r.Status, std::move(r.Failed), 1});
    }
  }
  return out;
}

base::Result<std::vector<StepRequest>> stepRequests(const base::Context& ctx, store::Store& st,
                                                    std::string_view step_id) {
  store::EvidenceFilter f;
  f.StepID = std::string(step_id);
  f.Kind = "action-detail";
  auto ev = TRY(store::ListEvidence(ctx, st, f));
  // A step with no such evidence, or with evidence that has no blob, is an empty list and not an
  // error; a failed listing, read or parse is passed on to the caller.
  if (ev.empty() || ev[0].Blob.empty()) return std::vector<StepRequest>{};
  auto bytes = TRY(store::ReadBlob(ctx, st, ev[0].Blob));
  return parseRequests(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace tandrel::app
