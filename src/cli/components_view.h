// What the component, components and scale commands share: the check of
// their look and kind flags, the words for a look, the rows of finds and
// states, and the resolution of the revisions they are given.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/json.h"
#include "cli/sticky_writer.h"
#include "components/index.h"
#include "components/kept/kept.h"
#include "components/look_row.h"

namespace tandrel::store {
class Store;
}

namespace tandrel::cli {

// False, with its message on err, for a device without a platform or a kind
// that is none of the built-in kinds (exactly).
bool checkLookAndKind(std::string_view command, std::string_view platform, std::string_view device,
                      std::string_view kind, stickyWriter& err);

// "1 place", "3 places": a count with its noun, plural but for one.
std::string countOf(int64_t n, std::string_view one, std::string_view many);

// "platform device", the platform alone, or "(any)"; not yet display-safe.
std::string formatLook(const components::kept::Look& look);

// The commit git names for revision^{commit} in the repository; the revision
// unchanged when either is empty or git cannot say (then it serves only as a
// prefix of captured commits).
std::string commitOf(const base::Context& ctx, std::string_view repo, std::string_view revision);

// The deadline of the component commands: kInspectLimit from the start, and
// again after a reading of pictures, which a long reading would otherwise
// leave too little of.
class pictureDeadline {
 public:
  pictureDeadline();
  ~pictureDeadline() { cancel_(); }
  pictureDeadline(const pictureDeadline&) = delete;
  pictureDeadline& operator=(const pictureDeadline&) = delete;

  const base::Context& ctx() const { return ctx_; }
  // Reads the screenshots no reader read yet on a deadline of their own (15
  // minutes), then renews ctx(); a failure is "tandrel NAME: read the
  // pictures: %v" on err and no count.
  std::optional<int64_t> read(store::Store& st, std::string_view command, stickyWriter& err);

 private:
  base::Context ctx_;
  base::CancelFunc cancel_;
};

// One find as the listing and the component view give it.
struct findOut {
  std::string key;
  std::string what;
  std::vector<std::string> components;
  int64_t looks = 0;
  std::vector<std::string> words;
  std::string intended;
};
TANDREL_JSON_DECLARE(findOut);

findOut findOf(const components::Index& index, const components::Find& f);
std::vector<findOut> findRows(const components::Index& index);
// Two lines: the what, the names and words, then the key.
void printFind(stickyWriter& out, const findOut& f);

// What the captured app said about a state; never trusted.
struct stateFromApp {
  bool untrusted = true;
  std::string screen;
  std::vector<std::string> words;
};
TANDREL_JSON_DECLARE(stateFromApp);

struct stateOut : components::LookRow {
  std::string frameId;
  std::vector<double> box;  // x, y, width, height
  std::string screenshot;
  std::vector<std::string> code;
  stateFromApp fromApp;
};
TANDREL_JSON_DECLARE(stateOut);

struct placeOut {
  std::string file;
  int64_t line = 0;
  int64_t screens = 0;
};
TANDREL_JSON_DECLARE(placeOut);

// Every key but the screenshot and the code.
stateOut stateRow(const components::State& s);
// "100x40 line 20 fill #3366cc ink #ffffff  FRAME", the frame id display-safe.
std::string lookWords(const stateOut& s);
std::vector<placeOut> placeRows(const std::vector<components::Place>& places);

}  // namespace tandrel::cli
