(() => {
  const dpr = window.devicePixelRatio || 1;
  const vw = window.innerWidth || 0;
  const vh = window.innerHeight || 0;
  const maxNodes = 3000;
  const maxDepth = 40;
  let emitted = 0;
  const round1 = (v) => Math.round(v * dpr * 10) / 10;
  const cut = (s, n) => (s.length > n ? s.slice(0, n) : s);
  const collapse = (s) => (s || "").replace(/\s+/g, " ").trim();
  const skipped = new Set(["SCRIPT", "STYLE", "NOSCRIPT", "META", "LINK", "HEAD", "TITLE", "BR", "TEMPLATE"]);
  const tagRoles = {
    BUTTON: "button", TEXTAREA: "textbox", SELECT: "combobox", IMG: "img", NAV: "navigation", MAIN: "main",
    HEADER: "banner", FOOTER: "contentinfo", DIALOG: "dialog", FORM: "form", TABLE: "table", TR: "row",
    TH: "columnheader", TD: "cell", UL: "list", OL: "list", LI: "listitem",
    H1: "heading", H2: "heading", H3: "heading", H4: "heading", H5: "heading", H6: "heading",
  };
  const implicitRole = (el) => {
    const tag = el.tagName;
    if (tag === "A") return el.hasAttribute("href") ? "link" : "";
    if (tag === "INPUT") {
      const type = (el.getAttribute("type") || "text").toLowerCase();
      if (type === "button" || type === "submit" || type === "reset") return "button";
      if (type === "checkbox" || type === "radio") return type;
      if (type === "search") return "searchbox";
      return "textbox";
    }
    return tagRoles[tag] || "";
  };
  const attr = (el, a, b) => el.getAttribute(a) || el.getAttribute(b) || "";
  const stackLocation = /\(?((?:webpack-internal:\/\/\/|file:\/\/|https?:\/\/[^\/\s()]+\/|\/)[^\s()]*):(\d+):(\d+)/;
  const typeName = (t) => {
    if (typeof t === "function") return t.displayName || t.name || "";
    if (t && typeof t === "object") return t.displayName || (t.render && (t.render.displayName || t.render.name)) || "";
    return "";
  };
  const fiberSource = (el) => {
    try {
      const key = Object.keys(el).find((k) => k.startsWith("__reactFiber$") || k.startsWith("__reactInternalInstance$"));
      if (!key) return null;
      let fiber = el[key];
      for (let i = 0; fiber && i < 15; i++, fiber = fiber.return) {
        let name = typeName(fiber.type);
        const src = fiber._debugSource;
        if (src && src.fileName) {
          if (!name && fiber._debugOwner) name = typeName(fiber._debugOwner.type);
          return { name, file: src.fileName, line: src.lineNumber || 0 };
        }
        const stack = fiber._debugStack && fiber._debugStack.stack;
        if (typeof stack === "string") {
          const m = stack.match(stackLocation);
          if (m) return { name, file: m[1], line: Number(m[2]) };
        }
        if (name && !/^[a-z]/.test(name)) return { name, file: "", line: 0 };
      }
    } catch (e) {}
    return null;
  };
  const sourceOf = (el, template) => {
    const file = attr(el, "data-source-file", "data-tandrel-file");
    const component = attr(el, "data-component", "data-tandrel-component");
    if (file || component) {
      return { name: component, file, line: Number(attr(el, "data-source-line", "data-tandrel-line")) || 0 };
    }
    const fiber = fiberSource(el);
    if (fiber) return fiber;
    try {
      const vue = el.__vueParentComponent && el.__vueParentComponent.type;
      if (vue && (vue.__file || vue.name)) return { name: vue.name || "", file: vue.__file || "", line: 1 };
      const svelte = el.__svelte_meta && el.__svelte_meta.loc;
      if (svelte) return { name: "", file: svelte.file || "", line: (svelte.line || 0) + 1 };
    } catch (e) {}
    if (template) return { name: "", file: template, line: 0 };
    return null;
  };
  const ownLabel = (el, role) => {
    if (el.hasAttribute("data-tandrel-secret")) return "";
    if (el.tagName === "INPUT" && (el.type || "").toLowerCase() === "password") return "";
    const aria = el.getAttribute("aria-label");
    if (aria && aria.trim()) return aria;
    const by = (el.getAttribute("aria-labelledby") || "").split(/\s+/).filter(Boolean);
    const named = by.map((id) => document.getElementById(id)).filter(Boolean)
      .map((n) => (n.textContent || "").trim()).filter(Boolean).join(" ");
    if (named) return named;
    if (el.tagName === "INPUT" || el.tagName === "TEXTAREA") return el.value || el.getAttribute("placeholder") || "";
    if (el.tagName === "IMG") return el.getAttribute("alt") || "";
    let own = "";
    for (const n of el.childNodes) if (n.nodeType === 3) own += n.nodeValue;
    own = collapse(own);
    if (own) return own;
    if (["button", "link", "tab", "menuitem"].includes(role)) return collapse(el.innerText);
    return "";
  };
  const boundsOf = (el, style) => {
    if (style.display === "none" || style.visibility === "hidden" || style.opacity === "0") return null;
    let r;
    if (style.display === "contents") {
      const range = document.createRange();
      range.selectNodeContents(el);
      r = range.getBoundingClientRect();
    } else {
      r = el.getBoundingClientRect();
    }
    if (r.width <= 0 || r.height <= 0 || r.bottom < 0 || r.right < 0 || r.top > vh || r.left > vw) return null;
    return { x: round1(r.left), y: round1(r.top), w: round1(r.width), h: round1(r.height) };
  };
  const walk = (el, depth, template) => {
    if (!el || el.nodeType !== 1 || depth > maxDepth || emitted >= maxNodes || skipped.has(el.tagName)) return null;
    const style = getComputedStyle(el);
    if (style.display === "none" || style.visibility === "hidden") return null;
    const bounds = boundsOf(el, style);
    const role = ((el.getAttribute("role") || implicitRole(el)) + "").trim();
    const label = cut(ownLabel(el, role).trim(), 160);
    const id = cut((el.getAttribute("data-testid") || el.getAttribute("data-test-id") || el.id || "").trim(), 120);
    const source = sourceOf(el, template);
    const children = [];
    let current = template;
    const kids = [...el.childNodes, ...(el.shadowRoot ? el.shadowRoot.childNodes : [])];
    for (const child of kids) {
      if (emitted >= maxNodes) break;
      if (child.nodeType === 8) {
        const text = (child.nodeValue || "").trim();
        const begin = text.match(/^BEGIN\s+(\S+)/);
        if (begin) current = begin[1];
        else if (text.startsWith("END ")) current = template;
        continue;
      }
      const got = walk(child, depth + 1, current);
      if (Array.isArray(got)) children.push(...got);
      else if (got) children.push(got);
    }
    const meaningful = role || label || id || (source && (source.name || (source.file && source.file !== template)));
    if (!meaningful && depth > 0) return children.length ? children : null;
    emitted++;
    const node = { name: (source && source.name) || el.tagName.toLowerCase() };
    if (role) node.role = role;
    if (label) node.label = label;
    if (id) node.id = id;
    if (source && source.file) node.file = source.file;
    if (source && source.line > 0) node.line = source.line;
    if (bounds) node.bounds = bounds;
    if (children.length) node.children = children;
    return node;
  };
  let root = walk(document.body || document.documentElement, 0, "");
  if (Array.isArray(root) || !root) {
    root = { name: "document", bounds: { x: 0, y: 0, w: Math.round(vw * dpr), h: Math.round(vh * dpr) } };
  }
  return { schema: "tandrel.tree/1", w: Math.round(vw * dpr), h: Math.round(vh * dpr), root };
})()
