// The live follow's read position: a running SHA-256 of the trace prefix the
// follower has consumed, read through a second handle on the trace so no
// byte is hashed twice and the follower's buffer is never read again.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "base/result.h"
#include "ingest/digest.h"
#include "trace/follower.h"
#include "trace/run_folder.h"

namespace tandrel::ingest {

class ReadPosition {
 public:
  // A second read-only handle on the trace; nothing hashed yet.
  static base::Result<std::unique_ptr<ReadPosition>> New(const std::string& path,
                                                         const trace::Follower* fl);

  // Hashes up to the follower's offset; the bytes hashed and their digest.
  base::Result<std::pair<int64_t, std::string>> prefix();
  // The follower's offset now.
  int64_t offset() const { return fl_->Offset(); }
  base::Status close() { return f_.Close(); }

 private:
  ReadPosition(std::string path, trace::FileHandle f, const trace::Follower* fl)
      : path_(std::move(path)), f_(std::move(f)), fl_(fl) {}

  std::string path_;
  trace::FileHandle f_;
  const trace::Follower* fl_;
  base::Sha256 h_;
  int64_t n_ = 0;
};

}  // namespace tandrel::ingest
