// Reads the X11 CLIPBOARD selection in a given type (image/png,
// text/uri-list) over a connection and an unmapped window of our own.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace tandrel::ui::fw {

class X11Clipboard {
 public:
  static std::unique_ptr<X11Clipboard> Open();
  ~X11Clipboard();
  // Waits up to two seconds for the owner's answer, and up to five for each
  // piece of an INCR transfer; more than max_bytes is refused.
  base::Result<std::vector<uint8_t>> Read(const std::string& type, size_t max_bytes = kMaxRead);
  // The window that holds the CLIPBOARD selection now (0: none).
  unsigned long Owner();
  // The types its owner offers, among those the framework reads: "text/plain"
  // (for any of X11's text targets), "text/html", "image/png", "text/uri-list".
  // Other targets are left out unnamed, so no owner can make us ask X about
  // an atom that does not exist.
  base::Result<std::vector<std::string>> Types();
  // Takes the CLIPBOARD selection and serves these types (and TARGETS) from a
  // thread and a connection of its own until another owner takes it (and its
  // transfers under way end). Values over kPiece go by INCR, in pieces.
  base::Status Offer(std::map<std::string, std::vector<uint8_t>> data);

  static constexpr size_t kMaxRead = 64u << 20;
  static constexpr size_t kPiece = 256u << 10;

  struct Impl;
  struct Server;

 private:
  std::unique_ptr<Server> server_;
  explicit X11Clipboard(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Paths as a text/uri-list: file:// addresses, percent-encoded, one a line.
std::string UriListOf(const std::vector<std::string>& paths);
// The paths of a text/uri-list. Reads as no files unless every entry is a
// local file:// address with sound percent-encoding (no NUL), and there are
// at most kMaxUriEntries; comment lines are skipped.
std::vector<std::string> FilesOfUriList(std::string_view list);
inline constexpr size_t kMaxUriEntries = 10000;

}  // namespace tandrel::ui::fw
