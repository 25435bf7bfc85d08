// Samples anchors over a repository's history and checks every outcome with
// code of its own: anchors on random 1-20-line ranges at origin commits,
// re-anchored at each target in order, each result held to what its state
// promises, and to git's own line map where that says the lines were left
// alone. Prints JSON: counts by state and stage per target, the invariant
// failures and per-anchor timings.
//
//   anchor_sample --repo DIR [--seed N] [--count N] [--origins random|REV,...]
//                 [--targets C+1,C+10,HEAD] [--part K/N] [--draws FILE | --draw-only FILE]
// A target "C+k" is the k-th first-parent commit after the origin (HEAD when
// history ends sooner); anything else is a revision. With --part, every
// anchor is drawn as without it but only the K-th of each N is made and
// re-anchored, so N runs side by side check the same anchors as one run.
// Drawing reads and outlines a file for every anchor, so --draw-only FILE
// draws them once and writes them there, and --draws FILE takes them from
// there instead of drawing: runs that share a file draw nothing again.
// Exit 1 on any failure, and when no anchor was sampled; 2 when the options
// or the draws cannot be used (a draws file of none among them).
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "anchors/engine.h"
#include "anchors/fallback_outliner.h"
#include "anchors/testing/memory_blobs.h"
#include "base/testing/programs.h"
#include "base/testing/temp_dir.h"
#include "gitx/diff.h"
#include "gitx/reader.h"
#include "gitx/repo.h"
#include "text/unicode.h"
#include "text/utf8.h"

using namespace tandrel;

namespace {

struct Options {
  std::string repo;
  uint64_t seed = 1;
  int count = 100;
  std::vector<std::string> origins;  // empty: random
  std::vector<std::string> targets{"C+1", "C+10", "HEAD"};
  std::string dmp;  // diff-match-patch's folder: "changed" similarities are confirmed by it
  // The default 1/1 takes every draw, since n % 1 is 0 for each n.
  int part = 1, parts = 1;
  std::string draws;       // the anchors drawn, read from there
  std::string draw_only;   // the anchors drawn, written there; nothing made
};

// One drawn anchor: where it starts and what is asked, as every part draws it.
struct Draw {
  // The turn of the drawing loop, not the place in the list: skipped turns leave gaps. It names
  // the anchor ("a17") and decides which part makes it.
  int n = 0;
  // Equals the history's length when a named origin is not on the first-parent line; every "C+k"
  // target then falls back to HEAD.
  size_t at = 0;  // the origin's place in the first-parent history
  std::string origin, path, blob, granularity;
  int64_t start = 0, end = 0;
};

// Empty pieces are dropped, so "C+1,,HEAD" gives two entries.
std::vector<std::string> splitComma(const std::string& s) {
  std::vector<std::string> out;
  std::stringstream in(s);
  for (std::string part; std::getline(in, part, ',');) {
    if (!part.empty()) out.push_back(part);
  }
  return out;
}

// Only the folder is quoted; cmd reaches the shell as written. The exit status is not passed on,
// so callers see a failed command only through what it printed, such as an empty history.
std::string run(const std::string& dir, const std::string& cmd) {
  return base::testing::Run("cd " + base::testing::ShellQuote(dir) + " && " + cmd).Stdout;
}

std::vector<std::string> lines(std::string_view s) {
  std::vector<std::string> out;
  if (s.empty()) return out;
  // One final newline ends the last line instead of starting another: "a\n" is one line, "a\n\n"
  // is two, the second empty.
  if (s.back() == '\n') s.remove_suffix(1);
  size_t start = 0;
  while (true) {
    size_t nl = s.find('\n', start);
    out.emplace_back(s.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start));
    if (nl == std::string_view::npos) return out;
    start = nl + 1;
  }
}

// Lines first to last, counted from 1 and both included, joined without a final newline. Both must
// lie within ls, as nothing is checked here; first past last gives an empty string.
std::string block(const std::vector<std::string>& ls, int64_t first, int64_t last) {
  std::string out;
  for (int64_t i = first; i <= last; ++i) {
    if (i > first) out.push_back('\n');
    out += ls[static_cast<size_t>(i - 1)];
  }
  return out;
}

// Unicode white space removed, as code points.
std::u32string normRunes(std::string_view s) {
  std::u32string out;
  for (size_t i = 0; i < s.size();) {
    auto d = text::DecodeRune(s.substr(i));
    // Dropping white space makes "a b" equal to "ab", so reindented code counts as unchanged. The
    // sizes of the result count code points, not bytes.
    if (!text::IsSpace(d.rune)) out.push_back(d.rune);
    i += d.size;
  }
  return out;
}

// Plain Levenshtein similarity by the two-row table, as the checker's own measure.
double levenshteinSimilarity(const std::u32string& a, const std::u32string& b) {
  if (a == b) return 1;
  const size_t n = std::max(a.size(), b.size());
  // Equal texts have already returned, so here just one side is empty and every character differs.
  if (a.empty() || b.empty()) return 0;
  std::vector<size_t> prev(b.size() + 1), cur(b.size() + 1);
  // Row zero: building the first j characters of b from nothing takes j insertions.
  for (size_t j = 0; j <= b.size(); ++j) prev[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    cur[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      // The cheapest of dropping a character of a, adding one of b, or pairing the two, which
      // costs 1 when they differ.
      cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
    }
    // The finished row becomes prev, which is why the result is read from prev after the loop.
    std::swap(prev, cur);
  }
  // "kitten" and "sitting" are 3 edits apart and the longer has 7 characters: 1 - 3/7, about 0.57.
  return 1.0 - static_cast<double>(prev[b.size()]) / static_cast<double>(n);
}

// git's own line map of one path from base to target (-M -U0), read here
// from the patch text: the path's range at the target, or none when touched.
struct Mapped {
  // False, with the other fields left at their defaults, when a hunk touches the range or the file
  // was deleted or is binary.
  bool carried = false;
  std::string path;
  int64_t first = 0, last = 0;
};

// The constructor runs one diff and keeps each file's hunks; map then answers for any range at the
// base without running git again, by adding up the line shifts of the hunks above it.
class GitLineMap {
 public:
  GitLineMap(const std::string& dir, const std::string& base, const std::string& target) {
    // -U0 leaves out context lines, so a hunk's old range holds changed lines only; with context,
    // untouched neighbours would look touched. The --no options keep colour, external diff
    // programs and text conversions out of the text parsed below.
    const std::string out =
        run(dir, "git -c diff.renameLimit=7000 diff -M -U0 --no-color --no-ext-diff --no-textconv " +
                     base + " " + target);
    File* cur = nullptr;
    for (const std::string& l : lines(out)) {
      if (l.starts_with("diff --git ")) {
        files_.push_back({});
        // Taken anew after each push_back, because growing the vector may move the entries and
        // leave an older pointer dangling.
        cur = &files_.back();
      } else if (cur == nullptr) {
        continue;
      } else if (l.starts_with("--- ")) {
        // Six characters are "--- " and git's "a/" prefix. An added file gets an empty old path,
        // which no anchor's path equals.
        cur->old_path = l == "--- /dev/null" ? "" : l.substr(6);
      } else if (l.starts_with("+++ ")) {
        cur->new_path = l == "+++ /dev/null" ? "" : l.substr(6);
        cur->has_paths = true;
      } else if (l.starts_with("rename from ")) {
        // A rename without edits has no "---" and "+++" lines, so its paths come from here; with
        // no hunks, map carries its ranges over unshifted.
        cur->old_path = l.substr(12);
      } else if (l.starts_with("rename to ")) {
        cur->new_path = l.substr(10);
        cur->has_paths = true;
      } else if (l.starts_with("Binary files ")) {
        cur->binary = true;
      } else if (l.starts_with("@@ -")) {
        Hunk h;
        // Git leaves a count of 1 out of the header, hence these defaults.
        long os = 0, oc = 1, ns = 0, nc = 1;
        // From "@@ -12,3 +14 @@" this cuts "-12,3 +14", then "12,3" and "14": os is 12, oc 3 and
        // nc 1. std::stol stops at the comma, so the start needs no cutting.
        const std::string head = l.substr(3, l.find(" @@", 3) - 3);
        const size_t plus = head.find(" +");
        const std::string o = head.substr(1, plus - 1), nw = head.substr(plus + 2);
        os = std::stol(o);
        if (o.find(',') != std::string::npos) oc = std::stol(o.substr(o.find(',') + 1));
        ns = std::stol(nw);
        if (nw.find(',') != std::string::npos) nc = std::stol(nw.substr(nw.find(',') + 1));
        (void)ns;
        h.os = os;
        h.oc = oc;
        h.nc = nc;
        cur->hunks.push_back(h);
      } else if (l.starts_with("deleted file")) {
        cur->deleted = true;
      }
    }
    for (File& f : files_) {
      if (f.deleted) f.new_path.clear();
    }
  }

  // Quoted or otherwise unusual paths are not followed: none.
  std::optional<Mapped> map(const std::string& path, int64_t first, int64_t last) const {
    for (const File& f : files_) {
      // An entry without paths, such as a change of file mode alone, has no line changes to
      // follow.
      if (!f.has_paths && !f.binary) continue;
      if (f.old_path != path) continue;
      if (f.deleted || f.binary) return Mapped{};
      int64_t shift = 0;
      for (const Hunk& h : f.hunks) {
        if (h.oc > 0) {
          if (h.os + h.oc - 1 < first) {
            shift += h.nc - h.oc;
            continue;
          }
          if (last < h.os) break;
          return Mapped{};
        }
        if (h.os < first) {
          shift += h.nc;
          continue;
        }
        if (h.os >= last) break;
        return Mapped{};
      }
      return Mapped{true, f.new_path, first + shift, last + shift};
    }
    // Git lists no change for this path, so the lines are where they were.
    return Mapped{true, path, first, last};
  }

 private:
  struct Hunk {
    long os = 0, oc = 0, nc = 0;
  };
  struct File {
    std::string old_path, new_path;
    bool binary = false, deleted = false, has_paths = false;
    std::vector<Hunk> hunks;
  };
  std::vector<File> files_;
};

}  // namespace

int main(int argc, char** argv) {
  Options opt;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string k = argv[i], v = argv[i + 1];
    if (k == "--repo") {
      opt.repo = v;
    } else if (k == "--seed") {
      opt.seed = std::stoull(v);
    } else if (k == "--count") {
      opt.count = std::stoi(v);
    } else if (k == "--origins") {
      if (v != "random") opt.origins = splitComma(v);
    } else if (k == "--dmp") {
      opt.dmp = v;
    } else if (k == "--draws") {
      opt.draws = v;
    } else if (k == "--draw-only") {
      opt.draw_only = v;
    } else if (k == "--targets") {
      opt.targets = splitComma(v);
    } else if (k == "--part") {
      if (std::sscanf(v.c_str(), "%d/%d", &opt.part, &opt.parts) != 2 || opt.part < 1 || opt.part > opt.parts) {
        std::cerr << "anchor_sample: --part wants K/N with 1 <= K <= N, not " << v << "\n";
        return 2;
      }
    } else {
      std::cerr << "anchor_sample: unknown option " << k << "\n";
      return 2;
    }
  }
  if (opt.repo.empty()) {
    std::cerr << "usage: anchor_sample --repo DIR [--seed N] [--count N] [--origins random|REV,...] [--targets T,...]"
                 " [--part K/N] [--draws FILE | --draw-only FILE]\n";
    return 2;
  }
  if (!opt.draws.empty() && !opt.draw_only.empty()) {
    std::cerr << "anchor_sample: --draws and --draw-only exclude each other\n";
    return 2;
  }
  const base::Context ctx = base::Background();
  // --reverse puts the oldest commit first, so history[at + k] is the k-th commit after the origin
  // and the last entry is HEAD.
  std::vector<std::string> history = lines(run(opt.repo, "git rev-list --first-parent --reverse HEAD"));
  if (history.empty()) {
    std::cerr << "anchor_sample: no history in " << opt.repo << "\n";
    return 2;
  }
  auto blobs = std::make_shared<anchors::testing::MemoryBlobs>();
  auto made = anchors::Engine::New(opt.repo, blobs, anchors::FallbackOutliner, {});
  if (!made) {
    std::cerr << made.error().Message() << "\n";
    return 2;
  }
  anchors::Engine& engine = **made;
  const anchors::Config& cfg = engine.config();
  gitx::Reader reader(opt.repo);
  // All random choices come from this one generator, so the order and number of pick calls decide
  // what a seed draws. Adding, removing or moving a call gives other anchors for the same seed.
  std::mt19937_64 rng(opt.seed);
  // n must not be zero, as the remainder would be undefined; the lists drawn from are checked for
  // emptiness first.
  const auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };

  // Kept per origin commit, so draws that share an origin list its files once.
  std::map<std::string, std::vector<gitx::TreeEntry>> trees;
  // Places in the trees entry of the same origin, valid only while that vector keeps its order.
  std::map<std::string, std::vector<size_t>> changed;
  std::map<std::pair<std::string, std::string>, std::unique_ptr<GitLineMap>> maps;
  nlohmann::json failures = nlohmann::json::array();
  nlohmann::json timings = nlohmann::json::array();
  std::vector<std::map<std::string, int>> by_state(opt.targets.size()), by_stage(opt.targets.size());
  std::vector<std::vector<double>> ms(opt.targets.size());
  struct Confirm {
    std::string anchor, target;
    std::u32string quote, window;
    double similarity;
  };
  std::vector<Confirm> confirm;
  int made_anchors = 0;

  std::vector<Draw> draws;
  const std::string head = history.back();
  if (!opt.draws.empty()) {
    std::ifstream in(opt.draws);
    // With exceptions turned off, text that is not JSON comes back as a discarded value, tested
    // next. Head and seed must match as well, because "at" is an index into this very history.
    nlohmann::json got = nlohmann::json::parse(in, nullptr, false);
    if (got.is_discarded() || !got.is_object() || got.value("head", "") != head ||
        got.value("seed", uint64_t{0}) != opt.seed || !got["draws"].is_array()) {
      std::cerr << "anchor_sample: " << opt.draws << " holds no draws made over " << opt.repo << " at " << head
                << " with seed " << opt.seed << "\n";
      return 2;
    }
    for (const nlohmann::json& j : got["draws"]) {
      draws.push_back({.n = j.at("n"), .at = j.at("at"), .origin = j.at("origin"), .path = j.at("path"),
                       .blob = j.at("blob"), .granularity = j.at("granularity"), .start = j.at("start"),
                       .end = j.at("end")});
    }
    if (draws.empty()) {
      std::cerr << "anchor_sample: " << opt.draws << " holds no draws\n";
      return 2;
    }
  }
  // Does nothing when the draws came from a file. A turn that finds no usable file is skipped, not
  // repeated, so fewer than count anchors may be drawn.
  for (int n = 0; opt.draws.empty() && n < opt.count; ++n) {
    size_t at = pick(history.size());
    std::string origin = history[at];
    if (!opt.origins.empty()) {
      auto c = reader.ResolveCommit(ctx, opt.origins[pick(opt.origins.size())]);
      if (!c) continue;
      origin = *c;
      at = static_cast<size_t>(std::find(history.begin(), history.end(), origin) - history.begin());
    }
    auto& tree = trees[origin];
    if (tree.empty()) {
      auto t = gitx::LsTree(ctx, opt.repo, origin);
      if (!t) continue;
      for (const auto& e : *t) {
        // Mode 120000 is a symbolic link, a blob that holds a path and not source text.
        if (e.Type == "blob" && e.Mode != "120000" && e.Size > 0 && e.Size <= cfg.MaxIndexedFileBytes &&
            !anchors::LanguageName(e.Path).empty() && e.Path.find('"') == std::string::npos) {
          tree.push_back(e);
        }
      }
    }
    if (tree.empty()) continue;
    // Mostly files that change later, so that the stages past "blob" get work.
    auto& changing = changed[origin];
    if (changing.empty()) {
      std::set<std::string> names;
      // --no-renames lists a renamed file's old path as deleted, so files that are later renamed
      // count as changing too.
      for (const std::string& p : lines(run(opt.repo, "git diff --name-only --no-renames " + origin + " HEAD"))) {
        names.insert(p);
      }
      for (size_t k = 0; k < tree.size(); ++k) {
        if (names.contains(tree[k].Path)) changing.push_back(k);
      }
      // With nothing changing, as when the origin is HEAD, one random file stands in. It is
      // remembered, so later draws from this origin favour it.
      if (changing.empty()) changing.push_back(pick(tree.size()));
    }
    const gitx::TreeEntry& entry = pick(4) == 0 ? tree[pick(tree.size())] : tree[changing[pick(changing.size())]];
    auto obj = reader.Read(ctx, entry.ID);
    if (!obj || !obj->Data) continue;
    const std::vector<std::string> ls = lines(*obj->Data);
    // A zero byte within the first 8000 is also git's own sign of a binary file.
    if (ls.empty() || obj->Data->substr(0, 8000).find('\0') != std::string::npos) continue;
    Draw d{.n = n, .at = at, .origin = origin, .path = entry.Path, .blob = entry.ID};
    // Of ten kinds, 0 asks for a symbol, 1 for a file and the other eight for lines. Kinds 0 to 4
    // start inside an outlined symbol when there is one; the rest start at any line.
    const int kind = static_cast<int>(pick(10));
    d.granularity = kind == 0 ? "symbol" : kind == 1 ? "file" : "lines";
    auto syms = anchors::FallbackOutliner(entry.Path, *obj->Data);
    const int64_t count = static_cast<int64_t>(ls.size());
    if (kind < 5 && syms && !syms->empty()) {
      const anchors::Symbol& s = (*syms)[pick(syms->size())];
      d.start = s.Range.Start + static_cast<int64_t>(pick(static_cast<size_t>(s.Range.End - s.Range.Start + 1)));
    } else {
      d.start = 1 + static_cast<int64_t>(pick(static_cast<size_t>(count)));
    }
    // One to 20 lines, cut at the end of the file: start 95 plus 19 in a file of 100 lines ends at
    // 100.
    d.end = std::min(count, d.start + static_cast<int64_t>(pick(20)));
    draws.push_back(std::move(d));
  }
  if (draws.empty()) {
    std::cerr << "anchor_sample: no anchor could be drawn over " << opt.repo << "\n";
    return 2;
  }
  if (!opt.draw_only.empty()) {
    nlohmann::json all = nlohmann::json::array();
    for (const Draw& d : draws) {
      all.push_back({{"n", d.n}, {"at", d.at}, {"origin", d.origin}, {"path", d.path}, {"blob", d.blob},
                     {"granularity", d.granularity}, {"start", d.start}, {"end", d.end}});
    }
    std::ofstream out(opt.draw_only);
    out << nlohmann::json{{"head", head}, {"seed", opt.seed}, {"draws", all}}.dump() << "\n";
    if (!out) {
      std::cerr << "anchor_sample: cannot write " << opt.draw_only << "\n";
      return 2;
    }
    std::cout << nlohmann::json{{"drawn", draws.size()}}.dump() << "\n";
    (void)engine.Close();
    return 0;
  }

  for (const Draw& d : draws) {
    // Every anchor is drawn for each part, so anchor n is the same in all.
    if (d.n % opt.parts != opt.part - 1) continue;
    const size_t at = d.at;
    const std::string& origin = d.origin;
    auto obj = reader.Read(ctx, d.blob);
    if (!obj || !obj->Data) {
      failures.push_back({{"anchor", "a" + std::to_string(d.n)}, {"target", "origin"},
                          {"error", "the drawn file " + d.path + " reads no more at " + origin}});
      continue;
    }
    anchors::Request req;
    req.ID = "a" + std::to_string(d.n);
    req.Commit = origin;
    req.Path = d.path;
    req.Granularity = d.granularity;
    req.Range.Start = d.start;
    req.Range.End = d.end;
    auto a = engine.Create(ctx, req);
    // A symbol request can be refused, for one because the drawn line need not lie in a symbol, so
    // the same range is tried as plain lines. Only a refusal of the final request is a failure.
    if (!a && req.Granularity == "symbol") {
      req.Granularity = "lines";
      a = engine.Create(ctx, req);
    }
    if (!a) {
      failures.push_back({{"anchor", req.ID}, {"target", "origin"}, {"error", a.error().Message()}});
      continue;
    }
    ++made_anchors;
    const model::Anchor created = *a;
    // Moves on from target to target, each re-anchoring starting from the last result, while the
    // checks compare with created. The order of the targets therefore matters.
    model::Anchor cur = created;
    // Read from the range the engine recorded, which need not be the one asked for; later exact
    // matches are held to this text.
    const std::string quote = block(lines(*obj->Data), created.Origin.Range.Start, created.Origin.Range.End);
    nlohmann::json times = nlohmann::json::array();
    for (size_t t = 0; t < opt.targets.size(); ++t) {
      std::string target = opt.targets[t];
      if (target.starts_with("C+")) {
        // At place 95 of 100 commits, "C+10" gives 105, past the end, and so means HEAD.
        const size_t k = at + static_cast<size_t>(std::stoul(target.substr(2)));
        target = k < history.size() ? history[k] : history.back();
      }
      auto commit = reader.ResolveCommit(ctx, target);
      if (!commit) continue;
      const auto start = std::chrono::steady_clock::now();
      auto got = engine.Reanchor(ctx, cur, *commit);
      const double took =
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
      times.push_back(took);
      ms[t].push_back(took);
      // Records a failure without ending the checks, so one target can add several. State and
      // stage stay empty when got holds an error.
      const auto fail = [&](const std::string& why) {
        failures.push_back({{"anchor", req.ID}, {"target", opt.targets[t]}, {"origin", origin},
                            {"path", created.Origin.Path}, {"range", {created.Origin.Range.Start, created.Origin.Range.End}},
                            {"granularity", created.Granularity}, {"why", why},
                            {"state", got ? got->Current->State : ""}, {"stage", got ? got->Current->Stage : ""}});
      };
      if (!got) {
        fail("error: " + got.error().Message());
        continue;
      }
      // Reached only on success: after an error the next target starts from the last good anchor.
      cur = *got;
      const model::AnchorCurrent& c = *cur.Current;
      ++by_state[t][c.State];
      ++by_stage[t][c.Stage];
      const std::string path = gitx::UnquotePath(c.Path);
      std::vector<std::string> here;
      if (!path.empty()) {
        auto f = reader.ReadPath(ctx, *commit, path);
        if (f && f->Data) here = lines(*f->Data);
      }
      // Must hold before block is called on here, which indexes without checks. It is false when
      // the path is empty or the file could not be read, as here then has no lines.
      const bool in_file = c.Range.Start >= 1 && c.Range.End <= static_cast<int64_t>(here.size()) &&
                           c.Range.Start <= c.Range.End;
      const bool file_gran = created.Granularity == "file";
      if (c.State == "anchored" || c.State == "moved") {
        // "anchored" promises the original path and first line. The last line needs no test of its
        // own for symbols and lines, since the text comparison below fixes the number of lines.
        if (c.State == "anchored" &&
            (path != created.Origin.Path || c.Range.Start != created.Origin.Range.Start)) {
          fail("anchored away from the origin place");
        }
        if (!file_gran && !(in_file && block(here, c.Range.Start, c.Range.End) == quote)) {
          fail("exact text not at the place");
        }
      } else if (c.State == "changed") {
        // This stage is excused from the ChangedAt floor and from the text comparisons for symbol
        // anchors.
        const bool own_symbol = created.Granularity == "symbol" && c.Stage == "symbol-fuzzy";
        if (!own_symbol && c.Similarity < cfg.ChangedAt) fail("changed below ChangedAt");
        if (!own_symbol && !file_gran && in_file) {
          const std::u32string q = normRunes(quote), w = normRunes(block(here, c.Range.Start, c.Range.End));
          // The table costs the product of both lengths, so only pairs up to four million cells
          // are measured here: 1,500 by 2,666 still fits. Longer windows within these limits still
          // go to diff-match-patch.
          if (q.size() <= 1500 && w.size() <= 16000) {
            // No script is shorter than Levenshtein's: the similarity can't beat it.
            if (q.size() * w.size() <= 4'000'000 && c.Similarity > levenshteinSimilarity(q, w) + 1e-9) {
              fail("similarity above Levenshtein's");
            }
            confirm.push_back({req.ID, opt.targets[t], q, w, c.Similarity});
          }
        }
      } else if (c.State == "stale") {
        const bool quote_guess = c.Stage == "quote-file" || c.Stage == "quote-repo";
        // A guess made by finding the quote must be exact, so its similarity is 1. Other guesses
        // must reach StaleAt, except at the "symbol-fuzzy" stage or for whole files.
        if (quote_guess ? c.Similarity != 1
                        : (c.Similarity < cfg.StaleAt && c.Stage != "symbol-fuzzy" && !file_gran)) {
          fail("stale guess too weak");
        }
      } else if (c.State == "orphaned") {
        if (!c.Path.empty() || c.Range.Start != 0 || c.Range.End != 0) fail("orphaned with a place");
      } else {
        fail("unknown state");
      }
      // Where git's own map says the origin lines were left alone.
      if (!file_gran && created.Origin.Path == gitx::UnquotePath(created.Origin.Path)) {
        // The lookup inserts an empty pointer for a new pair of commits, filled on the next line;
        // anchors that share both commits share one diff.
        auto& lm = maps[{created.Origin.Commit, *commit}];
        if (!lm) lm = std::make_unique<GitLineMap>(opt.repo, created.Origin.Commit, *commit);
        auto m = lm->map(created.Origin.Path, created.Origin.Range.Start, created.Origin.Range.End);
        // The check runs one way: where git calls the lines touched, nothing is claimed, since the
        // engine may still find their text elsewhere.
        if (m && m->carried && c.Stage != "quote-file") {
          if ((c.State != "anchored" && c.State != "moved") || path != m->path ||
              c.Range.Start != m->first || c.Range.End != m->last) {
            fail("git's map keeps the lines at " + m->path + ":" + std::to_string(m->first) + "-" +
                 std::to_string(m->last) + ", found " + c.State + " " + path + ":" +
                 std::to_string(c.Range.Start) + "-" + std::to_string(c.Range.End));
          }
        }
      }
    }
    timings.push_back({{"anchor", req.ID}, {"ms", times}});
  }

  // diff-match-patch's own similarity of each "changed" window, within 0.02.
  size_t confirmed = 0;
  if (!opt.dmp.empty() && !confirm.empty()) {
    // A folder of this run's own: runs side by side share the repository.
    const base::testing::TempDir scratch;
    const std::string dir = base::testing::ShellQuote(scratch.Path());
    {
      // The enclosing braces close this stream, which flushes the file before node reads it.
      std::ofstream pairs(scratch / "dmp_pairs.json");
      nlohmann::json all = nlohmann::json::array();
      for (const Confirm& c : confirm) {
        std::string a, b;
        for (char32_t r : c.quote) text::AppendRune(a, r);
        for (char32_t r : c.window) text::AppendRune(b, r);
        all.push_back({a, b});
      }
      pairs << all.dump();
      // This unnamed stream closes at the end of the statement, so the script is complete before
      // it runs. It counts code points, as the u32string sizes do, and prints one number per pair
      // in the order written.
      std::ofstream(scratch / "dmp.js")
          << "const D = require(process.argv[2]); const d = new D(); d.Diff_Timeout = 0;\n"
             "for (const [a, b] of JSON.parse(require('fs').readFileSync(process.argv[3], 'utf8'))) {\n"
             "  const n = Math.max([...a].length, [...b].length);\n"
             "  console.log(a === b || n === 0 ? 1 : Math.max(0, 1 - d.diff_levenshtein(d.diff_main(a, b, false)) / n));\n"
             "}\n";
    }
    const std::string got = base::testing::Run("node " + dir + "/dmp.js " + base::testing::ShellQuote(opt.dmp) +
                                               " " + dir + "/dmp_pairs.json")
                                .Stdout;
    std::istringstream in(got);
    for (const Confirm& c : confirm) {
      double want = -1;
      // Answers are matched to pairs by order alone, so the first missing one ends the comparison
      // with a single failure.
      if (!(in >> want)) {
        failures.push_back({{"anchor", c.anchor}, {"why", "diff-match-patch gave no answer"}});
        break;
      }
      if (std::abs(want - c.similarity) > 0.02 + 1e-9) {
        failures.push_back({{"anchor", c.anchor}, {"target", c.target},
                            {"why", "diff-match-patch says " + std::to_string(want) + ", found " +
                                        std::to_string(c.similarity)}});
      }
      // Counts the pairs that got an answer, including those that disagreed.
      ++confirmed;
    }
  }

  // A run that sampled nothing checked nothing.
  if (made_anchors == 0) {
    // Part 8/8 of 3 draws is such a run: it gets no anchor, and this entry makes it exit 1.
    failures.push_back({{"why", "no anchor was sampled: part " + std::to_string(opt.part) + "/" +
                                    std::to_string(opt.parts) + " of " + std::to_string(draws.size()) + " draws"}});
  }
  nlohmann::json out;
  out["anchors"] = made_anchors;
  out["confirmedByDiffMatchPatch"] = confirmed;
  out["outlineErrors"] = engine.OutlineErrors();
  nlohmann::json per = nlohmann::json::array();
  for (size_t t = 0; t < opt.targets.size(); ++t) {
    std::vector<double> sorted = ms[t];
    std::sort(sorted.begin(), sorted.end());
    const auto pct = [&](double p) {
      // The index is p times the count, rounded down and held to the last entry: of 10 timings p50
      // is the sixth smallest and p99 the largest. No timings give 0.
      return sorted.empty() ? 0.0 : sorted[std::min(sorted.size() - 1, static_cast<size_t>(p * static_cast<double>(sorted.size())))];
    };
    per.push_back({{"target", opt.targets[t]}, {"states", by_state[t]}, {"stages", by_stage[t]},
                   {"p50ms", pct(0.5)}, {"p99ms", pct(0.99)}});
  }
  out["targets"] = per;
  out["failures"] = failures;
  out["timings"] = timings;
  std::cout << out.dump(1) << "\n";
  (void)engine.Close();
  return failures.empty() ? 0 : 1;
}
