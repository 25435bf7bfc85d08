#include "ui/fw/sdl/host.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cctype>
#include <cmath>
#include <cstring>
#include <iterator>
#include <utility>

#include "base/format.h"
#include "ui/fw/clipboard.h"
#include "ui/fw/clipboard_reads.h"
#include "ui/fw/sdl/x11_clipboard.h"
#include "ui/fw/text.h"

namespace tandrel::ui::fw {
namespace {

// On X11 every wheel event is a notch; one notch scrolls this far.
constexpr float kNotch = 40;

int ModsOf(uint16_t m) {
  int out = 0;
  if (m & KMOD_SHIFT) out |= kShift;
  if (m & KMOD_CTRL) out |= kCtrl;
  if (m & KMOD_ALT) out |= kAlt;
  if (m & KMOD_GUI) out |= kSuper;
  return out;
}

std::string KeyName(SDL_Keycode k) {
  std::string name = SDL_GetKeyName(k);
  // The keypad's Enter is Return wherever Return acts: one name for both.
  if (name == "Return" || name == "Keypad Enter") return "Enter";
  if (name == "Menu" || name == "Application") return "ContextMenu";
  return name;
}

}  // namespace

// The windows' clipboard for controls, with its picture and file reads.
class HostClipboard : public Clipboard, public ClipboardReads {
 public:
  explicit HostClipboard(Host& host) : host_(host) {}
  std::string Text() override { return host_.ClipboardText(); }
  void SetText(const std::string& text) override { host_.SetClipboardText(text); }
  std::vector<std::string> Types() override { return host_.ClipboardTypes(); }
  base::Result<std::vector<uint8_t>> Png() override { return host_.ClipboardPng(); }
  base::Result<std::vector<std::string>> Files() override { return host_.ClipboardFiles(); }

 private:
  Host& host_;
};

struct Window::Impl {
  Host* host = nullptr;
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;
  int tex_w = 0, tex_h = 0;
  WindowOptions options;
  DisplayList last;
  bool dirty = true;
  bool closed = false;
  bool animating = false;
  std::optional<double> rebuild_at, repaint_at;
  std::vector<SDL_Cursor*> cursors;
  std::chrono::steady_clock::time_point first_presented{};
  int64_t presented = 0;
  // A left press on a drag region goes to the tree like any press; once the
  // pointer has travelled kDragStart from it, the press is cancelled and the
  // window follows the pointer until the release. Positions are the screen's,
  // as the window moves under the pointer.
  struct windowDrag {
    bool armed = false, moving = false;
    int from_x = 0, from_y = 0;  // the pointer at the press
    int win_x = 0, win_y = 0;    // the window at the press
  };
  windowDrag drag;
  std::chrono::nanoseconds longest_frame{0};

  ~Impl() {
    for (SDL_Cursor* c : cursors)
      if (c) SDL_FreeCursor(c);
    if (texture) SDL_DestroyTexture(texture);
    if (renderer) SDL_DestroyRenderer(renderer);
    if (window) SDL_DestroyWindow(window);
  }
};

struct Host::Impl {
  Options options;
  Uint32 wake_event = 0, sync_event = 0;
  std::atomic<bool> stop{false};  // Stop may come from any thread
  std::atomic<bool> woken{false};
  std::vector<std::unique_ptr<Window>> windows;
  std::unique_ptr<Renderer> renderer;
  LabelCache labels{120};
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  std::unique_ptr<X11Clipboard> x11;
  std::unique_ptr<HostClipboard> clipboard;
  // The X11 window SDL took the clipboard with for our last text: SDL answers
  // for it only inside our own event loop, so we never ask it over X.
  unsigned long sdl_owner = 0;
  bool sdl_up = false;
  std::vector<std::string> dropping;  // the files of the drop under way
  std::unique_ptr<PreferenceSource> own_preferences;
  PreferenceSource* preferences = nullptr;

  ~Impl() {
    if (preferences) preferences->OnChange(nullptr);
    windows.clear();
    x11.reset();
    if (sdl_up) {
      // Waits pushed after the loop ended are never run; free them.
      SDL_Event e;
      while (SDL_PeepEvents(&e, 1, SDL_GETEVENT, sync_event, sync_event) == 1)
        delete static_cast<std::function<void()>*>(e.user.data1);
      SDL_Quit();
    }
  }
};

Window::~Window() = default;

// The title is drawn by the window manager: its hidden characters are
// marked here, as every element marks its own.
void Window::SetTitle(const std::string& title) {
  SDL_SetWindowTitle(impl_->window, CleanUtf8(Marked(title)).c_str());
}
void Window::SetMinimumSize(Size s) {
  SDL_SetWindowMinimumSize(impl_->window, static_cast<int>(s.w), static_cast<int>(s.h));
}
std::chrono::steady_clock::time_point Window::FirstPresented() const { return impl_->first_presented; }
int64_t Window::FramesPresented() const { return impl_->presented; }
std::chrono::nanoseconds Window::TakeLongestFrame() { return std::exchange(impl_->longest_frame, {}); }

Rect Window::Bounds() const {
  int x, y, w, h;
  SDL_GetWindowPosition(impl_->window, &x, &y);
  SDL_GetWindowSize(impl_->window, &w, &h);
  return {static_cast<float>(x), static_cast<float>(y), static_cast<float>(w), static_cast<float>(h)};
}
void Window::SetBounds(Rect r) {
  SDL_SetWindowPosition(impl_->window, static_cast<int>(r.x), static_cast<int>(r.y));
  SDL_SetWindowSize(impl_->window, static_cast<int>(r.w), static_cast<int>(r.h));
}
bool Window::Maximized() const { return SDL_GetWindowFlags(impl_->window) & SDL_WINDOW_MAXIMIZED; }
bool Window::Minimized() const { return SDL_GetWindowFlags(impl_->window) & SDL_WINDOW_MINIMIZED; }
bool Window::FullScreen() const { return SDL_GetWindowFlags(impl_->window) & SDL_WINDOW_FULLSCREEN_DESKTOP; }
bool Window::Focused() const { return SDL_GetWindowFlags(impl_->window) & SDL_WINDOW_INPUT_FOCUS; }
void Window::Maximize() { SDL_MaximizeWindow(impl_->window); }
void Window::Minimize() { SDL_MinimizeWindow(impl_->window); }
void Window::Restore() { SDL_RestoreWindow(impl_->window); }
void Window::SetFullScreen(bool on) { SDL_SetWindowFullscreen(impl_->window, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0); }
void Window::Raise() { SDL_RaiseWindow(impl_->window); }
void Window::Show() { SDL_ShowWindow(impl_->window); }

Rect Window::UsableBounds(Rect r) const {
  SDL_Rect want{static_cast<int>(r.x), static_cast<int>(r.y), std::max(1, static_cast<int>(r.w)),
                std::max(1, static_cast<int>(r.h))};
  int display = SDL_GetRectDisplayIndex(&want);
  if (display < 0) display = 0;
  SDL_Rect u{0, 0, 0, 0};
  SDL_GetDisplayUsableBounds(display, &u);
  return {static_cast<float>(u.x), static_cast<float>(u.y), static_cast<float>(u.w), static_cast<float>(u.h)};
}

float Window::Scale() const {
  int w = 0, dw = 0, h = 0, dh = 0;
  SDL_GetWindowSize(impl_->window, &w, &h);
  SDL_GetRendererOutputSize(impl_->renderer, &dw, &dh);
  return w > 0 && dw > 0 ? static_cast<float>(dw) / w : 1.0f;
}

Size Window::ContentSize() const {
  int w, h;
  SDL_GetWindowSize(impl_->window, &w, &h);
  return {static_cast<float>(w), static_cast<float>(h)};
}

void Window::Close() {
  if (impl_->closed) return;
  impl_->closed = true;
  SDL_HideWindow(impl_->window);
  if (on_closed) on_closed();
}

base::Result<Picture> Window::Shot() const {
  int w = 0, h = 0;
  SDL_GetRendererOutputSize(impl_->renderer, &w, &h);
  Picture pic;
  pic.width = w;
  pic.height = h;
  pic.pixels.resize(static_cast<size_t>(w) * h);
  if (SDL_RenderReadPixels(impl_->renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, pic.pixels.data(), w * 4) != 0)
    return base::Fail(base::Errorf("reading the window back: %s", SDL_GetError()));
  return pic;
}

Picture Window::Render() const {
  Renderer r(1);
  return r.Render(impl_->last, impl_->tex_w, impl_->tex_h, Scale(), impl_->options.ground);
}

// --- Host -------------------------------------------------------------------

Host::Host() : loop_([this] { Wake(); }), impl_(std::make_unique<Impl>()) {}

void Host::Wake() {
  SDL_Event e{};
  e.type = impl_->wake_event;
  SDL_PushEvent(&e);
}

Host::~Host() = default;

Preferences Host::CurrentPreferences() const {
  return impl_->preferences ? impl_->preferences->Current() : Preferences{};
}

base::Result<std::unique_ptr<Host>> Host::Start(Options options) {
  std::unique_ptr<Host> h(new Host());
  SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
  // The software renderer draws into the window surface; without this SDL
  // would back that surface with a GL renderer of its own.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0)
    return base::Fail(base::Errorf("starting SDL video: %s", SDL_GetError()));
  h->impl_->sdl_up = true;
  h->impl_->options = options;
  h->impl_->wake_event = SDL_RegisterEvents(2);
  h->impl_->sync_event = h->impl_->wake_event + 1;
  h->impl_->renderer = std::make_unique<Renderer>(options.bands);
  if (const char* driver = SDL_GetCurrentVideoDriver(); driver && std::string(driver) == "x11")
    h->impl_->x11 = X11Clipboard::Open();
  SDL_EventState(SDL_DROPFILE, SDL_ENABLE);
  SDL_EventState(SDL_DROPBEGIN, SDL_ENABLE);
  SDL_EventState(SDL_DROPCOMPLETE, SDL_ENABLE);
  if (!options.preferences) h->impl_->own_preferences = SystemPreferences();
  h->impl_->preferences = options.preferences ? options.preferences : h->impl_->own_preferences.get();
  h->impl_->preferences->OnChange([host = h.get()] { host->Invalidate(); });
  return h;
}

base::Result<Window*> Host::Open(const WindowOptions& options, Tree::View view) {
  auto win = std::unique_ptr<Window>(new Window());
  win->impl_ = std::make_unique<Window::Impl>();
  Window::Impl& w = *win->impl_;
  w.host = this;
  w.options = options;
  Uint32 flags = SDL_WINDOW_ALLOW_HIGHDPI;
  if (options.hidden) flags |= SDL_WINDOW_HIDDEN;
  if (options.resizable) flags |= SDL_WINDOW_RESIZABLE;
  w.window = SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                              static_cast<int>(options.size.w), static_cast<int>(options.size.h), flags);
  if (!w.window) return base::Fail(base::Errorf("opening a window: %s", SDL_GetError()));
  w.renderer = SDL_CreateRenderer(w.window, -1, SDL_RENDERER_SOFTWARE);
  if (!w.renderer) return base::Fail(base::Errorf("a renderer for the window: %s", SDL_GetError()));
  if (options.min_size.w > 0 || options.min_size.h > 0) win->SetMinimumSize(options.min_size);
  win->id_ = SDL_GetWindowID(w.window);
  win->tree_ = std::make_unique<Tree>(std::move(view));
  if (!impl_->clipboard) impl_->clipboard = std::make_unique<HostClipboard>(*this);
  win->tree_->SetClipboard(impl_->clipboard.get());
  Window* out = win.get();
  impl_->windows.push_back(std::move(win));
  Invalidate();
  return out;
}

std::vector<Window*> Host::Windows() {
  std::vector<Window*> out;
  for (auto& w : impl_->windows)
    if (!w->impl_->closed) out.push_back(w.get());
  return out;
}

Window* Host::Find(uint32_t id) {
  for (auto& w : impl_->windows)
    if (w->id_ == id && !w->impl_->closed) return w.get();
  return nullptr;
}

double Host::Now() const {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - impl_->start).count();
}

void Host::AfterEvents(std::function<void()> fn) {
  SDL_Event e{};
  e.type = impl_->sync_event;
  e.user.data1 = new std::function<void()>(std::move(fn));
  if (SDL_PushEvent(&e) != 1) delete static_cast<std::function<void()>*>(e.user.data1);
}

void Host::Stop() {
  impl_->stop = true;
  loop_.Stop();
  Wake();
}

namespace {

void Present(Host& host, Window& win, Window::Impl& w, Renderer& renderer, const DisplayList& list) {
  int dw = 0, dh = 0;
  SDL_GetRendererOutputSize(w.renderer, &dw, &dh);
  if (dw <= 0 || dh <= 0) return;
  if (!w.texture || dw != w.tex_w || dh != w.tex_h) {
    if (w.texture) SDL_DestroyTexture(w.texture);
    w.texture = SDL_CreateTexture(w.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, dw, dh);
    w.tex_w = dw;
    w.tex_h = dh;
  }
  void* pixels = nullptr;
  int pitch = 0;
  if (!w.texture || SDL_LockTexture(w.texture, nullptr, &pixels, &pitch) != 0) return;
  // cairo's ARGB32 is SDL's ARGB8888 on this byte order: painted in place.
  renderer.Render(list, static_cast<uint8_t*>(pixels), dw, dh, pitch, win.Scale(), w.options.ground);
  SDL_UnlockTexture(w.texture);
  SDL_RenderCopy(w.renderer, w.texture, nullptr, nullptr);
  SDL_RenderPresent(w.renderer);
  if (w.presented++ == 0) w.first_presented = std::chrono::steady_clock::now();
  (void)host;
}

void TextInputFor(Window& win) {
  const Node* f = win.tree().FocusedNode();
  if (f && f->text_input) {
    SDL_Rect r{static_cast<int>(f->bounds.x), static_cast<int>(f->bounds.y), static_cast<int>(f->bounds.w),
               static_cast<int>(f->bounds.h)};
    if (f->caret) {
      r = {static_cast<int>(f->caret->x), static_cast<int>(f->caret->y), 1, static_cast<int>(f->caret->h)};
    } else if (f->layout) {
      Rect c = f->layout->CaretAt(static_cast<int>(f->text.size()));
      r = {static_cast<int>(f->bounds.x + c.x), static_cast<int>(f->bounds.y + c.y), 1, static_cast<int>(c.h)};
    }
    SDL_SetTextInputRect(&r);
  }
  // Typed text is always taken, focused field or not: stopping it drops the
  // text of keys already waiting (the first key typed into a field that a
  // click opened, which arrive in the same read as the click), and an
  // outline's type-to-find or the map's typing want it too.
  if (!SDL_IsTextInputActive()) SDL_StartTextInput();
}

void SetCursor(Window::Impl& w, Cursor c) {
  static const SDL_SystemCursor kinds[] = {
      SDL_SYSTEM_CURSOR_ARROW,  SDL_SYSTEM_CURSOR_HAND,   SDL_SYSTEM_CURSOR_IBEAM, SDL_SYSTEM_CURSOR_HAND,
      SDL_SYSTEM_CURSOR_SIZEALL, SDL_SYSTEM_CURSOR_SIZEWE, SDL_SYSTEM_CURSOR_SIZENS, SDL_SYSTEM_CURSOR_NO,
      SDL_SYSTEM_CURSOR_CROSSHAIR};
  static_assert(std::size(kinds) == static_cast<size_t>(Cursor::Crosshair) + 1, "one system cursor per kind");
  if (w.cursors.empty()) w.cursors.assign(std::size(kinds), nullptr);
  auto i = static_cast<size_t>(c);
  if (!w.cursors[i]) w.cursors[i] = SDL_CreateSystemCursor(kinds[i]);
  if (w.cursors[i]) SDL_SetCursor(w.cursors[i]);
}

// Moves the window with an armed drag once the pointer has travelled far
// enough; true while the window follows it (the tree sees none of it).
bool followDrag(Window::Impl& w, Tree& t) {
  int gx = 0, gy = 0;
  SDL_GetGlobalMouseState(&gx, &gy);
  const int dx = gx - w.drag.from_x, dy = gy - w.drag.from_y;
  if (!w.drag.moving) {
    if (std::hypot(dx, dy) < kDragStart) return false;
    w.drag.moving = true;
    t.CancelPress();
  }
  SDL_SetWindowPosition(w.window, w.drag.win_x + dx, w.drag.win_y + dy);
  return true;
}

}  // namespace

void Host::Frame() {
  for (Window* win : Windows()) {
    Window::Impl& w = *win->impl_;
    const auto started = std::chrono::steady_clock::now();
    FrameInfo info;
    info.time_ms = Now();
    info.size = win->ContentSize();
    info.scale = win->Scale();
    info.active = win->Focused();
    const Preferences prefs = CurrentPreferences();
    info.reduce_motion = impl_->options.reduce_motion || prefs.reduce_motion;
    info.dark = prefs.dark;
    info.high_contrast = prefs.high_contrast;
    win->tree().Build(info);
    Painter p(&impl_->labels);
    p.scale = info.scale;
    PaintTree(win->tree(), p);
    w.last = std::move(p.list());
    Present(*this, *win, w, *impl_->renderer, w.last);
    w.dirty = false;
    w.animating = win->tree().WantsAnimation();
    auto rebuild = win->tree().RebuildAfterMs();
    w.rebuild_at = rebuild ? std::optional<double>(info.time_ms + *rebuild) : std::nullopt;
    w.repaint_at = p.repaint_after() ? std::optional<double>(info.time_ms + *p.repaint_after()) : std::nullopt;
    TextInputFor(*win);
    w.longest_frame = std::max<std::chrono::nanoseconds>(w.longest_frame, std::chrono::steady_clock::now() - started);
  }
  impl_->labels.NextFrame();
}

void Host::SetClipboardText(const std::string& text) {
  SDL_SetClipboardText(text.c_str());
  if (impl_->x11) {
    // SDL's request to own the selection waits in its output buffer: a pump sends it.
    SDL_PumpEvents();
    impl_->sdl_owner = impl_->x11->Owner();
  }
}

std::vector<std::string> Host::ClipboardTypes() {
  const bool text = SDL_HasClipboardText();
  if (!impl_->x11) return text ? std::vector<std::string>{"text/plain"} : std::vector<std::string>{};
  const unsigned long owner = impl_->x11->Owner();
  if (owner == 0) return {};
  if (owner == impl_->sdl_owner) return {"text/plain"};
  auto types = impl_->x11->Types();
  if (!types) return text ? std::vector<std::string>{"text/plain"} : std::vector<std::string>{};
  return *types;
}

std::string Host::ClipboardText() const {
  char* t = SDL_GetClipboardText();
  std::string out = t ? t : "";
  SDL_free(t);
  return out;
}

base::Result<std::vector<uint8_t>> Host::ClipboardPng() {
  if (!impl_->x11) return base::Fail(base::Errorf("no X11 display for the clipboard's pictures"));
  return impl_->x11->Read("image/png");
}


base::Status Host::SetClipboardPng(std::vector<uint8_t> png) {
  if (!impl_->x11) return base::Fail(base::Errorf("no X11 display for the clipboard's pictures"));
  return impl_->x11->Offer({{"image/png", std::move(png)}});
}

base::Status Host::SetClipboardFiles(const std::vector<std::string>& paths) {
  if (!impl_->x11) return base::Fail(base::Errorf("no X11 display for the clipboard's files"));
  const std::string list = UriListOf(paths);
  return impl_->x11->Offer({{"text/uri-list", std::vector<uint8_t>(list.begin(), list.end())}});
}

base::Result<std::vector<std::string>> Host::ClipboardFiles() {
  if (!impl_->x11) return base::Fail(base::Errorf("no X11 display for the clipboard's files"));
  auto bytes = TRY(impl_->x11->Read("text/uri-list"));
  return FilesOfUriList(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

void Host::Run() {
  Impl& m = *impl_;
  if (on_ready) on_ready();
  Frame();
  while (!m.stop) {
    // The nearest deadline: an animation's next frame, a rebuild or a repaint.
    double now = Now();
    std::optional<double> next;
    for (Window* win : Windows()) {
      Window::Impl& w = *win->impl_;
      auto take = [&](std::optional<double> at) {
        if (at) next = next ? std::min(*next, *at) : *at;
      };
      if (w.animating) take(now + 16);
      take(w.rebuild_at);
      take(w.repaint_at);
    }
    SDL_Event e;
    int got = next ? SDL_WaitEventTimeout(&e, std::max(0, static_cast<int>(std::ceil(*next - now))))
                   : SDL_WaitEvent(&e);
    bool drain = false;
    std::vector<std::function<void()>*> syncs;
    // Input read together is handled as if it came a frame apart where the
    // frame matters: a press or release after a move, or a release after its
    // press, lands on a tree built after what came before it (the elements
    // the move uncovered, the pressed look), as it does when the person is
    // slower than a frame; keys after a press or release wait for the frame
    // that shows what the click did (a field it opens takes them).
    bool moved = false, pressed = false;
    while (got) {
      const bool button = e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_MOUSEBUTTONUP;
      const bool typing =
          e.type == SDL_KEYDOWN || e.type == SDL_KEYUP || e.type == SDL_TEXTINPUT || e.type == SDL_TEXTEDITING;
      if ((button && (moved || pressed)) || (typing && pressed)) {
        Frame();
        moved = pressed = false;
      }
      if (e.type == m.wake_event) {
        drain = true;
      } else if (e.type == m.sync_event) {
        syncs.push_back(static_cast<std::function<void()>*>(e.user.data1));
      } else if (e.type == SDL_QUIT) {
        if (on_quit_request) on_quit_request();
        else Stop();
      } else if (e.type == SDL_DROPBEGIN) {
        m.dropping.clear();
      } else if (e.type == SDL_DROPFILE) {
        if (e.drop.file) m.dropping.push_back(e.drop.file);
        SDL_free(e.drop.file);
      } else if (e.type == SDL_DROPCOMPLETE) {
        // One drop hands its files on together, to the element under the
        // pointer first (X11 reports no position during the drag).
        std::vector<std::string> paths = std::move(m.dropping);
        m.dropping.clear();
        if (Window* win = Find(e.drop.windowID); win && !paths.empty()) {
          int gx = 0, gy = 0, wx = 0, wy = 0;
          SDL_GetGlobalMouseState(&gx, &gy);
          SDL_GetWindowPosition(win->impl_->window, &wx, &wy);
          Tree& t = win->tree();
          t.Pointer({PointerEvent::Move, {static_cast<float>(gx - wx), static_cast<float>(gy - wy)}});
          win->impl_->dirty = true;
          if (!t.Files(paths) && on_files_dropped) on_files_dropped(*win, std::move(paths));
        }
      } else {
        Uint32 wid = 0;
        switch (e.type) {
          case SDL_WINDOWEVENT: wid = e.window.windowID; break;
          case SDL_KEYDOWN:
          case SDL_KEYUP: wid = e.key.windowID; break;
          case SDL_TEXTINPUT: wid = e.text.windowID; break;
          case SDL_TEXTEDITING: wid = e.edit.windowID; break;
          case SDL_MOUSEMOTION: wid = e.motion.windowID; break;
          case SDL_MOUSEBUTTONDOWN:
          case SDL_MOUSEBUTTONUP: wid = e.button.windowID; break;
          case SDL_MOUSEWHEEL: wid = e.wheel.windowID; break;
          default: break;
        }
        if (Window* win = Find(wid)) {
          Window::Impl& w = *win->impl_;
          Tree& t = win->tree();
          w.dirty = true;
          switch (e.type) {
            case SDL_WINDOWEVENT:
              switch (e.window.event) {
                case SDL_WINDOWEVENT_CLOSE: win->Close(); break;
                case SDL_WINDOWEVENT_FOCUS_GAINED: if (win->on_focus) win->on_focus(true); break;
                case SDL_WINDOWEVENT_FOCUS_LOST:
                  w.drag = {};
                  t.CancelPress();
                  if (win->on_focus) win->on_focus(false);
                  break;
                case SDL_WINDOWEVENT_MOVED:
                  if (win->on_move) win->on_move({static_cast<float>(e.window.data1), static_cast<float>(e.window.data2)});
                  break;
                case SDL_WINDOWEVENT_SIZE_CHANGED:
                  if (win->on_resize) win->on_resize(win->ContentSize());
                  break;
                default: break;
              }
              break;
            case SDL_KEYDOWN:
            case SDL_KEYUP: {
              KeyEvent k;
              k.down = e.type == SDL_KEYDOWN;
              k.key = KeyName(e.key.keysym.sym);
              k.physical = e.key.keysym.scancode;
              k.mods = ModsOf(e.key.keysym.mod);
              k.repeat = e.key.repeat != 0;
              t.Key(k);
              break;
            }
            case SDL_TEXTINPUT: t.Text(e.text.text); break;
            case SDL_TEXTEDITING: t.Compose(e.edit.text, e.edit.start); break;
            case SDL_MOUSEMOTION: {
              moved = true;
              if (w.drag.armed && (e.motion.state & SDL_BUTTON_LMASK) && followDrag(w, t)) break;
              t.Pointer({PointerEvent::Move, {static_cast<float>(e.motion.x), static_cast<float>(e.motion.y)}});
              Cursor c = Cursor::Default;
              for (const Node* n = t.HitTest({static_cast<float>(e.motion.x), static_cast<float>(e.motion.y)}); n;
                   n = n->parent)
                if (n->cursor != Cursor::Default) {
                  c = n->cursor;
                  break;
                }
              SetCursor(w, c);
              break;
            }
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP:
              pressed = true;
              if (e.button.button == SDL_BUTTON_LEFT) {
                const bool was_moving = w.drag.moving;
                w.drag = {};
                if (was_moving) break;  // the press was cancelled when the window began to move
                if (e.type == SDL_MOUSEBUTTONDOWN &&
                    t.DragRegionAt({static_cast<float>(e.button.x), static_cast<float>(e.button.y)})) {
                  w.drag.armed = true;
                  SDL_GetGlobalMouseState(&w.drag.from_x, &w.drag.from_y);
                  SDL_GetWindowPosition(w.window, &w.drag.win_x, &w.drag.win_y);
                }
              }
              t.Pointer({e.type == SDL_MOUSEBUTTONDOWN ? PointerEvent::Down : PointerEvent::Up,
                         {static_cast<float>(e.button.x), static_cast<float>(e.button.y)},
                         e.button.button, e.button.clicks, ModsOf(SDL_GetModState())});
              break;
            case SDL_MOUSEWHEEL: {
              int x = 0, y = 0;
              SDL_GetMouseState(&x, &y);
              WheelEvent we;
              we.at = {static_cast<float>(x), static_cast<float>(y)};
              // SDL's x is already positive to the right, its y positive away
              // from the person; dx and dy point the way the content scrolls to.
              we.dx = e.wheel.preciseX * kNotch;
              we.dy = -e.wheel.preciseY * kNotch;
              we.mods = ModsOf(SDL_GetModState());
              t.Wheel(we);
              break;
            }
            default: break;
          }
        }
      }
      got = SDL_PollEvent(&e);
    }
    if (drain) {
      // Each closure is followed by a redraw of every window.
      size_t ran = loop_.Drain([&] { Frame(); });
      (void)ran;
    }
    now = Now();
    bool any = false;
    for (Window* win : Windows()) {
      Window::Impl& w = *win->impl_;
      if (w.dirty || w.animating || (w.rebuild_at && *w.rebuild_at <= now)) any = true;
    }
    if (any) {
      Frame();
    } else {
      for (Window* win : Windows()) {
        Window::Impl& w = *win->impl_;
        if (w.repaint_at && *w.repaint_at <= now) {
          // A paint-only frame over the last tree.
          Painter p(&impl_->labels);
          p.scale = win->Scale();
          PaintTree(win->tree(), p);
          w.last = std::move(p.list());
          Present(*this, *win, w, *impl_->renderer, w.last);
          w.repaint_at = p.repaint_after() ? std::optional<double>(now + *p.repaint_after()) : std::nullopt;
        }
      }
    }
    for (auto* s : syncs) {
      (*s)();
      delete s;
    }
  }
  // Syncs still queued are answered by their owners' time-outs; free them.
  SDL_Event e;
  while (SDL_PollEvent(&e))
    if (e.type == m.sync_event) delete static_cast<std::function<void()>*>(e.user.data1);
}

}  // namespace tandrel::ui::fw
