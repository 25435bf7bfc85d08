#include "store/session/changes.h"

#include <algorithm>
#include <deque>
#include <limits>
#include <optional>
#include <unordered_map>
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

// The rows a take found in one table: where each stands in the take, and
// which key each has, so that later entries of a row add nothing.
struct tableTake {
  const LiveTable* live = nullptr;
  std::vector<size_t> at;
  // Looked up by view: most entries repeat a row already taken.
  std::unordered_map<std::string, size_t, textHash, std::equal_to<>> keys;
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
    tables_.push_back({live, {}, {}});
    return last_ = &tables_.back();
  }
  std::deque<tableTake>& all() { return tables_; }

 private:
  std::deque<tableTake> tables_;  // stable addresses for last_
  tableTake* last_ = nullptr;
};

std::string takeText(Value& v) {
  if (auto* t = std::get_if<std::string>(&v)) return std::move(*t);
  return str(v);
}

// For a key of one integer member, as the log writes it ({"no":12}), the
// integers alone as a JSON array; none when any key has another form.
std::optional<std::string> integerKeys(const tableTake& t, const std::vector<LiveRow>& rows) {
  if (t.live->key.size() != 1) return std::nullopt;
  const std::string prefix = "{\"" + t.live->key[0] + "\":";
  std::string out = "[";
  for (size_t i : t.at) {
    std::string_view k = rows[i].Key;
    if (!k.starts_with(prefix) || !k.ends_with('}')) return std::nullopt;
    k = k.substr(prefix.size(), k.size() - prefix.size() - 1);
    const std::string_view digits = k.starts_with('-') ? k.substr(1) : k;
    if (digits.empty() || !std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; }))
      return std::nullopt;
    if (out.size() > 1) out += ',';
    out += k;
  }
  return out + "]";
}

// The current documents of one table's taken rows in one statement: its keys
// go in as one JSON array joined to the table, and a row that is gone gives
// no document.
base::Status readDocs(Tx& tx, const tableTake& t, std::vector<LiveRow>& rows) {
  const std::string& table = t.live->name;
  auto cols = columnsOf(txQuery(tx), table);
  if (!cols) return base::Fail(cols.error());
  // Bare integers match without a second parse of each key object.
  std::optional<std::string> keys = integerKeys(t, rows);
  const std::string on = keys ? "t." + quoteIdent(t.live->key[0]) + " = j.value"
                              : keyMatch(t.live->key, "j.value", "t.");
  if (!keys) {
    keys = "[";
    for (size_t i : t.at) {
      if (keys->size() > 1) *keys += ',';
      *keys += rows[i].Key;
    }
    *keys += ']';
  }
  // Every name is qualified: json_each has columns of its own ("key", "id").
  auto docs = tx.Query("SELECT j.key, " + jsonObject(*cols, "t.") +
                           " FROM json_each(?1) AS j JOIN " + quoteIdent(table) + " AS t ON " + on,
                       {Arg(*keys)});
  if (!docs) return base::Fail(base::Errorf("read the %s rows: %w", table, docs.error()));
  for (auto& d : docs->Values) {
    const int64_t n = num(d[0]);
    if (n < 0 || static_cast<size_t>(n) >= t.at.size())
      return base::Fail(base::Errorf("read the %s rows: no key %d", table, n));
    rows[t.at[static_cast<size_t>(n)]].Doc = takeText(d[1]);
  }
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
    out.Epoch = TRY(readEpoch(tx.Query(kEpochSQL)));
    // The take ends at the max-th live entry; each row is taken once, at the
    // place of its first entry. Entries of other tables are passed over here
    // and deleted below.
    takeTables tables;
    // Pages are ranges of n: a range scan hands the aggregate its entries in
    // order with no subquery between. The log does not grow while the take's
    // transaction is open.
    Rows ends =
        TRY(tx.Query("SELECT (SELECT min(n) FROM session_log), (SELECT max(n) FROM session_log)"));
    if (std::holds_alternative<std::monostate>(ends.Values.at(0)[0])) return base::Ok();
    int64_t cut = num(ends.Values[0][0]) - 1;  // every entry up to cut is read
    const int64_t last = num(ends.Values[0][1]);
    uint64_t taken = 0;
    while (taken < max && cut < last) {
      const uint64_t want = std::min(max - taken, kLogPage);
      const int64_t upto =
          static_cast<uint64_t>(last - cut) <= want ? last : cut + static_cast<int64_t>(want);
      // A page comes as one text of "table US key RS" entries: a result row
      // per entry would cost more than the rest of the take. The keys are JSON
      // and the names plain, so neither holds those characters. Bound, the
      // separators are not worked out again for every entry.
      std::vector<Arg> args;
      args.reserve(4);
      args.emplace_back(cut);
      args.emplace_back(upto);
      args.emplace_back(std::string_view("\x1f"));
      args.emplace_back(std::string_view("\x1e"));
      Rows page = TRY(tx.Query(
          "SELECT count(*), group_concat(tbl || ?3 || k || ?4, '') FROM session_log "
          "WHERE n > ?1 AND n <= ?2",
          args));
      cut = upto;
      const auto& r = page.Values.at(0);
      if (num(r[0]) == 0) {
        // A gap in the numbers: go on from the next entry.
        Rows next = TRY(tx.Query("SELECT min(n) FROM session_log WHERE n > ?1", {Arg(cut)}));
        if (!std::holds_alternative<std::monostate>(next.Values.at(0)[0]))
          cut = num(next.Values[0][0]) - 1;
        continue;
      }
      const std::string entries = str(r[1]);
      // No page holds more entries than the take still wants.
      for (std::string_view rest = entries; !rest.empty();) {
        const size_t end = rest.find('\x1e');
        const std::string_view entry = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        const size_t us = entry.find('\x1f');
        if (us == std::string_view::npos)
          return base::Fail(base::Errorf("store: a log entry without its key"));
        tableTake* t = tables.find(entry.substr(0, us));
        if (!t) continue;
        ++taken;
        const std::string_view key = entry.substr(us + 1);
        if (t->keys.find(key) != t->keys.end()) continue;
        t->keys.emplace(key, out.Rows.size());
        t->at.push_back(out.Rows.size());
        out.Rows.push_back({t->live->name, std::string(key), std::nullopt});
      }
    }
    const bool ended = cut >= last;
    if (!ended) {
      Rows beyond = TRY(tx.Query(
          "SELECT 1 FROM session_log WHERE n > ?1 AND " + liveList() + " LIMIT 1", {Arg(cut)}));
      out.More = !beyond.Values.empty();
    }
    if (taken == 0) return base::Ok();
    for (const auto& t : tables.all()) TRY_STATUS(readDocs(tx, t, out.Rows));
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
