// Re-anchoring: its entry, the order of stages and their stop rules, the blob
// stage, the quote it searches with and the whole-file path.
#include "anchors/internal/cascade.h"

#include "base/format.h"
#include "gitx/command.h"

namespace tandrel::anchors {

// Resolves the target first, so the snapshot and the record are keyed by the resolved commit and
// not by the caller's spelling of it. The given anchor stays untouched; the copy gains a new
// current place and perhaps a history entry, while its origin stays as it was.
base::Result<model::Anchor> Engine::Reanchor(const base::Context& ctx, const model::Anchor& a,
                                             std::string_view target) {
  auto commit = reader_.ResolveCommit(ctx, target);
  if (!commit) return base::Fail(base::Errorf("anchors: target %s: %w", target, commit.error()));
  model::AnchorOrigin origin = a.Origin;
  // The origin may hold a quoted path, while the snapshot is asked for plain ones. Only this
  // working copy is unquoted.
  origin.Path = gitx::UnquotePath(origin.Path);
  internal::Cascade c(*this, a, std::move(origin), snapshotFor(*commit));
  internal::Location loc = TRY(c.run(ctx));
  model::Anchor out = a;
  record(*commit, out, loc);
  return out;
}

}  // namespace tandrel::anchors

namespace tandrel::anchors::internal {

// Scores how close two paths are by whole components, first from the front and then from the back.
// src/a/x.cc and src/b/x.cc score 2: src in front, x.cc behind. The bound on j keeps a component
// matched from the front from counting again, so lib against lib scores 1.
int PathAffinity(std::string_view a, std::string_view b) {
  auto split = [](std::string_view s) {
    std::vector<std::string_view> out;
    size_t start = 0;
    while (true) {
      size_t slash = s.find('/', start);
      out.push_back(s.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
      if (slash == std::string_view::npos) return out;
      start = slash + 1;
    }
  };
  const auto sa = split(a), sb = split(b);
  int score = 0;
  while (static_cast<size_t>(score) < sa.size() && static_cast<size_t>(score) < sb.size() &&
         sa[static_cast<size_t>(score)] == sb[static_cast<size_t>(score)]) {
    ++score;
  }
  for (int j = 1;; ++j) {
    if (j > static_cast<int>(sa.size()) - score || j > static_cast<int>(sb.size()) - score) break;
    if (sa[sa.size() - static_cast<size_t>(j)] != sb[sb.size() - static_cast<size_t>(j)]) break;
    ++score;
  }
  return score;
}

// Finds where the same content now lives, preferring the path closest to the old one. A tie at the
// best score gives null, since neither copy can be preferred. The result points into tree, which
// must outlive it.
const gitx::TreeEntry* RenamedBlob(const std::vector<gitx::TreeEntry>& tree, std::string_view blob,
                                   std::string_view path) {
  const gitx::TreeEntry* best = nullptr;
  int best_aff = -1;
  bool shared = false;
  for (const gitx::TreeEntry& t : tree) {
    if (t.ID != blob) continue;
    int aff = PathAffinity(path, t.Path);
    if (aff > best_aff) {
      best = &t;
      best_aff = aff;
      // A better match cancels an earlier tie: scores 1, 1, 2 give the third entry, but 2, 2 give
      // none.
      shared = false;
    } else if (aff == best_aff) {
      shared = true;
    }
  }
  // Empty files all have the same blob id, so one with no path component in common is no evidence
  // of a rename.
  if (best == nullptr || shared || (best->Size == 0 && best_aff == 0)) return nullptr;
  return best;
}

Cascade::Cascade(Engine& e, const model::Anchor& a, model::AnchorOrigin origin,
                 std::shared_ptr<Snapshot> target)
    : e_(e), cfg_(e.cfg_), anchor_(a), origin_(std::move(origin)), target_(std::move(target)) {}

// Lets stages read symbols without handling errors: the first failure is kept in outline_err_, and
// from then on the list is empty. Callers must check that field before relying on what they found,
// as run does.
const std::vector<SymbolNode>& Cascade::symbols(File& f) {
  static const std::vector<SymbolNode> kNone;
  if (outline_err_) return kNone;
  auto nodes = e_.symbols(f);
  if (!nodes) {
    outline_err_ = nodes.error();
    return kNone;
  }
  return **nodes;
}

Location Cascade::at(std::string_view state, std::string_view stage, const File& f, int start,
                     int size, double similarity) const {
  return {std::string(state), std::string(stage), f.path(), {start + 1, start + size}, similarity};
}

// Compares the path and first line only, so a block that grew or shrank in place still counts as
// anchored.
std::string_view Cascade::placeState(const std::string& path, int start) const {
  return path == origin_.Path && start + 1 == origin_.Range.Start ? model::kAnchorAnchored
                                                                  : model::kAnchorMoved;
}

// The origin's length from line index start, in the given path.
Location Cascade::keepingLength(std::string_view stage, const std::string& path, int start) const {
  // One less than the number of lines, as both ends are inclusive: an origin of 10-12 placed at
  // index 19 becomes 20-22.
  const int64_t len = origin_.Range.End - origin_.Range.Start;
  return {std::string(placeState(path, start)), std::string(stage), path, {start + 1, start + 1 + len}, 1.0};
}

base::Result<Location> Cascade::run(const base::Context& ctx) {
  // Needs neither quote nor bases, so an unchanged file is settled before the origin's content is
  // read.
  if (auto found = TRY(stageBlob(ctx))) return *found;
  TRY_STATUS(loadQuote(ctx));
  TRY_STATUS(loadBases(ctx));
  if (anchor_.Granularity == model::kGranularityFile) return runFile(ctx);
  using Stage = Found (Cascade::*)(const base::Context&);
  static constexpr Stage kStages[] = {
      &Cascade::stageLineMap,     &Cascade::stageQuoteFile, &Cascade::stageQuoteRepo,
      &Cascade::stageSymbolFuzzy, &Cascade::stageNameFuzzy, &Cascade::stageFileFuzzy,
  };
  for (Stage stage : kStages) {
    std::optional<Location> found = TRY((this->*stage)(ctx));
    // Tested before the result, because a stage that ran on the empty symbol list may have settled
    // on the wrong place.
    if (outline_err_) return base::Fail(*outline_err_);
    if (found) return *found;
  }
  // Fallbacks count only once every stage has declined, the weak one before the guess. A
  // names_short_ error surfaces only when there is no place at all to offer.
  if (weak_) return *weak_;
  if (guess_) return *guess_;
  if (names_short_) return base::Fail(*names_short_);
  return Location{std::string(model::kAnchorOrphaned), "none", "", {0, 0}, 0};
}

Cascade::Found Cascade::stageBlob(const base::Context& ctx) {
  if (origin_.Blob.empty()) return std::nullopt;
  std::shared_ptr<File> f = TRY(target_->file(ctx, origin_.Path));
  // The same blob at the same path means identical bytes, so the old range holds without a search.
  // A missing file or another id leaves the matter to later stages.
  if (!f || f->id() != origin_.Blob) return std::nullopt;
  return Location{std::string(model::kAnchorAnchored), "blob", origin_.Path, origin_.Range, 1.0};
}

base::Status Cascade::loadQuote(const base::Context& ctx) {
  const std::string& exact = origin_.Quote.Exact;
  if (QuoteComplete(origin_)) {
    quote_ = WorkQuote(origin_, exact, true);
    return base::Ok();
  }
  auto content = e_.OriginFile(ctx, anchor_);
  if (!content) {
    // Only a missing blob falls back to the stored excerpt; other failures end the run, so a read
    // error can't pass for lost content.
    if (!base::Is(content.error(), ErrOriginBlobNotFound)) return base::Fail(content.error());
    quote_ = WorkQuote(origin_, exact, false);
    return base::Ok();
  }
  auto f = File::Make(origin_.Blob, origin_.Path, *content);
  const auto& r = origin_.Range;
  // Keeps block within the file, since it takes zero-based indexes; a range that doesn't fit
  // leaves the stored excerpt in use.
  if (1 <= r.Start && r.Start <= r.End && r.End <= f->lines()) {
    std::string_view block = f->block(static_cast<int>(r.Start) - 1, static_cast<int>(r.End) - 1);
    // A differing hash means these lines are not the ones quoted. With no hash stored there is
    // nothing to compare, and the block is taken.
    if (!origin_.Quote.NormHash.empty() && NormHash(block) != origin_.Quote.NormHash) {
      quote_ = WorkQuote(origin_, exact, false);
    } else {
      quote_ = WorkQuote(origin_, std::string(block), true);
    }
    return base::Ok();
  }
  quote_ = WorkQuote(origin_, exact, false);
  return base::Ok();
}

base::Result<Location> Cascade::runFile(const base::Context& ctx) {
  auto whole = [](const File& f) {
    return f.lines() > 0 ? model::LineRange{1, f.lines()} : model::LineRange{0, 0};
  };
  if (!tracked_.empty()) {
    const File& f = *tracked_.front();
    // stageBlob has already ruled out this blob at the origin's path, so equal content here means
    // another path.
    if (f.id() == origin_.Blob) {
      return Location{std::string(model::kAnchorMoved), "line-map", f.path(), whole(f), 1.0};
    }
    // An empty file has no last line index, so it scores 0 and comes out stale.
    const double s = f.lines() > 0 ? WholeSimilarity(quote_, f, 0, f.lines() - 1) : 0;
    return Location{std::string(s >= cfg_.ChangedAt ? model::kAnchorChanged : model::kAnchorStale),
                    "file-fuzzy", f.path(), whole(f), s};
  }
  if (bases_.empty() && !origin_.Blob.empty()) {
    std::vector<gitx::TreeEntry> tree = TRY(gitx::LsTree(ctx, e_.dir_, target_->commit()));
    if (const gitx::TreeEntry* t = RenamedBlob(tree, origin_.Blob, origin_.Path)) {
      std::shared_ptr<File> f = TRY(target_->file(ctx, t->Path));
      if (f) return Location{std::string(model::kAnchorMoved), "quote-repo", f->path(), whole(*f), 1.0};
    }
  }
  return Location{std::string(model::kAnchorOrphaned), "none", "", {0, 0}, 0};
}

}  // namespace tandrel::anchors::internal
