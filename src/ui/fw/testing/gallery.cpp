/*
 * Holds the pages in one map by name, so a repeated name replaces the earlier page and the names
 * come out sorted.
 */
#include "ui/fw/testing/gallery.h"

#include <map>

namespace tandrel::ui::fw::testing {
namespace {
std::map<std::string, GalleryPage>& Pages() {
  // Made on first use, so pages may register from static initialisers in any order.
  static std::map<std::string, GalleryPage> pages;
  return pages;
}
}  // namespace

void RegisterGalleryPage(GalleryPage page) {
  std::string name = page.name;
  Pages()[name] = std::move(page);
}

const GalleryPage* FindGalleryPage(const std::string& name) {
  auto it = Pages().find(name);
  return it == Pages().end() ? nullptr : &it->second;
}

std::vector<std::string> GalleryPageNames() {
  std::vector<std::string> out;
  for (const auto& [name, page] : Pages()) out.push_back(name);
  return out;
}

}  // namespace tandrel::ui::fw::testing
