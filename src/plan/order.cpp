// The operations on the plan table's order and bands: the Plan pane turns a
// gesture into a whole new order of areas, which the store keeps as it is.
#include <algorithm>

#include "plan/table.h"

namespace tandrel::plan {

std::vector<std::string> Table::Areas() const {
  std::vector<std::string> out;
  for (const Row& row : Rows) {
    if (!row.Area.empty()) out.push_back(row.Area);
  }
  return out;
}

bool Table::Kept() const {
  return std::all_of(Rows.begin(), Rows.end(),
                     [](const Row& row) { return row.Area.empty() || row.Kept; });
}

bool Table::HeadsBand(std::size_t i) const {
  if (i >= Rows.size() || Rows[i].Area.empty()) return false;
  std::string_view before = i == 0 ? std::string_view() : std::string_view(Rows[i - 1].Band);
  return Rows[i].Band != before;
}

std::vector<std::string> Table::Bands() const {
  std::vector<std::string> out;
  for (const Row& row : Rows) {
    if (!row.Band.empty() && std::find(out.begin(), out.end(), row.Band) == out.end()) {
      out.push_back(row.Band);
    }
  }
  return out;
}

std::optional<std::vector<std::string>> Table::Banded(std::string_view area,
                                                      std::string_view band) const {
  // 1. The area's place.
  std::vector<std::string> order = Areas();
  auto from = std::find(order.begin(), order.end(), area);
  if (from == order.end()) return std::nullopt;
  const std::size_t old_place = static_cast<std::size_t>(from - order.begin());

  // 2-3. The place of the band's last other area; without one nothing moves.
  std::optional<std::size_t> other;
  if (!band.empty()) {
    std::size_t place = 0;
    for (const Row& row : Rows) {
      if (row.Area.empty()) continue;
      if (row.Band == band && row.Area != area) other = place;
      ++place;
    }
  }
  if (!other) return order;

  // 4. Just after that area.
  std::string moving = std::move(order[old_place]);
  order.erase(order.begin() + static_cast<std::ptrdiff_t>(old_place));
  std::size_t at = *other > old_place ? *other : *other + 1;
  order.insert(order.begin() + static_cast<std::ptrdiff_t>(at), std::move(moving));
  return order;
}

std::optional<std::vector<std::string>> Table::Moved(std::string_view area, int64_t step) const {
  std::vector<std::string> order = Areas();
  auto it = std::find(order.begin(), order.end(), area);
  if (it == order.end()) return std::nullopt;
  if (step < 0 ? it == order.begin() : it + 1 == order.end()) return std::nullopt;
  std::iter_swap(it, step < 0 ? it - 1 : it + 1);
  return order;
}

}  // namespace tandrel::plan
