#include "ui/fw/dump.h"

#include <nlohmann/json.hpp>

#include <algorithm>

#include "ui/fw/text.h"

namespace tandrel::ui::fw {

const char* RoleName(Role r) {
  switch (r) {
    case Role::None: return "";
    case Role::Button: return "button";
    case Role::Toggle: return "toggle";
    case Role::Collapsible: return "collapsible";
    case Role::Separator: return "separator";
    case Role::Link: return "link";
    case Role::ListItem: return "listitem";
    case Role::Search: return "search";
    case Role::SearchField: return "searchfield";
    case Role::Text: return "text";
    case Role::Image: return "image";
    case Role::Group: return "group";
  }
  return "";
}

bool Disabled(const Node& n, std::string* reason) {
  for (const Node* p = &n; p; p = p->parent)
    if (p->disabled) {
      if (reason) *reason = p->disabled_reason;
      return true;
    }
  return false;
}

namespace {
const char* KindName(ElementKind k) {
  switch (k) {
    case ElementKind::Box: return "box";
    case ElementKind::Stack: return "stack";
    case ElementKind::Text: return "text";
    case ElementKind::Image: return "image";
    case ElementKind::Custom: return "custom";
  }
  return "";
}


nlohmann::json ToJson(const Node& n) {
  nlohmann::json j;
  j["key"] = n.key.text();
  j["kind"] = KindName(n.kind);
  if (n.role != Role::None) j["role"] = RoleName(n.role);
  // Text and tooltip as drawn, hidden characters as marks; what is read
  // out (label, value) as stored.
  if (!n.label.empty()) j["label"] = n.label;
  if (n.kind == ElementKind::Text) {
    j["text"] = Marked(n.text);
    // What the element may draw: a line count it is held to, or one line cut with "…".
    if (n.text_style.max_lines > 0) {
      j["max_lines"] = n.text_style.max_lines;
      // And the lines it drew, so a held text can be seen held.
      if (n.layout) j["lines"] = n.layout->Metrics().lines;
    }
    if (!n.text_style.wrap) j["wrap"] = false;
    // The size its text is laid out to: what it must draw ink across.
    if (n.layout) {
      const Size s = n.layout->Metrics().size;
      j["text_size"] = {std::min(s.w, n.bounds.w), std::min(s.h, n.bounds.h)};
      // Whether it drew its words cut with "…".
      if (n.layout->Metrics().ellipsized) j["cut"] = true;
    }
  }
  if (!n.value.empty()) j["value"] = n.value;
  if (!n.tooltip.empty()) j["tooltip"] = Marked(n.tooltip);
  // The description is also the text of a tip shown as a card: as it draws.
  if (!n.description.empty()) j["description"] = Marked(n.description);
  std::string reason;
  if (Disabled(n, &reason)) {
    j["enabled"] = false;
    j["reason"] = reason;
  }
  j["bounds"] = {n.bounds.x, n.bounds.y, n.bounds.w, n.bounds.h};
  // Where its first line of text stands, in window points: what a row
  // aligning on baselines lines up.
  const float base = n.kind == ElementKind::Text && n.layout ? n.layout->Metrics().baseline : n.content_baseline;
  if (base >= 0 && (n.kind == ElementKind::Text ? n.layout != nullptr : n.measure != nullptr))
    j["baseline"] = n.bounds.y + n.style.padding.top + n.style.border_width + base;
  // What a field draws, where that is not its text (its marks).
  if (n.text_input && !n.text.empty()) j["shown"] = n.text;
  if (!n.children.empty()) {
    nlohmann::json kids = nlohmann::json::array();
    // What a row keeping whole children leaves out is neither drawn nor hit:
    // it is not there to be read either.
    for (const Node* c : n.children)
      if (!n.style.clip_whole || n.bounds.Holds(c->bounds)) kids.push_back(ToJson(*c));
    j["children"] = std::move(kids);
  }
  return j;
}
}  // namespace

std::string TreeJson(const Tree& tree) {
  if (!tree.Root()) return "null";
  nlohmann::json j = ToJson(*tree.Root());
  if (!tree.Announcements().empty()) j["announcements"] = tree.Announcements();
  // Where the keys are, and what the focus ring goes around while it shows.
  auto named = [](const Node& n) {
    const Rect& b = n.bounds;
    return nlohmann::json{{"key", n.key.text()}, {"label", n.label}, {"bounds", {b.x, b.y, b.w, b.h}}};
  };
  if (const Node* f = tree.FocusedNode()) j["focused"] = named(*f);
  if (const auto ring = tree.FocusRingShown())
    if (const Node* around = tree.FindId(ring->around)) j["ring"] = named(*around);
  // A field keeps bytes that are not UTF-8; the dump writes them as U+FFFD.
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace tandrel::ui::fw
