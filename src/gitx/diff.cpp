// Diff parsing, the line map, and git's path quoting.
#include "gitx/diff.h"

#include <charconv>

#include "base/format.h"
#include "gitx/command.h"

namespace tandrel::gitx {
namespace {

// Reduces git's diff output to file changes and hunk numbers, then answers where lines of the base
// went. Diff streams a git command with fixed options into ParseDiff; parseBuffered reads it line
// by line, fills the current change, and has skipHunkBody use up each hunk before it looks for
// headers again. NewLineMap then stores positions in Files by path, so Files must not be reordered
// afterwards, and MapRange adds up hunk sizes, which relies on hunks in ascending order.
// UnquotePath undoes git's path quoting for the parser; QuotePath is its counterpart.
constexpr size_t kLineMax = BufferedReader::kDefaultSize;

// The length of the valid UTF-8 sequence at the start of s, or 0 when its
// first byte does not start one (Go's rules: no overlong forms, no
// surrogates, nothing above U+10FFFF).
size_t validRuneLen(std::string_view s) {
  auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char c = b(0);
  if (c < 0x80) return 1;
  auto cont = [&](size_t i) { return i < s.size() && (b(i) & 0xC0) == 0x80; };
  if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (!cont(1) || !cont(2)) return 0;
    // E0 9F BF would spell U+07FF, which fits in two bytes, so the second byte must be at least
    // A0. The other second-byte checks work alike: ED A0 80 would be the surrogate U+D800, and F4
    // 90 80 80 would be U+110000.
    if (c == 0xE0 && b(1) < 0xA0) return 0;
    if (c == 0xED && b(1) > 0x9F) return 0;
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (!cont(1) || !cont(2) || !cont(3)) return 0;
    if (c == 0xF0 && b(1) < 0x90) return 0;
    if (c == 0xF4 && b(1) > 0x8F) return 0;
    return 4;
  }
  return 0;
}

bool isOctal(char c) { return c >= '0' && c <= '7'; }

std::string stripSidePrefix(std::string_view p) {
  if (p.starts_with("a/") || p.starts_with("b/")) p.remove_prefix(2);
  return std::string(p);
}

// Splits a quoted token off the front: the token (quotes included) and the
// rest, or nullopt when it never closes.
std::optional<std::pair<std::string_view, std::string_view>> cutQuoted(std::string_view s) {
  for (size_t i = 1; i < s.size(); ++i) {
    if (s[i] == '\\') {
      // Steps over the escaped byte, so the quote in \" does not end the token.
      ++i;
    } else if (s[i] == '"') {
      return std::pair{s.substr(0, i + 1), s.substr(i + 1)};
    }
  }
  return std::nullopt;
}

// The two paths of a "diff --git " line (the text after that prefix).
std::pair<std::string, std::string> parseGitHeader(std::string_view s) {
  if (s.starts_with('"')) {
    auto cut = cutQuoted(s);
    if (!cut) return {};
    std::string_view rest = cut->second;
    if (rest.starts_with(' ')) rest.remove_prefix(1);
    return {stripSidePrefix(UnquotePath(cut->first)), stripSidePrefix(UnquotePath(rest))};
  }
  // "a/NAME b/NAME": the only reading of a name with spaces in it.
  if (s.size() % 2 == 1) {
    // Two equal names make the length odd: "a/x y b/x y" is 11 bytes, and the space at index 5
    // splits it into halves of 5. Searching for a separator could stop at a space inside the name.
    size_t mid = s.size() / 2;
    std::string_view left = s.substr(0, mid), right = s.substr(mid + 1);
    if (s[mid] == ' ' && left.starts_with("a/") && right.starts_with("b/") &&
        left.substr(2) == right.substr(2)) {
      std::string name(left.substr(2));
      return {name, name};
    }
  }
  if (size_t q = s.find(" \""); q != std::string_view::npos) {
    return {stripSidePrefix(s.substr(0, q)), stripSidePrefix(UnquotePath(s.substr(q + 1)))};
  }
  // Takes the first " b/", which is a guess when the old name contains one; rename and copy lines,
  // or the --- and +++ lines, overwrite it when they follow.
  if (size_t b = s.find(" b/"); b != std::string_view::npos) {
    return {stripSidePrefix(s.substr(0, b)), stripSidePrefix(s.substr(b + 1))};
  }
  return {};
}

// The path of a "--- " or "+++ " line, or nullopt for /dev/null.
std::optional<std::string> headerPath(std::string_view v) {
  if (v.ends_with('\t')) v.remove_suffix(1);
  if (v == "/dev/null") return std::nullopt;
  return stripSidePrefix(UnquotePath(v));
}

bool parseDecimal(std::string_view s, int& out) {
  if (s.empty()) return false;
  // from_chars would take a leading minus, so non-digits are turned away first; a number too large
  // for int fails below by its error code.
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && p == s.data() + s.size();
}

bool parseHunkSide(std::string_view s, int& start, int& count) {
  size_t comma = s.find(',');
  if (comma == std::string_view::npos) {
    count = 1;
    return parseDecimal(s, start);
  }
  return parseDecimal(s.substr(0, comma), start) && parseDecimal(s.substr(comma + 1), count);
}

std::optional<Hunk> parseHunkHeader(std::string_view line) {
  if (!line.starts_with("@@ -")) return std::nullopt;
  std::string_view rest = line.substr(4);
  size_t plus = rest.find(" +");
  if (plus == std::string_view::npos) return std::nullopt;
  std::string_view old_side = rest.substr(0, plus);
  rest = rest.substr(plus + 2);
  size_t at = rest.find(" @@");
  if (at == std::string_view::npos) return std::nullopt;
  Hunk h;
  if (!parseHunkSide(old_side, h.OldStart, h.OldCount) ||
      !parseHunkSide(rest.substr(0, at), h.NewStart, h.NewCount)) {
    return std::nullopt;
  }
  return h;
}

// Counts lines off instead of looking for the next header, because a removed line "-- x" appears
// as "--- x" and would pass for a file header. Diff asks for no context, so a line that starts
// with anything but '-', '+' or '\' is an error. A '\' line after the last counted one is left to
// parseBuffered, which ignores it.
base::Status skipHunkBody(BufferedReader& in, const Hunk& h, std::string& line) {
  int old_left = h.OldCount, new_left = h.NewCount;
  while (old_left > 0 || new_left > 0) {
    if (!TRY(in.ReadLine(line, kLineMax))) {
      return base::Fail(base::Errorf("git diff: output ended inside a hunk: %w", ErrUnexpectedEOF));
    }
    if (line.starts_with('-')) {
      --old_left;
    } else if (line.starts_with('+')) {
      --new_left;
    } else if (!line.starts_with('\\')) {
      return base::Fail(base::Errorf("git diff: unexpected line in a hunk: %.80q", line));
    }
  }
  return base::Ok();
}

// git's header names both sides even for an added or deleted file, so the side that does not exist
// is emptied here, once the kind is known.
void finishChange(FileChange& fc, std::vector<FileChange>& out) {
  if (fc.Status == FileStatus::kAdded) fc.OldPath.clear();
  if (fc.Status == FileStatus::kDeleted) fc.NewPath.clear();
  out.push_back(std::move(fc));
}

base::Result<std::vector<FileChange>> parseBuffered(BufferedReader& in) {
  std::vector<FileChange> out;
  std::optional<FileChange> cur;
  std::string line;
  // The view points into line and is good only until the next ReadLine; what is kept from it is
  // copied into the change first.
  auto value = [&](std::string_view prefix) -> std::optional<std::string_view> {
    if (!std::string_view(line).starts_with(prefix)) return std::nullopt;
    return std::string_view(line).substr(prefix.size());
  };
  while (TRY(in.ReadLine(line, kLineMax))) {
    if (auto v = value("diff --git ")) {
      if (cur) finishChange(*cur, out);
      cur.emplace();
      std::tie(cur->OldPath, cur->NewPath) = parseGitHeader(*v);
      continue;
    }
    if (!cur) continue;
    FileChange& fc = *cur;
    if (value("new file mode ")) {
      fc.Status = FileStatus::kAdded;
    } else if (value("deleted file mode ")) {
      fc.Status = FileStatus::kDeleted;
    } else if (auto v = value("similarity index ")) {
      std::string_view n = *v;
      if (n.ends_with('%')) n.remove_suffix(1);
      if (!parseDecimal(n, fc.Similarity)) fc.Similarity = 0;
    } else if (auto v = value("rename from ")) {
      fc.Status = FileStatus::kRenamed;
      // Rename and copy lines carry no a/ or b/ prefix, so nothing is stripped: a directory really
      // called a stays in the path.
      fc.OldPath = UnquotePath(*v);
    } else if (auto v = value("rename to ")) {
      fc.Status = FileStatus::kRenamed;
      fc.NewPath = UnquotePath(*v);
    } else if (auto v = value("copy from ")) {
      fc.Status = FileStatus::kCopied;
      fc.OldPath = UnquotePath(*v);
    } else if (auto v = value("copy to ")) {
      fc.Status = FileStatus::kCopied;
      fc.NewPath = UnquotePath(*v);
    } else if (auto v = value("--- ")) {
      if (auto p = headerPath(*v)) fc.OldPath = std::move(*p);
    } else if (auto v = value("+++ ")) {
      if (auto p = headerPath(*v)) fc.NewPath = std::move(*p);
    } else if (value("Binary files ") || value("GIT binary patch")) {
      fc.Binary = true;
    } else if (value("@@ ")) {
      auto h = parseHunkHeader(line);
      if (!h) return base::Fail(base::Errorf("git diff: bad hunk header %q", line));
      fc.Hunks.push_back(*h);
      TRY_STATUS(skipHunkBody(in, *h, line));
    }
  }
  if (cur) finishChange(*cur, out);
  return out;
}

}  // namespace

base::Result<std::vector<FileChange>> ParseDiff(ByteSource& in) {
  if (auto* buffered = dynamic_cast<BufferedReader*>(&in);
      buffered && buffered->Size() >= kLineMax) {
    return parseBuffered(*buffered);
  }
  BufferedReader reader(in, kLineMax);
  return parseBuffered(reader);
}

base::Result<LineMap> Diff(const base::Context& ctx, std::string_view dir, std::string_view base,
                           std::string_view target) {
  std::vector<FileChange> files;
  // The options fix the format that the parser depends on, whatever the user's configuration says:
  // no colour, a/ and b/ prefixes, and no context lines, which skipHunkBody would refuse.
  // --end-of-options keeps a revision beginning with a dash from being read as an option, and the
  // final -- keeps it from being taken for a path.
  TRY_STATUS(detail::stream(
      ctx, dir,
      [&](ByteSource& out) -> base::Status {
        files = TRY(ParseDiff(out));
        return base::Ok();
      },
      {"diff", "-M", "-l7000", "--unified=0", "--inter-hunk-context=0", "--no-color",
       "--no-ext-diff", "--no-textconv", "--no-relative", "--submodule=short", "--src-prefix=a/",
       "--dst-prefix=b/", "--diff-algorithm=myers", "--indent-heuristic", "--end-of-options",
       std::string(base), std::string(target), "--"}));
  return NewLineMap(std::string(base), std::string(target), std::move(files));
}

LineMap NewLineMap(std::string base, std::string target, std::vector<FileChange> files) {
  LineMap m;
  m.Base = std::move(base);
  m.Target = std::move(target);
  m.Files = std::move(files);
  for (size_t i = 0; i < m.Files.size(); ++i) {
    const FileChange& fc = m.Files[i];
    if (!fc.NewPath.empty()) m.by_new_[fc.NewPath] = i;
    if (!fc.OldPath.empty()) {
      // A copy never hides another change of its source; any later change replaces a copy.
      auto it = m.by_old_.find(fc.OldPath);
      if (it == m.by_old_.end()) {
        m.by_old_.emplace(fc.OldPath, i);
      } else if (m.Files[it->second].Status == FileStatus::kCopied) {
        // With a copied to b at index 0 and a modified at index 1, the entry for a moves from 0 to
        // 1; a copy at index 2 then changes nothing.
        it->second = i;
      }
    }
  }
  return m;
}

const FileChange* LineMap::File(std::string_view old_path) const {
  auto it = by_old_.find(old_path);
  return it == by_old_.end() ? nullptr : &Files[it->second];
}

const FileChange* LineMap::FileAt(std::string_view new_path) const {
  auto it = by_new_.find(new_path);
  return it == by_new_.end() ? nullptr : &Files[it->second];
}

std::optional<std::string> LineMap::Path(std::string_view old_path) const {
  const FileChange* fc = File(old_path);
  if (fc == nullptr) return std::string(old_path);
  if (fc->Status == FileStatus::kDeleted) return std::nullopt;
  return fc->NewPath;
}

MappedRange LineMap::MapRange(std::string_view old_path, int first, int last) const {
  const FileChange* fc = File(old_path);
  if (fc == nullptr) return {std::string(old_path), first, last, true};
  if (fc->Status == FileStatus::kDeleted) return {};
  if (fc->Binary) return {fc->NewPath, 0, 0, false};
  int shift = 0;
  bool carried = true;
  for (const Hunk& h : fc->Hunks) {
    if (h.OldCount > 0) {
      if (h.OldStart + h.OldCount - 1 < first) {
        shift += h.NewCount - h.OldCount;
        continue;
      }
      carried = last < h.OldStart;
    } else {
      if (h.OldStart < first) {
        shift += h.NewCount;
        continue;
      }
      // An insertion right after the range's last line does not touch it.
      carried = h.OldStart >= last;
    }
    break;
  }
  if (!carried) return {fc->NewPath, 0, 0, false};
  return {fc->NewPath, first + shift, last + shift, true};
}

MappedLine LineMap::MapLine(std::string_view old_path, int line) const {
  MappedRange r = MapRange(old_path, line, line);
  return {std::move(r.Path), r.First, r.Carried};
}

std::string QuotePath(std::string_view path) {
  std::string out = "\"";
  while (!path.empty()) {
    size_t n = validRuneLen(path);
    if (n == 0) {
      // Only one byte is consumed, so decoding picks up again at the next one. 0xFF becomes \377;
      // the inner cast stops a signed char from widening to a huge value.
      out += base::Sprintf("\\%03o", static_cast<unsigned>(static_cast<unsigned char>(path[0])));
      path.remove_prefix(1);
      continue;
    }
    char c = path[0];
    if (c == '\n') {
      out += "\\n";
    } else if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else {
      out.append(path.substr(0, n));
    }
    path.remove_prefix(n);
  }
  out += '"';
  return out;
}

std::string UnquotePath(std::string_view path) {
  if (path.size() < 2 || !path.starts_with('"') || !path.ends_with('"')) return std::string(path);
  std::string_view s = path.substr(1, path.size() - 2);
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c != '\\' || i + 1 == s.size()) {
      out += c;
      continue;
    }
    char e = s[i + 1];
    // A first digit up to 3 keeps the value within one byte. \303 gives 3*64 + 0*8 + 3 = 195, and
    // i moves on by 3 here and by 1 in the loop, past all four characters.
    if (e >= '0' && e <= '3' && i + 3 < s.size() && isOctal(s[i + 2]) && isOctal(s[i + 3])) {
      out += static_cast<char>((e - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0'));
      i += 3;
      continue;
    }
    switch (e) {
      case 'a':
        out += '\a';
        break;
      case 'b':
        out += '\b';
        break;
      case 'f':
        out += '\f';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case 'v':
        out += '\v';
        break;
      default:
        out += e;
        break;
    }
    ++i;
  }
  return out;
}

}  // namespace tandrel::gitx
