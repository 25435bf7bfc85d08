// Makes the page still for a screenshot (expression): no caret, finite
// animations at their end, endless ones cancelled, each remembered with its time.
(() => {
  const style = document.createElement("style");
  style.id = "__tandrel_capture_style";
  style.textContent = "* {caret-color: transparent !important}";
  document.documentElement.appendChild(style);
  const kept = [];
  for (const a of document.getAnimations()) {
    if (a.playState !== "running" || a.currentTime === null) continue;
    const time = a.currentTime;
    const end = a.effect ? a.effect.getComputedTiming().endTime : Infinity;
    if (Number.isFinite(end)) {
      a.finish();
    } else {
      a.cancel();
    }
    kept.push([a, time]);
  }
  window.__tandrel_capture_animations = kept;
})()
