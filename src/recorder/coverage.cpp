// Mapping a step's script coverage through source maps onto repository lines.
#include "recorder/coverage.h"

#include <sys/stat.h>

#include <algorithm>
#include <map>

#include "base/format.h"
#include "base/json_codec.h"
#include "model/capture.h"
#include "paths/paths.h"
#include "recorder/page_text.h"
#include "trace/lines.h"
#include "weburl/url.h"

namespace tandrel::recorder {

// Outside the unnamed namespace, so the codec's unused writer is no warning.
namespace detail {
// The part of the JSON that ParseSourceMap needs. Version starts at 0, a value that function
// refuses. Mappings stays encoded here and is unpacked into segments there.
struct rawSourceMap {
  int64_t Version = 0;
  std::vector<std::string> Sources;
  std::string SourceRoot;
  std::string Mappings;
};
TANDREL_JSON_DECLARE(rawSourceMap);
TANDREL_JSON_DEFINE(rawSourceMap, (Version, "version"), (Sources, "sources"), (SourceRoot, "sourceRoot"),
                    (Mappings, "mappings"))
}  // namespace detail

namespace {

// Counts the lines after the first, so a longer range is cut to 2001 visited lines.
constexpr int64_t kMaxRangeLines = 2000;
// The end column for lines that a range covers to their end; it lies far beyond the columns of
// ordinary scripts, so visitLineRange runs through all segments.
constexpr int64_t kNoEndColumn = 1073741823;

// Gives 0 to 63, or -1 for other characters, the padding sign "=" included. decodeVLQ takes the
// low five bits as data and the sixth as the sign that the value goes on.
int base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Lines are appended as found and sorted once the step is mapped: a range over
// a whole bundle reaches tens of thousands of segments.
struct fileLineHits {
  // A line may be in both lists, when one range ran and another on the same line did not.
  // MapCoverage reports such a line as partial.
  std::vector<int64_t> hit;
  std::vector<int64_t> missed;
};
using HitSets = std::map<std::string, fileLineHits>;

void record(HitSets& sets, const std::string& file, int64_t line, bool ran) {
  // An empty file name means the script or source has no place in the repository. Lines count from
  // 1, so zero or less can come just from a damaged map.
  if (file.empty() || line <= 0) return;
  fileLineHits& h = sets[file];
  (ran ? h.hit : h.missed).push_back(line);
}

// The same for a source of a map, whose hit lists are found once per source.
void recordSource(HitSets& sets, std::vector<fileLineHits*>& of_source, int64_t idx, const std::string& file,
                  int64_t line, bool ran) {
  if (file.empty() || line <= 0) return;
  // Keeping pointers into the map's values works because std::map does not move its elements when
  // others are added. Another container for HitSets could leave these pointers dangling. Two
  // source indexes that name one file share the same lists.
  fileLineHits*& h = of_source[static_cast<size_t>(idx)];
  if (h == nullptr) h = &sets[file];
  (ran ? h->hit : h->missed).push_back(line);
}

// MapCoverage needs the order twice: for its binary search in the missed lines and to list the hit
// lines in ascending order.
void sortUnique(std::vector<int64_t>& v) {
  std::sort(v.begin(), v.end());
  v.erase(std::unique(v.begin(), v.end()), v.end());
}

// Line and column are both from 0. With starts 0, 5, 10 and offset 7, the first start beyond 7 is
// 10, so the line is 1 and the column 7 - 5 = 2. An offset equal to a start is column 0 of that
// line.
std::pair<int64_t, int64_t> offsetToLineCol(const std::vector<int64_t>& starts, int64_t offset) {
  auto it = std::upper_bound(starts.begin(), starts.end(), offset);
  if (it == starts.begin()) return {0, offset};
  int64_t line = (it - starts.begin()) - 1;
  return {line, offset - starts[static_cast<size_t>(line)]};
}

// Source map columns count UTF-16 code units, our offsets bytes.
// The UTF-16 units a UTF-8 byte starts: none for a continuation byte.
int64_t utf16UnitsAt(unsigned char c) {
  // Continuation bytes have the form 10xxxxxx. A lead byte from 0xF0 begins a four-byte character,
  // which UTF-16 writes as two units.
  if ((c & 0xC0) == 0x80) return 0;
  return c >= 0xF0 ? 2 : 1;
}

bool hasScheme(std::string_view s) {
  size_t colon = s.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  for (size_t i = 0; i < colon; ++i) {
    char c = s[i];
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (i > 0 && ((c >= '0' && c <= '9') || c == '+' ||
                                                                               c == '-' || c == '.'));
    if (!ok) return false;
  }
  return true;
}

// The repository file of a map's source: relative sources are first read
// against the map's own URL, since bundlers write them relative to it.
std::string sourceFile(const SourceMap& map, int64_t idx, const std::string& resolved,
                       const std::optional<weburl::URL>& map_url, std::string_view root) {
  const std::string& raw = map.Sources[static_cast<size_t>(idx)];
  // The resolved name is checked too, since a source root with a leading slash makes a relative
  // source absolute.
  if (map_url && !hasScheme(resolved) && !raw.starts_with("/") && !resolved.starts_with("/")) {
    if (auto ref = weburl::Parse(resolved)) {
      std::string file = normalizeScriptURL(map_url->ResolveReference(*ref).String(), root);
      // The reading against the map's URL counts just when that file is on disk. Otherwise the
      // name is taken as the map gives it, with no such check.
      if (!file.empty() && repoFileExists(root, file)) return file;
    }
  }
  return normalizeRepoFile(resolved, root);
}

void mapScriptCoverage(const ScriptCoverage& sc, std::string_view root, HitSets& sets) {
  if (sc.Ranges.empty() || sc.Source.empty()) return;
  const int64_t size = static_cast<int64_t>(sc.Source.size());
  // starts always holds 0, so every valid offset has a line. A final newline adds a start equal to
  // the size, which is not reached because offsets are cut to the last byte.
  std::vector<int64_t> starts{0};
  bool ascii = true;
  for (int64_t i = 0; i < size; ++i) {
    unsigned char c = static_cast<unsigned char>(sc.Source[static_cast<size_t>(i)]);
    if (c == '\n') starts.push_back(i + 1);
    if (c >= 0x80) ascii = false;
  }
  std::optional<SourceMap> map;
  if (!sc.SourceMap.empty()) {
    // A map that does not parse leaves this empty, and the script is then treated as a file of its
    // own.
    if (auto m = ParseSourceMap(sc.SourceMap)) map = std::move(*m);
  }
  std::string own_file;
  std::optional<weburl::URL> map_url;
  std::vector<std::optional<std::string>> files;  // per source index, made once
  std::vector<fileLineHits*> hits_of;             // the same
  if (!map) {
    own_file = normalizeScriptURL(sc.URL, root);
    if (own_file.empty() || !repoFileExists(root, own_file)) return;
  } else {
    // Without a separate map address the script's URL is the base. A relative address is dropped,
    // as nothing could be resolved against it.
    if (auto u = weburl::Parse(sc.SourceMapURL.empty() ? sc.URL : sc.SourceMapURL); u && u->IsAbs()) map_url = *u;
    files.resize(map->Sources.size());
    hits_of.resize(map->Sources.size());
  }
  // UTF-16 units before each byte, made once for a script with non-ASCII text.
  std::vector<int64_t> units;
  if (map && !ascii) {
    // One entry more than there are bytes, so that the count before each byte and the total both
    // have a place. For "é;f" the entries are 0, 1, 1, 2, 3, which puts f, at byte 3, in column 2.
    units.resize(static_cast<size_t>(size) + 1);
    for (int64_t i = 0; i < size; ++i) {
      units[static_cast<size_t>(i) + 1] =
          units[static_cast<size_t>(i)] + utf16UnitsAt(static_cast<unsigned char>(sc.Source[static_cast<size_t>(i)]));
    }
  }
  auto column16 = [&](int64_t line, int64_t col) {
    // No table means that the script is all ASCII, or has no map, and byte columns can be used as
    // they are.
    if (units.empty()) return col;
    size_t start = static_cast<size_t>(starts[static_cast<size_t>(line)]);
    return units[start + static_cast<size_t>(col)] - units[start];
  };
  for (const ByteRange& r : sc.Ranges) {
    // Skips negative starts, empty or reversed ranges, and ranges that begin past the source. What
    // remains has at least one byte to look up.
    if (r.Start < 0 || r.Start >= r.End || r.Start >= size) continue;
    const bool ran = r.Count > 0;
    auto [first_line, first_col] = offsetToLineCol(starts, r.Start);
    // End is exclusive, so the last byte covered is End - 1. Without the subtraction, a range that
    // ends right after a newline would also mark the next line.
    auto [last_line, last_col] = offsetToLineCol(starts, std::min(r.End, size) - 1);
    bool cut = false;
    if (last_line - first_line > kMaxRangeLines) {
      last_line = first_line + kMaxRangeLines;
      // After the cut, last_col belongs to a line that is no longer visited, so the new last line
      // is taken to its end.
      cut = true;
    }
    for (int64_t line = first_line; line <= last_line; ++line) {
      if (!map) {
        // Generated lines count from 0 and records from 1. Source lines from visitLineRange have
        // the 1 added already.
        record(sets, own_file, line + 1, ran);
        continue;
      }
      int64_t from = line == first_line ? column16(line, first_col) : 0;
      int64_t to = (line == last_line && !cut) ? column16(line, last_col) : kNoEndColumn;
      map->visitLineRange(line, from, to, [&](int64_t idx, const std::string& src, int64_t src_line) {
        std::optional<std::string>& file = files[static_cast<size_t>(idx)];
        // Finding the file may need a disk lookup, so it is done once per source. An empty answer
        // is stored as well and not looked up again.
        if (!file) file = sourceFile(*map, idx, src, map_url, root);
        recordSource(sets, hits_of, idx, *file, src_line, ran);
      });
    }
  }
}

}  // namespace

// The binary search relies on segs being in ascending genCol. With segments at 2 and 6, column 5
// gives 0 and column 6 gives 1; column 0 lies before both and still gives 0.
int64_t SourceMap::segmentStart(const std::vector<smSegment>& segs, int64_t col) const {
  if (segs.empty()) return -1;
  auto it = std::upper_bound(segs.begin(), segs.end(), col,
                             [](int64_t c, const smSegment& s) { return c < s.genCol; });
  if (it == segs.begin()) return 0;
  return (it - segs.begin()) - 1;
}

std::optional<std::string> SourceMap::resolveSource(int64_t idx) const {
  if (idx < 0 || idx >= static_cast<int64_t>(Sources.size())) return std::nullopt;
  const std::string& src = Sources[static_cast<size_t>(idx)];
  // Absolute paths, full URLs and maps without a root keep the source unchanged. Otherwise root
  // and source are joined with one slash: "src/" and "app.ts" give "src/app.ts".
  if (src.starts_with("/") || src.find("://") != std::string::npos || SourceRoot.empty()) return src;
  std::string_view root = SourceRoot;
  while (!root.empty() && root.back() == '/') root.remove_suffix(1);
  std::string_view rest = src;
  while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
  return std::string(root) + "/" + std::string(rest);
}

// Each character adds five bits, lowest first, and the lowest bit of the finished value is the
// sign. In "gB", g is 32, no data but more to come; B adds 1 << 5 = 32, and 32 >> 1 gives 16. "D"
// is 3, which gives -1.
std::pair<std::vector<int64_t>, bool> decodeVLQ(std::string_view segment) {
  std::vector<int64_t> out;
  int64_t value = 0;
  int shift = 0;
  int chars = 0;
  for (char c : segment) {
    int digit = base64Value(c);
    // Six characters hold 30 bits, so the shift stays at 25 or below. A bad character also
    // discards the values already decoded from the segment.
    if (digit < 0 || ++chars > 6) return {{}, false};
    value |= static_cast<int64_t>(digit & 0x1F) << shift;
    shift += 5;
    if ((digit & 0x20) != 0) continue;
    int64_t magnitude = value >> 1;
    out.push_back((value & 1) != 0 ? -magnitude : magnitude);
    value = 0;
    shift = 0;
    chars = 0;
  }
  // The segment ended while a value still asked for more characters.
  if (chars != 0) return {{}, false};
  return {std::move(out), true};
}

base::Result<SourceMap> ParseSourceMap(std::string_view data) {
  detail::rawSourceMap raw;
  if (auto st = base::FromJson(data, raw); !st) return base::Fail(base::Errorf("decode source map: %w", st.error()));
  if (raw.Version != 3) return base::Fail(base::Errorf("unsupported source map version %d", raw.Version));
  SourceMap m;
  m.Sources = std::move(raw.Sources);
  m.SourceRoot = std::move(raw.SourceRoot);
  // An empty string would otherwise pass through the loop once and add one empty line.
  if (raw.Mappings.empty()) return m;
  std::string_view rest = raw.Mappings;
  // These three run on through the whole map, since each segment stores the difference from the
  // one before, even across lines. Just the generated column starts again at 0 on each line.
  int64_t src_idx = 0, src_line = 0, src_col = 0;
  while (true) {
    size_t semi = rest.find(';');
    std::string_view line = rest.substr(0, semi);
    // Added even when the line has no segments, because the index in m.lines is the generated line
    // number.
    std::vector<smSegment>& segs = m.lines.emplace_back();
    int64_t gen_col = 0;
    while (true) {
      size_t comma = line.find(',');
      auto [values, ok] = decodeVLQ(line.substr(0, comma));
      // A segment that does not decode is skipped whole, so the running totals keep their values
      // from before it.
      if (ok && !values.empty()) {
        gen_col += values[0];
        // Shorter segments have moved the generated column but name no source position. A fifth
        // value is ignored.
        if (values.size() >= 4) {
          src_idx += values[1];
          src_line += values[2];
          src_col += values[3];
          segs.push_back({gen_col, src_idx, src_line, src_col});
        }
      }
      if (comma == std::string_view::npos) break;
      line.remove_prefix(comma + 1);
    }
    if (semi == std::string_view::npos) break;
    rest.remove_prefix(semi + 1);
  }
  return m;
}

bool repoFileExists(std::string_view root, std::string_view file) {
  // With no root there is nothing to check against, so callers keep the file.
  if (root.empty() || file.empty()) return true;
  struct stat st;
  std::string path = paths::Join(root, file);
  return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

std::string inferWebTier(std::string_view file) {
  std::string f = LowerASCII(file);
  auto has = [&](std::string_view w) { return f.find(w) != std::string::npos; };
  // The order decides when several words match: "src/actions/store.ts" has both "action" and
  // "store" and becomes a handler, because this line comes first.
  if (has("/api/") || has("controller") || has("action")) return std::string(model::kTierHandler);
  if (has("store") || has("state") || has("reducer")) return std::string(model::kTierState);
  std::string_view last = f;
  if (size_t slash = last.rfind('/'); slash != std::string_view::npos) last.remove_prefix(slash + 1);
  if (last.ends_with(".tsx") || last.ends_with(".jsx") || has("component") || has("view")) {
    return std::string(model::kTierComposable);
  }
  return std::string(model::kTierHandler);
}

std::vector<trace::Attribution> MapCoverage(std::string_view step_id, const std::vector<ScriptCoverage>& coverage,
                                            std::string_view repo_root) {
  // Shared by all scripts of the step, so a source file bundled into two scripts ends up in one
  // record.
  HitSets sets;
  for (const ScriptCoverage& sc : coverage) mapScriptCoverage(sc, repo_root, sets);
  std::vector<trace::Attribution> out;
  for (auto& [file, h] : sets) {
    // Such a file was reached just by ranges that did not run.
    if (h.hit.empty()) continue;
    sortUnique(h.hit);
    sortUnique(h.missed);
    std::vector<model::LineHit> lines;
    for (int64_t line : h.hit) {
      model::LineHit lh;
      lh.Line = line;
      // Lines here were hit at least once; one that is also in missed ran in part.
      lh.Status = std::binary_search(h.missed.begin(), h.missed.end(), line) ? model::kLinePartial : model::kLineFull;
      lines.push_back(std::move(lh));
    }
    trace::Attribution a;
    a.Step = std::string(step_id);
    a.File = file;
    a.Lines = trace::FormatLines(lines);
    a.Confidence = 0.9;
    a.Tier = inferWebTier(file);
    a.Source = "v8";
    out.push_back(std::move(a));
  }
  return out;
}

}  // namespace tandrel::recorder
