// The result buffer: a fixed header of statistics, then declaration, reference
// and attribute records, all unsigned 32-bit words.
#pragma once

#include <cstdint>
#include <vector>

namespace tandrel::ts {

inline constexpr uint32_t kMagic = 0x53545a51;  // "QZTS" read little-endian
inline constexpr uint32_t kFormat = 6;
inline constexpr uint32_t kHeaderWords = 26;
inline constexpr uint32_t kDeclWords = 17;
inline constexpr uint32_t kRefWords = 16;
inline constexpr uint32_t kAttrWords = 3;
inline constexpr uint32_t kUnknownCount = 0xFFFFFFFF;

enum Status : uint32_t {
  kParsed = 0,
  kTimedOut = 1,
  kGrammarRefused = 2,
  kOutOfMemory = 3,
  kOverMemory = 4,
};

// Source byte range [start, end).
struct Span {
  uint32_t start = 0;
  uint32_t end = 0;
  bool empty() const { return start == end; }
};

struct Stats {
  uint32_t src_bytes = 0, nodes = 0, has_error = 0, error_nodes = 0, missing_nodes = 0,
           error_bytes = 0, max_depth = 0, decls_in_error = 0;
  uint32_t injected_nodes = 0, injected_error_nodes = 0, injected_missing_nodes = 0,
           injected_error_bytes = 0, injected_bytes = 0;
  uint32_t parse_micros = 0, walk_micros = 0, peak_kib = 0;
};

namespace decl_flag {
inline constexpr uint32_t kInError = 1, kStatic = 2, kExported = 4, kDefaultExport = 8,
                          kBlockLocal = 16;
}
namespace ref_flag {
inline constexpr uint32_t kInError = 1, kWildcard = 2, kRelative = 4, kImplicit = 8,
                          kDefault = 16, kReexport = 32, kLocal = 64, kModuleOnly = 128;
}

struct Decl {
  uint32_t kind = 0, node_type = 0, parent = 0;  // parent: 1 + index, 0 at top level
  Span whole;
  uint32_t start_row = 0, start_col = 0, end_row = 0, end_col = 0;
  Span name, params;
  uint32_t param_count = kUnknownCount;
  Span receiver;
  uint32_t flags = 0;
};

struct Ref {
  uint32_t kind = 0, from = 0;  // from: 1 + declaration index, 0 at file level
  Span name, qualifier, alias;
  uint32_t row = 0, col = 0;
  uint32_t flags = 0;
  uint32_t args = 0;  // 1 + argument count, 0 when not known
  Span lambda, lambda_qualifier;
};

struct Attr {
  uint32_t decl = 0;  // counted from 0
  Span text;
};

struct Records {
  Stats stats;
  std::vector<Decl> decls;
  std::vector<Ref> refs;
  std::vector<Attr> attrs;
};

// The whole buffer for a parse with this status; records only with kParsed.
std::vector<uint32_t> Encode(Status status, const Records& records);

}  // namespace tandrel::ts
