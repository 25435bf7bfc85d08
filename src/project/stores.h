// The lazy holder of one project's store: the first call that needs it starts
// one opening in the background, bounded by its own time-out, and every caller
// waits for that opening only as long as its own context allows. Without
// creation allowed it refuses to make a store the application has not made,
// so a coding agent pointed at a wrong folder leaves nothing behind.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "base/context.h"
#include "base/result.h"
#include "base/sync.h"
#include "project/project.h"

namespace tandrel::store {
class Store;
}

namespace tandrel::project {

// (context, project key) → an open store.
using StoreOpener = std::function<base::Result<std::shared_ptr<store::Store>>(
    const base::Context& ctx, std::string_view project_key)>;

class Stores {
 public:
  // Nothing open yet. A null opener is the store's Open.
  Stores(Project project, base::Clock::duration timeout, StoreOpener open, bool allow_create);
  // Waits for an attempt still running (it closes what it opens).
  ~Stores();
  Stores(const Stores&) = delete;
  Stores& operator=(const Stores&) = delete;

  // The shared open store; callers never close it.
  base::Result<std::shared_ptr<store::Store>> Get(const base::Context& ctx);
  // For good: later Gets answer "store: closed".
  base::Status Close();

  const Project& project() const { return project_; }

 private:
  struct openAttempt {
    base::Signal done;
    std::optional<base::Error> err;  // written before done is raised
  };

  base::Status check() const;
  void run(std::shared_ptr<openAttempt> attempt);

  const Project project_;
  const base::Clock::duration timeout_;
  const StoreOpener open_;
  const bool allowCreate_;

  std::mutex mu_;
  std::shared_ptr<store::Store> st_;
  std::shared_ptr<openAttempt> opening_;
  bool closed_ = false;
  std::vector<std::jthread> tasks_;  // attempts started; joined when the holder goes
};

// A holder with creation not allowed; the language server's and the MCP
// server's.
std::unique_ptr<Stores> NewStores(Project project, base::Clock::duration timeout,
                                  StoreOpener open = nullptr);

}  // namespace tandrel::project
