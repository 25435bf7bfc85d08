// Lays the records out as the buffer's words.
#include "records.h"

namespace tandrel::ts {

std::vector<uint32_t> Encode(Status status, const Records& r) {
  const bool with_records = status == kParsed;
  // Any other status sets all three counts to zero, so the loops below write nothing even when the
  // records hold something; the header still carries the statistics.
  const std::size_t d = with_records ? r.decls.size() : 0;
  const std::size_t n = with_records ? r.refs.size() : 0;
  const std::size_t a = with_records ? r.attrs.size() : 0;
  std::vector<uint32_t> w;
  // The exact size, so the inserts need no reallocation: 2 declarations, 3 references and 1
  // attribute take 26 + 34 + 48 + 3 = 111 words, with references from word 60 and attributes from
  // word 108.
  w.reserve(kHeaderWords + kDeclWords * d + kRefWords * n + kAttrWords * a);
  const Stats& s = r.stats;
  // This list must hold kHeaderWords values, 26 as it stands, because the records start right
  // behind it. The counts and record widths close the header, so a reader can find each table from
  // them.
  w.insert(w.end(), {kMagic, kFormat, status, 0, s.src_bytes, s.nodes, s.has_error, s.error_nodes,
                     s.missing_nodes, s.error_bytes, s.max_depth, s.decls_in_error,
                     s.injected_nodes, s.injected_error_nodes, s.injected_missing_nodes,
                     s.injected_error_bytes, s.injected_bytes, s.parse_micros, s.walk_micros,
                     s.peak_kib, static_cast<uint32_t>(d), static_cast<uint32_t>(n),
                     static_cast<uint32_t>(a), kDeclWords, kRefWords, kAttrWords});
  for (std::size_t i = 0; i < d; ++i) {
    const Decl& x = r.decls[i];
    w.insert(w.end(), {x.kind, x.node_type, x.parent, x.whole.start, x.whole.end, x.start_row,
                       x.start_col, x.end_row, x.end_col, x.name.start, x.name.end,
                       x.params.start, x.params.end, x.param_count, x.receiver.start,
                       x.receiver.end, x.flags});
  }
  for (std::size_t i = 0; i < n; ++i) {
    const Ref& x = r.refs[i];
    w.insert(w.end(), {x.kind, x.from, x.name.start, x.name.end, x.qualifier.start,
                       x.qualifier.end, x.alias.start, x.alias.end, x.row, x.col, x.flags, x.args,
                       x.lambda.start, x.lambda.end, x.lambda_qualifier.start,
                       x.lambda_qualifier.end});
  }
  for (std::size_t i = 0; i < a; ++i) {
    const Attr& x = r.attrs[i];
    w.insert(w.end(), {x.decl, x.text.start, x.text.end});
  }
  return w;
}

}  // namespace tandrel::ts
