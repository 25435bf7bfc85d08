// Attribution storage: interning step keys, code targets and lines texts in
// 5,000-key chunks inside the batch transaction, the attribution rows as
// JSON tuples, and the reads that turn rows back into records.
#include "store/capture/attributions.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <functional>
#include <numeric>
#include <unordered_map>

#include "base/format.h"
#include "base/json_codec.h"
#include "store/engine/docs.h"
#include "store/capture/internal/attributions.h"
#include "store/internal/raw.h"
#include "store/internal/rows.h"
#include "store/store.h"
#include "trace/lines.h"

namespace tandrel::store {

// clang-format off
TANDREL_JSON_DEFINE(AttributionSummary,
                    (Total, "total"),
                    (ByTier, "byTier", kEmptyAsArray),
                    (BySource, "bySource", kEmptyAsArray),
                    (Hidden, "hidden"))
// clang-format on

namespace {

// A step counts as distinct per run: the same step ID under two runs makes two keys and so two
// rows in attr_steps. Both fields take part in the equality and in the hash.
struct attrStepKey {
  std::string stepID;
  std::string runID;
  bool operator==(const attrStepKey&) const = default;
};

using attrTargetKey = std::array<std::string, 6>;  // repo, file, symbol, tier, source, flags

// What one write collects before it touches a table: the distinct keys in
// first-seen order, and per attribution the index of each of its keys (lines
// index plus one, 0 for none) and the commit to store ("" for none).
struct attrKeys {
  // The first three vectors hold distinct keys. The four after them run parallel to the
  // attributions, so entry i of each belongs to attribution i.
  std::vector<attrStepKey> steps;
  std::vector<attrTargetKey> targets;
  std::vector<std::string> lines;
  std::vector<size_t> stepIndex;
  std::vector<size_t> targetIndex;
  std::vector<size_t> linesIndex;
  std::vector<std::string> commits;
};

// The hash maps of one write start sized for this many keys.
constexpr size_t kMapStart = 1024;

// The running hash is mixed into each step, so the order of the texts matters and swapping two
// fields normally gives another hash. A collision costs a comparison, not a wrong match, since the
// maps still compare whole keys.
size_t hashTexts(std::initializer_list<std::string_view> texts) {
  size_t h = 0;
  for (std::string_view t : texts) {
    h ^= std::hash<std::string_view>{}(t) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
  }
  return h;
}

struct stepKeyHash {
  size_t operator()(const attrStepKey& k) const { return hashTexts({k.stepID, k.runID}); }
};
struct targetKeyHash {
  size_t operator()(const attrTargetKey& k) const {
    return hashTexts({k[0], k[1], k[2], k[3], k[4], k[5]});
  }
};

// "%" and "," of one flag escaped, in one pass.
std::string escapeFlag(std::string_view flag) {
  // "%" has to be escaped along with ",", or a flag that already contains "%2C" would come back as
  // a comma. Such a flag is written as "%252C".
  std::string out;
  out.reserve(flag.size());
  for (char c : flag) {
    if (c == '%') {
      out += "%25";
    } else if (c == ',') {
      out += "%2C";
    } else {
      out += c;
    }
  }
  return out;
}

// Undoes escapeFlag from left to right without looking again at what it wrote: "%252C" gives "%"
// for "%25", then copies "2C", ending as "%2C". A "%" that starts neither sequence is copied as it
// stands, and compare stops at the end of the text, so a trailing "%2" is harmless.
std::string unescapeFlag(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text.compare(i, 3, "%2C") == 0) {
      out += ',';
      i += 2;
    } else if (text.compare(i, 3, "%25") == 0) {
      out += '%';
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

void appendInt(std::string& buf, int64_t v) {
  // The longest int64_t takes 20 characters with its sign, so to_chars cannot run out of room and
  // ec needs no check.
  char digits[24];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, v);
  buf.append(digits, end);
}

// Key and attribution tuples are read with jsonb_each, which gives the rows of
// json_each but hands each tuple to ->> without printing and parsing it again.

// The interning of one key table: per chunk of keys, one insert that ignores
// keys present and one lookup of every key's number.
template <class Key, class Hash>
struct internTable {
  std::string_view insertSQL;
  std::string_view lookupSQL;
  std::string_view insertErr;
  std::string_view lookupErr;
  size_t bufSize;
  // The two functions must mirror each other: a key read back has to equal the key that was sent,
  // or run will not find its number.
  void (*appendKey)(std::string&, const Key&);
  Key (*readKey)(const std::vector<Value>&);  // from the columns after the number

  // Returns the numbers parallel to keys. It works inside the caller's transaction, so the lookup
  // sees the rows the insert has just added.
  base::Result<std::vector<int64_t>> run(Tx& tx, const std::vector<Key>& keys) const {
    if (keys.empty()) return std::vector<int64_t>{};
    std::unordered_map<Key, int64_t, Hash> numbers;
    numbers.reserve(std::min(keys.size(), kMapStart));
    std::string buf;
    buf.reserve(bufSize);
    // With chunks of 5,000, a list of 12,000 keys takes three rounds, of 5,000, 5,000 and 2,000.
    // The numbers of all rounds gather in one map.
    for (size_t start = 0; start < keys.size(); start += kRowsPerStatement) {
      buf.clear();
      buf += '[';
      for (size_t i = start; i < std::min(keys.size(), start + kRowsPerStatement); ++i) {
        if (i > start) buf += ',';
        appendKey(buf, keys[i]);
      }
      buf += ']';
      // The insert comes first so that the lookup finds old and new keys alike. An ignored row
      // reports no number of its own, which is why the numbers are not taken from the insert.
      if (auto r = tx.Exec({std::string(insertSQL), {buf}}); !r) {
        return base::Fail(base::Errorf(insertErr, r.error()));
      }
      auto rows = tx.Query(lookupSQL, {buf});
      if (!rows) return base::Fail(base::Errorf(lookupErr, rows.error()));
      // The join promises no row order, so a number is tied to its key by the key columns of the
      // row and not by its position. Column 0 must be the number.
      for (const auto& row : rows->Values) numbers.insert_or_assign(readKey(row), num(row[0]));
    }
    std::vector<int64_t> out;
    out.reserve(keys.size());
    for (const Key& k : keys) {
      auto it = numbers.find(k);
      // 0 marks a key that the lookup did not return.
      out.push_back(it == numbers.end() ? 0 : it->second);
    }
    return out;
  }
};

// The position in the tuple is the contract here: step ID at 0 and run ID at 1, in the insert, in
// the join and in the function that writes the tuple. The reader takes the same two from columns 1
// and 2, after the number.
const internTable<attrStepKey, stepKeyHash> kSteps{
    "INSERT OR IGNORE INTO attr_steps(step_id, run_id) "
    "SELECT value->>'$[0]', value->>'$[1]' FROM jsonb_each(?)",
    "SELECT s.no, s.step_id, s.run_id FROM jsonb_each(?) j "
    "JOIN attr_steps s ON s.step_id = j.value->>'$[0]' AND s.run_id = j.value->>'$[1]'",
    "store: intern attr steps: %w",
    "store: lookup attr steps: %w",
    64 << 10,
    [](std::string& buf, const attrStepKey& k) {
      buf += '[';
      appendJSONString(buf, k.stepID);
      buf += ',';
      appendJSONString(buf, k.runID);
      buf += ']';
    },
    [](const std::vector<Value>& row) {
      return attrStepKey{str(row[1]), str(row[2])};
    },
};

// An interned target: its number, then its key.
enum class target { kNo, kRepo, kFile, kSymbol, kTier, kSource, kFlags };

// The text is a function-local static because kTargets keeps only a string_view of it: it is built
// when kTargets is initialized and must live as long as the table does. kNo leads the shape since
// run reads the number from column 0.
const std::string& targetLookupSQL() {
  static const RowShape<target> shape{
      {target::kNo, "t.no"},         {target::kRepo, "t.repo"}, {target::kFile, "t.file"},
      {target::kSymbol, "t.symbol"}, {target::kTier, "t.tier"}, {target::kSource, "t.source"},
      {target::kFlags, "t.flags"},
  };
  static const std::string sql =
      "SELECT " + shape.Select() +
      " FROM jsonb_each(?) j "
      "JOIN attr_targets t ON t.repo = j.value->>'$[0]' AND t.file = j.value->>'$[1]' "
      "AND t.symbol = j.value->>'$[2]' AND t.tier = j.value->>'$[3]' "
      "AND t.source = j.value->>'$[4]' AND t.flags = j.value->>'$[5]'";
  return sql;
}

// The six places of attrTargetKey are repeated in the insert paths, the join and the reader.
// Changing the order in one of them means changing it in all, or values land in the wrong columns.
const internTable<attrTargetKey, targetKeyHash> kTargets{
    "INSERT OR IGNORE INTO attr_targets(repo, file, symbol, tier, source, flags) "
    "SELECT value->>'$[0]', value->>'$[1]', value->>'$[2]', value->>'$[3]', value->>'$[4]', "
    "value->>'$[5]' FROM jsonb_each(?)",
    targetLookupSQL(),
    "store: intern attr targets: %w",
    "store: lookup attr targets: %w",
    64 << 10,
    [](std::string& buf, const attrTargetKey& k) {
      buf += '[';
      for (size_t i = 0; i < k.size(); ++i) {
        if (i > 0) buf += ',';
        appendJSONString(buf, k[i]);
      }
      buf += ']';
    },
    [](const std::vector<Value>& values) {
      const Row<target> r(values);
      return attrTargetKey{r.Text(target::kRepo), r.Text(target::kFile),   r.Text(target::kSymbol),
                           r.Text(target::kTier), r.Text(target::kSource), r.Text(target::kFlags)};
    },
};

// A key here is a single text, so a chunk is a flat JSON array of strings and the SQL uses the
// element's value directly, with no path into a tuple.
const internTable<std::string, std::hash<std::string>> kLines{
    "INSERT OR IGNORE INTO attr_lines(lines) SELECT value FROM json_each(?)",
    "SELECT l.no, l.lines FROM json_each(?) j JOIN attr_lines l ON l.lines = j.value",
    "store: intern attr lines: %w",
    "store: lookup attr lines: %w",
    32 << 10,
    [](std::string& buf, const std::string& k) { appendJSONString(buf, k); },
    [](const std::vector<Value>& row) { return str(row[1]); },
};

// The index of key in the distinct list, appending it when new.
template <class Key, class Hash>
size_t indexOf(std::vector<Key>& distinct, std::unordered_map<Key, size_t, Hash>& seen, Key key) {
  // The size is read before the push, so it is the place the new key will take. After the move the
  // key is read back from the map entry, not from the parameter.
  auto [it, added] = seen.try_emplace(std::move(key), distinct.size());
  if (added) distinct.push_back(it->first);
  return it->second;
}

// IN rather than "=", because one step ID can have several numbers, one per run. It expects the
// attributions table under the alias a and binds one argument.
constexpr std::string_view kStepCondition =
    "a.step_no IN (SELECT no FROM attr_steps WHERE step_id = ?)";

// A run's commit ("" for an empty id or a run not stored).
constexpr std::string_view kRunCommitSQL = "SELECT doc ->> '$.commit' FROM runs WHERE id = ?";

}  // namespace

// The rank is the position in kOrder, 0 to 6. A tier that is not listed gets 7 and so sorts after
// the known ones.
int tierRank(std::string_view tier) {
  static constexpr std::string_view kOrder[] = {
      model::kTierHandler, model::kTierState, model::kTierPresenter, model::kTierComposable,
      model::kTierShell,   model::kTierAsync, model::kTierServer};
  for (size_t i = 0; i < std::size(kOrder); ++i) {
    if (kOrder[i] == tier) return static_cast<int>(i);
  }
  return static_cast<int>(std::size(kOrder));
}

// Records of equal rank keep the order they came in, so within a tier a list read by row number
// stays in that order.
void sortByTier(std::vector<model::Attribution>& list) {
  // Each rank is found once and the records, which are large, move only
  // when a list is out of order: sorting them in place was half the cost
  // of decoding them.
  std::vector<int> rank(list.size());
  for (size_t i = 0; i < list.size(); ++i) rank[i] = tierRank(list[i].Tier);
  if (std::is_sorted(rank.begin(), rank.end())) return;
  std::vector<size_t> order(list.size());
  std::iota(order.begin(), order.end(), size_t{0});
  // Indexes are sorted instead of records: ranks 2, 0, 2 give the order 1, 0, 2. Stability keeps
  // the first record of rank 2 ahead of the other.
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return rank[a] < rank[b]; });
  std::vector<model::Attribution> sorted;
  sorted.reserve(list.size());
  // order names each index exactly once, so no record is moved from twice.
  for (size_t i : order) sorted.push_back(std::move(list[i]));
  list = std::move(sorted);
}

// The joined text is part of the target key, so the same flags in another order make another
// target. The flags "a" and "b,c" become "a,b%2Cc", which splitFlags turns back into the two.
std::string joinFlags(const std::vector<std::string>& flags) {
  if (flags.empty()) return "";
  // A lone flag without "," or "%" is already its own joined form, so the escaping pass is
  // skipped.
  if (flags.size() == 1 && flags[0].find_first_of(",%") == std::string::npos) return flags[0];
  std::string out;
  for (const std::string& f : flags) {
    // Empty flags are dropped, which also lets a non-empty out serve as the sign that a separator
    // is due.
    if (f.empty()) continue;
    if (!out.empty()) out += ',';
    out += escapeFlag(f);
  }
  return out;
}

std::vector<std::string> splitFlags(std::string_view text) {
  std::vector<std::string> out;
  // Without this check the loop would return one empty flag for an empty text instead of none.
  if (text.empty()) return out;
  // If no "%" occurs anywhere, no part can hold an escape and the parts are copied directly.
  // Splitting comes before unescaping, so an escaped comma inside a flag does not split it.
  bool escaped = text.find('%') != std::string_view::npos;
  size_t start = 0;
  while (true) {
    size_t comma = text.find(',', start);
    std::string_view part =
        text.substr(start, comma == std::string_view::npos ? text.npos : comma - start);
    out.push_back(escaped ? unescapeFlag(part) : std::string(part));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return out;
}

// Parses the text as a whole first. If that fails, it is cut at the commas and the pieces that
// parse are kept in order, so one unreadable piece does not lose the others.
std::vector<model::LineHit> storedLines(std::string_view text) {
  if (text.empty()) return {};
  if (auto all = trace::ParseLines(text)) return std::move(*all);
  std::vector<model::LineHit> out;
  size_t start = 0;
  while (true) {
    size_t comma = text.find(',', start);
    std::string_view piece =
        text.substr(start, comma == std::string_view::npos ? text.npos : comma - start);
    if (auto hits = trace::ParseLines(piece)) {
      for (auto& h : *hits) out.push_back(std::move(h));
    }
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return out;
}

void appendJSONString(std::string& buf, std::string_view text) {
  bool plain = std::ranges::all_of(text, [](char ch) {
    auto c = static_cast<unsigned char>(ch);
    // These bytes stand for themselves inside a JSON string. Control characters, quotes,
    // backslashes and all bytes above 0x7F go through the full encoder instead.
    return c >= 0x20 && c <= 0x7F && c != '"' && c != '\\';
  });
  if (plain) {
    buf += '"';
    buf += text;
    buf += '"';
    return;
  }
  auto encoded = marshalString(text);
  // A text that cannot be encoded is written as an empty string, so the array around it remains
  // valid JSON. The caller gets no error in that case.
  buf += encoded ? *encoded : std::string("\"\"");
}

void appendAttrTuple(std::string& buf, int64_t step_no, int64_t target_no, int64_t lines_no,
                     const model::Attribution& a, std::string_view commit) {
  auto intOrNull = [&](int64_t v, bool null) {
    if (null) {
      buf += "null";
    } else {
      appendInt(buf, v);
    }
  };
  buf += '[';
  appendInt(buf, step_no);
  buf += ',';
  appendInt(buf, target_no);
  buf += ',';
  // A lines number of 0 means the attribution has no lines. Stored as null, it finds no match in
  // the LEFT JOIN on reading and comes back as an empty text.
  intOrNull(lines_no, lines_no <= 0);
  buf += ',';
  intOrNull(a.Line, a.Line == 0);
  buf += ',';
  intOrNull(a.Count, a.Count == 0);
  buf += ',';
  if (a.Confidence == 0) {
    buf += "null";
  } else {
    buf += base::FormatFloatG(a.Confidence, -1);
  }
  buf += ',';
  if (commit.empty()) {
    buf += "null";
  } else {
    appendJSONString(buf, commit);
  }
  buf += ']';
}

namespace {

// A run's commit through the handle's cache, looked up by lookup the first
// time. A run with no row yet caches nothing: it may be written later.
base::Result<std::string> cachedRunCommit(
    Store& store, std::string_view run_id,
    const std::function<base::Result<Rows>(const std::vector<Arg>&)>& lookup) {
  // An attribution without a run has no run commit to inherit, so neither the cache nor the table
  // is asked.
  if (run_id.empty()) return std::string();
  if (auto known = StoreInternals::knownRunCommit(store, run_id)) return std::move(*known);
  Rows rows = TRY(lookup({run_id}));
  if (rows.Values.empty()) return std::string();
  std::string commit = str(rows.Values[0][0]);
  StoreInternals::keepRunCommit(store, run_id, commit);
  return commit;
}

// Inside the write transaction, so a run written earlier in the same batch is found.
base::Result<std::string> runCommitTx(Store& store, Tx& tx, std::string_view run_id) {
  return cachedRunCommit(
      store, run_id, [&](const std::vector<Arg>& args) { return tx.Query(kRunCommitSQL, args); });
}

// The read-side twin of runCommitTx: same cache and same SQL, but the query goes through the
// store's database with the caller's context instead of an open transaction.
base::Result<std::string> runCommit(const base::Context& ctx, Store& store,
                                    std::string_view run_id) {
  return cachedRunCommit(store, run_id, [&](const std::vector<Arg>& args) {
    return dbOf(store).query(ctx, kRunCommitSQL, args);
  });
}

base::Result<attrKeys> collectAttrKeys(Store& store, Tx& tx,
                                       const std::vector<model::Attribution>& attributions) {
  attrKeys keys;
  size_t n = attributions.size();
  keys.stepIndex.reserve(n);
  keys.targetIndex.reserve(n);
  keys.linesIndex.reserve(n);
  keys.commits.reserve(n);
  size_t start = std::min(n, kMapStart);
  // Also remembers runs that have no row yet, which cachedRunCommit does not keep, so a write
  // looks each run up at most once however many attributions name it.
  std::unordered_map<std::string, std::string> run_commits;
  std::unordered_map<attrStepKey, size_t, stepKeyHash> steps(start);
  std::unordered_map<attrTargetKey, size_t, targetKeyHash> targets(start);
  std::unordered_map<std::string, size_t> lines(start);

  for (const model::Attribution& a : attributions) {
    auto known = run_commits.find(a.RunID);
    if (known == run_commits.end()) {
      known = run_commits.emplace(a.RunID, TRY(runCommitTx(store, tx, a.RunID))).first;
    }
    // A commit is stored only where it differs from the run's. With a run at "abc", an attribution
    // at "abc" stores none and one at "def" stores "def". For a run not yet stored the known
    // commit is empty, so any commit given is kept.
    keys.commits.push_back(!a.Commit.empty() && a.Commit != known->second ? a.Commit : "");
    keys.stepIndex.push_back(indexOf(keys.steps, steps, attrStepKey{a.StepID, a.RunID}));
    keys.targetIndex.push_back(
        indexOf(keys.targets, targets,
                attrTargetKey{a.Repo, a.File, a.Symbol, a.Tier, a.Source, joinFlags(a.Flags)}));
    // The shift by one frees 0 to mean no lines: the third distinct text has index 2 and is
    // recorded as 3.
    keys.linesIndex.push_back(
        a.Lines.empty() ? 0 : indexOf(keys.lines, lines, trace::FormatLines(a.Lines)) + 1);
  }
  return keys;
}

// Expects the number vectors exactly as internTable::run returned them, parallel to the distinct
// lists in keys. An error stops at the failing chunk and goes to the caller, who holds the
// transaction.
base::Status flushAttrChunks(Tx& tx, const std::vector<model::Attribution>& attributions,
                             const attrKeys& keys, const std::vector<int64_t>& step_nos,
                             const std::vector<int64_t>& target_nos,
                             const std::vector<int64_t>& lines_nos) {
  static constexpr std::string_view kInsert =
      "INSERT INTO attributions(step_no, target_no, lines_no, line, count, confidence, "
      "commit_sha) SELECT value->>'$[0]', value->>'$[1]', value->>'$[2]', value->>'$[3]', "
      "value->>'$[4]', value->>'$[5]', value->>'$[6]' FROM jsonb_each(?)";
  std::string buf;
  buf.reserve(256 << 10);
  for (size_t start = 0; start < attributions.size(); start += kRowsPerStatement) {
    buf.clear();
    buf += '[';
    for (size_t i = start; i < std::min(attributions.size(), start + kRowsPerStatement); ++i) {
      if (i > start) buf += ',';
      size_t li = keys.linesIndex[i];
      // Numbers are reached in two hops: if stepIndex[i] is 2 and step_nos[2] is 41, the row gets
      // step 41. For lines the li - 1 takes back the shift made in collectAttrKeys.
      appendAttrTuple(buf, step_nos[keys.stepIndex[i]], target_nos[keys.targetIndex[i]],
                      li == 0 ? 0 : lines_nos[li - 1], attributions[i], keys.commits[i]);
    }
    buf += ']';
    TRY(tx.Exec({std::string(kInsert), {buf}}));
  }
  return base::Ok();
}

}  // namespace

// The rows carry only numbers, so the keys must be collected and interned before any row is
// written. Nothing is committed here: the caller's transaction decides whether the new keys and
// rows last.
base::Status insertAttributionsTx(Store& store, Tx& tx,
                                  const std::vector<model::Attribution>& attributions) {
  if (attributions.empty()) return base::Ok();
  attrKeys keys = TRY(collectAttrKeys(store, tx, attributions));
  std::vector<int64_t> step_nos = TRY(kSteps.run(tx, keys.steps));
  std::vector<int64_t> target_nos = TRY(kTargets.run(tx, keys.targets));
  std::vector<int64_t> lines_nos = TRY(kLines.run(tx, keys.lines));
  return flushAttrChunks(tx, attributions, keys, step_nos, target_nos, lines_nos);
}

namespace {

// An attribution row with its target, lines and commit.
enum class attr {
  kStep,
  kRun,
  kRepo,
  kFile,
  kSymbol,
  kTier,
  kSource,
  kFlags,
  kLines,
  kLine,
  kCount,
  kConfidence,
  kCommit,
};

// The select list and the row reader share this shape, so a column is found by its name in attr.
// The coalesce columns are the ones that may be null in storage.
const RowShape<attr>& attrShape() {
  static const RowShape<attr> shape{
      {attr::kStep, "s.step_id"},
      {attr::kRun, "s.run_id"},
      {attr::kRepo, "t.repo"},
      {attr::kFile, "t.file"},
      {attr::kSymbol, "t.symbol"},
      {attr::kTier, "t.tier"},
      {attr::kSource, "t.source"},
      {attr::kFlags, "t.flags"},
      {attr::kLines, "coalesce(l.lines, '')"},
      {attr::kLine, "coalesce(a.line, 0)"},
      {attr::kCount, "coalesce(a.count, 0)"},
      {attr::kConfidence, "coalesce(a.confidence, 0)"},
      {attr::kCommit, "coalesce(a.commit_sha, '')"},
  };
  return shape;
}

// Steps and targets are inner joins because each row needs both, while lines may be absent and
// must not drop the row. The filter conditions rely on the aliases a and t.
constexpr std::string_view kAttrFrom =
    " FROM attributions a"
    " JOIN attr_steps s ON s.no = a.step_no"
    " JOIN attr_targets t ON t.no = a.target_no"
    " LEFT JOIN attr_lines l ON l.no = a.lines_no";

}  // namespace

// Ends after the joins, so callers append their own WHERE, ORDER BY and LIMIT. A statement passed
// to readAttributions must yield these columns.
const std::string& attributionSelect() {
  static const std::string sql = "SELECT " + attrShape().Select() + std::string(kAttrFrom);
  return sql;
}

// slot gets the step ID of the row and returns the record to fill. The reference is used for that
// one row only, so a slot may return an element of a vector that grows with the next row.
base::Status readAttributions(const base::Context& ctx, Store& store, const Statement& read,
                             const std::function<model::Attribution&(std::string_view)>& slot) {
  // Many rows share one lines text (the table keeps each text once): each
  // is parsed once per read.
  struct textHash : std::hash<std::string_view> {
    using is_transparent = void;
  };
  // The transparent hash and equality let find take the row's string_view as it is; a string is
  // built only for a text not seen before.
  std::unordered_map<std::string, std::vector<model::LineHit>, textHash, std::equal_to<>> parsed;
  return dbOf(store).each(ctx, read.SQL, read.Args, [&](const RowView& row) -> base::Status {
    const ViewRow<attr> r(row);
    const std::string_view step = r.View(attr::kStep);
    model::Attribution& a = slot(step);
    a.StepID = step;
    a.RunID = r.View(attr::kRun);
    a.Repo = r.View(attr::kRepo);
    a.File = r.View(attr::kFile);
    a.Symbol = r.View(attr::kSymbol);
    a.Tier = r.View(attr::kTier);
    a.Source = r.View(attr::kSource);
    a.Flags = splitFlags(r.View(attr::kFlags));
    // Lines is left untouched for a row without lines, so slot has to return a record whose Lines
    // is still empty.
    if (std::string_view lines = r.View(attr::kLines); !lines.empty()) {
      auto known = parsed.find(lines);
      if (known == parsed.end()) known = parsed.emplace(lines, storedLines(lines)).first;
      // Copied, not moved, because later rows with the same text take it from the map again.
      a.Lines = known->second;
    }
    a.Line = r.Int(attr::kLine);
    a.Count = r.Int(attr::kCount);
    a.Confidence = r.Real(attr::kConfidence);
    a.Commit = r.View(attr::kCommit);
    return base::Ok();
  });
}

base::Status readAttributions(const base::Context& ctx, Store& store, const Statement& read,
                             std::vector<model::Attribution>& out) {
  // Rows are appended, so records already in out stay in front of the new ones.
  return readAttributions(ctx, store, read,
                          [&](std::string_view) -> model::Attribution& { return out.emplace_back(); });
}

// commits_ outlives the call, so lists filled through the same object share their lookups. A run
// found without a commit is remembered as empty too.
base::Status runCommits::fill(const base::Context& ctx, Store& store,
                              std::span<model::Attribution> list) {
  for (model::Attribution& a : list) {
    // The counterpart of the omission in collectAttrKeys: a commit stored with the row wins, and a
    // blank one takes the run's. Without a run it stays blank.
    if (!a.Commit.empty() || a.RunID.empty()) continue;
    auto known = commits_.find(a.RunID);
    if (known == commits_.end()) {
      known = commits_.emplace(a.RunID, TRY(runCommit(ctx, store, a.RunID))).first;
    }
    a.Commit = known->second;
  }
  return base::Ok();
}

base::Status fillRunCommits(const base::Context& ctx, Store& store,
                            std::vector<model::Attribution>& list) {
  return runCommits().fill(ctx, store, list);
}

// Returns the conditions without a WHERE, with the arguments in the order of their placeholders,
// or an empty pair if the filter sets none. With on_joined they refer directly to a t the
// statement already joins; otherwise they are wrapped in a subselect on a.target_no.
base::Result<std::pair<std::string, std::vector<Arg>>> targetFilterClause(
    const AttributionFilter& filter, bool exact_repo, bool on_joined) {
  std::vector<std::string> conds;
  std::vector<Arg> args;
  if (!filter.Tiers.empty()) {
    conds.emplace_back("t.tier IN (SELECT value FROM json_each(?))");
    // The tiers are bound as one JSON array, so the clause has a single placeholder however many
    // tiers there are.
    args.emplace_back(TRY(marshalString(filter.Tiers)));
  }
  const std::pair<std::string_view, const std::string*> equal[] = {
      {"t.file = ?", &filter.File},
      {"t.symbol = ?", &filter.Symbol},
      {"t.repo = ?", &filter.Repo},
      {"t.source = ?", &filter.Source},
  };
  for (const auto& [cond, value] : equal) {
    // An empty field normally means no restriction. With exact_repo an empty Repo is still
    // compared and matches rows whose repo is empty; the pointer comparison picks out that entry.
    if (value->empty() && !(exact_repo && value == &filter.Repo)) continue;
    conds.emplace_back(cond);
    args.emplace_back(*value);
  }
  for (const std::string& f : filter.Flags) {
    // The commas on both sides make this a match of whole flags: in "ab,c" a search for "b" looks
    // for ",b," in ",ab,c," and fails, while "c" is found. The flag is escaped first because the
    // column holds the escaped form. Several flags must all be present.
    conds.emplace_back("instr(',' || t.flags || ',', ',' || ? || ',') > 0");
    args.emplace_back(escapeFlag(f));
  }
  for (const std::string& f : filter.ExcludeFlags) {
    // In SQLite NOT binds more loosely than ">", so it negates the whole comparison and not the
    // result of instr.
    conds.emplace_back("NOT instr(',' || t.flags || ',', ',' || ? || ',') > 0");
    args.emplace_back(escapeFlag(f));
  }
  if (conds.empty()) return std::pair<std::string, std::vector<Arg>>{};
  std::string clause = on_joined ? "" : "a.target_no IN (SELECT t.no FROM attr_targets t WHERE ";
  for (size_t i = 0; i < conds.size(); ++i) {
    if (i > 0) clause += " AND ";
    clause += conds[i];
  }
  if (!on_joined) clause += ")";
  return std::pair{std::move(clause), std::move(args)};
}

namespace {

// The conditions of a filter on the rows of attributions a, and their arguments.
struct rowConditions {
  std::vector<std::string> conds;
  std::vector<Arg> args;

  // " WHERE ..." of every condition, or "".
  std::string where() const {
    std::string out;
    for (size_t i = 0; i < conds.size(); ++i) {
      out += i == 0 ? " WHERE " : " AND ";
      out += conds[i];
    }
    return out;
  }
};

base::Result<rowConditions> conditionsOf(const AttributionFilter& filter, bool exact_repo) {
  rowConditions c;
  if (!filter.StepID.empty()) {
    c.conds.emplace_back(kStepCondition);
    c.args.emplace_back(filter.StepID);
  }
  if (!filter.RunID.empty()) {
    // Recorded under the run, or naming a step of it.
    c.conds.emplace_back(
        "a.step_no IN (SELECT no FROM attr_steps WHERE run_id = ? UNION "
        "SELECT s.no FROM attr_steps s JOIN steps st ON st.id = s.step_id WHERE st.run_id = ?)");
    // Bound twice because each arm of the UNION has its own placeholder.
    c.args.emplace_back(filter.RunID);
    c.args.emplace_back(filter.RunID);
  }
  auto [target, target_args] = TRY(targetFilterClause(filter, exact_repo));
  // An empty clause is left out, since where() would otherwise join it in as a dangling AND.
  if (!target.empty()) {
    c.conds.push_back(std::move(target));
    for (Arg& a : target_args) c.args.push_back(std::move(a));
  }
  return c;
}

// The rows of the conditions in one statement, paged as the filter says.
Statement wholeStatement(rowConditions c, const AttributionFilter& filter) {
  std::string sql = attributionSelect() + c.where() + " ORDER BY a.no";
  if (filter.Limit > 0 || filter.Offset > 0) {
    sql += " LIMIT ? OFFSET ?";
    // SQLite accepts OFFSET only after a LIMIT, and a negative limit means none. Limit 0 with
    // offset 20 therefore runs as LIMIT -1 OFFSET 20.
    c.args.emplace_back(filter.Limit > 0 ? filter.Limit : int64_t{-1});
    c.args.emplace_back(filter.Offset);
  }
  return Statement{std::move(sql), std::move(c.args)};
}

}  // namespace

// exact_repo is false here, so a filter with an empty Repo covers all repos, unlike in
// ListRepoAttributions.
base::Result<Statement> listAttributionsStatement(const AttributionFilter& filter) {
  return wholeStatement(TRY(conditionsOf(filter, false)), filter);
}

base::Result<std::vector<model::Attribution>> ListAttributions(const base::Context& ctx,
                                                               Store& store,
                                                               const AttributionFilter& filter) {
  Statement st = TRY(listAttributionsStatement(filter));
  std::vector<model::Attribution> list;
  TRY_STATUS(readAttributions(ctx, store, st, list));
  // Needed after the read because rows whose commit equals the run's come back with an empty one.
  TRY_STATUS(fillRunCommits(ctx, store, list));
  return list;
}

// Here an empty Repo selects the rows with an empty repo instead of all rows. expected only sizes
// the vector in advance; a wrong value changes memory use, not the result.
base::Result<std::vector<model::Attribution>> ListRepoAttributions(
    const base::Context& ctx, Store& store, const AttributionFilter& filter, size_t expected) {
  std::vector<model::Attribution> out;
  out.reserve(expected);
  // Rows are decoded as they are stepped, so no block of row values is built
  // beside the records.
  TRY_STATUS(readAttributions(ctx, store, wholeStatement(TRY(conditionsOf(filter, true)), filter), out));
  TRY_STATUS(fillRunCommits(ctx, store, out));
  // Room far above the answer (rows dropped since the hint was taken) is
  // given back rather than kept with the records.
  if (out.capacity() > 2 * out.size() + 4096) out.shrink_to_fit();
  return out;
}

base::Result<std::vector<model::Attribution>> StepAttributions(const base::Context& ctx,
                                                               Store& store,
                                                               std::string_view step_id,
                                                               const AttributionFilter& filter) {
  // The step given as a parameter replaces any StepID in the caller's filter; the other conditions
  // and the paging still apply.
  AttributionFilter f = filter;
  f.StepID = step_id;
  std::vector<model::Attribution> list = TRY(ListAttributions(ctx, store, f));
  // Sorting follows the paging, so a limit picks rows by number and the tiers are ordered only
  // within that page.
  sortByTier(list);
  return list;
}

base::Result<AttributionSummary> StepAttributionSummary(const base::Context& ctx, Store& store,
                                                        std::string_view step_id) {
  // The flag is bound before the step ID because its placeholder, in the select list, comes first
  // in the text. The comparison gives 1 or 0 per row, so its sum counts the rows that carry the
  // flag.
  Rows rows = TRY(dbOf(store).query(
      ctx,
      "SELECT t.tier, t.source, count(*), sum(instr(',' || t.flags || ',', ',' || ? || ',') > 0) "
      "FROM attributions a JOIN attr_targets t ON t.no = a.target_no "
      "WHERE " +
          std::string(kStepCondition) + " GROUP BY t.tier, t.source",
      {kFlagAccessor, step_id}));
  AttributionSummary sum;
  for (const auto& r : rows.Values) {
    int64_t count = num(r[2]);
    // A row stands for a pair of tier and source, so a tier can occur in several rows and has to
    // be added up. Counts of 2 and 3 for one tier under two sources give 5 for the tier, 2 and 3
    // for the sources, and 5 in Total.
    sum.ByTier[str(r[0])] += count;
    sum.BySource[str(r[1])] += count;
    sum.Total += count;
    sum.Hidden += num(r[3]);
  }
  return sum;
}

}  // namespace tandrel::store
