// The engine object and the making of anchors: reading the file at the
// chosen commit, settling the range by granularity, keeping the contents and
// recording the origin with a first place.
#include "anchors/engine.h"

#include <algorithm>
#include <cmath>

#include "anchors/internal/quote.h"
#include "anchors/internal/snapshot.h"
#include "anchors/internal/source_file.h"
#include "base/format.h"
#include "gitx/command.h"
#include "gitx/diff.h"
#include "gitx/repo.h"
#include "model/now.h"
#include "text/utf8.h"

namespace tandrel::anchors {
namespace {

using internal::File;
using internal::SymbolNode;

// Zero means unset, so a caller cannot ask for a zero limit or threshold. New checks the
// thresholds after this step: StaleAt 0.9 alone is refused, because ChangedAt becomes 0.75.
Config withDefaults(Config c) {
  if (c.ChangedAt == 0) c.ChangedAt = 0.75;
  if (c.StaleAt == 0) c.StaleAt = 0.40;
  if (c.MaxScopeLines == 0) c.MaxScopeLines = 400;
  if (c.MaxNameCandidates == 0) c.MaxNameCandidates = 3;
  if (c.MaxTextCopies == 0) c.MaxTextCopies = 3;
  if (c.MinSeedBytes == 0) c.MinSeedBytes = 12;
  if (c.MaxIndexedFileBytes == 0) c.MaxIndexedFileBytes = 1'500'000;
  if (!c.Now) c.Now = model::Now;
  return c;
}

// Lexical clean-up with forward slashes; refuses what leaves the repository.
base::Result<std::string> cleanPath(std::string_view path) {
  if (path.empty()) return base::Fail(base::Errorf("anchors: empty path"));
  // Remembered here because the loop drops the empty part before a leading slash.
  const bool rooted = path.front() == '/';
  std::vector<std::string_view> parts;
  bool climbs = false;
  size_t start = 0;
  // The bound includes path.size() so the last part is handled too; the next start then lies
  // beyond it and ends the loop.
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    std::string_view part = path.substr(start, slash - start);
    start = slash + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // A parent step cancels the part before it, so a/../b gives b. With nothing left to cancel
      // it is kept and marks the path as climbing, as in a/../../b.
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(part);
        climbs = true;
      }
      continue;
    }
    parts.push_back(part);
  }
  std::string out;
  for (std::string_view p : parts) {
    if (!out.empty()) out.push_back('/');
    out.append(p);
  }
  // An empty result, as from a/.., names the root itself and not a file in it.
  if (rooted || climbs || out.empty()) {
    return base::Fail(base::Errorf("anchors: path %q is not inside the repo", path));
  }
  return out;
}

bool hasHighByte(std::string_view s) {
  // The cast matters where char is signed: bytes from 0x80 up would be negative there and never
  // pass the comparison.
  return std::any_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

bool validUtf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    auto d = text::DecodeRune(s.substr(i));
    // The size tells a malformed byte from a replacement character really present in the text,
    // which takes three bytes.
    if (d.rune == text::kReplacement && d.size == 1) return false;
    i += d.size;
  }
  return true;
}

// The declaration around lines first..last with the fewest lines; the later on a tie.
const SymbolNode* enclosing(const std::vector<SymbolNode>& nodes, int first, int last) {
  const SymbolNode* best = nullptr;
  for (const SymbolNode& n : nodes) {
    if (n.first <= first && n.last >= last &&
        (best == nullptr || n.last - n.first <= best->last - best->first)) {
      best = &n;
    }
  }
  return best;
}

// The range as one-based inclusive lines, with a copy of the declaration when one was found around
// them.
struct Settled {
  int first = 0, last = 0;
  std::optional<SymbolNode> decl;
};

}  // namespace

// The form in which paths are kept in anchors. A name that starts with a quote mark is quoted as
// well, or it would later be taken for an already quoted one when UnquotePath reverses this.
std::string StoredPath(std::string_view path) {
  if (validUtf8(path) && !path.starts_with('"')) return std::string(path);
  return gitx::QuotePath(path);
}

// Goes by the last extension of the last component, whatever its case: a.test.TS gives typescript,
// while lib.d/Makefile has no extension and gives an empty string, as does one not in the table.
std::string LanguageName(std::string_view path) {
  size_t slash = path.rfind('/');
  std::string_view base = slash == std::string_view::npos ? path : path.substr(slash + 1);
  size_t dot = base.rfind('.');
  if (dot == std::string_view::npos) return {};
  std::string ext(base.substr(dot));
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  static const std::pair<std::string_view, std::string_view> kTable[] = {
      {".js", "javascript"}, {".mjs", "javascript"}, {".cjs", "javascript"}, {".ts", "typescript"},
      {".mts", "typescript"}, {".cts", "typescript"}, {".tsx", "tsx"},       {".jsx", "jsx"},
      {".rb", "ruby"},       {".ru", "ruby"},        {".rake", "ruby"},      {".gemspec", "ruby"},
      {".erb", "erb"},       {".py", "python"},      {".go", "go"},          {".java", "java"},
      {".kt", "kotlin"},     {".kts", "kotlin"},     {".swift", "swift"},    {".rs", "rust"},
  };
  for (const auto& [e, lang] : kTable) {
    if (e == ext) return std::string(lang);
  }
  return {};
}

// The reader is built from dir_ because the parameter has been moved from, so dir_ has to be
// declared before reader_.
Engine::Engine(std::string dir, std::shared_ptr<BlobStore> blobs, Outliner outline, Config cfg)
    : dir_(std::move(dir)),
      cfg_(std::move(cfg)),
      blobs_(std::move(blobs)),
      outline_(std::move(outline)),
      reader_(dir_) {}

Engine::~Engine() { (void)Close(); }

base::Result<std::unique_ptr<Engine>> Engine::New(std::string dir, std::shared_ptr<BlobStore> blobs,
                                                  Outliner outline, Config cfg) {
  if (!blobs) return base::Fail(base::Errorf("anchors: a blob store is required"));
  cfg = withDefaults(std::move(cfg));
  // Written as a negated condition so that a NaN threshold, which fails each comparison, is
  // refused too.
  if (!(cfg.StaleAt >= 0 && cfg.ChangedAt <= 1 && cfg.ChangedAt >= cfg.StaleAt)) {
    return base::Fail(base::Errorf("anchors: thresholds out of order: changed %.2f, stale %.2f",
                                   cfg.ChangedAt, cfg.StaleAt));
  }
  return std::unique_ptr<Engine>(
      new Engine(std::move(dir), std::move(blobs), std::move(outline), std::move(cfg)));
}

base::Status Engine::Close() {
  Forget();
  return reader_.Close();
}

// Drops the engine's own references only; a running cascade shares ownership of its snapshot and
// can finish with it.
void Engine::Forget() {
  std::lock_guard lock(mu_);
  snaps_.clear();
}

// Keeps the two most recently used snapshots, oldest first. With A, B held, asking for A reorders
// them to B, A, and asking for C then leaves A, C. Shared ownership keeps a dropped snapshot alive
// for whoever still uses it.
std::shared_ptr<internal::Snapshot> Engine::snapshotFor(const std::string& commit) {
  std::lock_guard lock(mu_);
  for (size_t i = 0; i < snaps_.size(); ++i) {
    if (snaps_[i]->commit() == commit) {
      auto s = snaps_[i];
      snaps_.erase(snaps_.begin() + static_cast<long>(i));
      snaps_.push_back(s);
      return s;
    }
  }
  snaps_.push_back(std::make_shared<internal::Snapshot>(*this, commit));
  if (snaps_.size() > 2) snaps_.erase(snaps_.begin(), snaps_.end() - 2);
  return snaps_.back();
}

// Outlines a file at most once on success. The file's lock is held during the outline call, so
// concurrent callers wait for that result instead of repeating the work. The pointer leads into f
// and is valid no longer than f.
base::Result<const std::vector<SymbolNode>*> Engine::symbols(File& f) {
  std::lock_guard lock(f.sym_mu);
  if (f.sym_done) return &f.syms;
  // Nothing to outline is a success with an empty list, and it is remembered.
  if (!outline_ || f.binary() || f.tooLarge() || f.lines() == 0) {
    f.sym_done = true;
    return &f.syms;
  }
  auto got = outline_(f.path(), f.text());
  if (!got) {
    outline_errors_.fetch_add(1);
    // A missing outline for this file is final and cached as empty. Other errors leave sym_done
    // unset, so a later call tries again; both kinds are counted.
    if (base::Is(got.error(), ErrNoOutline)) {
      f.sym_done = true;
      return &f.syms;
    }
    return base::Fail(base::Errorf("anchors: outline %s: %w", f.path(), got.error()));
  }
  const int n = f.lines();
  for (Symbol& s : *got) {
    // The end is clamped against the start already clamped, so ranges never turn inside out. With
    // 10 lines, 0-14 becomes 1-10 and 12-15 becomes 10-10. The early return for empty files
    // guarantees that n is at least 1.
    s.Range.Start = std::clamp<int64_t>(s.Range.Start, 1, n);
    s.Range.End = std::clamp<int64_t>(s.Range.End, s.Range.Start, n);
  }
  f.syms = internal::BuildNodes(*got);
  f.sym_done = true;
  return &f.syms;
}

// Takes a plain path and stores it quoted where needed. The current place is replaced on every
// call, but history grows only when the state differs from the last one: a block that moves twice
// in a row adds one entry, not two.
void Engine::record(const std::string& commit, model::Anchor& a,
                    const internal::Location& loc) const {
  model::AnchorCurrent cur;
  cur.Commit = commit;
  cur.Path = StoredPath(loc.path);
  cur.Range = loc.rng;
  cur.State = loc.state;
  cur.Stage = loc.stage;
  cur.Similarity = loc.similarity;
  cur.CheckedAt = cfg_.Now();
  std::string prev;
  if (a.Current) {
    prev = a.Current->State;
  } else if (!a.History.empty()) {
    prev = a.History.back().State;
  }
  // The copy into history must come before the move below, which empties cur.
  if (cur.State != prev) a.History.push_back(cur);
  a.Current = std::move(cur);
}

base::Result<model::Anchor> Engine::Create(const base::Context& ctx, const Request& req) {
  std::string gran = req.Granularity.empty() ? std::string(model::kGranularityLines) : req.Granularity;
  model::AnchorOrigin origin = TRY(NewOrigin(ctx, req.Commit, req.Path, req.Range, gran));
  model::Anchor a;
  a.ID = req.ID;
  a.CommentID = req.CommentID;
  a.Role = req.Role;
  a.Granularity = gran;
  a.Origin = origin;
  // The origin already holds the stored form of the path, and record applies that form itself, so
  // it is undone here to avoid quoting twice.
  record(origin.Commit, a,
         {std::string(model::kAnchorAnchored), "blob", gitx::UnquotePath(origin.Path), origin.Range, 1.0});
  return a;
}

// Works in a fixed order: read the file, settle the range, validate it, keep the content, and only
// then fill in the origin.
base::Result<model::AnchorOrigin> Engine::NewOrigin(const base::Context& ctx,
                                                    std::string_view revision,
                                                    std::string_view path_in, model::LineRange rng,
                                                    std::string_view granularity) {
  std::string path = TRY(cleanPath(path_in));
  auto commit = reader_.ResolveCommit(ctx, revision);
  if (!commit) return base::Fail(base::Errorf("anchors: commit %s: %w", revision, commit.error()));
  auto obj = reader_.ReadPath(ctx, *commit, path);
  // An accented letter can be one code point or a base letter with a combining mark, which differ
  // in bytes. Plain ASCII names have no such variants and skip the extra lookup.
  if (!obj && base::Is(obj.error(), gitx::ErrNotFound) && hasHighByte(path)) {
    // Another Unicode spelling of the same name, as the tree stores it.
    if (auto stored = gitx::StoredPath(ctx, dir_, *commit, path); stored && *stored != path) {
      obj = reader_.ReadPath(ctx, *commit, *stored);
      // Replaced only after a successful read, so the error below still names the path that was
      // asked for.
      if (obj) path = *stored;
    }
  }
  if (!obj) return base::Fail(base::Errorf("anchors: %s at %s: %w", path, *commit, obj.error()));
  const std::string& bytes = *obj->Data;
  auto f = File::Make(obj->ID, path, bytes);

  // The range by granularity.
  Settled st;
  if (granularity != model::kGranularityFile) {
    if (f->binary()) return base::Fail(base::Errorf("%w: %s", ErrBinaryFile, path));
    if (f->lines() == 0) return base::Fail(base::Errorf("anchors: %s is empty", path));
  }
  // A failure is not reported yet, because it matters only to symbol granularity. Line and file
  // anchors are still made, without a symbol.
  auto nodes = symbols(*f);
  st.first = static_cast<int>(rng.Start);
  // An end of 0 means a single line: start 7 with end 0 gives 7-7.
  st.last = rng.End == 0 ? st.first : static_cast<int>(rng.End);
  if (granularity == model::kGranularityLines) {
    if (nodes) {
      if (const SymbolNode* d = enclosing(**nodes, st.first, st.last)) st.decl = *d;
    }
  } else if (granularity == model::kGranularitySymbol) {
    if (!outline_) return base::Fail(base::Errorf("%w: no outliner", ErrNoSymbol));
    if (!nodes) return base::Fail(nodes.error());
    const SymbolNode* d = enclosing(**nodes, st.first, st.last);
    if (d == nullptr) return base::Fail(base::Errorf("%w: %s:%d", ErrNoSymbol, path, st.first));
    st.decl = *d;
    st.first = d->first;
    st.last = d->last;
  } else if (granularity == model::kGranularityFile) {
    // An empty file is held as 0-0, and no quote is built for it.
    st.first = f->lines() > 0 ? 1 : 0;
    st.last = f->lines();
  } else {
    return base::Fail(base::Errorf("anchors: unknown granularity %q", granularity));
  }
  // Runs after the range is settled, so it covers each granularity. Only a whole-file anchor can
  // get here with no lines, and its 0-0 range is let through.
  if (f->lines() > 0 && (st.first < 1 || st.last < st.first || st.last > f->lines())) {
    return base::Fail(base::Errorf("anchors: range %d-%d is outside %s, which has %d lines",
                                   st.first, st.last, path, f->lines()));
  }

  // Comes after the checks, so a refused request leaves nothing in the store, and before the
  // origin is returned, so no origin is handed out whose content was not kept.
  if (auto kept = blobs_->PutBlob(obj->ID, bytes); !kept) {
    return base::Fail(base::Errorf("anchors: keeping origin blob %s: %w", obj->ID, kept.error()));
  }
  model::AnchorOrigin o;
  o.Commit = *commit;
  o.Blob = obj->ID;
  o.Path = StoredPath(path);
  o.Lang = LanguageName(path);
  o.Range = {st.first, st.last};
  // Lines are one-based here, while BuildQuote takes zero-based indexes.
  if (f->lines() > 0) o.Quote = internal::BuildQuote(*f, st.first - 1, st.last - 1);
  if (st.decl) {
    model::SymbolPath sp;
    sp.Path = st.decl->path;
    sp.Kind = st.decl->kind;
    sp.Ordinal = st.decl->ordinal;
    sp.Params = internal::ParamsOf(*f, *st.decl);
    sp.LineOffset = st.first - st.decl->first;
    o.Symbol = sp;
  }
  return o;
}

// Looks in the blob store first and then in the repository. A store error ends the search, while a
// blob the store merely lacks moves on to the second source.
base::Result<std::string> Engine::OriginFile(const base::Context& ctx, const model::Anchor& a) {
  const std::string& blob = a.Origin.Blob;
  if (blob.empty()) return base::Fail(base::Errorf("%w: origin has no blob id", ErrOriginBlobNotFound));
  auto kept = blobs_->GetBlob(blob);
  if (!kept) return base::Fail(base::Errorf("anchors: reading origin blob %s: %w", blob, kept.error()));
  if (*kept) return std::move(**kept);
  auto obj = reader_.Read(ctx, blob);
  if (!obj) {
    if (base::Is(obj.error(), gitx::ErrNotFound)) {
      return base::Fail(base::Errorf("%w: %s", ErrOriginBlobNotFound, blob));
    }
    return base::Fail(obj.error());
  }
  // An object of another type counts as not found, so loadQuote falls back to the stored excerpt
  // instead of failing.
  if (obj->Type != "blob" || !obj->Data) {
    return base::Fail(base::Errorf("%w: %s", ErrOriginBlobNotFound, blob));
  }
  return std::move(*obj->Data);
}

}  // namespace tandrel::anchors
