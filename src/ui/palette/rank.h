// The ranking behind the go-to and command palette: entries (possibly
// nested) and the typed query become an ordered list of scored rows. Exact
// kinds of hit (whole title, a number among the search words, a title
// prefix, a whole search word) outrank everything by fixed scores; all else
// is graded by a word-start fuzzy match. Pure functions, any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ui/fw/geometry.h"

namespace tandrel::ui::palette {

struct Item {
  std::string ID, Title, Detail, Key, Icon;
  fw::Color IconColor;  // the zero colour: the row's muted colour
  std::vector<std::string> Words;
  bool Disabled = false;
  std::string Why;
  bool Checked = false;
  std::vector<Item> Steps;  // nested entries: choosing opens a further level
  std::function<void()> Run;
  std::function<void()> NewPane;  // with Alt held; may be empty
  std::string OptionWords;        // empty: "Open in New Pane"
};

// One scored result. item points into the entries given to rowsFor, which
// must outlive the rows.
struct row {
  const Item* item = nullptr;
  std::vector<std::string> path;  // titles above it, outermost first
  int64_t score = 0;
};

inline constexpr int64_t kWholeTitle = 0x1000000;
inline constexpr int64_t kNumberWord = 0x800000;
inline constexpr int64_t kTitlePrefix = 0x400000;
inline constexpr int64_t kWholeWord = 0x100000;
inline constexpr int64_t kSubstring = 0x4000;
inline constexpr int64_t kFuzzyBonus = 1024;

// The whole ranking of the entries for the raw query.
std::vector<row> rowsFor(const std::vector<Item>& items, std::string_view query);

// The ranking of one entry list while the person types: the same rows as
// rowsFor, with the entries' lower-cased texts and character sets made once,
// an entry skipped when a typed character is in none of its texts, and a
// query that extends the last one (both trimmed) scoring only the entries
// the last one kept: an entry that matches a query matches every start of
// it. The entries must outlive the Ranker and stay unchanged.
class Ranker {
 public:
  explicit Ranker(const std::vector<Item>& items);
  ~Ranker();
  Ranker(const Ranker&) = delete;
  Ranker& operator=(const Ranker&) = delete;
  std::vector<row> rows(std::string_view query);
  // Entries the last query kept (nested ones included).
  size_t kept() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};
// The score of one entry for a normalised query; -1: no match.
int64_t scoreOf(std::string_view query, const Item& item);
// The word-start fuzzy score; -1: no match.
int64_t fuzzy(std::string_view query, std::string_view text);
// One flag per code point: it begins a word.
std::vector<bool> wordStarts(const std::u32string& text);
// One greedy matching attempt from start: the total and whether the whole
// query was consumed.
std::pair<int64_t, bool> runScore(const std::u32string& lower, const std::u32string& query,
                                  const std::vector<bool>& starts, size_t start);
// The query's words against the search words; -1 when one matches none.
int64_t keywords(std::string_view query, std::string_view words);
bool isNumber(std::string_view query);
// Trimmed and lower-cased (simple per-character mapping).
std::string normalised(std::string_view query);

}  // namespace tandrel::ui::palette
