// The verified installer download: the announced size exactly, and an Ed25519
// signature over the file's SHA-256 digest under the key built into the
// program, before the file appears under its final name.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/result.h"
#include "base/sha256.h"

namespace tandrel::updater {

struct Client;

using Progress = std::function<void(int64_t done, int64_t total)>;

inline const base::Error ErrNotSigned = base::Sentinel("the update is not signed with Tandrel's key");

// Downloads url into destination through a hidden temporary file beside it,
// which is removed on every failure.
base::Status DownloadVerified(const base::Context& ctx, const Client* client, std::string_view url, int64_t size,
                              std::string_view signature, const Progress& progress,
                              std::span<const uint8_t> key, std::string_view destination);

// Checks a Base64 Ed25519 signature of the 32 digest bytes under key.
base::Status VerifyDigest(std::span<const uint8_t> key, std::span<const uint8_t> digest, std::string_view signature);

// The 32 key bytes of standard Base64 text; "invalid update public key" else.
base::Result<std::vector<uint8_t>> ParsePublicKey(std::string_view text);

// Standard Base64 with padding, strictly as Go's StdEncoding reads it; none
// when a character, the length or the padding is wrong.
std::optional<std::vector<uint8_t>> DecodeBase64(std::string_view text);

// Counts the bytes that pass and reports them at most every 50 ms, always on
// the first piece and on the one that completes the expected size.
struct countingReader {
  int64_t done = 0;
  int64_t total = 0;
  std::chrono::steady_clock::time_point lastSent{};
  Progress progress;

  // Called with the size of each piece read.
  void Read(size_t n);
};

// The 32 raw bytes of the digest so far.
std::vector<uint8_t> SumBytes(const base::Sha256& sha);

}  // namespace tandrel::updater
