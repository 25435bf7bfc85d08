// decode: nothing in a buffer is trusted to be in range.
#include "treesitter/decode.h"

#include "base/format.h"

namespace tandrel::treesitter {
namespace {

constexpr uint32_t kMagic = 0x53545a51;  // "QZTS" read little-endian
constexpr uint32_t kFormat = 6;
// Counted in 32-bit words, not bytes; the first record starts at w[26].
constexpr std::size_t kHeader = 26;
// This limit and the next are in bytes. Longer texts are cut, not refused.
constexpr std::size_t kTextMax = 4096;
constexpr std::size_t kQualifierMax = 200;

// Turns positions and byte ranges into strings, checking each one first. It keeps a reference and
// a view, so the name lists and the source must outlive it; what it returns are copies.
class Reader {
 public:
  Reader(const NameLists& names, std::string_view src) : names_(names), src_(src) {}

  base::Result<std::string> Name(const std::vector<std::string>& list, const char* label,
                                 uint32_t pos) const {
    // Positions count from 0, so with two names position 2 is the first one refused.
    if (pos >= list.size()) {
      return base::Fail(base::Errorf("treesitter: bad buffer: %s %d of %d", label, pos, list.size()));
    }
    return list[pos];
  }

  base::Status Check(uint32_t start, uint32_t end) const {
    // Once start <= end holds, end - start can't wrap below zero in Text and Qualifier. An end
    // equal to the source size is allowed, so an empty range at the very end is valid.
    if (start > end || end > src_.size()) {
      return base::Fail(base::Errorf("treesitter: bad buffer: range %d to %d in %d bytes", start, end,
                                     src_.size()));
    }
    return base::Ok();
  }

  base::Result<std::string> Text(uint32_t start, uint32_t end) const {
    TRY_STATUS(Check(start, end));
    return std::string(src_.substr(start, std::min<std::size_t>(end - start, kTextMax)));
  }

  // Qualifiers are read from their end: what a name is reached through
  // matters most near the name.
  base::Result<std::string> Qualifier(uint32_t start, uint32_t end) const {
    TRY_STATUS(Check(start, end));
    // Keeps the last 200 bytes: for 100 to 350, start moves to 150.
    if (end - start > kQualifierMax) start = end - static_cast<uint32_t>(kQualifierMax);
    return std::string(src_.substr(start, end - start));
  }

  const NameLists& names_;
  std::string_view src_;
};

// All bits set means unknown and becomes -1. Widening to 64 bits keeps the next lower value,
// 0xFFFFFFFE, as the count 4294967294.
int64_t countOrUnknown(uint32_t w) { return w == 0xFFFFFFFF ? int64_t{-1} : int64_t{w}; }

}  // namespace

base::Result<Decoded> DecodeBuffer(const NameLists& names, Language lang, std::string_view src,
                                   std::span<const uint32_t> w) {
  // The size is tested first, so the words are read only when they exist.
  if (w.size() < kHeader || w[0] != kMagic || w[1] != kFormat) {
    // Shorter buffers are refused by the callers; say what little there is.
    return base::Fail(base::Errorf("treesitter: bad buffer: magic %#x, format %d",
                                   w.size() > 0 ? w[0] : 0, w.size() > 1 ? w[1] : 0));
  }
  // The length formula and the loops below have these sizes written in, so they hold only after
  // this check.
  if (w[23] != 17 || w[24] != 16 || w[25] != 3) {
    return base::Fail(base::Errorf("treesitter: bad buffer: record sizes %d, %d, %d", w[23], w[24], w[25]));
  }
  // Held in 64 bits so that the products below can't overflow, whatever the three 32-bit counts
  // are.
  const uint64_t d = w[20], r = w[21], a = w[22];
  // The length must match exactly. That is what lets the loops below index w without further
  // bounds checks, and it bounds the counts passed to reserve.
  if (w.size() != kHeader + 17 * d + 16 * r + 3 * a) {
    return base::Fail(base::Errorf("treesitter: bad buffer: %d words for %d, %d, %d records", w.size(), d, r, a));
  }

  Decoded out;
  File& f = out.File;
  f.Language = lang;
  // A reference into `out`, filled before the status is looked at, so that a parse stopped by a
  // limit still returns its statistics.
  Stats& s = f.Stats;
  s.SrcBytes = w[4];
  s.Nodes = w[5];
  s.HasError = w[6] != 0;
  s.ErrorNodes = w[7];
  s.MissingNodes = w[8];
  s.ErrorBytes = w[9];
  s.MaxDepth = w[10];
  s.DeclsInError = w[11];
  s.InjectedNodes = w[12];
  s.InjectedErrorNodes = w[13];
  s.InjectedMissingNodes = w[14];
  s.InjectedErrorBytes = w[15];
  s.InjectedBytes = w[16];
  s.ParseMicros = w[17];
  s.WalkMicros = w[18];
  // The word counts units of 1024 bytes; it is widened before multiplying so the product can't
  // overflow 32 bits.
  s.PeakBytes = static_cast<int64_t>(w[19]) * 1024;

  // Reaching a limit is a successful result with Limit set and no records, while statuses 2, 3 and
  // unknown ones fail the call.
  switch (w[2]) {
    case 0: break;
    case 1: out.Limit = ErrParseTimeout; return out;
    case 2:
      return base::Fail(base::Errorf("treesitter: the library rejected %s: its grammar doesn't fit the runtime",
                                     String(lang)));
    case 3: return base::Fail(base::Errorf("treesitter: out of memory parsing %d bytes of %s", src.size(), String(lang)));
    case 4: out.Limit = ErrMemoryLimit; return out;
    default: return base::Fail(base::Errorf("treesitter: unknown status %d", w[2]));
  }

  const Reader rd(names, src);
  std::size_t at = kHeader;
  f.Decls.reserve(d);
  for (uint64_t i = 0; i < d; ++i, at += 17) {
    const uint32_t* x = &w[at];
    Decl decl;
    decl.Kind = TRY(rd.Name(names.Kinds, "kind", x[0]));
    decl.NodeType = TRY(rd.Name(names.NodeTypes, "node type", x[1]));
    // The parent is stored plus one, with 0 for none. It must come before its child: record 1 may
    // name 1 (parent 0) but not 2 (itself), so parent chains can't loop.
    if (x[2] > i) return base::Fail(base::Errorf("treesitter: bad buffer: declaration %d has parent %d", i, x[2]));
    decl.Parent = static_cast<int64_t>(x[2]) - 1;
    decl.Range = Range{x[3], x[4], x[5], x[6], x[7], x[8]};
    decl.Name = TRY(rd.Text(x[9], x[10]));
    decl.NameStart = x[9];
    decl.NameEnd = x[10];
    decl.Params = TRY(rd.Text(x[11], x[12]));
    // Text has already checked this range, so the subtraction can't wrap; a shorter result means
    // it was cut.
    decl.ParamsCut = decl.Params.size() < x[12] - x[11];
    decl.ParamCount = countOrUnknown(x[13]);
    decl.Receiver = TRY(rd.Text(x[14], x[15]));
    decl.InError = (x[16] & 1) != 0;
    decl.Static = (x[16] & 2) != 0;
    decl.Exported = (x[16] & 4) != 0;
    decl.DefaultExport = (x[16] & 8) != 0;
    decl.BlockLocal = (x[16] & 16) != 0;
    f.Decls.push_back(std::move(decl));
  }
  f.Refs.reserve(r);
  for (uint64_t i = 0; i < r; ++i, at += 16) {
    const uint32_t* x = &w[at];
    Ref ref;
    ref.Kind = TRY(rd.Name(names.RefKinds, "reference kind", x[0]));
    // Also stored plus one, but all declarations are known by now, so any from 1 to d is allowed;
    // 0 becomes -1.
    if (x[1] > d) return base::Fail(base::Errorf("treesitter: bad buffer: reference %d from %d", i, x[1]));
    ref.From = static_cast<int64_t>(x[1]) - 1;
    ref.Name = TRY(rd.Text(x[2], x[3]));
    ref.NameStart = x[2];
    ref.Qualifier = TRY(rd.Qualifier(x[4], x[5]));
    // Read before the alias, which decides the error reported when both ranges are bad.
    ref.Lambda = TRY(rd.Text(x[12], x[13]));
    ref.LambdaStart = x[12];
    ref.LambdaQualifier = TRY(rd.Qualifier(x[14], x[15]));
    ref.Alias = TRY(rd.Text(x[6], x[7]));
    ref.Row = x[8];
    ref.Col = x[9];
    const uint32_t fl = x[10];
    ref.InError = (fl & 1) != 0;
    ref.Wildcard = (fl & 2) != 0;
    ref.Relative = (fl & 4) != 0;
    ref.Implicit = (fl & 8) != 0;
    ref.Default = (fl & 16) != 0;
    ref.Reexport = (fl & 32) != 0;
    ref.Local = (fl & 64) != 0;
    // True when the qualifier covers the very same non-empty range as the name.
    ref.Module = x[4] != x[5] && x[4] == x[2] && x[5] == x[3];
    // Stored plus one: 0 becomes -1, and 1 means zero arguments.
    ref.Args = static_cast<int64_t>(x[11]) - 1;
    f.Refs.push_back(std::move(ref));
  }
  for (uint64_t i = 0; i < a; ++i, at += 3) {
    const uint32_t* x = &w[at];
    // Unlike a parent, this position counts from 0, so d itself is out of range. It must be
    // checked before it indexes Decls.
    if (x[0] >= d) return base::Fail(base::Errorf("treesitter: bad buffer: attribute of declaration %d", x[0]));
    f.Decls[x[0]].Attrs.push_back(TRY(rd.Text(x[1], x[2])));
  }
  return out;
}

}  // namespace tandrel::treesitter
