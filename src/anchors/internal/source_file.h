// A file's contents as anchoring handles them: cleaned text, line starts, the
// text without white space (made on first use) and the file's outline cache.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace tandrel::anchors::internal {

// One declaration of a file's outline, numbered and nested.
struct SymbolNode {
  std::string name;
  std::string kind;
  std::string path;  // enclosing names and its own, joined by "/"
  int ordinal = 0;   // earlier nodes of the file with the same path
  int first = 0;     // lines from 1, both included
  int last = 0;
};

// The text without white space of every line run together, with where each
// line starts in it (bytes and characters); one entry more than lines.
struct NormText {
  std::string norm;
  std::vector<uint32_t> byte_off;
  std::vector<uint32_t> rune_off;
};

class File {
 public:
  // Binary (a NUL in the first 8000 bytes) files get no text and no lines.
  static std::shared_ptr<File> Make(std::string id, std::string path, std::string_view bytes);
  // A blob refused for its size: its id and path only.
  static std::shared_ptr<File> TooLarge(std::string id, std::string path);

  const std::string& id() const { return id_; }
  const std::string& path() const { return path_; }
  const std::string& text() const { return text_; }
  bool binary() const { return binary_; }
  bool tooLarge() const { return too_large_; }

  int lines() const { return static_cast<int>(line0_.size()); }
  std::string_view line(int i) const;
  size_t lineStart(int i) const { return line0_[static_cast<size_t>(i)]; }
  size_t lineEnd(int i) const;
  // The line holding a text offset.
  int lineOf(size_t offset) const;
  // Lines a to b with the breaks between them.
  std::string_view block(int a, int b) const;
  // Computed once, whoever asks first.
  const NormText& norm() const;
  // The part of the normalised text of lines a to b and its character count.
  std::pair<std::string_view, size_t> normWindow(int a, int b) const;
  // The line whose normalised text holds the byte offset; lines() past the end.
  int normLine(size_t offset) const;
  // Lines where text stands from a line start to a line end.
  std::vector<int> findBlock(std::string_view text) const;

  // The outline, settled once (guarded by sym_mu).
  std::mutex sym_mu;
  bool sym_done = false;
  std::vector<SymbolNode> syms;

 private:
  File() = default;
  std::string id_, path_, text_;
  std::vector<uint32_t> line0_;
  bool binary_ = false;
  bool too_large_ = false;
  mutable std::once_flag norm_once_;
  mutable NormText norm_;
};

// Whether bytes count as binary: a NUL within the first 8000.
bool IsBinary(std::string_view bytes);
// Valid UTF-8 as it is; otherwise each stray byte becomes U+FFFD.
std::string CleanText(std::string_view bytes);
// The text with every white-space character removed (stray bytes as U+FFFD).
std::string StripSpace(std::string_view s);
// SHA-256 of StripSpace, lower-case hex.
std::string NormHash(std::string_view s);
// The first 8 bytes of SHA-256 of the trimmed line, as 16 hex digits.
std::string LineHash(std::string_view line);
// A text split at every line feed (a final one gives an empty line).
std::vector<std::string_view> SplitAtFeeds(std::string_view s);
// An empty text gives no lines; one final line feed is dropped.
std::vector<std::string_view> SplitLines(std::string_view s);

}  // namespace tandrel::anchors::internal
