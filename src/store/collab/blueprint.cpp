// The project's blueprint attachment: one row (id 1), changed only by a
// person, written with one upsert so concurrent calls keep a single row.
#include "store/collab/blueprint.h"

#include <algorithm>
#include <unordered_set>

#include "base/format.h"
#include "base/json_codec.h"
#include "model/now.h"
#include "store/actors.h"
#include "store/engine/docs.h"
#include "store/internal/raw.h"
#include "store/internal/rows.h"
#include "store/store.h"
#include "text/unicode.h"

namespace tandrel::store {

// clang-format off
TANDREL_JSON_DEFINE(ProjectBlueprint,
                    (BlueprintID, "blueprintId"),
                    (Version, "version"),
                    (SHA256, "sha256", kOmitEmpty),
                    (Stacks, "stacks"),
                    (Modules, "modules", kOmitEmpty),
                    (AttachedAt, "attachedAt"),
                    (UpdatedAt, "updatedAt"))
// clang-format on

namespace {

// A stored list text; one that is not a JSON array of texts reads as empty.
std::vector<std::string> idList(std::string_view text) {
  std::vector<std::string> ids;
  // Clearing on failure keeps any elements decoded before the error from reaching the caller as if
  // they were the whole list.
  if (!base::FromJson(text, ids)) ids.clear();
  return ids;
}

}  // namespace

// For example, {" b", "a", "b", ""} becomes {"a", "b"}: the blank is dropped, and " b" and "b"
// count as one id because they are compared after trimming.
std::vector<std::string> cleanIDList(const std::vector<std::string>& ids) {
  std::vector<std::string> out;
  // Holds views of the caller's strings, which stay put during the loop. Views of the strings in
  // out could dangle when that vector grows.
  std::unordered_set<std::string_view> seen;
  for (const std::string& id : ids) {
    std::string_view trimmed = text::TrimSpace(id);
    // insert reports false in second when the id was already there, so one test both records a new
    // id and skips a repeat.
    if (trimmed.empty() || !seen.insert(trimmed).second) continue;
    out.emplace_back(trimmed);
  }
  // Sorting makes the stored text the same whatever order the caller listed the ids in.
  std::sort(out.begin(), out.end());
  return out;
}

base::Result<std::optional<ProjectBlueprint>> ReadBlueprint(const base::Context& ctx,
                                                            Store& store) {
  // The keys tie each column to the field read from it: the same shape builds the select list and
  // places the values, so a column is added here and in the initializer below, with no positions
  // to count.
  enum class attached { kId, kVersion, kSHA256, kStacks, kModules, kAttachedAt, kUpdatedAt };
  static const RowShape<attached> shape{
      {attached::kId, "blueprint_id"},      {attached::kVersion, "version"},
      {attached::kSHA256, "sha256"},        {attached::kStacks, "stacks"},
      {attached::kModules, "modules"},      {attached::kAttachedAt, "attached_at"},
      {attached::kUpdatedAt, "updated_at"},
  };
  auto rows = dbOf(store).query(ctx, "SELECT " + shape.Select() + " FROM project_blueprint WHERE id = 1");
  if (!rows) return base::Fail(base::Errorf("read project blueprint: %w", rows.error()));
  // No row means nothing is attached, which is a success with nullopt; only a failed query is an
  // error.
  if (rows->Values.empty()) return std::optional<ProjectBlueprint>();
  const Row<attached> r(rows->Values.front());
  // A stacks or modules text that does not parse gives an empty list through idList, so it does
  // not fail the whole read.
  return std::optional<ProjectBlueprint>(ProjectBlueprint{
      .BlueprintID = r.Text(attached::kId),
      .Version = r.Text(attached::kVersion),
      .SHA256 = r.Text(attached::kSHA256),
      .Stacks = idList(r.Text(attached::kStacks)),
      .Modules = idList(r.Text(attached::kModules)),
      .AttachedAt = r.Text(attached::kAttachedAt),
      .UpdatedAt = r.Text(attached::kUpdatedAt),
  });
}

// Every check and both encodings come before the write, so a refused call leaves the existing
// attachment as it was. The AttachedAt and UpdatedAt of the argument are ignored; the store's
// clock sets both times.
base::Status AttachBlueprint(const base::Context& ctx, Store& store, std::string_view actor_kind,
                             std::string_view actor_name, ProjectBlueprint blueprint) {
  TRY_STATUS(requirePerson(actor_kind, actor_name, kBlueprintChange));
  // Trimming comes first so that the checks below judge the same text that is stored.
  const std::string id(text::TrimSpace(blueprint.BlueprintID));
  const std::string version(text::TrimSpace(blueprint.Version));
  const std::string sha256(text::TrimSpace(blueprint.SHA256));
  TRY_STATUS(checkText(ErrBadBlueprint, "blueprint id", id, kMaxBlueprintText, true));
  TRY_STATUS(checkText(ErrBadBlueprint, "blueprint version", version, kMaxBlueprintText, true));

  auto stacks = marshalNonNull(cleanIDList(blueprint.Stacks));
  if (!stacks) return base::Fail(base::Errorf("encode blueprint stacks: %w", stacks.error()));
  auto modules = marshalNonNull(cleanIDList(blueprint.Modules));
  if (!modules) return base::Fail(base::Errorf("encode blueprint modules: %w", modules.error()));

  // One timestamp, ?6, fills both times on a first attachment. On a conflict the update leaves
  // attached_at out, so attaching at T1 and again at T2 gives attached_at T1 and updated_at T2. A
  // column added to the insert must also go in the update list, or a second attachment would keep
  // its old value.
  auto written = dbOf(store).write(
      ctx, {{"INSERT INTO project_blueprint(id, blueprint_id, version, sha256, stacks, modules, "
             "attached_at, updated_at) VALUES (1, ?1, ?2, ?3, ?4, ?5, ?6, ?6) "
             "ON CONFLICT(id) DO UPDATE SET blueprint_id = ?1, version = ?2, sha256 = ?3, "
             "stacks = ?4, modules = ?5, updated_at = ?6",
             {Arg(id), Arg(version), Arg(sha256), Arg(std::move(*stacks)),
              Arg(std::move(*modules)), Arg(model::Now())}}});
  if (!written) return base::Fail(base::Errorf("attach project blueprint: %w", written.error()));
  return base::Ok();
}

base::Status DetachBlueprint(const base::Context& ctx, Store& store, std::string_view actor_kind,
                             std::string_view actor_name) {
  TRY_STATUS(requirePerson(actor_kind, actor_name, kBlueprintChange));
  // Deleting no row is still a success in SQL, so detaching twice is fine. The first attachment's
  // time goes with the row, so a later attachment starts with a new one.
  auto written = dbOf(store).write(ctx, {{"DELETE FROM project_blueprint WHERE id = 1", {}}});
  if (!written) return base::Fail(base::Errorf("detach project blueprint: %w", written.error()));
  return base::Ok();
}

}  // namespace tandrel::store
