// Pairing, entries, nesting, doubt, settling, mending and re-homing.
#include "symbols/indexer/kotlin_repair.h"

#include <algorithm>
#include <map>
#include <set>
#include <tuple>
#include <string>
#include <vector>

#include "symbols/indexer/kotlin_scanner.h"
#include "symbols/kinds.h"

namespace tandrel::symbols::indexer {
namespace {

// Upper limit in bytes for one piece of text copied out of the source by text().
constexpr std::size_t kTextMax = 4096;
// Limits how many open entries nestEntries keeps. Entries nested deeper still get a parent, namely
// the deepest one kept.
constexpr std::size_t kMaxStack = 2000;
// One more than kMaxStack: a parent chain can hold 2000 stacked entries plus one that was not
// pushed, and innermost must be able to climb all of it.
constexpr int kMaxWalk = 2001;

// A declaration being worked on. `start` and `end` are the proposed bounds, while decl.Range keeps
// the library's until move() compares the two. `old` is the index in file_.Decls, or -1 for a
// declaration that the scanner alone found.
struct ktEntry {
  treesitter::Decl decl;
  int32_t old = -1;
  int64_t start = 0, end = 0;
  bool recovered = false;
  int32_t scanned = -1;  // the scanner's partner, or -1
};

// A half-open byte range.
struct Span {
  int64_t start, end;
};

// Merges the scanner's declarations into the library's tree. It holds references to the file and
// the scanner, which must outlive it, and its vectors are filled by appending, so an object serves
// for one Run.
class Repair {
 public:
  Repair(std::string_view src, treesitter::File& file, const ktScanner& scanner)
      : src_(src), file_(file), sc_(scanner) {}

  // Returns how many declarations were added or altered and how many source bytes that touched.
  // The order matters: entries() needs the matches and line starts, settle() the entries, mend()
  // the final parents, and rehome() the positions of the new list.
  std::pair<int64_t, int64_t> Run() {
    matchTree();
    // A tree without errors that already has every declaration of the scanner needs no work.
    if (!file_.Stats.HasError && extra_.empty()) return {0, 0};
    lineStarts();
    entries();
    settle();
    auto [decls, count, bytes] = mend();
    // With no change the file is left exactly as it was, references included.
    if (count > 0) {
      file_.Decls = std::move(decls);
      rehome();
    }
    return {count, bytes};
  }

 private:
  // Pairs declarations of the two readers. Named ones meet by the offset of the name, unnamed ones
  // by node type and start. match_ gives each library declaration its scanner partner or -1, and
  // scanner declarations without a partner go to extra_.
  void matchTree() {
    const auto& decls = file_.Decls;
    std::map<int64_t, int32_t> by_name;
    std::map<std::pair<std::string, int64_t>, int32_t> by_key;
    for (int32_t i = 0; i < static_cast<int32_t>(decls.size()); ++i) {
      const treesitter::Decl& d = decls[i];
      if (d.NameStart < d.NameEnd) {
        by_name[d.NameStart] = i;
      } else {
        by_key[{d.NodeType, d.Range.StartByte}] = i;
      }
    }
    match_.assign(decls.size(), -1);
    for (int32_t j = 0; j < static_cast<int32_t>(sc_.decls.size()); ++j) {
      const lexDecl& s = sc_.decls[j];
      int32_t found = -1;
      if (s.nameStart < 0) {
        auto it = by_key.find({std::string(s.nodeType), s.start});
        if (it != by_key.end()) found = it->second;
      } else if (auto it = by_name.find(s.nameStart); it != by_name.end()) {
        // The two readers may disagree on where a name begins. A library name starting inside the
        // scanned one also matches: for a scanned name at [10, 16), a library name at 11 is
        // accepted.
        found = it->second;
      } else if (auto up = by_name.upper_bound(s.nameStart); up != by_name.end() && up->first < s.nameEnd) {
        found = up->second;
      }
      if (found >= 0) {
        match_[found] = j;
      } else {
        extra_.push_back(j);
      }
    }
  }

  // Records the offset at which each row begins: "a\nbc" gives 0 and 2.
  void lineStarts() {
    lines_.push_back(0);
    for (std::size_t i = 0; i < src_.size(); ++i) {
      if (src_[i] == '\n') lines_.push_back(static_cast<int64_t>(i + 1));
    }
  }

  // The row is the last line start at or before the offset. With starts 0 and 2, offset 3 is row
  // 1, column 1; both count from zero, and columns are bytes. lineStarts must have run.
  std::pair<int64_t, int64_t> rowCol(int64_t offset) const {
    auto it = std::upper_bound(lines_.begin(), lines_.end(), offset);
    const int64_t row = static_cast<int64_t>(it - lines_.begin()) - 1;
    return {row, offset - lines_[static_cast<std::size_t>(row)]};
  }

  // Copies a range of the source, at most kTextMax bytes, and reports through `cut` whether it was
  // longer. An absent, empty or out-of-range span gives an empty string and leaves `cut` as the
  // caller set it.
  std::string text(int64_t s, int64_t e, bool* cut = nullptr) const {
    if (s < 0 || e <= s || static_cast<std::size_t>(e) > src_.size()) return {};
    const std::size_t len = static_cast<std::size_t>(e - s);
    if (cut != nullptr) *cut = len > kTextMax;
    return std::string(src_.substr(static_cast<std::size_t>(s), std::min(len, kTextMax)));
  }

  std::vector<std::string> attrTexts(const lexDecl& s) const {
    std::vector<std::string> out;
    for (const auto& [a, b] : s.attrs) {
      if (b > a) out.push_back(text(a, b));
    }
    return out;
  }

  // Builds a library-style declaration from a scanned one. The parent is a placeholder that mend()
  // replaces, and InError marks the declaration as recovered from damaged source.
  treesitter::Decl toDecl(const lexDecl& s) const {
    treesitter::Decl d;
    d.Kind = std::string(s.kind);
    d.NodeType = std::string(s.nodeType);
    d.Parent = -1;
    d.InError = true;
    const auto [sr, scol] = rowCol(s.start);
    const auto [er, ecol] = rowCol(s.end);
    d.Range = treesitter::Range{s.start, s.end, sr, scol, er, ecol};
    if (s.nameStart >= 0) {
      d.NameStart = s.nameStart;
      d.NameEnd = s.nameEnd;
      d.Name = text(s.nameStart, s.nameEnd);
    }
    d.ParamCount = s.paramCount;
    bool cut = false;
    d.Params = text(s.paramsStart, s.paramsEnd, &cut);
    d.ParamsCut = cut;
    d.Receiver = text(s.recvStart, s.recvEnd);
    d.Attrs = attrTexts(s);
    return d;
  }

  void entries() {
    const auto& decls = file_.Decls;
    for (int32_t i = 0; i < static_cast<int32_t>(decls.size()); ++i) {
      ktEntry e;
      e.decl = decls[i];
      e.old = i;
      e.start = decls[i].Range.StartByte;
      e.end = decls[i].Range.EndByte;
      if (match_[i] >= 0) {
        const lexDecl& s = sc_.decls[match_[i]];
        // A matched entry takes the earlier start and the scanner's end for now; settle() puts the
        // library's end back where nothing is in doubt.
        e.start = std::min(e.start, s.start);
        e.end = s.end;
        e.scanned = match_[i];
      }
      entries_.push_back(std::move(e));
    }
    for (int32_t j : extra_) {
      const lexDecl& s = sc_.decls[j];
      ktEntry e;
      e.decl = toDecl(s);
      e.start = s.start;
      e.end = s.end;
      e.recovered = true;
      e.scanned = j;
      entries_.push_back(std::move(e));
    }
    sortEntries();
  }

  // Orders entries so that an outer one precedes those inside it: by start, and for equal starts
  // the longer first. For identical bounds the stable sort keeps library entries ahead of
  // recovered ones, as they were added first.
  void sortEntries() {
    std::stable_sort(entries_.begin(), entries_.end(), [](const ktEntry& a, const ktEntry& b) {
      if (a.start != b.start) return a.start < b.start;
      return a.end > b.end;
    });
  }

  // Finds parents in one sweep over the sorted entries, with a stack of those still open. For [0,
  // 100), [10, 40) and [50, 60) the third pops the second and lands under the first. A parent's
  // index is lower than its child's, which inDoubt and mend rely on.
  void nestEntries() {
    parents_.assign(entries_.size(), -1);
    old_to_entry_.assign(file_.Decls.size(), -1);
    std::vector<int32_t> stack;
    for (int32_t i = 0; i < static_cast<int32_t>(entries_.size()); ++i) {
      const ktEntry& e = entries_[i];
      while (!stack.empty()) {
        const ktEntry& top = entries_[stack.back()];
        // Entries with identical bounds become siblings; neither is the parent of the other.
        const bool same = top.start == e.start && top.end == e.end;
        if (top.start <= e.start && top.end >= e.end && !same) break;
        stack.pop_back();
      }
      parents_[i] = stack.empty() ? -1 : stack.back();
      if (stack.size() < kMaxStack) stack.push_back(i);
      if (e.old >= 0) old_to_entry_[e.old] = i;
    }
  }

  // Translates the library's parent from an index in file_.Decls to one in entries_, so it can be
  // compared with parents_. Valid only after nestEntries has filled old_to_entry_ for the current
  // order.
  int32_t libraryParent(const ktEntry& e) const {
    if (e.old < 0 || e.decl.Parent < 0 || e.decl.Parent >= static_cast<int64_t>(old_to_entry_.size())) return -1;
    return old_to_entry_[static_cast<std::size_t>(e.decl.Parent)];
  }

  // Marks entries for which the library's bounds are not to be relied on: recovered, in or
  // directly under an error, under a different parent than the library gave, or with a changed
  // start. For a top-level entry the file's own error flag stands in for the parent's.
  std::vector<bool> inDoubt() const {
    std::vector<bool> doubt(entries_.size(), false);
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      const ktEntry& e = entries_[i];
      const int64_t lib_parent = e.decl.Parent;
      const bool parent_in_error =
          lib_parent < 0 ? file_.Stats.HasError
                         : lib_parent < static_cast<int64_t>(file_.Decls.size()) &&
                               file_.Decls[static_cast<std::size_t>(lib_parent)].InError;
      doubt[i] = e.recovered || e.decl.InError || parent_in_error || libraryParent(e) != parents_[i] ||
                 e.start != e.decl.Range.StartByte;
    }
    // Walking backwards visits children before parents, so one pass carries doubt all the way up.
    for (std::size_t i = entries_.size(); i-- > 0;) {
      if (doubt[i] && parents_[i] >= 0) doubt[static_cast<std::size_t>(parents_[i])] = true;
    }
    return doubt;
  }

  // Gives entries outside any doubt the library's end again, so small differences between the
  // readers do not count as repairs.
  void settle() {
    nestEntries();
    const std::vector<bool> doubt = inDoubt();
    bool changed = false;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      ktEntry& e = entries_[i];
      if (!doubt[i] && e.end != e.decl.Range.EndByte) {
        e.end = e.decl.Range.EndByte;
        changed = true;
      }
    }
    // The end is part of the sort order, so changed ends call for a new sort and new parents.
    if (changed) {
      sortEntries();
      nestEntries();
    }
  }

  // Applies an entry's bounds to a copy of its declaration and records the bytes affected. A new
  // parent counts the whole entry; a moved edge counts just the difference, so an end going from
  // 90 to 120 adds [90, 120).
  bool move(treesitter::Decl& d, const ktEntry& e, int32_t parent, std::vector<Span>& spans) const {
    const std::size_t before = spans.size();
    if (parent != libraryParent(e)) spans.push_back({e.start, e.end});
    if (e.end != d.Range.EndByte) {
      spans.push_back({std::min(e.end, d.Range.EndByte), std::max(e.end, d.Range.EndByte)});
      d.Range.EndByte = e.end;
      std::tie(d.Range.EndRow, d.Range.EndCol) = rowCol(e.end);
    }
    if (e.start != d.Range.StartByte) {
      spans.push_back({std::min(e.start, d.Range.StartByte), std::max(e.start, d.Range.StartByte)});
      d.Range.StartByte = e.start;
      std::tie(d.Range.StartRow, d.Range.StartCol) = rowCol(e.start);
      // A changed start can take in or leave out annotations, so they are read again from the
      // scanner's spans.
      if (e.scanned >= 0) d.Attrs = attrTexts(sc_.decls[e.scanned]);
    }
    return spans.size() > before;
  }

  // Builds the new declaration list in entry order, so that a position in `out` equals the one in
  // entries_ and parents_ can be stored as it stands.
  std::tuple<std::vector<treesitter::Decl>, int64_t, int64_t> mend() const {
    std::vector<treesitter::Decl> out;
    out.reserve(entries_.size());
    std::vector<Span> spans;
    int64_t count = 0;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      const ktEntry& e = entries_[i];
      treesitter::Decl d = e.decl;
      bool changed = false;
      if (e.recovered) {
        spans.push_back({e.start, e.end});
        changed = true;
      } else {
        changed = move(d, e, parents_[i], spans);
      }
      d.Parent = parents_[i];
      // The parent is already in `out`, as its index is lower than i.
      const bool type_parent = parents_[i] >= 0 && IsTypeLike(out[static_cast<std::size_t>(parents_[i])].Kind);
      // The kind follows the new parent: a function moved into a type becomes a method, and the
      // reverse. This alone does not count as a change.
      if (type_parent && d.Kind == "function") d.Kind = "method";
      if (!type_parent && d.Kind == "method") d.Kind = "function";
      if (changed) {
        d.InError = true;
        ++count;
      }
      out.push_back(std::move(d));
    }
    return {std::move(out), count, unionLength(spans)};
  }

  // Adds up the bytes covered by at least one span, counting overlaps once: [0, 10), [5, 12) and
  // [20, 25) give 10 + 2 + 5 = 17.
  static int64_t unionLength(std::vector<Span> spans) {
    std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.start < b.start; });
    int64_t covered = -1, total = 0;
    for (const Span& s : spans) {
      if (s.start >= covered) {
        total += s.end - s.start;
      } else if (s.end > covered) {
        total += s.end - covered;
      }
      covered = std::max(covered, s.end);
    }
    return total;
  }

  // Finds the deepest entry holding the offset: it starts from the last entry beginning at or
  // before it and climbs parents until one reaches past it. The index also fits the new
  // file_.Decls; -1 means top level.
  int64_t innermost(int64_t offset) const {
    auto it = std::upper_bound(entries_.begin(), entries_.end(), offset,
                               [](int64_t off, const ktEntry& e) { return off < e.start; });
    if (it == entries_.begin()) return -1;
    int32_t i = static_cast<int32_t>(it - entries_.begin()) - 1;
    for (int looked = 0; i >= 0 && looked < kMaxWalk; ++looked) {
      const ktEntry& e = entries_[i];
      if (e.start <= offset && offset < e.end) return i;
      i = parents_[i];
    }
    return -1;
  }

  // Refreshes the references after the declarations were replaced, as their old From indexes no
  // longer fit the new order.
  void rehome() {
    std::set<int64_t> added;
    for (int32_t j : extra_) {
      if (sc_.decls[j].nameStart >= 0) added.insert(sc_.decls[j].nameStart);
    }
    std::vector<treesitter::Ref> refs;
    refs.reserve(file_.Refs.size());
    for (treesitter::Ref& r : file_.Refs) {
      // A call whose name sits exactly on the name of a recovered declaration is that declaration
      // misread, so it is dropped.
      if (r.Kind == "call" && added.contains(r.NameStart)) continue;
      r.From = innermost(r.NameStart);
      refs.push_back(std::move(r));
    }
    file_.Refs = std::move(refs);
  }

  std::string_view src_;
  treesitter::File& file_;
  const ktScanner& sc_;
  std::vector<int32_t> match_, extra_;
  std::vector<int64_t> lines_;
  std::vector<ktEntry> entries_;
  std::vector<int32_t> parents_, old_to_entry_;
};

}  // namespace

// Entry point. If the scan fails, through unpaired brackets or a spent budget, the file is left
// untouched and the result is two zeros.
std::pair<int64_t, int64_t> repairKotlin(std::string_view src, treesitter::File& file, int64_t budget) {
  auto [scanner, ok] = scanKotlin(src, budget);
  if (!ok) return {0, 0};
  return Repair(src, file, scanner).Run();
}

}  // namespace tandrel::symbols::indexer
