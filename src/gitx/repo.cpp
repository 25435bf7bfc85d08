// Repository queries, each one git run through the guarded runners, and the
// agent worktree.
#include "gitx/repo.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <optional>
#include <set>

#include <utf8proc.h>

#include "base/format.h"
#include "gitx/command.h"
#include "gitx/reading.h"
#include "paths/paths.h"

namespace tandrel::gitx {
namespace {

using StrList = std::vector<std::string>;

constexpr std::string_view kSpace = " \t\n\r\v\f";

// Runs of whitespace count as one separator and blanks at either end are dropped, so no word is
// ever empty. Empty or blank input gives an empty list.
StrList fields(std::string_view s) {
  StrList out;
  for (;;) {
    size_t b = s.find_first_not_of(kSpace);
    if (b == std::string_view::npos) return out;
    s.remove_prefix(b);
    // find_first_of returns npos for a last word with nothing after it. Clamping to the size keeps
    // the remove_prefix below within the text.
    size_t e = std::min(s.find_first_of(kSpace), s.size());
    out.emplace_back(s.substr(0, e));
    s.remove_prefix(e);
  }
}

// Keeps empty pieces, and whatever follows the last NUL is a piece too: "a\0b\0" gives "a", "b"
// and "". The result therefore has at least one element, which parseLog counts on. The pieces are
// views into the caller's text and must not outlive it.
std::vector<std::string_view> splitNul(std::string_view s) {
  std::vector<std::string_view> out;
  for (;;) {
    size_t nul = s.find('\0');
    out.push_back(s.substr(0, nul));
    if (nul == std::string_view::npos) return out;
    s.remove_prefix(nul + 1);
  }
}

// Stops the first-parent walk once it has found its commit.
const base::Error kFoundStore = base::Sentinel("gitx: store found");

// Any entry at the path counts, since only stat's success is looked at. A missing path is a plain
// false, while other failures, such as a denied permission, are returned so that RootCommit does
// not choose another commit because of them.
base::Result<bool> hasProjectDir(std::string_view commit) {
  std::string path = paths::ProjectDir(commit);
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) return true;
  base::Error err = base::PathErrno("stat", path, errno);
  if (base::Is(err, base::ErrNotExist)) return false;
  return base::Fail(base::Errorf("look for the project's store: %w", err));
}

// The names in the projects folder that are folders named like object ids,
// in name order; nullopt when the folder does not exist.
base::Result<std::optional<StrList>> projectCandidates() {
  std::string dir = paths::ProjectsDir();
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) {
    base::Error err = base::PathErrno("open", dir, errno);
    if (base::Is(err, base::ErrNotExist)) return std::optional<StrList>();
    return base::Fail(base::Errorf("read projects folder: %w", err));
  }
  StrList names;
  errno = 0;
  while (dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    // Besides picking candidates, this keeps newlines and spaces out of the names, which
    // storeInHistory relies on when it writes them one per line to git.
    if (!IsObjectID(name)) continue;
    bool is_dir = e->d_type == DT_DIR;
    // Some file systems do not report the type in the entry itself. lstat rather than stat keeps
    // the answer the same as with DT_DIR: a symbolic link to a folder is not a folder.
    if (e->d_type == DT_UNKNOWN) {
      struct stat st;
      is_dir = ::lstat((dir + "/" + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    if (is_dir) names.push_back(std::move(name));
  }
  // Saved before closedir, which may set errno itself.
  int read_errno = errno;
  ::closedir(d);
  if (read_errno != 0) {
    return base::Fail(
        base::Errorf("read projects folder: %w", base::PathErrno("readdirent", dir, read_errno)));
  }
  std::sort(names.begin(), names.end());
  return std::optional<StrList>(std::move(names));
}

// The newest commit on HEAD's first-parent line that has a project folder.
base::Result<std::optional<std::string>> storeInHistory(const base::Context& ctx,
                                                        std::string_view dir) {
  auto listed = TRY(projectCandidates());
  // Without candidates no git run is needed at all.
  if (!listed || listed->empty()) return std::optional<std::string>();

  // git answers one line per id on its input. An existing object gives its id and type, and an
  // unknown one gives the id followed by "missing".
  const StrList check = {"cat-file", "--batch-check=%(objectname) %(objecttype)"};
  // The ids have to go in as input, so this calls detail::run directly and puts the argument check
  // in front of it by hand.
  TRY_STATUS(detail::checkRead(check));
  std::string input;
  for (const auto& c : *listed) input += c + "\n";
  std::string answer = TRY(detail::run(ctx, dir, input, detail::pinned(), check));
  std::set<std::string, std::less<>> lines;
  for (size_t pos = 0; pos < answer.size();) {
    // A last line without a newline is clamped to the end of the text, and pos then lands one past
    // it, which ends the loop.
    size_t nl = std::min(answer.find('\n', pos), answer.size());
    lines.emplace(answer.substr(pos, nl - pos));
    pos = nl + 1;
  }
  std::set<std::string, std::less<>> kept;
  for (const auto& c : *listed) {
    // Matching the whole line drops ids that are unknown here as well as ids of trees, blobs and
    // tags. What stays in kept is a commit of this repository, though not necessarily one on the
    // first-parent line.
    if (lines.contains(c + " commit")) kept.insert(c);
  }
  // With no commit left to look for, the walk over the history is skipped.
  if (kept.empty()) return std::optional<std::string>();

  std::optional<std::string> found;
  base::Status walked = detail::stream(ctx, dir,
                                       [&](ByteSource& out) -> base::Status {
                                         BufferedReader in(out);
                                         std::string line;
                                         while (TRY(in.ReadLine(line))) {
                                           // Along a first-parent line git prints a commit before
                                           // its parent, so the first hit is the newest one.
                                           // Failing with the sentinel ends the walk there instead
                                           // of reading the rest of a long history.
                                           if (kept.contains(line)) {
                                             found = line;
                                             return base::Fail(kFoundStore);
                                           }
                                         }
                                         return base::Ok();
                                       },
                                       {"rev-list", "--first-parent", "HEAD"});
  // The sentinel means success. Any other error means the walk was cut short, so "nothing found"
  // would not be a reliable answer.
  if (!walked && !base::Is(walked.error(), kFoundStore)) return base::Fail(walked.error());
  return found;
}

// The last word of a root query, or the "no commits" error for empty output.
base::Result<std::string> lastRoot(const base::Context& ctx, std::string_view dir, StrList args) {
  std::string out = TRY(Run(ctx, dir, args));
  StrList words = fields(out);
  if (words.empty()) return base::Fail(base::Errorf("%w: %s has no commits", ErrNotFound, dir));
  // git lists newer commits first, so with several roots the last word is the oldest by commit
  // date. A first-parent query has a single root.
  return words.back();
}

// Tests for the ASCII digits directly, so the result does not depend on the locale, and a piece of
// the wrong length fails as well.
bool digits(std::string_view s, size_t n) {
  if (s.size() != n) return false;
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Callers pass text that digits() has accepted, at most four characters long, so the conversion
// can neither fail nor overflow. Leading zeros are fine: "08" gives 8.
int num(std::string_view s) {
  int v = 0;
  std::from_chars(s.data(), s.data() + s.size(), v);
  return v;
}

}  // namespace

// The two lengths are those of SHA-1 and SHA-256 ids in hex. Abbreviated and upper-case ids are
// refused, which matters because ids are compared as plain text with what git prints.
bool IsObjectID(std::string_view s) {
  if (s.size() != 40 && s.size() != 64) return false;
  return std::all_of(s.begin(), s.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// The candidates are tried from cheap to costly: the first-parent root, the oldest root of the
// whole history, then a walk along the first-parent line. The first one with a project folder
// wins. A repository whose first-parent root has a folder needs a single rev-list.
base::Result<std::string> RootCommit(const base::Context& ctx, std::string_view dir) {
  auto first = lastRoot(ctx, dir, {"rev-list", "--first-parent", "--max-parents=0", "HEAD"});
  if (!first) {
    // Asking for HEAD separately tells a new repository from a real failure. Outside a repository
    // Head fails with something other than ErrNotFound, and the error of the first query is
    // returned.
    auto head = Head(ctx, dir);
    if (!head && base::Is(head.error(), ErrNotFound)) {
      // Still ErrNotFound to callers, but said as what it is: git's refusal of
      // HEAD and "not found" would hide that the repository is simply new.
      return base::Fail(base::Wrap(base::Sprintf("%s has no commits yet", dir), ErrNotFound));
    }
    return base::Fail(first.error());
  }
  if (TRY(hasProjectDir(*first))) return *first;

  // A merged unrelated history: its oldest root may already name the store.
  std::string oldest = TRY(lastRoot(ctx, dir, {"rev-list", "--max-parents=0", "HEAD"}));
  // With a single root this is the same commit as above, and the lookup just says no again.
  if (TRY(hasProjectDir(oldest))) return oldest;

  if (auto found = TRY(storeInHistory(ctx, dir))) return *found;
  // Nothing has a folder yet, so the first-parent root is the name to use.
  return *first;
}

base::Result<std::string> RevParse(const base::Context& ctx, std::string_view dir,
                                   std::string_view revision) {
  // --end-of-options keeps a revision such as "--all" from being read as an option. --verify
  // insists on exactly one object, and --quiet makes git exit with 1 and no message when the name
  // resolves to nothing.
  auto out = detail::runRead(
      ctx, dir, {"rev-parse", "--verify", "--quiet", "--end-of-options", std::string(revision)});
  if (!out) {
    // Exit code 1 alone means "no such revision". Everything else, such as a folder that is no
    // repository, keeps its own error so that callers do not take it for a missing name.
    if (detail::exitCode(out.error()) == 1) {
      return base::Fail(base::Errorf("%w: %s", ErrNotFound, revision));
    }
    return base::Fail(out.error());
  }
  return std::string(detail::trimSpace(*out));
}

base::Result<std::string> Head(const base::Context& ctx, std::string_view dir) {
  // On a branch without commits HEAD resolves to nothing, so this gives ErrNotFound, which
  // RootCommit uses to recognise a new repository.
  return RevParse(ctx, dir, "HEAD^{commit}");
}

base::Result<std::string> ResolveCommit(const base::Context& ctx, std::string_view dir,
                                        std::string_view revision) {
  // The suffix follows an annotated tag to its commit; without it the id would be that of the tag
  // object. A revision that leads to no commit, such as a blob, fails.
  return RevParse(ctx, dir, std::string(revision) + "^{commit}");
}

base::Result<std::string> TopLevel(const base::Context& ctx, std::string_view dir) {
  // Only newlines are taken off the end, so a folder name that ends in a space stays intact.
  std::string out = TRY(detail::runRead(ctx, dir, {"rev-parse", "--show-toplevel"}));
  while (out.ends_with('\n')) out.pop_back();
  return out;
}

base::Result<bool> IsAncestor(const base::Context& ctx, std::string_view dir,
                              std::string_view ancestor, std::string_view descendant) {
  auto out = detail::runRead(ctx, dir,
                             {"merge-base", "--is-ancestor", "--end-of-options",
                              std::string(ancestor), std::string(descendant)});
  if (out) return true;
  // git answers this question with its exit code: 0 is yes, 1 is no, and other codes are failures
  // such as an unknown revision.
  if (detail::exitCode(out.error()) == 1) return false;
  return base::Fail(out.error());
}

base::Result<std::vector<Commit>> Log(const base::Context& ctx, std::string_view dir,
                                      std::string_view revision, int limit, int skip,
                                      bool first_parent, const std::vector<std::string>& paths) {
  // Eight fields per commit, each ended by a NUL because a message may itself hold newlines.
  // parseLog reads them by position, so a change here needs the same change there, and parseTime
  // needs the strict ISO form of %aI and %cI. The two --no options keep the user's settings from
  // adding colours or signature text to the output.
  StrList args = {"log", "--format=%H%x00%P%x00%an%x00%ae%x00%aI%x00%cI%x00%s%x00%B%x00",
                  "--no-color", "--no-show-signature"};
  if (limit > 0) args.push_back(base::Sprintf("--max-count=%d", limit));
  if (skip > 0) args.push_back(base::Sprintf("--skip=%d", skip));
  if (first_parent) args.push_back("--first-parent");
  // The order matters: options come before this marker, the revision after it, and whatever
  // follows "--" is a path even when it starts with a dash.
  args.push_back("--end-of-options");
  args.push_back(revision.empty() ? "HEAD" : std::string(revision));
  args.push_back("--");
  args.insert(args.end(), paths.begin(), paths.end());
  std::string out = TRY(detail::runRead(ctx, dir, args));
  return detail::parseLog(out);
}

base::Result<std::vector<std::string>> RevList(const base::Context& ctx, std::string_view dir,
                                               std::string_view revision, int limit) {
  StrList args = {"rev-list"};
  if (limit > 0) args.push_back(base::Sprintf("--max-count=%d", limit));
  // The closing "--" makes git read the revision as a revision and not as a file of the same name.
  args.insert(args.end(), {"--end-of-options", std::string(revision), "--"});
  return fields(TRY(detail::runRead(ctx, dir, args)));
}

base::Result<std::vector<TreeEntry>> LsTree(const base::Context& ctx, std::string_view dir,
                                            std::string_view revision) {
  // With -z names come out raw instead of quoted, and --full-tree lists from the top even when dir
  // is a subfolder. Since -r descends into folders, they do not appear as entries of their own.
  std::string out = TRY(detail::runRead(
      ctx, dir,
      {"ls-tree", "-r", "-l", "-z", "--full-tree", "--end-of-options", std::string(revision)}));
  std::vector<TreeEntry> entries;
  for (std::string_view rec : splitNul(out)) {
    // The output ends with a NUL, so the last piece is empty; an empty tree gives nothing but that
    // piece.
    if (rec.empty()) continue;
    size_t tab = rec.find('\t');
    // Only the part before the first tab is split into words, because the path after it may hold
    // spaces and tabs. The padding in front of the size disappears in fields().
    StrList words = tab == std::string_view::npos ? StrList{} : fields(rec.substr(0, tab));
    if (words.size() != 4) return base::Fail(base::Errorf("git ls-tree: bad record %q", rec));
    TreeEntry e{std::move(words[0]), std::move(words[1]), std::move(words[2]), -1,
                std::string(rec.substr(tab + 1))};
    const std::string& size = words[3];
    int64_t n = 0;
    auto [p, ec] = std::from_chars(size.data(), size.data() + size.size(), n);
    // For a submodule git prints "-" as the size. That does not parse as a number, so Size stays
    // at -1.
    if (ec == std::errc() && p == size.data() + size.size()) e.Size = n;
    entries.push_back(std::move(e));
  }
  return entries;
}

namespace {

// Brings different spellings of one text to the same bytes: "e" followed by a combining acute
// accent becomes the single character, which is also what the composed form gives.
std::string nfc(std::string_view s) {
  utf8proc_uint8_t* out = nullptr;
  const utf8proc_ssize_t n =
      utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(s.data()),
                   static_cast<utf8proc_ssize_t>(s.size()), &out,
                   static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE));
  // Text that is not valid UTF-8 comes back unchanged, so such names are still compared, byte for
  // byte.
  if (n < 0) return std::string(s);
  std::string r(reinterpret_cast<const char*>(out), static_cast<size_t>(n));
  // utf8proc allocates the result with malloc and leaves it to the caller to release.
  std::free(out);
  return r;
}

}  // namespace

base::Result<std::string> StoredPath(const base::Context& ctx, std::string_view dir,
                                     std::string_view revision, std::string_view path) {
  std::string out = TRY(
      detail::run(ctx, dir, std::nullopt, detail::configWith({"-c", "core.precomposeunicode=true"}),
                  {"ls-tree", "-z", "--name-only", "--full-tree", "--end-of-options",
                   std::string(revision), std::string(path)}));
  size_t nul = out.find('\0');
  // Accepts exactly one name: the first NUL must be the last byte. "a\0" passes, with the NUL at 1
  // and a size of 2, while "a\0b\0" does not. An answer with several names skips the search below
  // and ends in ErrNotFound.
  if (nul != 0 && nul != std::string::npos && nul + 1 == out.size()) {
    out.pop_back();
    return out;
  }
  // precomposeunicode only acts on macOS: elsewhere another Unicode spelling
  // of the name is found by comparing composed forms over the tree.
  if (out.empty()) {
    const std::string want = nfc(path);
    // A recursive listing holds files and submodules but no folders, so a folder under another
    // spelling is not found this way.
    std::string all = TRY(detail::runRead(
        ctx, dir, {"ls-tree", "-r", "-z", "--name-only", "--full-tree", "--end-of-options",
                   std::string(revision)}));
    std::string found;
    // Two stored names can compose to the same text. Counting them lets an ambiguous request end
    // in ErrNotFound instead of an arbitrary choice.
    int matches = 0;
    for (size_t start = 0; start < all.size();) {
      size_t end = all.find('\0', start);
      if (end == std::string::npos) end = all.size();
      std::string_view name(all.data() + start, end - start);
      if (nfc(name) == want) {
        found = std::string(name);
        ++matches;
      }
      start = end + 1;
    }
    if (matches == 1) return found;
  }
  return base::Fail(base::Errorf("%w: %s:%s", ErrNotFound, revision, path));
}

base::Status AddWorktree(const base::Context& ctx, std::string_view dir, std::string_view folder,
                         std::string_view branch, std::string_view base) {
  // This check and the base lookup below come before anything is written, so a refused call leaves
  // no folder and no branch behind.
  if (auto ok = detail::runRead(ctx, dir, {"check-ref-format", "--branch", std::string(branch)});
      !ok) {
    return base::Fail(base::Errorf("worktree: %q is not a branch name: %w", branch, ok.error()));
  }
  // Resolving the base first means the worktree command receives a plain object id, whatever the
  // caller's text looked like.
  auto commit = RevParse(ctx, dir, std::string(base) + "^{commit}");
  if (!commit) return base::Fail(base::Errorf("worktree: %w", commit.error()));
  // Hooks at /dev/null: on Linux "NUL" would be a folder the repository
  // itself could commit hooks into.
  TRY(detail::run(
      ctx, dir, std::nullopt, detail::configWith({"-c", "core.hooksPath=/dev/null"}),
      {"worktree", "add", "-b", std::string(branch), "--", std::string(folder), *commit}));
  return base::Ok();
}

base::Status RemoveWorktree(const base::Context& ctx, std::string_view dir, std::string_view folder,
                            std::string_view branch) {
  // Without --force git refuses to remove a folder that holds modified or untracked files, which
  // an unfinished run leaves behind.
  TRY(detail::run(ctx, dir, std::nullopt, detail::pinned(),
                  {"worktree", "remove", "--force", "--", std::string(folder)}));
  // Has to come second, because git will not delete a branch that a worktree has checked out. -D
  // also deletes a branch whose commits were never merged. If the removal above fails, the branch
  // stays.
  TRY(detail::run(ctx, dir, std::nullopt, detail::pinned(), {"branch", "-D", "--", std::string(branch)}));
  return base::Ok();
}

namespace detail {

base::Result<ZonedTime> parseTime(std::string_view text) {
  // year-month-dayThh:mm:ss, an optional fraction, then "Z" or ±hh:mm.
  auto bad = [&] {
    return base::Fail(base::Errorf("parsing time %q: not a date and time with a zone", text));
  };
  std::string_view s = text;
  // The shortest valid text, such as "2021-01-01T00:00:00Z", has 20 characters. Testing the length
  // first makes each fixed position below it valid.
  if (s.size() < 20 || !digits(s.substr(0, 4), 4) || s[4] != '-' || !digits(s.substr(5, 2), 2) ||
      s[7] != '-' || !digits(s.substr(8, 2), 2) || s[10] != 'T' || !digits(s.substr(11, 2), 2) ||
      s[13] != ':' || !digits(s.substr(14, 2), 2) || s[16] != ':' || !digits(s.substr(17, 2), 2)) {
    return bad();
  }
  int hh = num(s.substr(11, 2)), mm = num(s.substr(14, 2)), ss = num(s.substr(17, 2));
  std::chrono::year_month_day ymd{std::chrono::year(num(s.substr(0, 4))),
                                  std::chrono::month(static_cast<unsigned>(num(s.substr(5, 2)))),
                                  std::chrono::day(static_cast<unsigned>(num(s.substr(8, 2))))};
  // ok() refuses dates that do not exist, such as month 13 or 30 February. Second 60 is refused
  // too.
  if (!ymd.ok() || hh > 23 || mm > 59 || ss > 59) return bad();
  s.remove_prefix(19);
  std::chrono::nanoseconds frac{0};
  if (s.starts_with('.')) {
    size_t n = 1;
    // The first digit after the point is worth 100,000,000 ns, so ".5" adds 500,000,000. After
    // nine digits the scale has dropped to 0, and further digits are read but add nothing.
    int64_t scale = 100'000'000;
    while (n < s.size() && s[n] >= '0' && s[n] <= '9') {
      frac += std::chrono::nanoseconds((s[n] - '0') * scale);
      scale /= 10;
      ++n;
    }
    // A point without a digit after it is refused.
    if (n == 1) return bad();
    s.remove_prefix(n);
  }
  int offset = 0;
  if (s == "Z") {
    offset = 0;
  } else if (s.size() == 6 && (s[0] == '+' || s[0] == '-') && digits(s.substr(1, 2), 2) &&
             s[3] == ':' && digits(s.substr(4, 2), 2)) {
    int oh = num(s.substr(1, 2)), om = num(s.substr(4, 2));
    if (oh > 23 || om > 59) return bad();
    // "+02:00" gives 2 * 3600 = 7200 and "-01:30" gives -(3600 + 1800) = -5400. The sign applies
    // to the minutes as well as the hours.
    offset = (oh * 3600 + om * 60) * (s[0] == '-' ? -1 : 1);
  } else {
    return bad();
  }
  auto local = std::chrono::sys_days(ymd) + std::chrono::hours(hh) + std::chrono::minutes(mm) +
               std::chrono::seconds(ss);
  // The written clock time is first taken as if it were UTC, then moved by the offset:
  // 05:06:07+02:00 becomes 03:06:07 UTC.
  auto utc = local - std::chrono::seconds(offset);
  return ZonedTime{std::chrono::time_point_cast<std::chrono::system_clock::duration>(
                       std::chrono::system_clock::time_point(utc) + frac),
                   offset};
}

base::Result<std::vector<Commit>> parseLog(std::string_view out) {
  std::vector<std::string_view> pieces = splitNul(out);
  // splitNul returns at least one piece, so the subtraction cannot wrap. The piece after the last
  // NUL is not a field: "a\0b\0c\0" gives 4 pieces and 3 fields, and is refused. Empty output has
  // 0 fields and gives no commits.
  if ((pieces.size() - 1) % 8 != 0) {
    return base::Fail(
        base::Errorf("git log: %d fields is not a whole number of commits", pieces.size() - 1));
  }
  std::vector<Commit> commits;
  // The strict comparison leaves out the piece after the last NUL. Two commits make 17 pieces, so
  // i takes the values 0 and 8 and stops at 16.
  for (size_t i = 0; i + 8 < pieces.size(); i += 8) {
    Commit c;
    // git ends each record with a newline after the last NUL, which puts it in front of the next
    // record's id.
    std::string_view sha = pieces[i];
    while (sha.starts_with('\n')) sha.remove_prefix(1);
    c.SHA = sha;
    c.Parents = fields(pieces[i + 1]);
    c.AuthorName = pieces[i + 2];
    c.AuthorEmail = pieces[i + 3];
    auto at = parseTime(pieces[i + 4]);
    // One unreadable date refuses the whole log, so callers never get a list with commits silently
    // left out.
    if (!at) return base::Fail(base::Errorf("git log: author time: %w", at.error()));
    auto ct = parseTime(pieces[i + 5]);
    if (!ct) return base::Fail(base::Errorf("git log: commit time: %w", ct.error()));
    c.AuthorTime = *at;
    c.CommitTime = *ct;
    c.Subject = pieces[i + 6];
    c.Body = pieces[i + 7];
    commits.push_back(std::move(c));
  }
  return commits;
}

}  // namespace detail
}  // namespace tandrel::gitx
