// The floor of a desktop program's start: a bare SDL2 window of 900 x 600 that
// presents one frame cleared with cairo, the way the framework presents. It
// prints when that frame reached the screen, in nanoseconds of the monotonic
// clock, and exits; bench/app_first_frame starts it and compares.
#include <SDL2/SDL.h>
#include <cairo.h>
#include <time.h>

#include <cstdio>

int main() {
  // The framework's renderer: software, straight into the window surface.
  SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    std::fprintf(stderr, "first_frame_floor: %s\n", SDL_GetError());
    return 1;
  }
  SDL_Window* win = SDL_CreateWindow("Tandrel floor", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 900, 600,
                                     SDL_WINDOW_ALLOW_HIGHDPI);
  SDL_Renderer* ren = win ? SDL_CreateRenderer(win, -1, SDL_RENDERER_SOFTWARE) : nullptr;
  int w = 0, h = 0;
  if (ren) SDL_GetRendererOutputSize(ren, &w, &h);
  SDL_Texture* tex = ren ? SDL_CreateTexture(ren, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, w, h) : nullptr;
  void* pixels = nullptr;
  int pitch = 0;
  if (!tex || SDL_LockTexture(tex, nullptr, &pixels, &pitch) != 0) {
    std::fprintf(stderr, "first_frame_floor: %s\n", SDL_GetError());
    return 1;
  }
  cairo_surface_t* surface =
      cairo_image_surface_create_for_data(static_cast<unsigned char*>(pixels), CAIRO_FORMAT_ARGB32, w, h, pitch);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 0.96, 0.96, 0.97);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  SDL_UnlockTexture(tex);
  SDL_RenderCopy(ren, tex, nullptr, nullptr);
  SDL_RenderPresent(ren);
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  std::printf("%lld\n", static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
  std::fflush(stdout);
  SDL_DestroyTexture(tex);
  SDL_DestroyRenderer(ren);
  SDL_DestroyWindow(win);
  SDL_Quit();
  return 0;
}
