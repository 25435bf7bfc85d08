// The persistent object reader: one long-lived `git cat-file --batch` child
// per repository folder answers every object read, so reading a file of a
// past commit costs a line written and an answer read, not a process start.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/result.h"
#include "base/sync.h"
#include "gitx/reading.h"

namespace tandrel::gitx {

inline const base::Error ErrReaderClosed = base::Sentinel("git: reader is closed");

// One object as read.
struct Object {
  std::string ID;
  std::string Type;  // "blob", "tree", "commit" or "tag"
  int64_t Size = 0;
  std::optional<std::string> Data;  // absent when the object was too large
};

namespace detail {
struct BatchProc;
}

// Requests are taken one at a time; a child that fails or hangs is killed
// and replaced, and a request is tried at most twice. Close it when done.
class Reader {
 public:
  // NewReader: MaxBytes and Timeout at 0 (the defaults).
  explicit Reader(std::string dir);
  ~Reader();
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  // The largest content read into memory; 0 or less means 64 MiB.
  int64_t MaxBytes = 0;
  // The longest one request may take; 0 or less means 60 s.
  std::chrono::nanoseconds Timeout{0};

  // Reads an object by id or by any name batch mode accepts ("HEAD:path").
  // Missing or ambiguous: ErrNotFound. Larger than MaxBytes: ErrTooLarge,
  // with the object's header (no Data) as the error's payload
  // (base::As<Object>); the child stays for the next read in both cases.
  base::Result<Object> Read(const base::Context& ctx, std::string_view name);
  // The blob at revision:path; another type is ErrNotFound naming the type.
  base::Result<Object> ReadPath(const base::Context& ctx, std::string_view revision,
                                std::string_view path);
  // The id of the commit a revision names (tags peeled).
  base::Result<std::string> ResolveCommit(const base::Context& ctx, std::string_view revision);
  // How many children were started so far.
  int Starts();
  // Ends the child (politely, then by force) and refuses later reads.
  base::Status Close();

 private:
  using Proc = std::shared_ptr<detail::BatchProc>;
  base::Result<Proc> child();
  base::Result<Proc> start();
  base::Result<Object> request(const base::Context& ctx, const Proc& p, std::string_view name);
  base::Status abort(const Proc& p);
  // Takes the turn, waiting up to limit (none: as long as ctx runs).
  base::Status takeTurn(const base::Context& ctx,
                        std::optional<base::Clock::time_point> limit = std::nullopt);
  void giveTurn();

  const std::string dir_;
  base::Chan<bool> turn_{1};  // holds the token while nobody has the turn
  std::mutex mu_;             // guards the three below
  Proc proc_;
  int starts_ = 0;
  bool closed_ = false;
};

std::unique_ptr<Reader> NewReader(std::string dir);

// A `cat-file --batch` reply's header line: id, type and size; nullopt for anything else.
std::optional<Object> ParseBatchHeader(std::string_view line);
// One `cat-file --batch` reply to a request for name: its header line, then
// the content up to limit bytes (a larger one read through and dropped) and its newline.
base::Result<Object> ReadBatchReply(BufferedReader& r, std::string_view name, int64_t limit);

}  // namespace tandrel::gitx
