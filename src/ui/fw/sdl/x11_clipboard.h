// Reads the X11 CLIPBOARD selection in a given type (image/png,
// text/uri-list) over a connection and an unmapped window of our own.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/result.h"

namespace tandrel::ui::fw {

class X11Clipboard {
 public:
  static std::unique_ptr<X11Clipboard> Open();
  ~X11Clipboard();
  // Waits up to two seconds for the owner's answer; INCR transfers included.
  base::Result<std::vector<uint8_t>> Read(const std::string& type);
  // Takes the CLIPBOARD selection and serves these types (and TARGETS) from a
  // thread and a connection of its own until another owner takes it.
  base::Status Offer(std::map<std::string, std::vector<uint8_t>> data);

  struct Impl;
  struct Server;

 private:
  std::unique_ptr<Server> server_;
  explicit X11Clipboard(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace tandrel::ui::fw
