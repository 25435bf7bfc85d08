// Commit snapshots: each question asked of a commit is answered once and
// kept; failures are not kept, so a later call tries again.
#include "anchors/internal/snapshot.h"

#include <algorithm>

#include "base/format.h"
#include "gitx/command.h"
#include "gitx/repo.h"
#include "text/unicode.h"
#include "text/utf8.h"

namespace tandrel::anchors::internal {
namespace {

// How long a failed or incomplete name table is served before symbolNames builds it again.
constexpr auto kNamesRetry = std::chrono::seconds(60);
// Up to three files may fail to outline and the table is still returned, marked short; the fourth
// failure gives up.
constexpr int kMaxOutlineFailures = 3;

}  // namespace

// 64-bit FNV-1a. Different lines can share a hash, so a match is a hint and not proof of equal
// text.
uint64_t HashLine(std::string_view trimmed) {
  uint64_t h = 14695981039346656037ull;
  for (char c : trimmed) {
    // The cast keeps bytes from 0x80 up from being sign-extended into the high bits.
    h ^= static_cast<unsigned char>(c);
    h *= 1099511628211ull;
  }
  return h;
}

// Needs the postings sorted by hash, as Snapshot::index leaves them. The span is empty for an
// unknown hash and points into the index, so the index must outlive it.
std::span<const Posting> RepoIndex::lookup(uint64_t hash) const {
  auto lo = std::lower_bound(postings.begin(), postings.end(), hash,
                             [](const Posting& p, uint64_t h) { return p.hash < h; });
  auto hi = lo;
  while (hi != postings.end() && hi->hash == hash) ++hi;
  return {lo, hi};
}

// Builds one node per symbol at the same position, so a Parent index works on the output too. A
// method f in class A gets the path A/f; a second f there gets the same path with ordinal 1.
std::vector<SymbolNode> BuildNodes(const std::vector<Symbol>& syms) {
  std::vector<SymbolNode> out;
  out.reserve(syms.size());
  std::unordered_map<std::string, int> seen;
  for (size_t i = 0; i < syms.size(); ++i) {
    const Symbol& s = syms[i];
    SymbolNode n;
    n.name = s.Name;
    n.kind = s.Kind;
    n.first = static_cast<int>(s.Range.Start);
    n.last = static_cast<int>(s.Range.End);
    n.path = s.Name;
    // A parent counts only if its node is already built and its range encloses the child's;
    // otherwise the path is the bare name.
    if (s.Parent >= 0 && static_cast<size_t>(s.Parent) < i) {
      const SymbolNode& p = out[static_cast<size_t>(s.Parent)];
      if (p.first <= n.first && p.last >= n.last) n.path = p.path + "/" + s.Name;
    }
    n.ordinal = seen[n.path]++;
    out.push_back(std::move(n));
  }
  return out;
}

// The first three words match anywhere, so "abstract class" counts, while "module" must be the
// whole kind.
bool IsContainer(std::string_view kind) {
  return kind.find("class") != std::string_view::npos ||
         kind.find("object") != std::string_view::npos ||
         kind.find("interface") != std::string_view::npos || kind == "module";
}

// Collects the text between the parentheses after the symbol's name, without whitespace: "add(a, f
// = (x) => x) {" gives "a,f=(x)=>x". A list still open when the scan ends returns what was
// gathered.
std::string ParamsOf(const File& f, const SymbolNode& n) {
  // Node lines count from 1, file lines from 0.
  const int first = n.first - 1;
  if (first < 0 || first >= f.lines()) return {};
  std::string_view line = f.line(first);
  size_t from = 0;
  // Starting after the name passes over parentheses that stand before it on the line.
  if (size_t at = line.find(n.name); at != std::string_view::npos) from = at + n.name.size();
  size_t open = line.find('(', from);
  if (open == std::string_view::npos) return {};
  std::string out;
  int depth = 0;
  const int end = std::min(f.lines() - 1, first + 64);
  for (int li = first; li <= end; ++li) {
    std::string_view l = f.line(li);
    size_t k = li == first ? open + 1 : 0;
    while (k < l.size()) {
      auto d = text::DecodeRune(l.substr(k));
      const char c = l[k];
      if (c == '(') {
        ++depth;
      } else if (c == ')') {
        // Only a closing parenthesis at depth 0 ends the list; nested ones stay in the text.
        if (depth == 0) return out;
        --depth;
      }
      if (!text::IsSpace(d.rune) && out.size() < 256) out.append(l.substr(k, d.size));
      k += d.size;
    }
  }
  return out;
}

base::Result<std::shared_ptr<File>> Snapshot::file(const base::Context& ctx, const std::string& path) {
  return file(ctx, path, {});
}

// Reads a file once per path. A path the commit does not have yields a null pointer, not an error,
// and that answer is kept too, so callers must test for null.
base::Result<std::shared_ptr<File>> Snapshot::file(const base::Context& ctx, const std::string& path,
                                                   std::string_view id) {
  {
    std::lock_guard lock(mu_);
    if (auto it = files_.find(path); it != files_.end()) return it->second;
  }
  std::shared_ptr<File> f;
  // A blob id known from the tree spares git the walk down to the path.
  auto obj = id.empty() ? e_.reader_.ReadPath(ctx, commit_, path) : e_.reader_.Read(ctx, id);
  if (obj) {
    f = File::Make(obj->ID, path, *obj->Data);
  } else if (base::Is(obj.error(), gitx::ErrTooLarge)) {
    const gitx::Object* head = base::As<gitx::Object>(obj.error());
    f = File::TooLarge(head ? head->ID : std::string(), path);
  } else if (!base::Is(obj.error(), gitx::ErrNotFound)) {
    return base::Fail(obj.error());
  }
  // The lock is not held during the read, so two callers may both load a path. emplace keeps the
  // first result and both return that one, so all share one File.
  std::lock_guard lock(mu_);
  auto [it, inserted] = files_.emplace(path, f);
  return it->second;
}

base::Result<std::shared_ptr<const gitx::LineMap>> Snapshot::lineMap(const base::Context& ctx,
                                                                     const std::string& base) {
  std::shared_ptr<MapEntry> entry;
  {
    // mu_ guards only the search for the entry. The diff runs under the entry's own lock, so
    // callers for the same base wait for one diff while other bases go on.
    std::lock_guard lock(mu_);
    auto& slot = maps_[base];
    if (!slot) slot = std::make_shared<MapEntry>();
    entry = slot;
  }
  std::lock_guard lock(entry->mu);
  if (entry->lm) return entry->lm;
  // A commit compared with itself needs no diff.
  if (base == commit_) {
    entry->lm = std::make_shared<gitx::LineMap>(gitx::NewLineMap(base, commit_, {}));
  } else {
    gitx::LineMap lm = TRY(gitx::Diff(ctx, e_.dir_, base, commit_));
    entry->lm = std::make_shared<gitx::LineMap>(std::move(lm));
  }
  return entry->lm;
}

// The lock is held for the whole build, so concurrent callers wait for one index. Locks nest as
// names_mu_, ix_mu_, mu_; taking them in another order could deadlock.
base::Result<std::shared_ptr<const RepoIndex>> Snapshot::index(const base::Context& ctx) {
  std::lock_guard lock(ix_mu_);
  if (ix_) return ix_;
  std::vector<gitx::TreeEntry> tree = TRY(gitx::LsTree(ctx, e_.dir_, commit_));
  auto ix = std::make_shared<RepoIndex>();
  const Config& cfg = e_.cfg_;
  for (const gitx::TreeEntry& t : tree) {
    // Mode 120000 is a symbolic link in Git, whose blob holds a target path and not source text.
    if (t.Type != "blob" || t.Mode == "120000" || t.Size > cfg.MaxIndexedFileBytes) continue;
    if (cfg.IndexFilter && !cfg.IndexFilter(t.Path)) continue;
    // One failed read abandons the index, but files already loaded stay cached for the next try.
    std::shared_ptr<File> f = TRY(file(ctx, t.Path, t.ID));
    if (!f || f->binary() || f->tooLarge()) continue;
    const auto fi = static_cast<uint32_t>(ix->files.size());
    ix->files.push_back(f);
    for (int i = 0; i < f->lines(); ++i) {
      std::string_view tl = text::TrimSpace(f->line(i));
      // Lines below the minimum get no posting, so looking them up finds nothing.
      if (tl.size() < static_cast<size_t>(cfg.MinSeedBytes)) continue;
      ix->postings.push_back({HashLine(tl), fi, static_cast<uint32_t>(i)});
    }
  }
  // lookup searches by halves and depends on this order. Postings with equal hashes come in no set
  // order.
  std::sort(ix->postings.begin(), ix->postings.end(),
            [](const Posting& a, const Posting& b) { return a.hash < b.hash; });
  ix_ = ix;
  return ix_;
}

// A complete table is kept for good. A short table or an error is served until kNamesRetry has
// passed, so a broken outline is not tried on every call.
base::Result<Names> Snapshot::symbolNames(const base::Context& ctx) {
  std::lock_guard lock(names_mu_);
  const auto now = std::chrono::steady_clock::now();
  if (names_at_) {
    const bool whole = !names_short_ && !names_err_;
    if (whole || now - *names_at_ < kNamesRetry) {
      if (names_err_) return base::Fail(*names_err_);
      return Names{names_, names_short_};
    }
  }
  // An error here, or a cancelled context below, returns before names_at_ is touched, so the next
  // call does not have to wait.
  std::shared_ptr<const RepoIndex> ix = TRY(index(ctx));
  auto table = std::make_shared<NameTable>();
  std::optional<base::Error> first_err;
  int failures = 0;
  for (const auto& f : ix->files) {
    TRY_STATUS(ctx.Err());
    auto nodes = e_.symbols(*f);
    if (!nodes) {
      if (!first_err) first_err = nodes.error();
      if (++failures > kMaxOutlineFailures) {
        names_.reset();
        names_short_.reset();
        names_err_ = first_err;
        names_at_ = std::chrono::steady_clock::now();
        return base::Fail(*first_err);
      }
      continue;
    }
    for (const SymbolNode& n : **nodes) (*table)[n.name].push_back({f, n});
  }
  names_ = table;
  // An empty first error marks the table as whole; otherwise it tells callers why names may be
  // missing.
  names_short_ = first_err;
  names_err_.reset();
  // Timed after the build, so a slow build does not use up its own retry interval.
  names_at_ = std::chrono::steady_clock::now();
  return Names{names_, names_short_};
}

}  // namespace tandrel::anchors::internal
