// What every reply does with text the system did not write: captured words go
// into blocks marked "untrusted", ids, code paths and symbols from captures are
// passed on only when safe (the rest is listed under "unsafe"), and pictures
// and UI trees are given as paths of files inside the store's blob folder.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/json.h"
#include "base/result.h"
#include "mcpserver/schema_decl.h"
#include "model/capture.h"
#include "model/collab.h"

namespace tandrel::store {
class Store;
}

namespace tandrel::mcpserver {

inline constexpr int64_t kClip = 500;

struct UnsafeRef {
  std::string field;
  std::string value;
};
TANDREL_MCP_DECLARE(UnsafeRef);

struct LeftOut {
  bool untrusted = true;
  std::vector<UnsafeRef> unsafe;
};
TANDREL_MCP_DECLARE(LeftOut);

struct ImageFile {
  std::string path;
  int64_t w = 0;
  int64_t h = 0;
  bool untrusted = true;
};
TANDREL_MCP_DECLARE(ImageFile);

struct TreeFile {
  std::string path;
  std::string format;
  int64_t nodes = 0;
  bool untrusted = true;
};
TANDREL_MCP_DECLARE(TreeFile);

struct PhotoFile {
  std::string path;
  std::string mime;
  int64_t w = 0;
  int64_t h = 0;
  std::string name;
};
TANDREL_MCP_DECLARE(PhotoFile);

struct ActionText {
  std::string kind;
  std::string label;
  std::string role;
  std::string typedAction;
  std::string typedRoute;
};
TANDREL_MCP_DECLARE(ActionText);

// The collector of one reply's withheld values: at most 20 are listed.
class fromApp {
 public:
  std::string id(std::string_view field, std::string_view value);
  std::string codePath(std::string_view field, std::string_view value);
  std::string symbol(std::string_view field, std::string_view value);
  // Whether codePath and symbol keep the value as it stands.
  static bool safePath(std::string_view value);
  static bool safeSymbol(std::string_view value);
  const std::vector<UnsafeRef>& list() const { return unsafe_; }

 private:
  std::string keep(bool safe, std::string_view field, std::string_view value);
  std::vector<UnsafeRef> unsafe_;
};

// s cut to its longest prefix of at most n bytes ending on a character
// boundary, with "…" added; unchanged when it has at most n bytes.
std::string clip(std::string_view s, int64_t n = kClip);
// A short machine word from captured data, or empty.
std::string token(std::string_view text);
// 4 to 64 hexadecimal digits, or empty.
std::string commitID(std::string_view text);
std::optional<ActionText> actionText(const model::Action* action);
bool knownActionKind(std::string_view kind);

// The path of a blob's file inside the store's blob folder, or empty for an id
// that is not 64 lower-case hex digits, a blob not found, missing or damaged,
// or a file outside the folder.
base::Result<std::string> blobPath(const base::Context& ctx, store::Store& st,
                                   std::string_view blob);
base::Result<std::optional<ImageFile>> imageFile(const base::Context& ctx, store::Store& st,
                                                 const std::optional<model::ImageRef>& ref);
base::Result<std::optional<TreeFile>> treeFile(const base::Context& ctx, store::Store& st,
                                               const std::optional<model::TreeRef>& ref);
base::Result<std::vector<PhotoFile>> photoFiles(const base::Context& ctx, store::Store& st,
                                                const std::vector<model::Photo>& photos);

struct StepWithAction {
  std::optional<model::Step> step;
  std::optional<model::Action> action;
};
// A step and its action, either absent when the store has none.
base::Result<StepWithAction> stepAction(const base::Context& ctx, store::Store& st,
                                        std::string_view step_id);

}  // namespace tandrel::mcpserver
