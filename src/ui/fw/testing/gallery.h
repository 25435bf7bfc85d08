// Gallery pages: views with fixture records that tandrel-gallery hosts by
// name in a real window (and renders in-process for comparison). Packages
// register their pages; a page may own a model and open further windows.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "ui/fw/sdl/host.h"
#include "ui/fw/ui.h"

namespace tandrel::ui::fw::testing {

struct GalleryContext {
  Host* host = nullptr;  // none when the page is rendered without a window
};

struct GalleryPage {
  std::string name;
  Size size{900, 600};
  // Makes the page's view (and whatever model it owns, captured by it).
  std::function<Tree::View(GalleryContext&)> make;
};

void RegisterGalleryPage(GalleryPage page);
const GalleryPage* FindGalleryPage(const std::string& name);
std::vector<std::string> GalleryPageNames();

}  // namespace tandrel::ui::fw::testing
