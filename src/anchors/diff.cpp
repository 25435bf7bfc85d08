// Myers' O(ND) difference algorithm, divide and conquer on the middle snake
// (text's) so that no trace of the whole search is kept, with the shortcuts
// and the merging of runs of diff-match-patch (whose edit distance this one
// equals).
#include "anchors/diff.h"

#include <algorithm>
#include <string>

#include "text/diff.h"

namespace tandrel::anchors {
namespace {

using Seq = std::span<const char32_t>;

struct Run {
  EditOp op;
  std::u32string text;
};

size_t commonPrefix(const std::u32string& x, const std::u32string& y) {
  size_t n = 0;
  while (n < x.size() && n < y.size() && x[n] == y[n]) ++n;
  return n;
}

size_t commonSuffix(const std::u32string& x, const std::u32string& y) {
  size_t n = 0;
  while (n < x.size() && n < y.size() && x[x.size() - 1 - n] == y[y.size() - 1 - n]) ++n;
  return n;
}

// Joins neighbouring changes into one deletion and one insertion, moves
// their shared ends into the equal runs beside them, and slides a change
// across an equal run that repeats its edge, until nothing moves: the
// merged script the edit distance is read from.
void cleanupMerge(std::vector<Run>& d) {
  for (bool again = true; again;) {
    again = false;
    d.push_back({EditOp::kEqual, {}});
    size_t p = 0, n_del = 0, n_ins = 0;
    std::u32string del, ins;
    while (p < d.size()) {
      if (d[p].op == EditOp::kInsert) {
        ++n_ins;
        ins += d[p].text;
        ++p;
      } else if (d[p].op == EditOp::kDelete) {
        ++n_del;
        del += d[p].text;
        ++p;
      } else {
        if (n_del + n_ins > 1) {
          if (n_del != 0 && n_ins != 0) {
            if (size_t k = commonPrefix(ins, del); k != 0) {
              const size_t before = p - n_del - n_ins;
              if (before > 0 && d[before - 1].op == EditOp::kEqual) {
                d[before - 1].text += ins.substr(0, k);
              } else {
                d.insert(d.begin(), {EditOp::kEqual, ins.substr(0, k)});
                ++p;
              }
              ins.erase(0, k);
              del.erase(0, k);
            }
            if (size_t k = commonSuffix(ins, del); k != 0) {
              d[p].text = ins.substr(ins.size() - k) + d[p].text;
              ins.resize(ins.size() - k);
              del.resize(del.size() - k);
            }
          }
          p -= n_del + n_ins;
          d.erase(d.begin() + static_cast<long>(p), d.begin() + static_cast<long>(p + n_del + n_ins));
          if (!del.empty()) d.insert(d.begin() + static_cast<long>(p++), {EditOp::kDelete, del});
          if (!ins.empty()) d.insert(d.begin() + static_cast<long>(p++), {EditOp::kInsert, ins});
          ++p;
        } else if (p != 0 && d[p - 1].op == EditOp::kEqual) {
          d[p - 1].text += d[p].text;
          d.erase(d.begin() + static_cast<long>(p));
        } else {
          ++p;
        }
        n_del = n_ins = 0;
        del.clear();
        ins.clear();
      }
    }
    if (!d.empty() && d.back().text.empty()) d.pop_back();
    for (size_t q = 1; q + 1 < d.size(); ++q) {
      if (d[q - 1].op != EditOp::kEqual || d[q + 1].op != EditOp::kEqual) continue;
      std::u32string& prev = d[q - 1].text;
      std::u32string& cur = d[q].text;
      std::u32string& next = d[q + 1].text;
      if (cur.size() >= prev.size() && cur.compare(cur.size() - prev.size(), prev.size(), prev) == 0) {
        cur = prev + cur.substr(0, cur.size() - prev.size());
        next = prev + next;
        d.erase(d.begin() + static_cast<long>(q - 1));
        again = true;
      } else if (cur.size() >= next.size() && cur.compare(0, next.size(), next) == 0) {
        prev += next;
        cur = cur.substr(next.size()) + next;
        d.erase(d.begin() + static_cast<long>(q + 1));
        again = true;
      }
    }
  }
}


void append(std::vector<Run>& out, EditOp op, Seq s) {
  if (!s.empty()) out.push_back({op, std::u32string(s.begin(), s.end())});
}

std::vector<Run> diffMain(Seq a, Seq b);

// The middle snake's split, each half diffed on its own; with no overlap at
// all, everything is replaced.
std::vector<Run> bisect(Seq a, Seq b) {
  std::vector<Run> out;
  const std::optional<std::pair<size_t, size_t>> split = text::MiddleSnake(a, b);
  if (!split) {
    append(out, EditOp::kDelete, a);
    append(out, EditOp::kInsert, b);
    return out;
  }
  const auto [sx, sy] = *split;
  out = diffMain(a.first(sx), b.first(sy));
  std::vector<Run> rest = diffMain(a.subspan(sx), b.subspan(sy));
  out.insert(out.end(), std::make_move_iterator(rest.begin()), std::make_move_iterator(rest.end()));
  return out;
}

// Neither end shared: one side empty, the shorter standing whole inside the
// longer, a one-element side that is not there, or the search.
std::vector<Run> compute(Seq a, Seq b) {
  std::vector<Run> out;
  if (a.empty() || b.empty()) {
    append(out, EditOp::kDelete, a);
    append(out, EditOp::kInsert, b);
    return out;
  }
  const bool a_longer = a.size() > b.size();
  const Seq lng = a_longer ? a : b, sht = a_longer ? b : a;
  const EditOp around = a_longer ? EditOp::kDelete : EditOp::kInsert;
  const auto at = std::search(lng.begin(), lng.end(), sht.begin(), sht.end());
  if (at != lng.end()) {
    const auto before = static_cast<size_t>(at - lng.begin());
    append(out, around, lng.first(before));
    append(out, EditOp::kEqual, sht);
    append(out, around, lng.subspan(before + sht.size()));
    return out;
  }
  if (sht.size() == 1) {
    append(out, EditOp::kDelete, a);
    append(out, EditOp::kInsert, b);
    return out;
  }
  return bisect(a, b);
}

std::vector<Run> diffMain(Seq a, Seq b) {
  std::vector<Run> out;
  size_t pre = 0;
  while (pre < a.size() && pre < b.size() && a[pre] == b[pre]) ++pre;
  size_t suf = 0;
  while (suf < a.size() - pre && suf < b.size() - pre && a[a.size() - 1 - suf] == b[b.size() - 1 - suf]) {
    ++suf;
  }
  append(out, EditOp::kEqual, a.first(pre));
  std::vector<Run> mid = compute(a.subspan(pre, a.size() - pre - suf), b.subspan(pre, b.size() - pre - suf));
  out.insert(out.end(), std::make_move_iterator(mid.begin()), std::make_move_iterator(mid.end()));
  append(out, EditOp::kEqual, a.last(suf));
  cleanupMerge(out);
  return out;
}

}  // namespace

std::vector<Edit> DiffRunes(std::span<const char32_t> a, std::span<const char32_t> b) {
  std::vector<Edit> out;
  for (const Run& r : diffMain(a, b)) {
    if (r.text.empty()) continue;
    if (!out.empty() && out.back().op == r.op) {
      out.back().count += r.text.size();
    } else {
      out.push_back({r.op, r.text.size()});
    }
  }
  return out;
}

size_t EditDistance(std::span<const Edit> script) {
  size_t total = 0, ins = 0, del = 0;
  for (const Edit& e : script) {
    switch (e.op) {
      case EditOp::kInsert:
        ins += e.count;
        break;
      case EditOp::kDelete:
        del += e.count;
        break;
      case EditOp::kEqual:
        total += std::max(ins, del);
        ins = del = 0;
        break;
    }
  }
  return total + std::max(ins, del);
}

}  // namespace tandrel::anchors
