// SHA-256 through OpenSSL's EVP interface.
#include "ingest/digest.h"

#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <vector>

namespace tandrel::ingest {

void Sha256::Free::operator()(void* p) const { EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(p)); }

Sha256::Sha256() : md_(EVP_MD_CTX_new()) {
  // Without a working SHA-256 nothing can be stored; there is no way on.
  if (!md_ || EVP_DigestInit_ex(static_cast<EVP_MD_CTX*>(md_.get()), EVP_sha256(), nullptr) != 1) std::abort();
}

void Sha256::Update(std::span<const uint8_t> bytes) {
  if (EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(md_.get()), bytes.data(), bytes.size()) != 1) std::abort();
}

void Sha256::Update(std::string_view bytes) {
  Update(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

std::string Sha256::HexSum() const {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> copy(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!copy || EVP_MD_CTX_copy_ex(copy.get(), static_cast<EVP_MD_CTX*>(md_.get())) != 1) std::abort();
  unsigned char sum[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  if (EVP_DigestFinal_ex(copy.get(), sum, &n) != 1) std::abort();
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(n * 2);
  for (unsigned int i = 0; i < n; ++i) {
    out += kDigits[sum[i] >> 4];
    out += kDigits[sum[i] & 15];
  }
  return out;
}

base::Status hashFd(int fd, int64_t want, const std::string& path, Sha256& h, int64_t& done) {
  std::vector<char> buf(256 << 10);
  while (want > 0) {
    ssize_t n = ::read(fd, buf.data(), static_cast<size_t>(std::min<int64_t>(want, buf.size())));
    if (n < 0) {
      if (errno == EINTR) continue;
      return base::Fail(base::PathErrno("read", path, errno));
    }
    if (n == 0) break;
    h.Update(std::string_view(buf.data(), static_cast<size_t>(n)));
    done += n;
    want -= n;
  }
  return base::Ok();
}

base::Result<std::string> hashReader(const store::Reader& reader) {
  Sha256 h;
  std::vector<uint8_t> buf(256 << 10);
  for (;;) {
    size_t n = TRY(reader(buf));
    if (n == 0) break;
    h.Update(std::span<const uint8_t>(buf.data(), n));
  }
  return h.HexSum();
}

std::string lowerASCII(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace tandrel::ingest
