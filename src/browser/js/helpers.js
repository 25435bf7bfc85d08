// The four helpers every page script on an element starts with.
// boxOf: what has the element's box; a display:contents element has none of
// its own, its contents do.
function boxOf(e) {
  if (getComputedStyle(e).display === "contents") {
    const r = document.createRange();
    r.selectNodeContents(e);
    return r;
  }
  return e;
}
// drawn: connected, with a box on screen, and not hidden.
function drawn(e) {
  return e.isConnected && boxOf(e).getClientRects().length > 0 &&
      getComputedStyle(e).visibility !== "hidden";
}
// scrollerOf: what an action scrolls to bring the element into view.
function scrollerOf(e) {
  if (getComputedStyle(e).display === "contents" && e.parentElement) return e.parentElement;
  return e;
}
// reachable: the whole box is inside the viewport and the point at its centre
// hits the element or something inside it.
function reachable(e) {
  const b = boxOf(e).getBoundingClientRect();
  if (b.top < 0 || b.left < 0 || b.bottom > innerHeight || b.right > innerWidth) return false;
  const hit = e.getRootNode().elementFromPoint((b.left + b.right) / 2, (b.top + b.bottom) / 2);
  return !!hit && (hit === e || e.contains(hit));
}
