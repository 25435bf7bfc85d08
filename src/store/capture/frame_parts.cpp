// Frame part readings and component settings. Each setting change reads,
// checks and writes inside one write transaction, so two changes of the same
// setting made at the same moment cannot lose one of them.
#include "store/capture/frame_parts.h"

#include <algorithm>
#include <functional>
#include <utility>

#include "base/format.h"
#include "base/json_codec.h"
#include "model/capture.h"
#include "store/capture/derive.h"
#include "store/engine/docs.h"
#include "store/engine/tx.h"
#include "store/internal/raw.h"
#include "store/internal/rows.h"
#include "store/store.h"

namespace tandrel::store {

// clang-format off
TANDREL_JSON_DEFINE(Parts, (Tree, "tree"), (Image, "image"), (Version, "version"), (Doc, "doc"))
// clang-format on

namespace {

using Map = std::unordered_map<std::string, std::string>;

// Yields at most one row, since the upsert below relies on key being unique.
constexpr std::string_view kSelectSetting = "SELECT value FROM settings WHERE key = ?";
// Insert and replace in one statement, so a caller need not know whether the setting has been
// stored before.
constexpr std::string_view kUpsertSetting =
    "INSERT INTO settings(key, value) VALUES (?, ?) "
    "ON CONFLICT(key) DO UPDATE SET value = excluded.value";

// The setting's value decoded, nullopt without its row.
template <class T>
base::Result<std::optional<T>> decodeSetting(const Rows& rows) {
  // Decoding comes before the test for emptiness, so a stored value that doesn't decode is an
  // error and is not mistaken for a setting that was never made.
  std::vector<T> docs = TRY(docRows<T>(rows));
  if (docs.empty()) return std::optional<T>();
  return std::optional<T>(std::move(docs.front()));
}

// For use inside a write transaction: the read goes through tx, so the value compared and changed
// is the one that the later tx.Exec replaces.
template <class T>
base::Result<std::optional<T>> readSetting(Tx& tx, std::string_view key) {
  Rows rows = TRY(tx.Query(kSelectSetting, {Arg(key)}));
  return decodeSetting<T>(rows);
}

// For plain reads outside a write. Errors come back without a prefix, and the callers add what was
// being read.
template <class T>
base::Result<std::optional<T>> readSetting(const base::Context& ctx, Store& store,
                                           std::string_view key) {
  Rows rows = TRY(dbOf(store).query(ctx, kSelectSetting, {Arg(key)}));
  return decodeSetting<T>(rows);
}

// Takes a finished read, so both readSetting overloads can feed it. A missing row becomes an empty
// map, which means callers can't tell a setting never made from one whose entries were all
// removed.
base::Result<Map> readMap(base::Result<std::optional<Map>> read, std::string_view what) {
  if (!read) return base::Fail(base::Errorf("store: read %s: %w", what, read.error()));
  return read->value_or(Map{});
}

// One key-to-text setting and the rules of its changes.
struct MapSetting {
  std::string_view key;       // in settings
  std::string_view what;      // read failures: "store: read <what>: %w"
  std::string_view change;    // other failures: "<change>: ..."
  std::string_view keyLimit;  // "a find's key is 1 to %d bytes"
  int maxKey;
  int maxValue;  // 0: no limit
};

// Filled by position. The first four fields share one type, so two swapped texts would still
// compile and give wrong messages or the wrong settings row.
constexpr MapSetting kIntended{kSettingIntended,
                               "the finds meant",
                               "store: keep a find meant",
                               "a find's key is 1 to %d bytes",
                               kMaxFindKey,
                               kMaxFindReason};
// The final 0 turns the length check on the value off, so a kind of 5000 bytes is accepted.
constexpr MapSetting kKinds{kSettingKinds,
                            "the kinds set by hand",
                            "store: keep a kind set by hand",
                            "a component's name is 1 to %d bytes",
                            kMaxComponentName,
                            0};

// The change text becomes part of the format string, so it must hold no percent sign, and format
// needs exactly one %d. With kIntended and 2000 the result is "store: keep a find meant: a find's
// key is 1 to 2000 bytes".
base::Error limitError(const MapSetting& s, std::string_view format, int limit) {
  return base::Error(base::Sprintf(std::string(s.change) + ": " + std::string(format), limit));
}

// A change's own refusals come back as they are; a failure of the
// transaction around them is the change's write failure.
base::Status changeTx(const base::Context& ctx, Store& store, std::string_view change,
                      const std::function<base::Status(Tx&)>& fn) {
  // Tells a failure returned by fn from one of the transaction itself; both arrive as a failed
  // status from writeTx.
  bool refused = false;
  base::Status st = dbOf(store).writeTx(ctx, [&](Tx& tx) {
    base::Status r = fn(tx);
    refused = !r;
    return r;
  });
  // Errors from fn already carry their own text, so a prefix here would give them a second one.
  // The prefix is added where fn succeeded and the transaction still failed, as on a commit.
  if (!st && !refused) return base::Fail(base::Errorf("%s: %w", change, st.error()));
  return st;
}

// Sets, replaces or, with an empty value, removes one entry. The map is stored as a single JSON
// value, so even a change of one entry rewrites all of it; that is why the read must happen in the
// same transaction as the write.
base::Status putMapEntry(const base::Context& ctx, Store& store, const MapSetting& s,
                         std::string_view key, std::string_view value) {
  return changeTx(ctx, store, s.change, [&](Tx& tx) -> base::Status {
    Map m = TRY(readMap(readSetting<Map>(tx, s.key), s.what));
    auto at = m.find(std::string(key));
    // A missing key counts as an empty value. The view points into the map's own string, so it
    // must not be used once the map is changed below.
    const std::string_view current = at == m.end() ? std::string_view() : at->second;
    // Setting the same value again and removing a key that isn't there both end here, before the
    // limits are checked. Removing an absent key of 2001 bytes therefore succeeds and writes
    // nothing.
    if (current == value) return base::Ok();

    if (value.empty()) {
      // The iterator points at an entry here: with an empty value, a missing key would have
      // matched current and returned above.
      m.erase(at);
    } else {
      // Applies to setting but not to removing, so an entry whose key breaks the limit can still
      // be taken out.
      if (key.empty() || key.size() > static_cast<size_t>(s.maxKey)) {
        return base::Fail(limitError(s, s.keyLimit, s.maxKey));
      }
      if (s.maxValue > 0 && value.size() > static_cast<size_t>(s.maxValue)) {
        return base::Fail(limitError(s, "a reason is %d bytes at most", s.maxValue));
      }
      // Counts new keys only. With 499 entries a new key makes 500; the next new key is refused,
      // while the 500 already kept can still be changed or removed.
      if (at == m.end() && m.size() >= static_cast<size_t>(kMaxSettingEntries)) {
        return base::Fail(limitError(s, "a project keeps %d at most", kMaxSettingEntries));
      }
      m[std::string(key)] = std::string(value);
    }

    // Removing the last entry stores an empty object and keeps the settings row.
    auto json = marshalNonNull(m);
    if (!json) return base::Fail(base::Errorf("%s: %w", s.change, json.error()));
    auto written = tx.Exec({std::string(kUpsertSetting), {Arg(s.key), Arg(std::move(*json))}});
    if (!written) return base::Fail(base::Errorf("%s: %w", s.change, written.error()));
    return base::Ok();
  });
}

}  // namespace

// Hands the rows over as JSON arrays, one bound parameter per statement, so a long list is split
// over several statements rather than into many parameters.
base::Status PutParts(const base::Context& ctx, Store& store, const std::vector<Parts>& parts) {
  // The ->> names must match the JSON names given to Parts above. WHERE true keeps SQLite from
  // reading ON CONFLICT as a join condition after the SELECT. The conflict branch updates the row
  // in place, so its no, and with it its place in ListParts, stays the same.
  auto stmts = rowsStatements(
      "INSERT INTO frame_parts(tree, image, version, doc) "
      "SELECT value ->> 'tree', value ->> 'image', value ->> 'version', value ->> 'doc' "
      "FROM json_each(?) WHERE true "
      "ON CONFLICT(tree, image) DO UPDATE SET version = excluded.version, doc = excluded.doc",
      parts);
  if (!stmts) return base::Fail(base::Errorf("store: parts: %w", stmts.error()));
  // An empty list makes no statements, and returning here avoids opening a transaction for
  // nothing.
  if (stmts->empty()) return base::Ok();
  auto written = dbOf(store).write(ctx, std::move(*stmts));
  if (!written) return base::Fail(base::Errorf("store: keep parts: %w", written.error()));
  return base::Ok();
}

base::Result<std::vector<Parts>> ListParts(const base::Context& ctx, Store& store,
                                           int64_t version) {
  // The columns are read by position below, so their order here must match row[0] to row[3].
  auto rows = dbOf(store).query(
      ctx, "SELECT tree, image, version, doc FROM frame_parts WHERE version = ? ORDER BY no",
      {Arg(version)});
  if (!rows) return base::Fail(base::Errorf("store: read parts: %w", rows.error()));
  std::vector<Parts> out;
  out.reserve(rows->Values.size());
  for (const auto& row : rows->Values) {
    out.push_back(Parts{str(row[0]), str(row[1]), num(row[2]), str(row[3])});
  }
  return out;
}

namespace {

// A frame with both parts, its screen and its run's facets.
enum class part {
  kFrame,
  kTree,
  kImage,
  kW,
  kH,
  kScale,
  kScreen,
  kScreenName,
  kSurface,
  kPlatform,
  kDevice,
  kFold,
  kTheme,
  kRenderer,
  kOS,
  kCommit,
};

// Pairs each enumerator with its SQL expression, and is built once, on the first call. Tree and
// image have no coalesce because the query's WHERE drops frames where either is NULL. The other
// values from documents and joins may be NULL, through an absent JSON field or an unmatched LEFT
// JOIN, and become 0 or empty text.
const RowShape<part>& partShape() {
  static const RowShape<part> shape{
      {part::kFrame, "f.id"},
      {part::kTree, "f.doc ->> '$.tree.blob'"},
      {part::kImage, "f.doc ->> '$.image.blob'"},
      {part::kW, "coalesce(f.doc ->> '$.image.w', 0)"},
      {part::kH, "coalesce(f.doc ->> '$.image.h', 0)"},
      {part::kScale, "coalesce(f.doc ->> '$.image.scale', 0)"},
      {part::kScreen, "coalesce(fs.screen_id, '')"},
      {part::kScreenName, "coalesce(sc.doc ->> '$.name', '')"},
      {part::kSurface, "coalesce(sc.doc ->> '$.surface', '')"},
      {part::kPlatform, "coalesce(r.doc ->> '$.facets.platform', '')"},
      {part::kDevice, "coalesce(r.doc ->> '$.facets.deviceModel', '')"},
      {part::kFold, "coalesce(r.doc ->> '$.facets.foldState', '')"},
      {part::kTheme, "coalesce(r.doc ->> '$.facets.theme', '')"},
      {part::kRenderer, "coalesce(r.doc ->> '$.facets.renderer', '')"},
      {part::kOS, "coalesce(r.doc ->> '$.facets.os', '')"},
      {part::kCommit, "coalesce(r.doc ->> '$.commit', '')"},
  };
  return shape;
}

}  // namespace

base::Result<std::vector<PartFrame>> PartFrames(const base::Context& ctx, Store& store) {
  // Runs first so that the screen tables joined below are up to date when they are read; its error
  // is returned as it is.
  TRY_STATUS(Derive(ctx, store));
  // The aliases f, r, fs and sc are the ones used in partShape, so both must change together. The
  // LEFT JOINs keep a frame that has no screen, while the inner join needs its run to exist.
  auto rows = dbOf(store).query(
      ctx, "SELECT " + partShape().Select() +
               " FROM frames f JOIN runs r ON r.id = f.run_id "
               "LEFT JOIN frame_screen fs ON fs.frame_id = f.id "
               "LEFT JOIN screens sc ON sc.id = fs.screen_id "
               "WHERE f.doc ->> '$.tree.blob' IS NOT NULL AND f.doc ->> '$.image.blob' IS NOT NULL "
               "AND f.run_id NOT IN (SELECT run_id FROM dropping) "
               "ORDER BY f.no");
  if (!rows) return base::Fail(base::Errorf("store: frames with parts: %w", rows.error()));
  std::vector<PartFrame> out;
  out.reserve(rows->Values.size());
  for (const auto& values : rows->Values) {
    const Row<part> r(values);
    // Filled by position in the order of PartFrame's fields. Many neighbours are text, so a swap
    // would compile and silently mix up values.
    out.push_back(PartFrame{
        r.Text(part::kFrame), r.Text(part::kTree), r.Text(part::kImage), r.Int(part::kW),
        r.Int(part::kH), r.Real(part::kScale), r.Text(part::kScreen), r.Text(part::kScreenName),
        r.Text(part::kSurface), r.Text(part::kPlatform), r.Text(part::kDevice), r.Text(part::kFold),
        r.Text(part::kTheme), r.Text(part::kRenderer), r.Text(part::kOS), r.Text(part::kCommit)});
  }
  return out;
}

// A target row can outlive its attributions, hence the test against attributions. DISTINCT is
// needed because several targets may share a symbol. The query sets no order, so callers must not
// count on one.
base::Result<std::vector<std::string>> DrawnSymbols(const base::Context& ctx, Store& store) {
  auto rows = dbOf(store).query(ctx,
                          "SELECT DISTINCT t.symbol FROM attr_targets t "
                          "WHERE t.tier = ? AND t.symbol <> '' AND "
                          "t.no IN (SELECT target_no FROM attributions)",
                          {Arg(model::kTierComposable)});
  if (!rows) return base::Fail(base::Errorf("store: symbols that drew: %w", rows.error()));
  std::vector<std::string> out;
  out.reserve(rows->Values.size());
  for (const auto& row : rows->Values) out.push_back(str(row[0]));
  return out;
}

base::Result<std::optional<std::vector<std::string>>> OwnNames(const base::Context& ctx,
                                                               Store& store) {
  auto names = readSetting<std::vector<std::string>>(ctx, store, kSettingOwnNames);
  if (!names) return base::Fail(base::Errorf("store: read own names: %w", names.error()));
  return names;
}

base::Status PutOwnNames(const base::Context& ctx, Store& store, std::vector<std::string> names) {
  // std::unique drops only equal neighbours, so the sort has to come first: b, a, b becomes a, b,
  // b and then a, b. The fixed order also lets the comparison below ignore the order the caller
  // used.
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  constexpr std::string_view kChange = "store: keep own names";
  return changeTx(ctx, store, kChange, [&](Tx& tx) -> base::Status {
    auto current = readSetting<std::vector<std::string>>(tx, kSettingOwnNames);
    if (!current) return base::Fail(base::Errorf("store: read own names: %w", current.error()));
    // Tests for a stored value before comparing, so an empty list on a new project still differs
    // from "not set" and is written as [].
    if (*current && **current == names) return base::Ok();
    std::string json = TRY(marshalNonNull(names));
    auto written = tx.Exec({std::string(kUpsertSetting), {Arg(kSettingOwnNames), Arg(json)}});
    if (!written) return base::Fail(base::Errorf("%s: %w", kChange, written.error()));
    return base::Ok();
  });
}

base::Result<std::unordered_map<std::string, std::string>> IntendedFinds(const base::Context& ctx,
                                                                          Store& store) {
  return readMap(readSetting<Map>(ctx, store, kIntended.key), kIntended.what);
}

base::Status PutIntendedFind(const base::Context& ctx, Store& store, std::string_view key,
                             std::string_view reason) {
  return putMapEntry(ctx, store, kIntended, key, reason);
}

base::Result<std::unordered_map<std::string, std::string>> HandKinds(const base::Context& ctx,
                                                                      Store& store) {
  return readMap(readSetting<Map>(ctx, store, kKinds.key), kKinds.what);
}

// The kind is neither limited in length nor checked against a list of known kinds; the name must
// be 1 to 200 bytes when a kind is set.
base::Status PutHandKind(const base::Context& ctx, Store& store, std::string_view name,
                         std::string_view kind) {
  return putMapEntry(ctx, store, kKinds, name, kind);
}

}  // namespace tandrel::store
