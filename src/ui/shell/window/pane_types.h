// The pane kinds the mounts draw, as the window's cards ask of them: each
// mount registers its kinds when it is made, so the cards name none of them
// and a new pane is added in the floor that draws it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ui/fw/ui.h"
#include "ui/shell/window/pane_titles.h"
#include "ui/shell/window/tiling.h"

namespace tandrel::app {
class Project;
}

namespace tandrel::ui::theme {
struct Tokens;
}

namespace tandrel::ui::shell {

// A version mixed from what a kept part draws.
inline uint64_t mixVersion(uint64_t v, uint64_t x) { return fw::Key::Mix(v, x); }
inline uint64_t mixVersion(uint64_t v, std::string_view x) { return fw::Key::Mix(v, std::hash<std::string_view>{}(x)); }
inline uint64_t mixVersion(uint64_t v, const void* x) {
  return fw::Key::Mix(v, uint64_t(reinterpret_cast<uintptr_t>(x)));
}

// One kind of pane. What it does not draw, it leaves as it is.
class paneType {
 public:
  virtual ~paneType() = default;

  // Its accessible label ("Tasks pane").
  virtual std::string label() const = 0;
  // Its header's title.
  virtual paneTitleWords title(app::Project& p, const std::string& id, const paneSpec& s) = 0;

  // Tools drawn from the project's data in its header: a header with them
  // is kept in pieces, the tools under toolsVersion (what they show).
  virtual bool tooled() const { return false; }
  // Whether the tools stand in the header this frame.
  virtual bool toolsShown() const { return true; }
  virtual uint64_t toolsVersion(app::Project& /*p*/, const theme::Tokens& /*tk*/) { return 0; }
  virtual void tools(fw::Ui& /*ui*/, app::Project& /*p*/) {}
  // What its header holds after the title (name is the title's name
  // element, when there is one). A rename field standing there, or switches
  // drawn from the pane's canvas, have the header built every frame.
  virtual void headerParts(fw::Ui& /*ui*/, app::Project& /*p*/, const std::string& /*id*/, fw::Node& /*header*/,
                           fw::Node* /*name*/, const paneSpec& /*s*/) {}
  virtual bool renaming(const paneSpec& /*s*/) const { return false; }
  virtual bool switched(const std::string& /*id*/) const { return false; }

  // Its body, below the header (over the canvas, for a canvas kind).
  virtual void body(fw::Ui& /*ui*/, app::Project& /*p*/, const std::string& /*id*/, const paneSpec& /*s*/) {}
  // Called in each frame that holds no pane of the kind: the state its
  // panes kept goes.
  virtual void gone() {}
};

// A kind drawn by the mount M, which it holds.
template <class M>
class mountKind : public paneType {
 public:
  explicit mountKind(M& m) : m_(m) {}

 protected:
  M& m_;
};

// The registered kinds, in the order registered, each owned here. UI thread.
class paneTypes {
 public:
  // kind must not be registered yet. A type may hold its mount: the
  // workspace destroys its mounts first and then no type is asked again.
  void add(std::string kind, std::unique_ptr<paneType> t) { kinds_.emplace_back(std::move(kind), std::move(t)); }
  paneType* find(std::string_view kind) const {
    for (const auto& [k, t] : kinds_)
      if (k == kind) return t.get();
    return nullptr;
  }
  const std::vector<std::pair<std::string, std::unique_ptr<paneType>>>& all() const { return kinds_; }

 private:
  std::vector<std::pair<std::string, std::unique_ptr<paneType>>> kinds_;
};

}  // namespace tandrel::ui::shell
