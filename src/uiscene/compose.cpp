// Composing a scene's screen from its pictures: each paint-list entry drawn
// source-over into its clip, at whole pixels, never scaled.
#include "base/format.h"
#include "uiscene/scene.h"

namespace tandrel::uiscene {

// Later entries cover earlier ones, and one failed picture fails the whole screen.
base::Result<Image> Scene::Compose(const State& state, const PictureLoader& load) const {
  Image screen = Image::New(Viewport.W, Viewport.H, PixelFormat::kRGBA);
  const PixelRect bounds{0, 0, screen.Width, screen.Height};
  for (const Draw& d : Draws(state)) {
    const std::string name = d.SHA256.substr(0, 12);
    const std::string& layer = Layers[d.Layer].ID;
    base::Result<Image> pic = load(d.SHA256);
    if (!pic) return base::Fail(base::Errorf("picture %s of layer %q: %w", name, layer, pic.error()));
    // Pictures are never scaled, so the sizes must match exactly; a fractional size in the scene
    // always fails.
    if (static_cast<double>(pic->Width) != d.Dst.W || static_cast<double>(pic->Height) != d.Dst.H) {
      return base::Fail(base::Errorf("picture %s of layer %q is %d by %d, and the scene says %v by %v",
                                     name, layer, pic->Width, pic->Height, d.Dst.W, d.Dst.H));
    }
    const PixelRect dst = Pixels(d.Dst);
    const PixelRect target = Intersect(Intersect(dst, Pixels(d.Clip)), bounds);
    // Skipped only after loading, so a fully clipped picture must still load and match.
    if (target.Empty()) continue;
    // Skips the part of the picture cut off at the left and top: with dst.X0 at -5 and target.X0
    // at 0, reading starts 5 columns in.
    DrawOver(screen, target, *pic, pic->X + (target.X0 - dst.X0), pic->Y + (target.Y0 - dst.Y0));
  }
  return screen;
}

}  // namespace tandrel::uiscene
