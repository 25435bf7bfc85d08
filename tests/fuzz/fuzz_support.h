// What several fuzz targets share: input handed out in uneven pieces, as a
// pipe gives it, and a scratch folder that an unpacking must not leave.
#pragma once

#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

namespace tandrel::fuzz {

// Hands out `in` a few bytes at a time; the step comes from the input's first
// byte, so the fuzzer explores where the reads split.
class Pieces {
 public:
  explicit Pieces(std::string_view in)
      : in_(in), step_(in.empty() ? 1 : 1 + static_cast<unsigned char>(in[0]) % 61) {}
  size_t Read(char* buf, size_t n) {
    size_t k = std::min({step_, n, in_.size() - at_});
    if (k > 0) std::memcpy(buf, in_.data() + at_, k);
    at_ += k;
    return k;
  }
  bool Done() const { return at_ == in_.size(); }

 private:
  std::string_view in_;
  size_t step_;
  size_t at_ = 0;
};

// A folder made once per process under $TMPDIR, holding the input file and an
// empty destination for each run; Check verifies that the run wrote nothing
// but the destination and that nothing in it resolves outside it.
class Scratch {
 public:
  Scratch() {
    const char* tmp = std::getenv("TMPDIR");
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/tandrel-fuzz-XXXXXX";
    if (::mkdtemp(tmpl.data()) == nullptr) __builtin_trap();
    root_ = std::filesystem::canonical(tmpl).string();
  }
  ~Scratch() {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  const std::string& Root() const { return root_; }
  std::string Input() const { return root_ + "/input"; }
  std::string Dest() const { return root_ + "/dest"; }

  // Clears the destination and writes the input file.
  void Reset(std::string_view bytes) {
    Clear();
    FILE* f = std::fopen(Input().c_str(), "wb");
    if (!f) __builtin_trap();
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) __builtin_trap();
    std::fclose(f);
  }
  void Clear() {
    std::error_code ec;
    std::filesystem::remove_all(Dest(), ec);
    // A run may leave a folder it cannot list; make it removable first.
    if (std::filesystem::exists(Dest(), ec)) {
      for (auto it = std::filesystem::recursive_directory_iterator(
               Dest(), std::filesystem::directory_options::skip_permission_denied, ec);
           it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        ::chmod(it->path().c_str(), 0700);
      }
      ::chmod(Dest().c_str(), 0700);
      std::filesystem::remove_all(Dest(), ec);
    }
  }

  // Traps when anything beside the input and the destination (and the names
  // in `also`) appeared in the root, or when a link in the destination leads out.
  void Check(std::initializer_list<std::string_view> also = {}) const {
    DIR* d = ::opendir(root_.c_str());
    if (!d) __builtin_trap();
    while (dirent* e = ::readdir(d)) {
      std::string_view name = e->d_name;
      if (name == "." || name == ".." || name == "input" || name == "dest") continue;
      if (std::find(also.begin(), also.end(), name) != also.end()) continue;
      ::closedir(d);
      __builtin_trap();  // written outside the destination
    }
    ::closedir(d);
    std::error_code ec;
    if (!std::filesystem::exists(Dest(), ec)) return;
    const std::string dest = std::filesystem::canonical(Dest(), ec).string();
    for (auto it = std::filesystem::recursive_directory_iterator(
             Dest(), std::filesystem::directory_options::skip_permission_denied, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      if (!it->is_symlink(ec)) continue;
      auto real = std::filesystem::weakly_canonical(it->path(), ec);
      if (ec) continue;  // a loop or an unreadable step: it leads nowhere
      std::string r = real.string();
      if (r != dest && !r.starts_with(dest + "/")) __builtin_trap();  // a link leading out
    }
  }

 private:
  std::string root_;
};

}  // namespace tandrel::fuzz
