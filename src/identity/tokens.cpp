// Token making and the FNV-1a and SHA-256 fingerprints built on it.
#include "identity/tokens.h"

#include <openssl/sha.h>
#include <re2/re2.h>

#include <algorithm>

#include "base/format.h"
#include "base/hex.h"
#include "base/json_codec.h"
#include "identity/fnv.h"
#include "identity/text.h"
#include "text/utf8.h"

namespace tandrel::identity {

// Zero fields are left out of the JSON, so an untouched tuning is "{}" and a stored one still
// takes its defaults when tokens are made.
TANDREL_JSON_DEFINE(Tuning, (Threshold, "threshold", kOmitEmpty), (Columns, "columns", kOmitEmpty),
                    (Rows, "rows", kOmitEmpty), (MaxLabel, "maxLabel", kOmitEmpty),
                    (IgnoreLabels, "ignoreLabels", kOmitEmpty),
                    (IgnoreRegions, "ignoreRegions", kOmitEmpty), (Masks, "masks", kOmitEmpty))

namespace {

// Sorting comes first because std::unique only removes neighbours. The fixed order also matters to
// setHash, which gives equal sets equal hashes only when they are listed alike.
void sortUnique(std::vector<uint64_t>& v) {
  std::sort(v.begin(), v.end());
  v.erase(std::unique(v.begin(), v.end()), v.end());
}

RE2::Options maskOptions() {
  RE2::Options o;
  // Callers look at ok() themselves, so RE2 need not log a mask that fails to compile.
  o.set_log_errors(false);
  return o;
}

}  // namespace

Tuning Tuning::WithDefaults() const {
  Tuning t = *this;
  // Written as a negated range so that NaN, which fails both comparisons, takes the default too.
  if (!(t.Threshold > 0 && t.Threshold <= 1)) t.Threshold = 0.65;
  if (t.Columns <= 0) t.Columns = 3;
  if (t.Rows <= 0) t.Rows = 8;
  if (t.MaxLabel <= 0) t.MaxLabel = 50;
  return t;
}

Tuning DefaultTuning() { return Tuning{}.WithDefaults(); }

Masks compiledMasks(std::span<const std::string> masks) {
  Masks out;
  for (const std::string& m : masks) {
    // An RE2 can't be copied, so a shared pointer lets the list be copied and passed around. The
    // given order is kept, as tokens applies the masks in turn.
    auto re = std::make_shared<const RE2>(m, maskOptions());
    if (re->ok()) out.push_back(std::move(re));
  }
  return out;
}

uint64_t tokenHash(std::span<const std::string_view> parts) {
  uint64_t h = kFnvOffset;
  // The separator after each part keeps boundaries apart: without it "ab", "c" and "a", "bc" would
  // hash the same.
  for (std::string_view p : parts) h = fnvBytes(fnvBytes(h, p), "\x1f");
  return h;
}

// Order counts, so callers pass sorted, distinct tokens. An empty set gives the bare offset,
// "cbf29ce484222325".
std::string setHash(std::span<const uint64_t> tokens) {
  uint64_t h = kFnvOffset;
  for (uint64_t t : tokens) h = fnvWord(h, t);
  return base::Sprintf("%016x", h);
}

// Uses the masks argument, not t.Masks, and needs positive Columns and Rows: with 0 columns the
// clamp below would give cell -1.
TokenSet tokens(const Tuning& t, const Masks& masks, std::span<const Element> elements) {
  TokenSet out;
  for (const Element& e : elements) {
    // Positions are in thousandths of the screen, while regions are in fractions.
    const double x = static_cast<double>(e.X) / 1000, y = static_cast<double>(e.Y) / 1000;
    const bool ignored = std::any_of(t.IgnoreRegions.begin(), t.IgnoreRegions.end(),
                                     [&](const model::Rect& r) { return r.Contains(x, y); });
    if (ignored) continue;
    std::string label = e.Label;
    // Each mask sees what the one before it left. Masking before the length test means a mask can
    // bring a long label under the limit.
    for (const auto& re : masks) RE2::GlobalReplace(&label, *re, "*");
    // 64-bit products wrap, as the system's own arithmetic does, so odd tunings
    // still give the same cells everywhere.
    auto cell = [](int64_t v, int64_t n) {
      // Multiplied as unsigned because signed overflow is undefined.
      const int64_t p = static_cast<int64_t>(static_cast<uint64_t>(v) * static_cast<uint64_t>(n));
      // With 3 columns, 500 gives 1500 / 1000 = 1, and 1000 gives 3, held at 2 so that the far
      // edge stays in the last cell.
      return std::min(n - 1, p / 1000);
    };
    const std::string where = base::Sprintf("%d,%d", cell(e.X, t.Columns), cell(e.Y, t.Rows));
    // A label that does not count is hashed as empty; the element still counts by role and cell.
    const bool counted =
        !t.IgnoreLabels && static_cast<int64_t>(text::RuneCount(label)) <= t.MaxLabel;
    const std::string_view full[] = {e.Role, counted ? std::string_view(label) : "", where};
    const std::string_view layout[] = {e.Role, where};
    out.Full.push_back(tokenHash(full));
    out.Layout.push_back(tokenHash(layout));
  }
  sortUnique(out.Full);
  sortUnique(out.Layout);
  return out;
}

TokenSet Tuning::Tokens(std::span<const Element> elements) const {
  const Tuning t = WithDefaults();
  // The masks are compiled anew on each call; for many frames, compile once and call tokens
  // directly.
  return tokens(t, compiledMasks(t.Masks), elements);
}

// Checks the fields as given, before defaults, so zero passes. The first fault found is returned,
// and IgnoreRegions is not looked at.
base::Status Tuning::Validate() const {
  if (Threshold < 0 || Threshold > 1) {
    return base::Fail(base::Errorf("threshold %v is outside 0 to 1", Threshold));
  }
  if (Columns < 0 || Rows < 0 || MaxLabel < 0) {
    return base::Fail(base::Errorf("columns %d, rows %d and max label %d can't be negative",
                                   Columns, Rows, MaxLabel));
  }
  for (const std::string& m : Masks) {
    RE2 re(m, maskOptions());
    if (!re.ok()) return base::Fail(base::Errorf("mask %q: %w", m, base::Error(re.error())));
  }
  return base::Ok();
}

model::Fingerprints Fingerprints(std::span<const Element> elements) {
  // Without this, no elements would give the hash of an empty set instead of empty texts.
  if (elements.empty()) return {};
  // Stored fingerprints use the default tuning, so they stay comparable whatever tuning a caller
  // compares frames with.
  const TokenSet ts = DefaultTuning().Tokens(elements);
  std::vector<uint64_t> roles;
  for (const Element& e : elements) {
    const std::string_view part[] = {e.Role};
    roles.push_back(tokenHash(part));
  }
  sortUnique(roles);
  model::Fingerprints f;
  f.ContentAware = setHash(ts.Full);
  f.ContentFree = setHash(roles);
  f.Layout = setHash(ts.Layout);
  return f;
}

std::string ScreenID(std::string_view key) {
  unsigned char d[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(key.data()), key.size(), d);
  // 8 bytes make 16 digits, so an id is 20 characters long.
  return "scr_" + base::LowerHex(std::span<const uint8_t>(d, 8));
}

}  // namespace tandrel::identity
