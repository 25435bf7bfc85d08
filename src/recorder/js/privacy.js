(() => {
  if (globalThis.__tandrelRecorderPrivacy) return true;
  const marker = "data-tandrel-secret";
  const state = { values: [], capturing: false };
  const saved = new Map();
  const props = ["opacity", "transition", "color", "caret-color", "text-shadow", "background-color", "background-image"];
  const holdsSecret = (text) =>
    typeof text === "string" && text !== "" && state.values.some((v) => v !== "" && text.includes(v));
  const conceal = (el) => {
    if (!el || el.nodeType !== 1) return;
    if (!el.hasAttribute(marker)) el.setAttribute(marker, "");
    if (!state.capturing) return;
    if (!saved.has(el)) {
      saved.set(el, props.map((p) => [p, el.style.getPropertyValue(p), el.style.getPropertyPriority(p)]));
    }
    const set = (p, v) => el.style.setProperty(p, v, "important");
    set("transition", "none");
    if (el.tagName === "INPUT" || el.tagName === "TEXTAREA") {
      set("color", "transparent");
      set("caret-color", "transparent");
      set("text-shadow", "none");
      set("background-image", "none");
      set("background-color", "#d4d4d8");
    } else {
      set("opacity", "0");
    }
  };
  const visit = (scope) => {
    for (const el of scope.querySelectorAll("input, textarea")) {
      if ((el.type || "").toLowerCase() === "password" || holdsSecret(el.value)) conceal(el);
    }
    if (state.values.length > 0) {
      const walker = document.createTreeWalker(scope, NodeFilter.SHOW_TEXT);
      for (let n = walker.nextNode(); n; n = walker.nextNode()) {
        if (holdsSecret(n.nodeValue)) conceal(n.parentElement);
      }
    }
    for (const el of scope.querySelectorAll("*")) {
      if (el.hasAttribute(marker)) conceal(el);
      if (el.shadowRoot) visit(el.shadowRoot);
    }
  };
  state.register = (value) => {
    if (typeof value !== "string" || value === "") return true;
    if (!state.values.includes(value)) state.values.push(value);
    visit(document);
    return true;
  };
  state.begin = () => {
    state.capturing = true;
    visit(document);
    return true;
  };
  state.end = () => {
    state.capturing = false;
    for (const [el, entries] of saved) {
      for (const [p, v, prio] of entries) {
        if (v) el.style.setProperty(p, v, prio);
        else el.style.removeProperty(p);
      }
    }
    saved.clear();
    return true;
  };
  globalThis.__tandrelRecorderPrivacy = state;
  visit(document);
  return true;
})()
