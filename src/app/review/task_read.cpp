// Reads and parses task files, tolerant of anything an agent or editor left:
// what cannot be read or understood is skipped, never reported per file.
#include "app/review/task_read.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>

#include "app/review/task_format.h"
#include "app/review/task_ops.h"
#include "app/root/project.h"
#include "app/root/reading.h"
#include "app/root/runes.h"
#include "base/format.h"
#include "base/log.h"
#include "text/unicode.h"
#include "text/utf8.h"

namespace tandrel::app {
namespace {

bool sameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// Strips runs of either quote from both ends without pairing them. A value made of quotes alone
// becomes empty.
std::string_view trimQuotes(std::string_view s) {
  size_t a = s.find_first_not_of("\"'");
  if (a == std::string_view::npos) return {};
  size_t b = s.find_last_not_of("\"'");
  return s.substr(a, b - a + 1);
}

bool isResultHeading(std::string_view line) {
  std::string_view t = text::TrimSpace(line);
  // The length test must come first: std::equal takes no end for its second range and would read
  // past "## result" on a longer line. It also rules out "## Results".
  if (t.size() != 9) return false;
  return std::equal(t.begin(), t.end(), std::string_view("## result").begin(),
                    [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

// Takes the section under the last result heading, so a later result replaces an earlier one in
// the same file. The section ends at the next line starting with "## "; a "### " line stays part
// of it.
std::string resultOf(const std::vector<std::string_view>& body) {
  size_t start = body.size();
  for (size_t i = body.size(); i-- > 0;) {
    if (isResultHeading(body[i])) {
      start = i;
      break;
    }
  }
  if (start == body.size()) return "";
  std::string out;
  for (size_t i = start + 1; i < body.size() && !body[i].starts_with("## "); ++i) {
    if (i > start + 1) out += '\n';
    out += body[i];
  }
  std::string section(text::TrimSpace(out));
  if (text::RuneCount(section) <= kTaskResultChars) return section;
  size_t at = 0;
  // Steps over whole characters, one fewer than the limit, to leave room for the "…" and not split
  // a UTF-8 sequence. With a limit of 10, a section of 11 characters would give 9 and the "…".
  for (size_t n = 0; n + 1 < kTaskResultChars; ++n) at += text::DecodeRune(std::string_view(section).substr(at)).size;
  return section.substr(0, at) + "…";
}

}  // namespace

bool taskRead::same(const taskRead& o) const {
  return found == o.found && size == o.size && sameTime(mod, o.mod) && text == o.text;
}

// A missing file is a success with found left false, so callers can tell "not there" from "could
// not be read".
base::Result<taskRead> readTaskFileUpTo(const platform::Root& root, std::string_view name, int64_t limit) {
  auto got = readPlainUpTo(root, name, limit);
  if (!got) {
    if (base::Is(got.error(), base::ErrNotExist)) return taskRead{};
    return base::Fail(got.error());
  }
  taskRead r;
  r.found = true;
  r.whole = got->Whole;
  r.text = std::move(got->Bytes);
  r.size = got->Size;
  r.mod = got->ModTime;
  return r;
}

base::Result<taskFile> readTask(const platform::Root& root, std::string_view name) {
  taskRead r = TRY(readTaskFileUpTo(root, name, kTaskReadLimit));
  // Turns the missing-file success back into an error, because a caller here needs a parsed file.
  if (!r.found) return base::Fail(base::PathErrno("open", name, ENOENT));
  taskFile f = parseTask(r.text);
  f.name = std::string(name);
  f.mod = r.mod;
  f.size = r.size;
  return f;
}

// Walks the lines through three states: before, inside and after the front matter. The result is
// looked for in the body alone, so a "## Result" inside the front matter does not count. A file
// with no front matter is all body: it can have a result but its id stays empty, and scanFolder
// then skips it.
taskFile parseTask(std::string_view text_in) {
  if (text_in.starts_with("\xEF\xBB\xBF")) text_in.remove_prefix(3);
  enum { before, inside, after } state = before;
  std::vector<std::string_view> body;
  bool has_id = false, has_status = false, has_kind = false;
  taskFile f;
  for (size_t start = 0; start <= text_in.size();) {
    size_t end = text_in.find('\n', start);
    if (end == std::string_view::npos) end = text_in.size();
    std::string_view line = text_in.substr(start, end - start);
    start = end + 1;
    if (line.ends_with('\r')) line.remove_suffix(1);
    // The body is kept as it is: only the lines up to the front matter's end are trimmed.
    if (state == after) {
      body.push_back(line);
      continue;
    }
    std::string_view t = text::TrimSpace(line);
    if (state == before) {
      if (body.empty() && t.empty()) continue;
      // The opening "---" counts just while nothing but blank lines came before it. After any text
      // it is an ordinary body line, such as a Markdown rule.
      if (body.empty() && t == "---") {
        state = inside;
        continue;
      }
      body.push_back(line);
    } else if (state == inside) {
      if (t == "---") {
        state = after;
        continue;
      }
      // Splits at the first colon, so "id: a:b" keeps the value "a:b". Lines without a colon are
      // passed over.
      size_t colon = line.find(':');
      if (colon == std::string_view::npos) continue;
      std::string_view key = text::TrimSpace(line.substr(0, colon));
      std::string value(trimQuotes(text::TrimSpace(line.substr(colon + 1))));
      // The first line for a key wins, even when its value is empty. The key must be compared
      // before std::exchange runs, or an unrelated line would set the flag and block the real one.
      if (key == "id" && !std::exchange(has_id, true)) f.id = value;
      if (key == "status" && !std::exchange(has_status, true)) f.status = runes::Lower(value);
      if (key == "type" && !std::exchange(has_kind, true)) f.kind = value;
    }
  }
  // A front matter that never closes takes the whole file.
  if (state != inside) f.result = resultOf(body);
  return f;
}

base::Result<std::vector<platform::DirEntry>> listTaskFolder(const platform::Root& root) {
  auto entries = root.ReadDir(".");
  if (!entries) return base::Fail(base::Errorf("read the tasks folder: %w", entries.error()));
  if (entries->size() > kTaskFolderEntries) entries->resize(kTaskFolderEntries);
  return entries;
}

// "4-x.done-2.md" gives 2. The name needs something before ".done-" and a number above 0, so
// ".done-2.md" and "4-x.done-0.md" are not history. At most six digits are allowed, which keeps
// std::stoi within int.
std::optional<int> historyNumber(std::string_view name) {
  if (!name.ends_with(".md")) return std::nullopt;
  std::string_view rest = name.substr(0, name.size() - 3);
  size_t at = rest.rfind(".done-");
  if (at == std::string_view::npos || at == 0) return std::nullopt;
  std::string_view digits = rest.substr(at + 6);
  if (digits.empty() || digits.size() > 6 || digits.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  int n = std::stoi(std::string(digits));
  if (n <= 0) return std::nullopt;
  return n;
}

// Sorts by number rather than by text, so "done-10" comes before "done-9". Equal numbers, as in
// "done-02" and "done-2", go by name.
void newestFirst(std::vector<taskFile>& files) {
  std::stable_sort(files.begin(), files.end(), [](const taskFile& a, const taskFile& b) {
    int na = historyNumber(a.name).value_or(0), nb = historyNumber(b.name).value_or(0);
    if (na != nb) return na > nb;
    return a.name < b.name;
  });
}

// Sorts the folder's task files by comment id into one current file each, its rivals in others,
// and history when asked for. A cache may be null; when given, it is updated in place to match the
// listing. preferOwn can then settle the rivals.
base::Result<taskScan> scanFolder(const platform::Root& root, taskCache* cache, bool with_history) {
  std::vector<platform::DirEntry> entries = TRY(listTaskFolder(root));
  taskScan scan;
  if (with_history) scan.history.emplace();
  // The listing is in byte order, as the cache is: one walk through both
  // finds each cached file and drops those no longer listed.
  taskCache::iterator next = cache ? cache->begin() : taskCache::iterator{};
  for (const platform::DirEntry& e : entries) {
    if (!e.Name.ends_with(".md") || e.Name.starts_with('.') || e.Dir || e.Link) continue;
    bool history = historyNumber(e.Name).has_value();
    // Skipped before the cache walk, so a scan without history also drops cached history files.
    if (history && !with_history) continue;
    auto hit = cache ? cache->end() : taskCache::iterator{};
    if (cache) {
      while (next != cache->end() && next->first < e.Name) next = cache->erase(next);
      // Moves next past the match, so later erasing does not touch the entry that hit refers to.
      if (next != cache->end() && next->first == e.Name) hit = next++;
    }
    // A listed name is one element inside the folder, so a look-up that does
    // not follow a link stays inside it without the root's path walk.
    struct stat st {};
    if (::fstatat(root.Fd(), e.Name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    taskFile f;
    // Both time and size must match for the parsed copy to be reused. The cached values come from
    // the read itself, not from this look-up, so a file changed between the two is read again on
    // the next scan.
    if (cache && hit != cache->end() && sameTime(hit->second.mod, st.st_mtim) && hit->second.size == st.st_size) {
      f = hit->second;
    } else {
      auto got = readTask(root, e.Name);
      if (!got) continue;
      f = std::move(*got);
      if (cache) {
        if (hit != cache->end()) {
          hit->second = f;
        } else {
          // The new name sorts just before next, which makes next the right hint and leaves it
          // valid, still pointing at the first entry not yet visited.
          cache->emplace_hint(next, e.Name, f);
        }
      }
    }
    // Comes after the caching, so an unchanged file without an id is not parsed again on each
    // scan.
    if (f.id.empty()) continue;
    if (history) {
      (*scan.history)[f.id].push_back(std::move(f));
      continue;
    }
    // The lowest name holds the id: if "4-x.md" and "5-x.md" both claim it, "4-x.md" is current
    // and "5-x.md" goes to others.
    auto held = scan.current.find(f.id);
    if (held == scan.current.end()) {
      scan.current[f.id] = std::move(f);
    } else if (f.name < held->second.name) {
      // The list is looked up by f.id before the argument moves f away, an order C++17 guarantees.
      scan.others[f.id].push_back(std::exchange(held->second, std::move(f)));
    } else {
      scan.others[f.id].push_back(std::move(f));
    }
  }
  // Whatever is left sorts after the last file visited and is no longer listed.
  if (cache) cache->erase(next, cache->end());
  if (scan.history) {
    for (auto& [id, list] : *scan.history) newestFirst(list);
  }
  return scan;
}

std::string ownStem(int64_t number, std::string_view text) { return std::to_string(number) + "-" + slug(text); }

namespace {

// How surely a file is the one Tandrel wrote for its comment, lower first:
// the name it gives ("N-slug.md", then "N-slug-2.md", ...), then another
// "N-" name (the comment's text changed since), then anything else.
std::pair<int, int64_t> ownRank(std::string_view name, std::string_view stem) {
  if (stem.empty()) return {3, 0};
  if (name.size() == stem.size() + 3 && name.starts_with(stem) && name.ends_with(".md")) return {0, 0};
  // The 4 stands for the "-" and ".md", so at least one character is left for the number. With
  // stem "4-buy", "4-buy-2.md" has k = "2" and ranks {1, 2}, behind "4-buy.md" at {0, 0}.
  if (name.starts_with(stem) && name.ends_with(".md") && name.size() > stem.size() + 4 && name[stem.size()] == '-') {
    std::string_view k = name.substr(stem.size() + 1, name.size() - stem.size() - 4);
    // Nine digits at most keep the conversion in range. A leading zero, as in "4-buy-02.md", is
    // not a name of this form and falls to the next rank.
    if (k.size() <= 9 && k.find_first_not_of("0123456789") == std::string_view::npos && k[0] != '0') {
      return {1, std::stoll(std::string(k))};
    }
  }
  // The prefix includes the dash, so stem "4-buy" matches "4-old.md" but not "40-old.md".
  if (name.starts_with(stem.substr(0, stem.find('-') + 1))) return {2, 0};
  return {3, 0};
}

// A name from the folder or a file as the log takes it: quoted, escapes and
// all, once it holds a control character, so no line of the log is forged.
std::string logged(std::string_view s) {
  const bool plain = std::none_of(s.begin(), s.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7f;
  });
  return plain ? std::string(s) : base::Sprintf("%q", s);
}

}  // namespace

// For each id claimed by several files, makes the best ranked one current and logs the rest as
// ignored. Ids without a current file or a stem keep the scan's choice. A non-null told remembers
// names already logged, so repeated scans do not repeat the line; with null they are logged on
// each call.
void preferOwn(taskScan& scan, const std::map<std::string, std::string>& stems, std::set<std::string>* told) {
  for (auto& [id, others] : scan.others) {
    auto current = scan.current.find(id);
    auto stem = stems.find(id);
    if (current == scan.current.end() || stem == stems.end()) continue;
    // Ties keep the lowest name, as the scan does.
    auto better = [&](const taskFile& a, const taskFile& b) {
      auto ra = ownRank(a.name, stem->second), rb = ownRank(b.name, stem->second);
      return ra != rb ? ra < rb : a.name < b.name;
    };
    for (taskFile& f : others) {
      // Swapping keeps the loser in others, so it is still logged below. With stem "4-buy",
      // "4-buy-2.md" at rank 1 displaces "3-old.md" at rank 3.
      if (better(f, current->second)) std::swap(f, current->second);
    }
    for (const taskFile& f : others) {
      if (told && !told->insert(f.name).second) continue;
      base::Log("app", "task file %s claims comment %s, whose task is %s; it is ignored", logged(f.name), logged(id),
                logged(current->second.name));
    }
  }
  // Clears the rivals of skipped ids too, so no caller finds any left after this.
  scan.others.clear();
}

}  // namespace tandrel::app

namespace tandrel::app {

std::optional<Task> TaskFolder::TaskFor(std::string_view comment_id) const {
  auto at = taskState->tasks->find(std::string(comment_id));
  if (at == taskState->tasks->end()) return std::nullopt;
  return at->second;
}

int64_t TaskFolder::Tasks() const { return static_cast<int64_t>(taskState->tasks->size()); }

int64_t TaskFolder::TasksSeen() const { return taskState->seen; }

std::vector<History> TaskFolder::HistoryFor(std::string_view comment_id) const {
  auto at = taskState->history->find(std::string(comment_id));
  return at == taskState->history->end() ? std::vector<History>{} : at->second;
}

// Returns the words of "gone" entries as well, although keptChanged leaves those out of the
// settings.
std::string TaskFolder::NotKept(std::string_view comment_id) const {
  auto at = taskState->kept.find(std::string(comment_id));
  return at == taskState->kept.end() ? "" : at->second.words;
}

// Builds the full map afresh and replaces the saved one, so an id that was removed or is now gone
// also leaves the settings. An equal map is not saved again, and a guest's settings are left
// alone.
void TaskFolder::keptChanged() {
  std::map<std::string, std::string> now;
  for (const auto& [id, k] : taskState->kept) {
    if (!k.gone) now[id] = k.words;
  }
  if (now == p_.settings.TasksNotKept || isGuest(p_)) return;
  p_.settings.TasksNotKept = std::move(now);
  p_.saveSettings();
}

}  // namespace tandrel::app

namespace tandrel::app {

void TaskFolder::AgreeTasks() {
  // For a guest the flag is neither set nor saved, so TasksAgreed still returns what it did before
  // the call.
  if (isGuest(p_)) return;
  p_.settings.TasksAgreed = true;
  p_.saveSettings();
}

}  // namespace tandrel::app
