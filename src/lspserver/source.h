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
#include "base/sync.h"
#include "editorfocus/focus.h"
#include "model/capture.h"
#include "lspserver/tasks.h"
#include "project/stores.h"
#include "store/capture/impact.h"

namespace tandrel::store {
class Store;
}
namespace tandrel::components {
struct Index;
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

// A function that ran, at the file code's commit.
struct function {
  std::string name;
  int64_t from = 0;  // first and last ran line, from 1
  int64_t to = 0;
  bool operator==(const function&) const = default;
};

// The most recent commit among the rows and the functions that ran at it,
// sorted by first line.
std::pair<std::string, std::vector<function>> functionsOf(
    const std::vector<model::Attribution>& rows);
// The function a captured symbol names ("CartViewModel.checkout$lambda-2" is
// checkout); empty when every part is made by a compiler.
std::string declaredName(std::string_view symbol);
bool generated(std::string_view part);

class source;

// A UI component the captures saw, as code shows it.
struct component {
  std::string name;
  std::string kind;
  int64_t places = 0;
  int64_t screens = 0;
  int64_t states = 0;
  bool bare = false;  // made in place
  bool operator==(const component&) const = default;

  // "Button made in place · called at 3 places on 12 screens · 2 states".
  std::string said() const;
};

struct called {
  int64_t line = 0;  // from 1, as the index records it
  component comp;
  bool operator==(const called&) const = default;
};

// The component calls of the own source for one data version; byFile and
// byName are written before ready is raised and only read after.
struct calls {
  base::Signal ready;
  bool failed = false;
  std::map<std::string, std::vector<called>> byFile;  // sorted by line
  std::map<std::string, std::vector<component>> byName;
};

// Fills the maps from an index, leaving out components whose names are no
// safe code token, since a name reaches hovers and links.
void addCalls(calls& out, const tandrel::components::Index& index);

// What one source knows about one file, over all captures: loaded once per
// data version in the background; rows, commit, functions and err are
// written before ready is raised and only read after.
struct fileCode {
  source* src = nullptr;
  base::Signal ready;
  std::optional<base::Error> err;
  std::vector<model::Attribution> rows;
  std::string commit;
  std::vector<function> functions;
  std::map<std::string, store::Impact> screens;  // "from-to" → answer; under the source's lock

  // Error: "find the screens that ran %s: %w".
  base::Result<store::Impact> screensRan(const base::Context& ctx, const store::CodeQuery& q);
  // The same for one range of the path, cached.
  base::Result<store::Impact> rangeScreens(const base::Context& ctx, const std::string& path,
                                           int64_t from, int64_t to);
};

// Always held by a shared_ptr: a load in the background keeps its source alive.
class source : public std::enable_shared_from_this<source> {
 public:
  source(std::string root, std::string repo, tandrel::project::Stores* stores, background bg)
      : root_(std::move(root)), repo_(std::move(repo)), stores_(stores), bg_(std::move(bg)) {}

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

  // The file code of a path relative to the folder; one load per data
  // version, which every asker waits for as long as its context allows.
  // Error: "read the code that ran in %s: %w".
  base::Result<std::shared_ptr<fileCode>> code(const base::Context& ctx, const std::string& path);
  // Drops the file codes, so the next asker loads again.
  void clearFiles();

  // The component calls of the current data version, loaded once in the
  // background; none for a foreign source or when ctx ends first, empty
  // when the load failed (the next asker loads again).
  std::shared_ptr<const calls> components(const base::Context& ctx);

 private:
  friend struct fileCode;
  void readFile(std::shared_ptr<fileCode> fc, std::string path);
  void readCalls(std::shared_ptr<calls> c);

  const std::string root_;
  const std::string repo_;
  tandrel::project::Stores* const stores_;
  const background bg_;

  std::mutex mu_;
  editorfocus::Focus focus_;
  std::shared_ptr<const stepCode> step_;
  std::optional<int64_t> version_;
  std::map<std::string, std::shared_ptr<fileCode>> files_;
  // The rows each path had at its last load, kept past the file codes: the
  // next load of a large file makes room for them at once.
  std::map<std::string, size_t> rowsLoaded_;
  std::shared_ptr<calls> calls_;
};

}  // namespace tandrel::lspserver
