// libnftables behind the fence: every change is one command text, its errors
// read from the library's error buffer.
#include "netfence/fence.h"

#include <nftables/libnftables.h>

#include "base/format.h"
#include "base/random.h"

namespace tandrel::netfence {
namespace {

// Accepted uids run from 0x70000000 up to but not including 0x7FFE0000, the sum of base and span,
// which still fits in 32 bits.
constexpr uid_t kBlockBase = 0x70000000;
constexpr uid_t kBlockSpan = 0x0FFE0000;

// Runs one command text and turns a failure into an Error holding the first line of the library's
// message. The text is copied before unbuffering, which releases the library's buffer.
base::Status run(nft_ctx* ctx, const std::string& cmd) {
  nft_ctx_buffer_error(ctx);
  int rc = nft_run_cmd_from_buffer(ctx, cmd.c_str());
  std::string err = nft_ctx_get_error_buffer(ctx) ? nft_ctx_get_error_buffer(ctx) : "";
  nft_ctx_unbuffer_error(ctx);
  if (rc != 0) {
    while (!err.empty() && (err.back() == '\n' || err.back() == ' ')) err.pop_back();
    size_t nl = err.find('\n');
    return std::unexpected(base::Error(err.empty() ? "nftables command failed" : err.substr(0, nl)));
  }
  return base::Ok();
}

struct Rule {
  const char* where;  // family and hook, as the error names them
  const char* match;
};
constexpr Rule kRules[] = {
    {"ip output", "ip daddr 0.0.0.0-126.255.255.255"},
    {"ip output", "ip daddr 128.0.0.0-255.255.255.255"},
    {"ip6 output", "ip6 daddr ::2-ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff"},
};

}  // namespace

// Assignment closes the target first, so the members must already have their empty defaults here.
networkFence::networkFence(networkFence&& o) noexcept { *this = std::move(o); }

networkFence& networkFence::operator=(networkFence&& o) noexcept {
  if (this != &o) {
    (void)Close();
    releaseProfile = std::move(o.releaseProfile);
    releasePaths = std::move(o.releasePaths);
    // Nulling the source's session keeps its destructor from deleting the chain or freeing the
    // session that now belongs to this object.
    session_ = std::exchange(o.session_, nullptr);
    uid_ = o.uid_;
    chain_ = std::move(o.chain_);
  }
  return *this;
}

networkFence::~networkFence() { (void)Close(); }

// Undoes the fence in order: exemption, chain, paths, session. A failed step does not stop the
// later releases, and the errors are joined. Each release is dropped once tried, so a second call
// does nothing and returns Ok even if the first failed.
base::Status networkFence::Close() {
  std::vector<base::Error> errs;
  bool kept = false;
  if (releaseProfile) {
    if (auto r = releaseProfile(); !r) errs.push_back(r.error()), kept = true;
    releaseProfile = nullptr;
  }
  // The rules stay when the exemption could not be removed.
  if (session_ != nullptr && !kept && !chain_.empty()) {
    if (auto r = run(session_, base::Sprintf("delete chain inet %s %s", kFenceTable, chain_)); !r) {
      errs.push_back(r.error());
    }
    chain_.clear();
  }
  if (releasePaths) {
    if (auto r = releasePaths(); !r) errs.push_back(r.error());
    releasePaths = nullptr;
  }
  // Freed last, since deleting the chain needs the session.
  if (session_ != nullptr) nft_ctx_free(std::exchange(session_, nullptr));
  if (!errs.empty()) return std::unexpected(base::Join(std::move(errs)));
  return base::Ok();
}

base::Result<networkFence> openFence(uid_t uid) {
  // 1.
  if (uid < kBlockBase || uid >= kBlockBase + kBlockSpan) {
    return std::unexpected(base::Error("a capture fence needs the worker's capture identity"));
  }
  // 3.
  networkFence f;
  f.uid_ = uid;
  f.session_ = nft_ctx_new(NFT_CTX_DEFAULT);
  if (f.session_ == nullptr) {
    return std::unexpected(base::Errorf("open capture filtering session: %w", base::Error("nft_ctx_new failed")));
  }
  // 4. From here a failure closes the fence.
  auto failed = [&](base::Error e) -> base::Result<networkFence> {
    // Cleans up what has been set up so far and reports a cleanup error beside the first one.
    if (auto c = f.Close(); !c) return std::unexpected(base::Join({std::move(e), c.error()}));
    return std::unexpected(std::move(e));
  };
  // 5. The chain's name is a fresh 128-bit key, as a sublayer's is.
  std::string chain = "c" + base::RandomHex(16);
  auto added = run(f.session_, base::Sprintf("add table inet %s\nadd chain inet %s %s { type filter hook output "
                                             "priority 0; policy accept; }",
                                             kFenceTable, kFenceTable, chain));
  if (!added) return failed(base::Errorf("add capture filter chain: %w", added.error()));
  // Recorded only once the chain exists, so a failed add does not make Close delete a chain that
  // is not there.
  f.chain_ = chain;
  // 6.
  for (const Rule& r : kRules) {
    // The skuid match limits the reject to sockets owned by this uid, leaving other users' traffic
    // alone.
    auto ok = run(f.session_, base::Sprintf("add rule inet %s %s meta skuid %d %s reject comment "
                                            "\"Tandrel loopback-only capture\"",
                                            kFenceTable, chain, static_cast<long long>(uid), r.match));
    if (!ok) return failed(base::Errorf("add capture network rule to %s: %w", r.where, ok.error()));
  }
  return f;
}

}  // namespace tandrel::netfence
