// The run folder as one handle: every lookup, open, rename, link, removal and
// listing an ingest makes goes through it and stays inside the folder, links
// on the way included; a link at the end of a path is never followed. The
// confinement is the platform's (platform/confined); artifacts are opened by
// the trace package's rules.
#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "platform/confined/root.h"
#include "trace/run_folder.h"

namespace tandrel::ingest {

// A regular file by its path, opened without blocking on a FIFO; a link at
// the end of the path is refused, so a trace swapped for one is never followed.
base::Result<trace::FileHandle> openPlainFile(const std::string& path);

class Root {
 public:
  static base::Result<Root> Open(std::string_view dir);

  const std::string& Dir() const { return dir_; }

  // The path is cleaned and local (the caller checked it). A path that does
  // not exist matches base::ErrNotExist; one a link on the way leads out of
  // the folder matches platform::ErrPathEscapes.
  base::Result<struct stat> Lstat(std::string_view rel) const { return root_.Lstat(rel); }
  // A regular file, opened without blocking on a FIFO (trace::RunFolder's rules).
  base::Result<trace::FileHandle> OpenFile(std::string_view rel) const;
  base::Status Rename(std::string_view from, std::string_view to) const {
    return root_.Rename(from, to);
  }
  // A second name for the file; an existing `to` is not replaced.
  base::Status Link(std::string_view from, std::string_view to) const {
    return root_.Link(from, to);
  }
  // A file, or an empty folder.
  base::Status Remove(std::string_view rel) const { return root_.Remove(rel); }

  struct Entry {
    std::string name;
    bool dir = false;  // a folder, not a link to one
  };
  // The folder's own entries, "." and ".." left out.
  base::Result<std::vector<Entry>> List() const;

  base::Status Close();

 private:
  Root(platform::Root root, trace::RunFolder folder, std::string dir)
      : root_(std::move(root)), folder_(std::move(folder)), dir_(std::move(dir)) {}

  platform::Root root_;
  std::optional<trace::RunFolder> folder_;
  std::string dir_;
};

}  // namespace tandrel::ingest
