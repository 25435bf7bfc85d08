// Click readiness (body; `this` is the element): drawn, enabled, scrolled
// into view, standing still for two frames and not covered at the point.
const e = this;
if (!drawn(e) || e.matches(":disabled") || e.closest("[aria-disabled=true]")) return {Ready: false};
if (!reachable(e)) scrollerOf(e).scrollIntoView({block: "center", inline: "center", behavior: "instant"});
const a = boxOf(e).getBoundingClientRect();
return new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => {
  if (!e.isConnected) return resolve({Ready: false});
  const b = boxOf(e).getBoundingClientRect();
  if (Math.abs(a.x - b.x) + Math.abs(a.y - b.y) + Math.abs(a.width - b.width) + Math.abs(a.height - b.height) > 0.5) {
    return resolve({Ready: false});
  }
  const x = (Math.max(0, b.left) + Math.min(innerWidth, b.right)) / 2;
  const y = (Math.max(0, b.top) + Math.min(innerHeight, b.bottom)) / 2;
  const hit = e.getRootNode().elementFromPoint(x, y);
  resolve({Ready: !!hit && (hit === e || e.contains(hit)), X: x, Y: y});
})));
