// The resolution function: the one element a selector names, searched in the
// document and its open shadow roots (breadth first), or null.
(s) => {
  const normalize = (v) => String(v ?? "").replace(/\s+/g, " ").trim();
  const matches = (have, want) => s.exact
      ? normalize(have) === normalize(want)
      : normalize(have).toLowerCase().includes(normalize(want).toLowerCase());
  const roots = [document];
  for (let i = 0; i < roots.length; i++) {
    for (const el of roots[i].querySelectorAll("*")) {
      if (el.shadowRoot) roots.push(el.shadowRoot);
    }
  }
  let candidates = [];
  for (const root of roots) {
    for (const el of root.querySelectorAll(s.css || "*")) candidates.push(el);
  }
  if (!s.css) {
    if (s.label) {
      const labelOf = (e) => {
        const aria = e.getAttribute("aria-label");
        if (aria) return aria;
        const ids = (e.getAttribute("aria-labelledby") || "").split(/\s+/).filter(Boolean);
        const by = ids.map((id) => {
          const n = document.getElementById(id);
          return n ? n.textContent : "";
        }).join(" ").trim();
        if (by) return by;
        return e.labels ? Array.from(e.labels, (l) => l.textContent).join(" ") : "";
      };
      candidates = candidates.filter((e) => matches(labelOf(e), s.label));
    } else if (s.testId) {
      candidates = candidates.filter((e) => e.getAttribute("data-testid") === s.testId);
    } else if (s.placeholder) {
      candidates = candidates.filter(
          (e) => e.matches("input,textarea") && matches(e.getAttribute("placeholder"), s.placeholder));
    } else if (s.text) {
      const textOf = (e) => e.matches("input[type=button],input[type=submit]") ? e.value : e.textContent;
      candidates = candidates.filter((e) => !e.matches("script,style,head") && matches(textOf(e), s.text) &&
          !Array.from(e.children).some((c) => matches(textOf(c), s.text)));
    }
  }
  if (!s.nth) return candidates.find(drawn) || candidates[0] || null;
  const i = s.nth < 0 ? candidates.length + s.nth : s.nth;
  return candidates[i] ?? null;
}
