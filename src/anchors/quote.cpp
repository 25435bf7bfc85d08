// Stored quotes (cut to size on line and character boundaries) and the
// checks that a quote stands at a place.
#include "anchors/internal/quote.h"

#include <algorithm>

#include "text/unicode.h"
#include "text/utf8.h"

namespace tandrel::anchors::internal {
namespace {

constexpr size_t kMaxExact = 4096;
constexpr size_t kMaxContext = 512;
// A longer anchor stores no line hashes, and matchAt then relies on the hash of the whole block.
constexpr int kMaxLineHashes = 4096;

// In UTF-8 the bytes after a character's first have the form 10xxxxxx; cutting in front of one
// would split the character.
bool continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

std::vector<std::string> trimmedLines(std::string_view s) {
  std::vector<std::string> out;
  for (std::string_view l : SplitLines(s)) out.emplace_back(text::TrimSpace(l));
  return out;
}

}  // namespace

// Lines count from 0 here, both ends included. The hashes are taken from the file's full text, so
// they still describe the whole anchor when Exact is cut.
model::Quote BuildQuote(const File& f, int first, int last) {
  model::Quote q;
  std::string_view anchored = f.block(first, last);
  if (anchored.size() <= kMaxExact) {
    q.Exact = std::string(anchored);
  } else {
    // Cuts at the last line feed within the limit and drops that feed. If the first line alone is
    // longer than the limit, Exact stays empty.
    size_t nl = anchored.substr(0, kMaxExact).rfind('\n');
    if (nl != std::string_view::npos) q.Exact = std::string(anchored.substr(0, nl));
  }
  q.NormHash = NormHash(anchored);
  if (last - first + 1 <= kMaxLineHashes) {
    for (int i = first; i <= last; ++i) q.LineHashes.push_back(LineHash(f.line(i)));
  }
  if (first >= 1) {
    std::string p;
    for (int i = std::max(first - 3, 0); i < first; ++i) {
      p.append(f.line(i));
      p.push_back('\n');
    }
    if (p.size() > kMaxContext) {
      // The front goes, since the lines nearest the anchor are at the end; the loop below then
      // drops the rest of a split character.
      p.erase(0, p.size() - kMaxContext);
      size_t drop = 0;
      while (drop < p.size() && continuation(p[drop])) ++drop;
      p.erase(0, drop);
    }
    q.Prefix = std::move(p);
  }
  if (last < f.lines() - 1) {
    std::string s;
    for (int i = last + 1; i <= std::min(last + 3, f.lines() - 1); ++i) {
      s.push_back('\n');
      s.append(f.line(i));
    }
    if (s.size() > kMaxContext) {
      // s[cut] is the first byte to go. If a three-byte character starts at 511, cut moves from
      // 512 back to 511 and the whole character is dropped.
      size_t cut = kMaxContext;
      while (cut > 0 && continuation(s[cut])) --cut;
      s.resize(cut);
    }
    q.Suffix = std::move(s);
  }
  return q;
}

bool QuoteComplete(const model::AnchorOrigin& o) {
  auto breaks = std::count(o.Quote.Exact.begin(), o.Quote.Exact.end(), '\n');
  if (breaks != o.Range.End - o.Range.Start) return false;
  return o.Quote.NormHash.empty() || NormHash(o.Quote.Exact) == o.Quote.NormHash;
}

WorkQuote::WorkQuote(const model::AnchorOrigin& o, std::string t, bool c)
    : text(std::move(t)), complete(c) {
  span = static_cast<int>(o.Range.End - o.Range.Start + 1);
  // Unlike SplitLines this keeps a last empty line: "a\n" gives "a" and "". An empty text gives no
  // lines at all.
  if (!text.empty()) {
    size_t start = 0;
    while (true) {
      size_t nl = text.find('\n', start);
      raw.push_back(text.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
      if (nl == std::string::npos) break;
      start = nl + 1;
    }
  }
  for (const std::string& r : raw) trimmed.emplace_back(text::TrimSpace(r));
  norm = StripSpace(text);
  runes = text::RuneCount(norm);
  prefix = trimmedLines(o.Quote.Prefix);
  std::string_view suf = o.Quote.Suffix;
  // The stored suffix begins with the feed that ends the anchor; left in, it would give an empty
  // first line and spoil contextScore.
  if (!suf.empty() && suf.front() == '\n') suf.remove_prefix(1);
  suffix = trimmedLines(suf);
  hashes = o.Quote.LineHashes;
  norm_hash = o.Quote.NormHash;
}

// Uses the strongest evidence at hand: the bytes of a complete quote, else one hash per line, else
// the hash of the block without white space. With none of these nothing matches.
bool WorkQuote::matchAt(const File& f, int i) const {
  if (i < 0 || span <= 0 || i + span > f.lines()) return false;
  if (complete) return f.block(i, i + span - 1) == text;
  if (static_cast<int>(hashes.size()) == span) {
    for (int k = 0; k < span; ++k) {
      if (LineHash(f.line(i + k)) != hashes[static_cast<size_t>(k)]) return false;
    }
    return true;
  }
  if (!norm_hash.empty()) return NormHash(f.block(i, i + span - 1)) == norm_hash;
  return false;
}

// Compares trimmed lines, so a copy with other indentation passes. Of a cut quote only the stored
// lines are compared, yet the full span must fit in the file.
bool WorkQuote::linesAt(const File& f, int i) const {
  if (i < 0 || i + span > f.lines()) return false;
  for (size_t k = 0; k < trimmed.size(); ++k) {
    int li = i + static_cast<int>(k);
    if (li >= f.lines() || text::TrimSpace(f.line(li)) != trimmed[k]) return false;
  }
  return true;
}

std::vector<int> WorkQuote::find(const File& f) const {
  if (f.lines() == 0 || norm.empty()) return {};
  std::vector<int> starts = f.findBlock(text);
  if (complete) return starts;
  // A cut text finds only the beginning of the anchor, so the hashes must confirm the rest.
  std::erase_if(starts, [&](int s) { return !matchAt(f, s); });
  return starts;
}

// Counts matching lines outward from the anchor, up and then down, each side ending at its first
// mismatch. One line inserted right above the anchor therefore brings the upper count to zero.
int WorkQuote::contextScore(const File& f, int i) const {
  int score = 0;
  for (int k = static_cast<int>(prefix.size()) - 1, l = i - 1; k >= 0 && l >= 0; --k, --l) {
    if (text::TrimSpace(f.line(l)) != prefix[static_cast<size_t>(k)]) break;
    ++score;
  }
  for (size_t k = 0, l = static_cast<size_t>(i + span); k < suffix.size() && l < static_cast<size_t>(f.lines()); ++k, ++l) {
    if (text::TrimSpace(f.line(static_cast<int>(l))) != suffix[k]) break;
    ++score;
  }
  return score;
}

}  // namespace tandrel::anchors::internal
