// Small text helpers the migration sources share; internal to the store.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tandrel::store::detail {

inline constexpr std::string_view kRunsAppendOnly = "runs are append-only";

template <class... Parts>
std::string cat(const Parts&... parts) {
  std::string s;
  (s.append(std::string_view(parts)), ...);
  return s;
}

inline void appendAll(std::vector<std::string>& to, std::vector<std::string> more) {
  for (auto& stmt : more) to.push_back(std::move(stmt));
}

// "CREATE TRIGGER <name> <fires>[ WHEN <when>] BEGIN SELECT RAISE(ABORT, '<message>'); END":
// the shape of every refusing trigger. `fires` is the timing, event and table.
inline std::string refuse(std::string_view name, std::string_view fires, std::string_view when,
                          std::string_view message) {
  std::string s = cat("CREATE TRIGGER ", name, " ", fires);
  if (!when.empty()) s += cat(" WHEN ", when);
  return s + cat(" BEGIN SELECT RAISE(ABORT, '", message, "'); END");
}

}  // namespace tandrel::store::detail
