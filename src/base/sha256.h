// A running SHA-256: blobs, artifact files and trace prefixes are hashed as
// they stream past.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace tandrel::base {

class Sha256 {
 public:
  Sha256();
  void Update(std::span<const uint8_t> bytes);
  void Update(std::string_view bytes);
  // The digest of everything so far as 64 lower-case hex digits; the state
  // goes on, so later updates continue from here.
  std::string HexSum() const;

 private:
  struct Free {
    void operator()(void* p) const;
  };
  std::unique_ptr<void, Free> md_;
};

}  // namespace tandrel::base
