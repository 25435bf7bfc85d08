// Element resolution (the page's resolution function, or the accessibility
// tree for roles), accessible elements in document order, and the wait that
// page actions run in.
#include <map>
#include <nlohmann/json.hpp>
#include <unordered_map>

#include "base/format.h"
#include "base/json_codec.h"
#include "browser/cdp/conn.h"
#include "browser/element_wait.h"
#include "browser/elements.h"
#include "browser/js/scripts.h"

namespace tandrel::browser {

TANDREL_JSON_DEFINE(Selector, (CSS, "css", kOmitEmpty), (Role, "role", kOmitEmpty), (Name, "name", kOmitEmpty),
                    (Label, "label", kOmitEmpty), (Text, "text", kOmitEmpty), (TestID, "testId", kOmitEmpty),
                    (Placeholder, "placeholder", kOmitEmpty), (Exact, "exact", kOmitEmpty),
                    (Index, "nth", kOmitEmpty))

namespace {

using Json = nlohmann::json;

// One node kept from the accessibility tree.
struct accessibleNode {
  int64_t id = 0;
  std::string role;
  std::string name;
  bool disabled = false;
  const Json* link = nullptr;  // the DOM node of the nearest enclosing link
};

using KeepFunc = std::function<bool(int64_t id, const std::string& role, const std::string& name, bool disabled)>;

std::string normalize(std::string_view text) {
  std::string out;
  size_t i = 0;
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (i < text.size()) {
    while (i < text.size() && space(text[i])) ++i;
    size_t start = i;
    while (i < text.size() && !space(text[i])) ++i;
    if (i > start) {
      if (!out.empty()) out += ' ';
      out.append(text.substr(start, i - start));
    }
  }
  return out;
}

std::string lowered(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

bool matches(std::string_view have, std::string_view want, bool exact) {
  std::string h = normalize(have), w = normalize(want);
  if (exact) return h == w;
  return lowered(h).find(lowered(w)) != std::string::npos;
}

base::Result<Json> call(const base::Context& ctx, const Page& page, std::string_view method, const Json& params) {
  return page.Conn().CallJson(ctx, page.session, method, params.dump());
}

// The page's words for an exception: its description when there is one.
std::string exceptionText(const Json& details) {
  if (auto e = details.find("exception"); e != details.end() && e->contains("description")) {
    return (*e)["description"].get<std::string>();
  }
  return details.value("text", "");
}

std::string expression(const Selector& sel) {
  std::string json = base::ToJson(sel).value_or("{}");
  std::string out = "(() => {\n";
  out += js::kHelpersScript;
  out += "\nreturn (";
  out += js::kResolveScript;
  out += ")(" + json + ");\n})()";
  return out;
}

std::optional<std::string> jsonString(const Json& v) {
  if (v.is_string()) return v.get<std::string>();
  return std::nullopt;
}

// The kept nodes of the accessibility tree by backend node id.
std::unordered_map<int64_t, accessibleNode> axNodes(const Json& nodes, const KeepFunc& keep) {
  std::unordered_map<int64_t, accessibleNode> out;
  if (!nodes.is_array()) return out;
  for (const Json& n : nodes) {
    if (n.value("ignored", false)) continue;
    auto backend = n.find("backendDOMNodeId");
    auto role = n.find("role");
    if (backend == n.end() || !backend->is_number_integer() || role == n.end() || !role->is_object()) continue;
    auto role_text = jsonString(role->value("value", Json()));
    if (!role_text) continue;
    accessibleNode a;
    a.id = backend->get<int64_t>();
    a.role = *role_text;
    if (auto name = n.find("name"); name != n.end() && name->is_object()) {
      a.name = jsonString(name->value("value", Json())).value_or("");
    }
    if (auto props = n.find("properties"); props != n.end() && props->is_array()) {
      for (const Json& p : *props) {
        if (p.value("name", "") != "disabled") continue;
        Json v = p.contains("value") ? p["value"].value("value", Json()) : Json();
        if (v.is_boolean()) a.disabled = v.get<bool>();
      }
    }
    if (!keep(a.id, a.role, a.name, a.disabled)) continue;
    out[a.id] = std::move(a);
  }
  return out;
}

std::vector<accessibleNode> inDocumentOrder(const Json& root, std::unordered_map<int64_t, accessibleNode>& kept) {
  std::vector<accessibleNode> out;
  std::vector<const Json*> roots{&root};
  for (size_t r = 0; r < roots.size(); ++r) {
    // Depth first with an explicit stack, each node with the link around it.
    std::vector<std::pair<const Json*, const Json*>> stack{{roots[r], nullptr}};
    while (!stack.empty()) {
      auto [node, link] = stack.back();
      stack.pop_back();
      std::string local = node->value("localName", "");
      if (local == "a" || local == "area") link = node;
      if (auto id = node->find("backendNodeId"); id != node->end() && id->is_number_integer()) {
        if (auto it = kept.find(id->get<int64_t>()); it != kept.end()) {
          accessibleNode a = it->second;
          a.link = link;
          out.push_back(std::move(a));
        }
      }
      if (auto shadows = node->find("shadowRoots"); shadows != node->end() && shadows->is_array()) {
        for (const Json& s : *shadows) {
          if (s.value("shadowRootType", "") == "open") roots.push_back(&s);
        }
      }
      if (auto children = node->find("children"); children != node->end() && children->is_array()) {
        for (auto it = children->rbegin(); it != children->rend(); ++it) stack.push_back({&*it, link});
      }
    }
  }
  return out;
}

// The document tree the accessible nodes are ordered by; kept alive with them.
struct AccessibleNodes {
  Json document;
  std::vector<accessibleNode> nodes;
};

base::Result<AccessibleNodes> accessibleNodes(const base::Context& ctx, const Page& page, const KeepFunc& keep) {
  auto tree = call(ctx, page, "Accessibility.getFullAXTree", Json::object());
  if (!tree) return base::Fail(base::Errorf("read accessible elements: %w", tree.error()));
  auto kept = axNodes(tree->value("nodes", Json::array()), keep);
  AccessibleNodes out;
  if (kept.empty()) return out;
  auto doc = call(ctx, page, "DOM.getDocument", {{"depth", -1}, {"pierce", true}});
  if (!doc) return base::Fail(base::Errorf("read selector order: %w", doc.error()));
  out.document = std::move((*doc)["root"]);
  out.nodes = inDocumentOrder(out.document, kept);
  return out;
}

std::string attribute(const Json* node, std::string_view name) {
  if (node == nullptr) return "";
  auto attrs = node->find("attributes");
  if (attrs == node->end() || !attrs->is_array()) return "";
  for (size_t i = 0; i + 1 < attrs->size(); i += 2) {
    if ((*attrs)[i] == name) return (*attrs)[i + 1].get<std::string>();
  }
  return "";
}

base::Result<std::optional<ElementHandle>> queryRole(const base::Context& ctx, const Page& page,
                                                    const Selector& sel) {
  auto found = TRY(accessibleNodes(ctx, page, [&](int64_t, const std::string& role, const std::string& name, bool) {
    return role == sel.Role && (sel.Name.empty() || matches(name, sel.Name, sel.Exact));
  }));
  int64_t count = static_cast<int64_t>(found.nodes.size());
  int64_t i = sel.Index < 0 ? sel.Index + count : sel.Index;
  if (i < 0 || i >= count) return std::optional<ElementHandle>();
  Json node = TRY(call(ctx, page, "DOM.resolveNode", {{"backendNodeId", found.nodes[static_cast<size_t>(i)].id}}));
  std::string id = node.contains("object") ? node["object"].value("objectId", "") : "";
  if (id.empty()) return std::optional<ElementHandle>();
  return std::optional<ElementHandle>(ElementHandle{id});
}

}  // namespace

base::Result<std::optional<ElementHandle>> Resolve(const base::Context& ctx, const Page& page,
                                                   const Selector& sel) {
  if (!sel.Role.empty() && sel.CSS.empty()) return queryRole(ctx, page, sel);
  Json r = TRY(call(ctx, page, "Runtime.evaluate", {{"expression", expression(sel)}}));
  if (auto ex = r.find("exceptionDetails"); ex != r.end()) {
    return base::Fail(base::Errorf("evaluate selector: %s", exceptionText(*ex)));
  }
  std::string id = r.contains("result") ? r["result"].value("objectId", "") : "";
  if (id.empty()) return std::optional<ElementHandle>();
  return std::optional<ElementHandle>(ElementHandle{id});
}

base::Result<std::vector<Element>> Elements(const base::Context& ctx, const Page& page) {
  auto found = TRY(accessibleNodes(ctx, page, [](int64_t, const std::string&, const std::string&, bool) {
    return true;
  }));
  std::vector<Element> out;
  out.reserve(found.nodes.size());
  std::map<std::pair<std::string, std::string>, int64_t> seen;
  for (const accessibleNode& n : found.nodes) {
    Element e;
    e.Role = n.role;
    e.Name = normalize(n.name);
    e.Index = seen[{e.Role, e.Name}]++;
    e.Disabled = n.disabled;
    e.Href = attribute(n.link, "href");
    e.Target = attribute(n.link, "target");
    out.push_back(std::move(e));
  }
  return out;
}

base::Status releaseObject(const base::Context& ctx, const Page& page, std::string_view object_id) {
  auto r = page.Conn().CallRaw(ctx, page.session, "Runtime.releaseObject", Json({{"objectId", object_id}}).dump());
  if (r) return base::Ok();
  const cdp::ProtocolError* pe = base::As<cdp::ProtocolError>(r.error());
  if (pe != nullptr && pe->code == -32000 && pe->message == "Cannot find context with specified id") {
    return base::Ok();
  }
  return base::Fail(base::Errorf("release selected element: %w", r.error()));
}

base::Result<std::string> callElementRaw(const base::Context& ctx, const Page& page, const ElementHandle& el,
                                         std::string_view body) {
  std::string decl = "function(){";
  decl += js::kHelpersScript;
  decl += body;
  decl += "}";
  Json r = TRY(call(ctx, page, "Runtime.callFunctionOn",
                    {{"functionDeclaration", decl},
                     {"objectId", el.object_id},
                     {"returnByValue", true},
                     {"awaitPromise", true}}));
  if (auto ex = r.find("exceptionDetails"); ex != r.end()) {
    return base::Fail(base::Errorf("evaluate element: %s", ex->value("text", "")));
  }
  if (!r.contains("result") || !r["result"].contains("value")) return std::string();
  return r["result"]["value"].dump();
}

base::Status withElement(const base::Context& ctx, const Page& page, const Selector& sel,
                         const std::function<base::Status(const ElementHandle&)>& action) {
  if (sel.Empty()) return base::Fail(base::Error("find element: no selector"));
  // The context may end inside any call of an attempt; that is the wait's end
  // too, and reads the same whichever call noticed it.
  auto ended = [&](const base::Error& err) -> std::optional<base::Error> {
    auto st = ctx.Err();
    if (st || !(base::Is(err, base::ErrDeadlineExceeded) || base::Is(err, base::ErrCanceled))) return std::nullopt;
    return base::Errorf("wait for element: %w", st.error());
  };
  for (;;) {
    auto found = Resolve(ctx, page, sel);
    if (!found) {
      if (auto e = ended(found.error())) return base::Fail(*e);
      return base::Fail(base::Errorf("find element: %w", found.error()));
    }
    if (*found && !(*found)->object_id.empty()) {
      base::Status done = action(**found);
      base::Status released = releaseObject(ctx, page, (*found)->object_id);
      if (!done && !base::Is(done.error(), errNotReady)) {
        if (auto e = ended(done.error())) return base::Fail(*e);
      }
      if (!released) {
        if (auto e = ended(released.error())) return base::Fail(*e);
      }
      if (!done && base::Is(done.error(), errNotReady)) {
        if (!released) return released;
      } else if (!done) {
        if (!released) return base::Fail(base::Join({done.error(), released.error()}));
        return done;
      } else {
        return released;
      }
    }
    if (base::Select({ctx.Case()}, base::Clock::now() + std::chrono::milliseconds(50)) == 0) {
      return base::Fail(base::Errorf("wait for element: %w", ctx.Err().error()));
    }
  }
}

}  // namespace tandrel::browser
