// Building folders of leftovers for the upkeep tests: files of set sizes and
// ages, links planted to a folder outside, and a listing that shows any change.
#pragma once

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/testing/temp_dir.h"

namespace tandrel::upkeep::testing {

namespace fs = std::filesystem;

// Writes content at path (folders made), modified age ago.
inline void Put(const fs::path& path, const std::string& content,
                std::chrono::seconds age = std::chrono::seconds(0)) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
  if (age.count() != 0) {
    const auto when = fs::file_time_type::clock::now() - age;
    fs::last_write_time(path, when);
  }
}

// Sets a folder's (or link's own) modification time to age ago.
inline void Age(const fs::path& path, std::chrono::seconds age) {
  const auto t = std::chrono::system_clock::now() - age;
  const auto us = std::chrono::duration_cast<std::chrono::microseconds>(t.time_since_epoch());
  struct timeval tv[2];
  tv[0].tv_sec = tv[1].tv_sec = us.count() / 1000000;
  tv[0].tv_usec = tv[1].tv_usec = us.count() % 1000000;
  ::lutimes(path.c_str(), tv);
}

// Every path below root with its size and modification time, links not followed.
inline std::string Listing(const fs::path& root) {
  std::string out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    struct stat st {};
    ::lstat(it->path().c_str(), &st);
    out += it->path().string() + " " + std::to_string(S_ISREG(st.st_mode) ? st.st_size : 0) + " " +
           std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) + "\n";
  }
  return out;
}

// A folder outside the folders under test, with one file links point at.
struct Outside {
  base::testing::TempDir dir;
  fs::path Path() const { return fs::path(dir.Path()); }
  Outside() { Put(Path() / "precious.txt", "keep me"); }
  bool Intact() const { return fs::exists(Path() / "precious.txt"); }
};

}  // namespace tandrel::upkeep::testing
