#include "store/session/changes.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <deque>
#include <limits>
#include <optional>
#include <unordered_set>
#include <variant>

#include "base/format.h"
#include "store/internal/raw.h"
#include "store/session/live.h"

namespace tandrel::store {

namespace {

const base::Error kNoState = base::Sentinel("store: session_state is empty");

// "tbl IN ('comments', ...)": the live tables as SQL literals (no name holds a quote).
const std::string& liveList() {
  static const std::string list = [] {
    std::string s = "tbl IN (";
    for (size_t i = 0; i < LiveTables().size(); ++i) {
      if (i > 0) s += ", ";
      s += "'" + LiveTables()[i].name + "'";
    }
    return s + ")";
  }();
  return list;
}

base::Result<uint64_t> readEpoch(const base::Result<Rows>& rows) {
  if (!rows) return base::Fail(rows.error());
  if (rows->Values.empty()) return base::Fail(kNoState);
  return static_cast<uint64_t>(num(rows->Values[0][0]));
}

constexpr std::string_view kEpochSQL = "SELECT epoch FROM session_state WHERE id = 1";

// Log entries are read this many at a time: a large take holds one page of
// them at once besides its distinct rows.
constexpr uint64_t kLogPage = 16384;

struct textHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// A set of integer keys, open addressing over a power-of-two table: a take
// looks up every entry, and most find a row it holds already.
class intSet {
 public:
  // True when k was not in the set; it is then.
  bool insert(int64_t k) {
    if ((size_ + 1) * 2 > slots_.size()) grow();
    for (size_t i = slot(k);; i = (i + 1) & mask_) {
      if (!used_[i]) {
        slots_[i] = k;
        used_[i] = 1;
        ++size_;
        return true;
      }
      if (slots_[i] == k) return false;
    }
  }

 private:
  size_t slot(int64_t k) const {
    return static_cast<size_t>((static_cast<uint64_t>(k) * 0x9E3779B97F4A7C15ull) >> shift_);
  }
  void grow() {
    std::vector<int64_t> old = std::move(slots_);
    std::vector<uint8_t> was = std::move(used_);
    const size_t n = old.empty() ? 1024 : old.size() * 2;
    slots_.assign(n, 0);
    used_.assign(n, 0);
    mask_ = n - 1;
    shift_ = 64 - std::countr_zero(n);
    size_ = 0;
    for (size_t i = 0; i < old.size(); ++i) {
      if (was[i]) insert(old[i]);
    }
  }

  std::vector<int64_t> slots_;
  std::vector<uint8_t> used_;
  size_t mask_ = 0;
  int shift_ = 64;
  size_t size_ = 0;
};

// The rows a take found in one table: where each stands in the take, and
// which key each has, so that later entries of a row add nothing.
struct tableTake {
  const LiveTable* live = nullptr;
  // {"no": for a key of one member: the log's key objects then mostly hold
  // an integer after it.
  std::string intPrefix;
  std::vector<size_t> at;
  // The integer of each taken row's key, in the order of at, while every key
  // has that form.
  std::vector<int64_t> ints;
  bool allInts = true;
  intSet intKeys;
  std::unordered_set<std::string, textHash, std::equal_to<>> textKeys;

  explicit tableTake(const LiveTable* t) : live(t) {
    if (t->key.size() == 1) intPrefix = "{\"" + t->key[0] + "\":";
  }
};

// The take's tables, found again cheaply: entries of one table tend to follow
// each other.
class takeTables {
 public:
  // The table's rows, or null when it is not live.
  tableTake* find(std::string_view name) {
    if (last_ && last_->live->name == name) return last_;
    for (auto& t : tables_) {
      if (t.live->name == name) return last_ = &t;
    }
    const LiveTable* live = findLive(name);
    if (!live) return nullptr;
    return last_ = &tables_.emplace_back(live);
  }
  std::deque<tableTake>& all() { return tables_; }

 private:
  std::deque<tableTake> tables_;  // stable addresses for last_
  tableTake* last_ = nullptr;
};

// The integer of a key object that is prefix and an integer as SQLite writes
// one (no leading zero, no "-0") and a closing brace; its length goes to len.
// Any other form is a key of text or another kind, taken by its text.
std::optional<int64_t> intKey(std::string_view text, std::string_view prefix, size_t& len) {
  if (prefix.empty() || !text.starts_with(prefix)) return std::nullopt;
  const char* first = text.data() + prefix.size();
  const char* end = text.data() + text.size();
  int64_t v = 0;
  auto [p, ec] = std::from_chars(first, end, v);
  if (ec != std::errc() || p == end || *p != '}') return std::nullopt;
  const char* digits = *first == '-' ? first + 1 : first;
  if (*digits == '0' && (p - digits > 1 || digits != first)) return std::nullopt;
  len = static_cast<size_t>(p + 1 - text.data());
  return v;
}

// The length of the key object at the start of text, up to its closing brace
// outside any string; npos when it has none. Key objects hold only scalars.
size_t objectLength(std::string_view text) {
  if (!text.starts_with('{')) return std::string_view::npos;
  for (size_t i = 1; i < text.size(); ++i) {
    if (text[i] == '}') return i + 1;
    if (text[i] != '"') continue;
    for (++i; i < text.size() && text[i] != '"'; ++i) {
      if (text[i] == '\\') ++i;
    }
  }
  return std::string_view::npos;
}

std::string takeText(Value& v) {
  if (auto* t = std::get_if<std::string>(&v)) return std::move(*t);
  return str(v);
}

// The current documents of one table's taken rows in one statement: its keys
// go in as one JSON array joined to the table, and a row that is gone gives
// no document.
base::Status readDocs(Tx& tx, const tableTake& t, std::vector<LiveRow>& rows) {
  const std::string& table = t.live->name;
  auto cols = columnsOf(txQuery(tx), table);
  if (!cols) return base::Fail(cols.error());
  if (t.allInts) {
    // Keys that fill a range of integers (rows added one after another) are
    // read as that range: a plain range scan, without a join.
    const auto [lo, hi] = std::ranges::minmax(t.ints);
    if (static_cast<uint64_t>(hi) - static_cast<uint64_t>(lo) == t.ints.size() - 1) {
      std::vector<size_t> at(t.ints.size());
      for (size_t i = 0; i < t.ints.size(); ++i) at[static_cast<size_t>(t.ints[i] - lo)] = t.at[i];
      const std::string key = "t." + quoteIdent(t.live->key[0]);
      auto docs = tx.Query("SELECT " + key + ", " + jsonObject(*cols, "t.") + " FROM " +
                               quoteIdent(table) + " AS t WHERE " + key + " BETWEEN ?1 AND ?2",
                           {Arg(lo), Arg(hi)});
      if (!docs) return base::Fail(base::Errorf("read the %s rows: %w", table, docs.error()));
      for (auto& d : docs->Values) {
        // Only an integer equals a key; a fraction between two is no row of the take.
        const auto* n = std::get_if<int64_t>(&d[0]);
        if (n && *n >= lo && *n <= hi)
          rows[at[static_cast<size_t>(*n - lo)]].Doc = takeText(d[1]);
      }
      return base::Ok();
    }
  }
  // Bare integers match without a second parse of each key object.
  std::string keys = "[";
  if (t.allInts) {
    char buf[24];
    for (int64_t k : t.ints) {
      if (keys.size() > 1) keys += ',';
      keys.append(buf, std::to_chars(buf, buf + sizeof buf, k).ptr);
    }
  } else {
    for (size_t i : t.at) {
      if (keys.size() > 1) keys += ',';
      keys += rows[i].Key;
    }
  }
  keys += ']';
  const std::string on = t.allInts ? "t." + quoteIdent(t.live->key[0]) + " = j.value"
                                   : keyMatch(t.live->key, "j.value", "t.");
  // Every name is qualified: json_each has columns of its own ("key", "id").
  auto docs = tx.Query("SELECT j.key, " + jsonObject(*cols, "t.") +
                           " FROM json_each(?1) AS j JOIN " + quoteIdent(table) + " AS t ON " + on,
                       {Arg(std::move(keys))});
  if (!docs) return base::Fail(base::Errorf("read the %s rows: %w", table, docs.error()));
  for (auto& d : docs->Values) {
    const int64_t n = num(d[0]);
    if (n < 0 || static_cast<size_t>(n) >= t.at.size())
      return base::Fail(base::Errorf("read the %s rows: no key %d", table, n));
    rows[t.at[static_cast<size_t>(n)]].Doc = takeText(d[1]);
  }
  return base::Ok();
}

// Adds one log entry's row to the take unless it holds the row already; the
// entry's key object starts text. Its length goes to len.
base::Status takeEntry(tableTake& t, std::string_view text, std::vector<LiveRow>& rows,
                       size_t& len) {
  if (auto k = intKey(text, t.intPrefix, len)) {
    if (!t.intKeys.insert(*k)) return base::Ok();
    t.ints.push_back(*k);
  } else {
    len = objectLength(text);
    if (len == std::string_view::npos)
      return base::Fail(base::Errorf("store: a log entry without its key"));
    const std::string_view key = text.substr(0, len);
    if (t.textKeys.contains(key)) return base::Ok();
    t.textKeys.emplace(key);
    t.allInts = false;
  }
  t.at.push_back(rows.size());
  rows.push_back({t.live->name, std::string(text.substr(0, len)), std::nullopt});
  return base::Ok();
}

}  // namespace

base::Status StartChanges(const base::Context& ctx, Store& store) {
  auto r = dbOf(store).write(
      ctx, {{"CREATE TABLE IF NOT EXISTS session_edits (author TEXT NOT NULL, edit_key TEXT NOT "
             "NULL, digest BLOB NOT NULL, value BLOB NOT NULL, PRIMARY KEY (author, edit_key)) "
             "WITHOUT ROWID",
             {}},
            {"DELETE FROM session_log", {}},
            {"UPDATE session_state SET armed = 1", {}}});
  if (!r) return base::Fail(base::Errorf("store: arm the change log: %w", r.error()));
  return base::Ok();
}

base::Status StopChanges(const base::Context& ctx, Store& store) {
  auto r = dbOf(store).write(
      ctx, {{"UPDATE session_state SET armed = 0", {}}, {"DELETE FROM session_log", {}}});
  if (!r) return base::Fail(base::Errorf("store: disarm the change log: %w", r.error()));
  return base::Ok();
}

base::Result<uint64_t> Epoch(const base::Context& ctx, Store& store) {
  return readEpoch(dbOf(store).query(ctx, kEpochSQL));
}

base::Result<Changes> TakeChanges(const base::Context& ctx, Store& store, uint64_t max) {
  Changes out;
  auto st = dbOf(store).writeTx(ctx, [&](Tx& tx) -> base::Status {
    out = Changes{};
    // The epoch, the log's ends and its first entry's table in one statement.
    Rows state = TRY(tx.Query(
        "SELECT epoch, (SELECT min(n) FROM session_log), (SELECT max(n) FROM session_log), "
        "(SELECT tbl FROM session_log ORDER BY n LIMIT 1) FROM session_state WHERE id = 1"));
    if (state.Values.empty()) return base::Fail(kNoState);
    const auto& ends = state.Values[0];
    out.Epoch = static_cast<uint64_t>(num(ends[0]));
    if (std::holds_alternative<std::monostate>(ends[1])) return base::Ok();
    // The take ends at the max-th live entry; each row is taken once, at the
    // place of its first entry. Entries of other tables are passed over here
    // and deleted below.
    takeTables tables;
    // Pages are ranges of n: a range scan hands the aggregate its entries in
    // order with no subquery between. The log does not grow while the take's
    // transaction is open.
    int64_t cut = num(ends[1]) - 1;  // every entry up to cut is read
    const int64_t last = num(ends[2]);
    const std::string first = str(ends[3]);
    tableTake* firstTable = tables.find(first);
    uint64_t taken = 0;
    while (taken < max && cut < last) {
      const uint64_t want = std::min(max - taken, kLogPage);
      const int64_t upto =
          static_cast<uint64_t>(last - cut) <= want ? last : cut + static_cast<int64_t>(want);
      // A page comes as one text of entries split by commas, each its key
      // object after its table's name, the name left out for the first
      // entry's table: a result row per entry, or a name joined to every
      // entry, would cost more than the rest of the take. Names hold no brace
      // or comma, and a key object's end is found by its closing brace.
      std::vector<Arg> args;
      args.reserve(3);
      args.emplace_back(cut);
      args.emplace_back(upto);
      args.emplace_back(first);
      // A page that reaches the last entry needs no upper bound, and each
      // entry is then compared once less.
      Rows page = TRY(tx.Query(upto == last ? "SELECT group_concat(iif(tbl = ?3, k, tbl || k)) "
                                              "FROM session_log WHERE n > ?1"
                                            : "SELECT group_concat(iif(tbl = ?3, k, tbl || k)) "
                                              "FROM session_log WHERE n > ?1 AND n <= ?2",
                               args));
      cut = upto;
      Value& text = page.Values.at(0)[0];
      if (std::holds_alternative<std::monostate>(text)) {
        // A gap in the numbers: go on from the next entry.
        Rows next = TRY(tx.Query("SELECT min(n) FROM session_log WHERE n > ?1", {Arg(cut)}));
        if (!std::holds_alternative<std::monostate>(next.Values.at(0)[0]))
          cut = num(next.Values[0][0]) - 1;
        continue;
      }
      const std::string entries = takeText(text);
      // No page holds more entries than the take still wants.
      for (std::string_view rest = entries; !rest.empty();) {
        tableTake* t = firstTable;
        if (rest.front() != '{') {
          const size_t brace = rest.find('{');
          if (brace == std::string_view::npos)
            return base::Fail(base::Errorf("store: a log entry without its key"));
          t = tables.find(rest.substr(0, brace));
          rest.remove_prefix(brace);
        }
        size_t len = 0;
        if (t) {
          ++taken;
          TRY_STATUS(takeEntry(*t, rest, out.Rows, len));
        } else {
          len = objectLength(rest);
          if (len == std::string_view::npos)
            return base::Fail(base::Errorf("store: a log entry without its key"));
        }
        rest.remove_prefix(len);
        if (!rest.empty()) {
          if (rest.front() != ',')
            return base::Fail(base::Errorf("store: a log entry with more than its key"));
          rest.remove_prefix(1);
        }
      }
    }
    const bool ended = cut >= last;
    if (!ended) {
      Rows beyond = TRY(tx.Query(
          "SELECT 1 FROM session_log WHERE n > ?1 AND " + liveList() + " LIMIT 1", {Arg(cut)}));
      out.More = !beyond.Values.empty();
    }
    if (taken == 0) return base::Ok();
    for (const auto& t : tables.all()) {
      if (!t.at.empty()) TRY_STATUS(readDocs(tx, t, out.Rows));
    }
    if (!out.More) {
      // Nothing live is left, and the rest goes anyway: one unfiltered DELETE
      // lets SQLite drop the log's pages instead of removing row by row.
      TRY(tx.Exec({"DELETE FROM session_log", {}}));
      return base::Ok();
    }
    TRY(tx.Exec({"DELETE FROM session_log WHERE n <= ?", {Arg(cut)}}));
    TRY(tx.Exec({"DELETE FROM session_log WHERE NOT " + liveList(), {}}));
    return base::Ok();
  });
  if (!st) return base::Fail(base::Errorf("store: take changes: %w", st.error()));
  return out;
}

}  // namespace tandrel::store
