// Undoes the screenshot preparation (expression): the style goes, every
// remembered animation plays on from its time.
(() => {
  const style = document.getElementById("__tandrel_capture_style");
  if (style) style.remove();
  for (const [a, time] of window.__tandrel_capture_animations || []) {
    a.currentTime = time;
    a.play();
  }
  delete window.__tandrel_capture_animations;
})()
