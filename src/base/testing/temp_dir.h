// A temporary folder for a test, removed with everything in it at the end,
// with helpers that make the files and folders the checks look at.
#pragma once

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

namespace tandrel::base::testing {

class TempDir {
 public:
  // The path has no links in it, so expectations can compare it with what
  // realpath gives. Throws when no folder can be made: the test then fails
  // instead of writing below "/".
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "tandrel-test-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) {
      throw std::filesystem::filesystem_error("mkdtemp", tmpl,
                                              std::error_code(errno, std::generic_category()));
    }
    path_ = std::filesystem::canonical(tmpl).string();
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& Path() const { return path_; }
  std::string operator/(std::string_view rel) const { return path_ + "/" + std::string(rel); }

  // Writes a file (folders made as needed) and returns its path.
  std::string Write(std::string_view rel, std::string_view content, mode_t mode = 0644) const {
    const std::string p = *this / rel;
    std::filesystem::create_directories(std::filesystem::path(p).parent_path());
    std::ofstream(p, std::ios::binary) << content;
    ::chmod(p.c_str(), mode);
    return p;
  }
  // An executable shell script.
  std::string Script(std::string_view rel, std::string_view body) const {
    return Write(rel, "#!/bin/sh\n" + std::string(body) + "\n", 0755);
  }
  std::string Mkdir(std::string_view rel) const {
    const std::string p = *this / rel;
    std::filesystem::create_directories(p);
    return p;
  }

 private:
  std::string path_;
};

}  // namespace tandrel::base::testing
