// Injected after the app's own scripts: writes each drawn element's box into
// its data-bounds, so that --dump-dom carries it out. Device pixels, as in the
// web recorder's trees.
{
  const dpr = window.devicePixelRatio || 1;
  const px = (v) => Math.round(v * dpr * 10) / 10;
  for (const e of document.querySelectorAll('[data-name]')) {
    const r = e.getBoundingClientRect();
    if (r.width > 0 && r.height > 0) e.dataset.bounds = [r.x, r.y, r.width, r.height].map(px).join(',');
  }
}
