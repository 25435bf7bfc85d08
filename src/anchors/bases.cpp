// Comparison bases (the origin, the last recorded place, or the origin's
// content diffed against each tracked file), the tracked files they name,
// and the line-map stage that carries an exact base's range to the target.
#include "anchors/internal/cascade.h"

#include <unordered_map>

#include "anchors/diff.h"
#include "gitx/command.h"

namespace tandrel::anchors::internal {
namespace {

constexpr int kMaxBlobBaseLines = 20000;

bool isQuoteStage(std::string_view s) { return s == "quote-file" || s == "quote-repo"; }

}  // namespace

// Gives every distinct line a number shared by both files, so that the character diff compares
// whole lines. The edits are then gathered into hunks with 1-based line numbers.
std::vector<gitx::Hunk> LineHunks(const File& old_file, const File& new_file) {
  std::unordered_map<std::string_view, char32_t> ids;
  auto runes = [&](const File& f) {
    std::u32string out;
    out.reserve(static_cast<size_t>(f.lines()));
    for (int i = 0; i < f.lines(); ++i) {
      // The new number is used only when the line has not been seen; otherwise it holds the
      // earlier one. Starting at 0x10000 keeps the numbers clear of the surrogate range.
      auto [it, added] = ids.emplace(f.line(i), static_cast<char32_t>(0x10000 + ids.size()));
      out.push_back(it->second);
    }
    return out;
  };
  const std::u32string a = runes(old_file);
  const std::u32string b = runes(new_file);
  std::vector<gitx::Hunk> out;
  int o = 1, n = 1, del = 0, ins = 0;
  auto flush = [&] {
    if (del == 0 && ins == 0) return;
    out.push_back({del > 0 ? o : o - 1, del, ins > 0 ? n : n - 1, ins});
    o += del;
    n += ins;
    del = ins = 0;
  };
  for (const Edit& e : DiffRunes(a, b)) {
    const int c = static_cast<int>(e.count);
    if (e.op == EditOp::kDelete) {
      del += c;
    } else if (e.op == EditOp::kInsert) {
      ins += c;
    } else {
      // Only an unchanged stretch ends a hunk, so neighbouring deletions and insertions become one
      // change.
      flush();
      o += c;
      n += c;
    }
  }
  flush();
  return out;
}

std::pair<std::vector<Cascade::Base>, std::string> Cascade::baseCandidates() const {
  std::vector<Base> out;
  Base origin;
  origin.commit = origin_.Commit;
  origin.path = origin_.Path;
  origin.rng = origin_.Range;
  origin.exact = true;
  out.push_back(origin);
  if (!anchor_.Current) return {out, ""};
  const model::AnchorCurrent& cur = *anchor_.Current;
  // For a stale place from these two stages neither range nor path is used, and the origin stands
  // alone.
  if (cur.State == model::kAnchorStale && (cur.Stage == "quote-repo" || cur.Stage == "name-fuzzy")) {
    return {out, ""};
  }
  std::string path = gitx::UnquotePath(cur.Path);
  // At the origin's own commit there is no second base, but the path is still returned so that
  // loadBases tracks it.
  if (cur.Commit.empty() || path.empty() || cur.Commit == origin_.Commit) return {out, path};
  Base current;
  current.commit = cur.Commit;
  current.path = path;
  current.rng = cur.Range;
  current.exact = cur.State == model::kAnchorAnchored || cur.State == model::kAnchorMoved;
  current.current = true;
  out.push_back(current);
  return {out, path};
}

base::Result<std::optional<Cascade::Base>> Cascade::mapBase(const base::Context& ctx, Base cand) {
  auto commit = e_.reader_.ResolveCommit(ctx, cand.commit);
  if (!commit) {
    // A commit that no longer resolves only drops this base; any other error ends the whole load.
    if (base::Is(commit.error(), gitx::ErrNotFound)) return std::nullopt;
    return base::Fail(commit.error());
  }
  cand.lm = TRY(target_->lineMap(ctx, *commit));
  return cand;
}

base::Status Cascade::loadBases(const base::Context& ctx) {
  auto [cands, extra] = baseCandidates();
  std::vector<std::string> paths;
  bool other_made = false;
  for (Base& cand : cands) {
    // Once the origin is mapped, a place that a quote stage found at this same target commit is
    // left out with its path, so that an earlier search result does not steer the new one. This
    // relies on the origin coming first in cands.
    if (cand.current && other_made && cand.commit == target_->commit() &&
        isQuoteStage(anchor_.Current->Stage)) {
      extra.clear();
      continue;
    }
    std::optional<Base> b = TRY(mapBase(ctx, std::move(cand)));
    if (!b) continue;
    if (!b->current) other_made = true;
    if (std::optional<std::string> p = b->lm->Path(b->path)) paths.push_back(*p);
    bases_.push_back(std::move(*b));
  }
  // Order matters: track keeps the first of equal paths, so files reached through a base come
  // before the origin's path and the recorded one.
  paths.push_back(origin_.Path);
  paths.push_back(extra);
  TRY_STATUS(track(ctx, paths));
  // Needs texts_, so it must follow track. It is the fallback when no commit could be mapped.
  if (bases_.empty() && anchor_.Granularity != model::kGranularityFile) TRY_STATUS(loadBlobBase(ctx));
  return base::Ok();
}

base::Status Cascade::track(const base::Context& ctx, const std::vector<std::string>& paths) {
  std::set<std::string_view> seen;
  for (const std::string& p : paths) {
    if (p.empty() || !seen.insert(p).second) continue;
    std::shared_ptr<File> f = TRY(target_->file(ctx, p));
    if (!f) continue;
    tracked_.push_back(f);
    // Binary and oversized files stay tracked but are kept out of texts_, which loadBlobBase
    // diffs.
    if (!f->binary() && !f->tooLarge()) texts_.push_back(f);
  }
  return base::Ok();
}

base::Status Cascade::loadBlobBase(const base::Context& ctx) {
  if (origin_.Blob.empty() || texts_.empty()) return base::Ok();
  auto content = e_.OriginFile(ctx, anchor_);
  if (!content) {
    if (base::Is(content.error(), ErrOriginBlobNotFound)) return base::Ok();
    return base::Fail(content.error());
  }
  auto of = File::Make(origin_.Blob, origin_.Path, *content);
  // The line limit bounds the cost of the diff; it applies to the origin here and to each tracked
  // file below.
  if (of->binary() || of->lines() > kMaxBlobBaseLines) return base::Ok();
  std::vector<gitx::FileChange> changes;
  for (const auto& tf : texts_) {
    if (tf->lines() > kMaxBlobBaseLines) continue;
    gitx::FileChange c;
    c.Status = gitx::FileStatus::kModified;
    c.OldPath = origin_.Path;
    c.NewPath = tf->path();
    c.Hunks = LineHunks(*of, *tf);
    changes.push_back(std::move(c));
  }
  if (changes.empty()) return base::Ok();
  Base b;
  b.path = origin_.Path;
  b.rng = origin_.Range;
  b.blob = true;
  // The old side is a blob without a commit, hence the empty name. Every change has the origin's
  // path as its old path, one for each tracked file compared.
  b.lm = std::make_shared<gitx::LineMap>(gitx::NewLineMap("", target_->commit(), std::move(changes)));
  bases_.push_back(std::move(b));
  return base::Ok();
}

Cascade::Found Cascade::stageLineMap(const base::Context& ctx) {
  for (const Base& b : bases_) {
    if (!b.exact) continue;
    gitx::MappedRange m = b.lm->MapRange(b.path, static_cast<int>(b.rng.Start), static_cast<int>(b.rng.End));
    if (!m.Carried) continue;
    std::shared_ptr<File> f = TRY(target_->file(ctx, m.Path));
    // Mapped lines count from 1, File lines from 0. The carried range is accepted only if the
    // quote matches there; otherwise the next base is tried.
    if (!f || !quote_.matchAt(*f, m.First - 1)) continue;
    if (std::optional<int> n = ownFunctionMoved(ctx, *f, m.First - 1)) {
      return keepingLength("quote-file", m.Path, *n);
    }
    std::string stage = "line-map";
    // When the recorded place is already at the target commit, its stage is kept, so a repeated
    // run does not relabel it as "line-map".
    if (b.current && b.commit == target_->commit() && !anchor_.Current->Stage.empty()) {
      stage = anchor_.Current->Stage;
    }
    return keepingLength(stage, m.Path, m.First - 1);
  }
  return std::nullopt;
}

}  // namespace tandrel::anchors::internal
