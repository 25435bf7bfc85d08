// Readings of screenshots into their parts, kept per (tree blob, picture
// blob) pair so every frame with that pair shares one; the frames that can be
// read and the code symbols that drew; and the three small component settings
// a person makes: own component names, finds marked as meant, kinds by hand.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/context.h"
#include "base/json.h"
#include "base/result.h"

namespace tandrel::store {

class Store;

// Setting keys.
inline constexpr std::string_view kSettingOwnNames = "components.own";
inline constexpr std::string_view kSettingIntended = "components.intended";
inline constexpr std::string_view kSettingKinds = "components.kinds";

// Limits of the settings; keys and names in bytes.
inline constexpr int kMaxFindKey = 2000;
inline constexpr int kMaxFindReason = 500;
inline constexpr int kMaxComponentName = 200;
inline constexpr int kMaxSettingEntries = 500;

// One reading; Doc is opaque here.
struct Parts {
  std::string Tree;   // tree blob hash
  std::string Image;  // picture blob hash
  int64_t Version = 0;
  std::string Doc;
  bool operator==(const Parts&) const = default;
};
TANDREL_JSON_DECLARE(Parts);

// A frame that can be read, with what the reader needs to know about it.
struct PartFrame {
  std::string FrameID;
  std::string Tree;
  std::string Image;
  int64_t W = 0;
  int64_t H = 0;
  double Scale = 0;
  std::string ScreenID;
  std::string ScreenName;
  std::string Surface;
  std::string Platform;
  std::string Device;
  std::string Fold;
  std::string Theme;
  std::string Renderer;
  std::string OS;
  std::string Commit;
  bool operator==(const PartFrame&) const = default;
};

// A reading of a pair already kept replaces its version and document; the
// last row for a pair wins. One transaction.
base::Status PutParts(const base::Context& ctx, Store& store, const std::vector<Parts>& parts);
// The readings of exactly that version, in insertion order.
base::Result<std::vector<Parts>> ListParts(const base::Context& ctx, Store& store,
                                           int64_t version);
// Frames with both a tree and a picture blob, outside runs being dropped.
base::Result<std::vector<PartFrame>> PartFrames(const base::Context& ctx, Store& store);
// Each non-empty composable symbol some attribution still refers to, once.
base::Result<std::vector<std::string>> DrawnSymbols(const base::Context& ctx, Store& store);

// nullopt when the project has not set them.
base::Result<std::optional<std::vector<std::string>>> OwnNames(const base::Context& ctx,
                                                               Store& store);
// Sorted by bytes without duplicates; the same list again writes nothing.
base::Status PutOwnNames(const base::Context& ctx, Store& store, std::vector<std::string> names);

base::Result<std::unordered_map<std::string, std::string>> IntendedFinds(const base::Context& ctx,
                                                                          Store& store);
// An empty reason removes the key. Read, checks and write are one transaction,
// so two changes made at once both stay.
base::Status PutIntendedFind(const base::Context& ctx, Store& store, std::string_view key,
                             std::string_view reason);

base::Result<std::unordered_map<std::string, std::string>> HandKinds(const base::Context& ctx,
                                                                      Store& store);
// An empty kind removes the name; one transaction as PutIntendedFind.
base::Status PutHandKind(const base::Context& ctx, Store& store, std::string_view name,
                         std::string_view kind);

}  // namespace tandrel::store
