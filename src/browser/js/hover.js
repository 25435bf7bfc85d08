// Hover readiness (body): drawn, scrolled into view, connected after two
// frames, with a box of some size; no check of disabled state or covering.
const e = this;
if (!drawn(e)) return {Ready: false};
if (!reachable(e)) scrollerOf(e).scrollIntoView({block: "center", inline: "center", behavior: "instant"});
return new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => {
  if (!e.isConnected) return resolve({Ready: false});
  const b = boxOf(e).getBoundingClientRect();
  const x = (Math.max(0, b.left) + Math.min(innerWidth, b.right)) / 2;
  const y = (Math.max(0, b.top) + Math.min(innerHeight, b.bottom)) / 2;
  resolve({Ready: b.width > 0 && b.height > 0, X: x, Y: y});
})));
