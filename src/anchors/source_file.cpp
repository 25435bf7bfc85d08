// Source files: cleaning, line starts, the normalised text, block search, and
// the hashes quotes are checked with.
#include "anchors/internal/source_file.h"

#include <algorithm>

#include "base/sha256.h"
#include "text/unicode.h"
#include "text/utf8.h"

namespace tandrel::anchors::internal {

// Looks for a NUL byte in the first 8000 bytes only; one further on does not make the file binary.
bool IsBinary(std::string_view bytes) {
  return bytes.substr(0, std::min<size_t>(bytes.size(), 8000)).find('\0') != std::string_view::npos;
}

// Replaces each malformed byte with U+FFFD and leaves valid text as it is. The replacement takes
// three bytes, so "a", 0xFF, "b" grows from 3 to 5 bytes and offsets no longer match the raw
// input.
std::string CleanText(std::string_view bytes) {
  // Most sources are ASCII: the byte test is far cheaper than decoding.
  size_t i = 0;
  while (i < bytes.size() && static_cast<unsigned char>(bytes[i]) < 0x80) ++i;
  bool valid = true;
  while (i < bytes.size()) {
    auto d = text::DecodeRune(bytes.substr(i));
    // The size tells a malformed byte from a real U+FFFD in the text, which decodes with size 3.
    if (d.rune == text::kReplacement && d.size == 1) {
      valid = false;
      break;
    }
    i += d.size;
  }
  if (valid) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + 16);
  out.append(bytes.substr(0, i));
  while (i < bytes.size()) {
    auto d = text::DecodeRune(bytes.substr(i));
    if (d.rune == text::kReplacement && d.size == 1) {
      text::AppendRune(out, text::kReplacement);
    } else {
      out.append(bytes.substr(i, d.size));
    }
    i += d.size;
  }
  return out;
}

// Malformed bytes are replaced just as in CleanText, so raw and cleaned forms of a text strip to
// the same result.
std::string StripSpace(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    auto d = text::DecodeRune(s.substr(i));
    if (!text::IsSpace(d.rune)) {
      if (d.rune == text::kReplacement && d.size == 1) {
        text::AppendRune(out, text::kReplacement);
      } else {
        out.append(s.substr(i, d.size));
      }
    }
    i += d.size;
  }
  return out;
}

// Ignores all whitespace, line breaks included: "a b" and "ab" hash alike, so a reformatted block
// keeps its hash.
std::string NormHash(std::string_view s) {
  base::Sha256 h;
  h.Update(StripSpace(s));
  return h.HexSum();
}

// Only the ends are trimmed, so spacing inside the line counts. The 16 hex digits kept are 64 bits
// of the digest.
std::string LineHash(std::string_view line) {
  base::Sha256 h;
  h.Update(text::TrimSpace(line));
  return h.HexSum().substr(0, 16);
}

// Always returns at least one piece, and a final newline adds an empty one: "a\nb\n" gives "a",
// "b" and "". The pieces are views, so the input must outlive them.
std::vector<std::string_view> SplitAtFeeds(std::string_view s) {
  std::vector<std::string_view> out;
  size_t start = 0;
  while (true) {
    size_t nl = s.find('\n', start);
    if (nl == std::string_view::npos) {
      out.push_back(s.substr(start));
      return out;
    }
    out.push_back(s.substr(start, nl - start));
    start = nl + 1;
  }
}

// Here a final newline ends the last line instead of opening another: "a\n" gives one line, "\n"
// one empty line, and empty text none.
std::vector<std::string_view> SplitLines(std::string_view s) {
  if (s.empty()) return {};
  if (s.back() == '\n') s.remove_suffix(1);
  return SplitAtFeeds(s);
}

// Binary input keeps its id and path but gets no text and no line starts.
std::shared_ptr<File> File::Make(std::string id, std::string path, std::string_view bytes) {
  std::shared_ptr<File> f(new File());
  f->id_ = std::move(id);
  f->path_ = std::move(path);
  if (IsBinary(bytes)) {
    f->binary_ = true;
    return f;
  }
  f->text_ = CleanText(bytes);
  const std::string& t = f->text_;
  if (!t.empty()) {
    f->line0_.push_back(0);
    // A newline that is the last byte starts no new line, so "a\nb\n" has the starts 0 and 2.
    for (size_t nl = t.find('\n'); nl != std::string::npos && nl + 1 < t.size(); nl = t.find('\n', nl + 1)) {
      f->line0_.push_back(static_cast<uint32_t>(nl + 1));
    }
  }
  return f;
}

std::shared_ptr<File> File::TooLarge(std::string id, std::string path) {
  std::shared_ptr<File> f(new File());
  f->id_ = std::move(id);
  f->path_ = std::move(path);
  f->too_large_ = true;
  return f;
}

size_t File::lineEnd(int i) const {
  if (i + 1 < lines()) return line0_[static_cast<size_t>(i) + 1] - 1;
  size_t end = text_.size();
  if (end > 0 && text_[end - 1] == '\n') --end;
  return end;
}

std::string_view File::line(int i) const {
  size_t s = lineStart(i);
  return std::string_view(text_).substr(s, lineEnd(i) - s);
}

// Takes the last line start at or before the offset, so a newline belongs to the line it ends.
// Empty text gives -1.
int File::lineOf(size_t offset) const {
  auto it = std::upper_bound(line0_.begin(), line0_.end(), offset);
  return static_cast<int>(it - line0_.begin()) - 1;
}

std::string_view File::block(int a, int b) const {
  size_t s = lineStart(a);
  return std::string_view(text_).substr(s, lineEnd(b) - s);
}

// Built on first use, and call_once lets concurrent readers share one build. For "a b\n\ncd" the
// text is "abcd" and byte_off is 0, 2, 2, 4; equal neighbours mark a blank line.
const NormText& File::norm() const {
  std::call_once(norm_once_, [this] {
    norm_.norm.reserve(text_.size());
    uint32_t runes = 0;
    for (int i = 0; i < lines(); ++i) {
      norm_.byte_off.push_back(static_cast<uint32_t>(norm_.norm.size()));
      norm_.rune_off.push_back(runes);
      std::string_view l = line(i);
      for (size_t k = 0; k < l.size();) {
        auto d = text::DecodeRune(l.substr(k));
        if (!text::IsSpace(d.rune)) {
          norm_.norm.append(l.substr(k, d.size));
          ++runes;
        }
        k += d.size;
      }
    }
    // The extra closing entry lets callers read index i + 1 for the last line as well.
    norm_.byte_off.push_back(static_cast<uint32_t>(norm_.norm.size()));
    norm_.rune_off.push_back(runes);
  });
  return norm_;
}

// Both lines are included. Text and rune count come straight from the offset tables, so nothing is
// decoded again.
std::pair<std::string_view, size_t> File::normWindow(int a, int b) const {
  const NormText& n = norm();
  size_t s = n.byte_off[static_cast<size_t>(a)], e = n.byte_off[static_cast<size_t>(b) + 1];
  return {std::string_view(n.norm).substr(s, e - s),
          n.rune_off[static_cast<size_t>(b) + 1] - n.rune_off[static_cast<size_t>(a)]};
}

int File::normLine(size_t offset) const {
  const NormText& n = norm();
  // The smallest line i with offset < byte_off[i+1].
  auto it = std::upper_bound(n.byte_off.begin() + 1, n.byte_off.end(), offset);
  return static_cast<int>(it - (n.byte_off.begin() + 1));
}

// Returns the first line of each place where the text fills whole lines: "ab" in "ab\nabc\nab"
// gives 0 and 2. The text must come without its final newline, or a block at the end of the file
// is not found.
std::vector<int> File::findBlock(std::string_view t) const {
  std::vector<int> out;
  if (t.empty()) return out;
  size_t end_of_text = text_.size();
  // Leaving out the final newline lets a block on the last line match whether or not the file ends
  // with one.
  if (end_of_text > 0 && text_[end_of_text - 1] == '\n') --end_of_text;
  std::string_view all(text_);
  for (size_t pos = all.find(t); pos != std::string_view::npos; pos = all.find(t, pos + 1)) {
    if (pos != 0 && text_[pos - 1] != '\n') continue;
    size_t e = pos + t.size();
    if (e != end_of_text && (e >= text_.size() || text_[e] != '\n')) continue;
    out.push_back(lineOf(pos));
  }
  return out;
}

}  // namespace tandrel::anchors::internal
