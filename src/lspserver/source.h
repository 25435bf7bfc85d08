// A step source: one captured project's store as it concerns one workspace
// folder — the chosen step there and the lines of each file that ran in it.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/result.h"
#include "editorfocus/focus.h"
#include "model/capture.h"
#include "project/stores.h"

namespace tandrel::store {
class Store;
}

namespace tandrel::lspserver {

struct stepFile {
  std::string commit;                 // the first non-empty commit of its rows
  std::vector<model::LineHit> lines;  // sorted, one per line
  bool covered = false;               // some row gave a line list
};

// Built once, then only read.
struct stepCode {
  std::string root;
  editorfocus::Focus focus;
  std::string label;
  std::map<std::string, stepFile> files;  // "/"-separated, relative to the repository
};

// P over F over ?.
model::LineStatus strongerStatus(const model::LineStatus& a, const model::LineStatus& b);
// Merges more into sorted hits, one record per line.
std::vector<model::LineHit> mergeHits(std::vector<model::LineHit> sorted,
                                      const std::vector<model::LineHit>& more);
// The rows of the repository named repo (the own source's: "").
std::shared_ptr<const stepCode> stepOf(const std::vector<model::Attribution>& rows,
                                       std::string root, std::string_view repo,
                                       std::string label, editorfocus::Focus focus);
// "journey › action words"; either part may be missing, and the label empty.
std::string stepLabel(const base::Context& ctx, store::Store& st, std::string_view step_id);

class source {
 public:
  source(std::string root, std::string repo, tandrel::project::Stores* stores)
      : root_(std::move(root)), repo_(std::move(repo)), stores_(stores) {}

  const std::string& root() const { return root_; }
  const std::string& repo() const { return repo_; }

  // Whether the store's data version changed since the last call.
  bool pollVersion(const base::Context& ctx);
  // Rebuilds the chosen step from the focus. Error: "read the step's code: %w".
  base::Status loadStep(const base::Context& ctx);

  editorfocus::Focus focus();
  void setFocus(editorfocus::Focus f);
  void setStep(std::shared_ptr<const stepCode> step);
  std::shared_ptr<const stepCode> chosenStep();

 private:
  const std::string root_;
  const std::string repo_;
  tandrel::project::Stores* const stores_;

  std::mutex mu_;
  editorfocus::Focus focus_;
  std::shared_ptr<const stepCode> step_;
  std::optional<int64_t> version_;
};

}  // namespace tandrel::lspserver
