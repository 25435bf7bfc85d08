// Authored screen rules: each change and its rules_version raise in one
// transaction, then a derivation whose failure the change does not report.
#include "store/capture/screen_rules.h"

#include <utility>

#include "base/format.h"
#include "base/json_codec.h"
#include "model/now.h"
#include "store/capture/derive.h"
#include "store/engine/docs.h"
#include "store/store.h"
#include "store/engine/tx.h"
#include "store/internal/raw.h"

namespace tandrel::store {

namespace {

// Stores the authored rules that steer screen derivation and reads the tuning back. Each rule
// writer checks its input, writes the rule together with kRaiseRules in one write, and then calls
// deriveAfter so that reads find the new screens. Merging and splitting also derive before they
// write, because they turn screen ids into keys through the screens table, which has to be current
// for that. The rules are kept by screen key, which screenKey looks up. Renaming a journey stands
// apart: it raises no version and derives nothing.
constexpr std::string_view kTuningSetting = "identity.tuning";
const Statement kRaiseRules{"UPDATE derive_state SET rules_version = rules_version + 1", {}};

// Finds only screens that have a row now, so callers run Derive first; otherwise a screen from
// newly added frames would be reported as not found.
base::Result<std::string> screenKey(const base::Context& ctx, Store& store,
                                    std::string_view screen_id) {
  Rows rows = TRY(dbOf(store).query(ctx, "SELECT key FROM screens WHERE id = ?", {screen_id}));
  if (rows.Values.empty()) {
    return base::Fail(base::Errorf("%w: screen %s", ErrNotFound, screen_id));
  }
  return str(rows.Values[0][0]);
}

// The change has committed; a derivation that fails now is the next read's to report.
void deriveAfter(const base::Context& ctx, Store& store) { (void)Derive(ctx, store); }

}  // namespace

// The name goes into its own column, so a later PutJourney can't overwrite it. Clearing it makes
// reads fall back to the name in the document.
base::Status RenameJourney(const base::Context& ctx, Store& store, std::string_view journey_id,
                           std::string_view name) {
  return errIfMissing(dbOf(store).write(ctx, {{"UPDATE journeys SET authored_name = ? WHERE id = ?",
                                         {orNull(name), journey_id}}}),
                      "journey", journey_id);
}

// Every id is resolved before the single write, so one bad id at the end of the list leaves the
// earlier ones unmerged too.
base::Status MergeScreens(const base::Context& ctx, Store& store, std::string_view author,
                          std::string_view target_id, const std::vector<std::string>& screen_ids) {
  // Unlike the derivation after the write, a failure here is returned, since the keys looked up
  // next could be out of date.
  TRY_STATUS(Derive(ctx, store));
  const std::string into = TRY(screenKey(ctx, store, target_id));
  std::vector<Statement> merges;
  const std::string at = model::Now();
  for (const std::string& id : screen_ids) {
    if (id == target_id) {
      return base::Fail(base::Errorf("%w: a screen can't merge into itself", ErrBadRule));
    }
    std::string key = TRY(screenKey(ctx, store, id));
    // There is one row per merged screen. Merging A into B and later into C updates A's row to
    // point at C instead of adding a second.
    merges.push_back({"INSERT INTO screen_merges(from_id, from_key, into_key, author, at)"
                      " VALUES (?, ?, ?, ?, ?) ON CONFLICT(from_id) DO UPDATE SET"
                      " into_key = excluded.into_key, author = excluded.author, at = excluded.at",
                      {identity::ScreenID(key), key, into, orNull(author), at}});
  }
  // An empty list succeeds without raising the version, so it doesn't cause a full derivation.
  if (merges.empty()) return base::Ok();
  merges.insert(merges.begin(), kRaiseRules);
  TRY(dbOf(store).write(ctx, std::move(merges)));
  deriveAfter(ctx, store);
  return base::Ok();
}

base::Status UnmergeScreen(const base::Context& ctx, Store& store, std::string_view screen_id) {
  if (screen_id.empty()) {
    return base::Fail(base::Errorf("%w: no screen named to unmerge", ErrBadRule));
  }
  // The version goes up even when no merge was there, so the next pass is full.
  auto written = dbOf(store).write(
      ctx, {kRaiseRules, {"DELETE FROM screen_merges WHERE from_id = ?", {screen_id}}});
  // The outcome is held back so that derivation runs even when there was no merge to delete; the
  // caller still gets the not-found error afterwards.
  base::Status st = errIfMissing(written, "merge of screen", screen_id);
  deriveAfter(ctx, store);
  return st;
}

base::Result<identity::SplitRule> AddSplitRule(const base::Context& ctx, Store& store,
                                               std::string_view author,
                                               std::string_view screen_id, std::string_view name,
                                               const identity::SplitMatch& match) {
  // One filled field is enough; a match with all four empty is refused before anything is derived
  // or written.
  if (match.FrameIDs.empty() && match.Nav.empty() && match.Label.empty() && match.Role.empty()) {
    return base::Fail(base::Errorf("%w: a split needs something to match", ErrBadRule));
  }
  TRY_STATUS(Derive(ctx, store));
  identity::SplitRule rule;
  // The id is made here and returned in the rule, so the caller can later pass it to
  // RemoveSplitRule.
  rule.ID = newID("sp_");
  rule.Screen = TRY(screenKey(ctx, store, screen_id));
  rule.Name = std::string(name);
  rule.Match = match;
  std::string doc = TRY(marshalString(rule));
  TRY(dbOf(store).write(ctx, {kRaiseRules,
                        {"INSERT INTO screen_splits(id, doc, author, at) VALUES (?, ?, ?, ?)",
                         {rule.ID, std::move(doc), orNull(author), model::Now()}}}));
  deriveAfter(ctx, store);
  return rule;
}

base::Status RemoveSplitRule(const base::Context& ctx, Store& store, std::string_view rule_id) {
  if (rule_id.empty()) return base::Fail(base::Errorf("%w: no split rule named", ErrBadRule));
  // Adding "~" to the stored key lets one instr test cover both forms. With rule sp_a on screen K,
  // a rule on the child has the key "K~sp_a", which becomes "K~sp_a~" and contains "~sp_a~". The
  // separators on both sides keep sp_a from also matching sp_ab.
  auto [guard, args] = when("EXISTS (SELECT 1 FROM screen_splits WHERE id = ?)", {rule_id});
  // The rule's own screen key is "<parent>~<id>", so rules nested under it
  // hold "~<id>~" or end in "~<id>".
  TRY(dbOf(store).writeIf(ctx, std::move(guard), std::move(args),
                    base::Errorf("%w: split rule %s", ErrNotFound, rule_id),
                    {kRaiseRules,
                     {"DELETE FROM screen_splits WHERE id = ?1"
                      " OR instr((doc ->> '$.screen') || ?2, ?2 || ?1 || ?2) > 0",
                      {rule_id, "~"}}}));
  deriveAfter(ctx, store);
  return base::Ok();
}

// Only a missing row gives the defaults; a stored value that can't be decoded is returned as an
// error.
base::Result<identity::Tuning> IdentityTuning(const base::Context& ctx, Store& store) {
  Rows rows = TRY(dbOf(store).query(ctx, "SELECT value FROM settings WHERE key = ?", {kTuningSetting}));
  if (rows.Values.empty()) return identity::DefaultTuning();
  identity::Tuning t;
  TRY_STATUS(base::FromJson(str(rows.Values[0][0]), t));
  return t;
}

base::Status SetIdentityTuning(const base::Context& ctx, Store& store,
                               const identity::Tuning& tuning) {
  // Both errors are wrapped, so callers can test for ErrBadRule and still see which check failed.
  if (auto st = tuning.Validate(); !st) {
    return base::Fail(base::Errorf("%w: %w", ErrBadRule, st.error()));
  }
  std::string doc = TRY(marshalString(tuning));
  TRY(dbOf(store).write(ctx, {kRaiseRules,
                        {"INSERT INTO settings(key, value) VALUES (?, ?)"
                         " ON CONFLICT(key) DO UPDATE SET value = excluded.value",
                         {kTuningSetting, std::move(doc)}}}));
  deriveAfter(ctx, store);
  return base::Ok();
}

}  // namespace tandrel::store
