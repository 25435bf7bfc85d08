// Runs the parser under its limits, walks the tree into records, and for ERB
// parses the embedded Ruby once over all its code ranges.
#include "parse.h"

#include <chrono>
#include <memory>
#include <new>

#include "parse_limits.h"
#include "records.h"
#include "rules.h"
#include "vocabulary.h"
#include "walk.h"

namespace tandrel::ts {
namespace {

using Clock = std::chrono::steady_clock;

uint32_t micros(Clock::time_point since) {
  const auto us = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - since).count();
  return us > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(us);
}

bool progress(TSParseState* state) { return static_cast<ParseLimits*>(state->payload)->ShouldStop(); }

// The parser is always deleted: a grammar's scanner may hold memory of the
// heap, which only its destroy call frees. A tree is the runtime's blocks
// alone, so under a pool the limits' end frees it with every other block of
// the parse, far faster than a walk that frees it node by node.
struct ParserDeleter {
  void operator()(TSParser* p) const { ts_parser_delete(p); }
};
struct TreeDeleter {
  void operator()(TSTree* t) const {
    if (!ParseLimits::Pooled()) ts_tree_delete(t);
  }
};
using ParserPtr = std::unique_ptr<TSParser, ParserDeleter>;
using TreePtr = std::unique_ptr<TSTree, TreeDeleter>;

// Parses with the limits' callback; null when stopped.
TreePtr parseWith(TSParser* parser, std::string_view src, ParseLimits& limits) {
  TSInput input{};
  struct Payload {
    std::string_view src;
  } payload{src};
  input.payload = &payload;
  input.read = [](void* p, uint32_t byte, TSPoint, uint32_t* bytes_read) -> const char* {
    const auto* pl = static_cast<const Payload*>(p);
    if (byte >= pl->src.size()) {
      *bytes_read = 0;
      return "";
    }
    *bytes_read = static_cast<uint32_t>(pl->src.size() - byte);
    return pl->src.data() + byte;
  };
  input.encoding = TSInputEncodingUTF8;
  TSParseOptions options{};
  options.payload = &limits;
  options.progress_callback = progress;
  return TreePtr(ts_parser_parse_with_options(parser, nullptr, input, options));
}

Status stoppedStatus(const ParseLimits& limits) {
  return limits.OverMemory() ? kOverMemory : kTimedOut;
}

Status run(Language lang, std::string_view src, ParseLimits& limits, Records& rec) {
  const auto started = Clock::now();
  ParserPtr parser(ts_parser_new());
  const Grammar& grammar = GrammarOf(lang);
  if (!ts_parser_set_language(parser.get(), grammar.language)) return kGrammarRefused;
  TreePtr tree = parseWith(parser.get(), src, limits);
  if (!tree || limits.OverMemory()) return tree ? kOverMemory : stoppedStatus(limits);
  rec.stats.parse_micros = micros(started);

  const auto walk_started = Clock::now();
  const TSNode root = ts_tree_root_node(tree.get());
  Walker walker(grammar, src, rec);
  const TreeCounts c = walker.Walk(root, RulesFor(lang));
  rec.stats.nodes = c.nodes;
  rec.stats.error_nodes = c.error_nodes;
  rec.stats.missing_nodes = c.missing_nodes;
  rec.stats.error_bytes = c.error_bytes;
  rec.stats.max_depth = c.max_depth;
  rec.stats.has_error = ts_node_has_error(root) ? 1 : 0;

  if (lang == kErb) {
    // The template's Ruby: one parse over every code range, so offsets stay
    // the file's and the view's render calls are its references.
    std::vector<TSRange> ranges;
    CodeRanges(walker, root, ranges);
    Frame top;
    top.decl = rec.decls.empty() ? -1 : 0;
    if (!ranges.empty()) {
      uint64_t injected = 0;
      for (const TSRange& r : ranges) injected += r.end_byte - r.start_byte;
      rec.stats.injected_bytes = injected > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(injected);
      ParserPtr ruby(ts_parser_new());
      const Grammar& rg = GrammarOf(kRuby);
      if (!ts_parser_set_language(ruby.get(), rg.language)) return kGrammarRefused;
      if (ts_parser_set_included_ranges(ruby.get(), ranges.data(), static_cast<uint32_t>(ranges.size()))) {
        TreePtr rt = parseWith(ruby.get(), src, limits);
        if (!rt || limits.OverMemory()) return rt ? kOverMemory : stoppedStatus(limits);
        Walker rw(rg, src, rec);
        const TreeCounts ic = rw.Walk(ts_tree_root_node(rt.get()), RulesFor(kRuby), top);
        rec.stats.injected_nodes = ic.nodes;
        rec.stats.injected_error_nodes = ic.error_nodes;
        rec.stats.injected_missing_nodes = ic.missing_nodes;
        rec.stats.injected_error_bytes = ic.error_bytes;
      }
    }
  }
  rec.stats.walk_micros = micros(walk_started);
  return kParsed;
}

}  // namespace

std::vector<uint32_t> ParseToWords(uint32_t lang, std::string_view source, uint64_t timeout_ms,
                                   uint64_t memory_limit) {
  Records rec;
  rec.stats.src_bytes = static_cast<uint32_t>(source.size());
  Status status = kGrammarRefused;
  uint64_t peak = 0;
  {
    ParseLimits limits(timeout_ms, memory_limit);
    if (lang < kLanguageCount) {
      try {
        status = run(static_cast<Language>(lang), source, limits, rec);
      } catch (const std::bad_alloc&) {
        status = kOutOfMemory;
      }
    }
    peak = limits.PeakBytes();
  }
  rec.stats.peak_kib = static_cast<uint32_t>(std::min<uint64_t>((peak + 1023) / 1024, UINT32_MAX));
  if (status != kParsed) {
    Records stats_only;
    stats_only.stats = rec.stats;
    rec = Records{};
    return Encode(status, stats_only);
  }
  try {
    return Encode(status, rec);
  } catch (const std::bad_alloc&) {
    Records stats_only;
    stats_only.stats = rec.stats;
    rec = Records{};
    return Encode(kOutOfMemory, stats_only);
  }
}

}  // namespace tandrel::ts
