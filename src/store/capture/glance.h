// A quick look at a project database that is not open: the commit and time
// of its latest run and how many comments are still open. It never opens a
// Store, so it runs no migrations, takes no lock and changes nothing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/result.h"

namespace tandrel::store {

struct Glance {
  std::string Commit;        // of the latest run; empty without runs
  std::string Time;          // its wallStart, else its finish time
  int64_t OpenComments = 0;  // comments neither resolved nor dismissed
};

// Reads the file on its own read-only connection, waiting up to 30 s for a
// writer's lock. When only closing that connection fails, the error carries
// the glance as its payload (base::As<Glance>).
base::Result<Glance> GlanceAt(const base::Context& ctx, std::string_view db_path);

}  // namespace tandrel::store
