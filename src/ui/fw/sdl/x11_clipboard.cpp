/*
 * Moves clipboard data over X11 in both directions, on separate connections. Read and Types ask
 * the selection's owner to put its answer in a property of the Impl window and wait for the events
 * that announce it. Offer makes the program the owner and hands the bytes to a Server, whose
 * thread answers other programs. Both sides register their connection with Ours, so that OnError
 * swallows X errors on it. Small values travel in one property, larger ones by INCR, where
 * deleting the property asks for the next piece.
 */
#include "ui/fw/sdl/x11_clipboard.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
// Xlib names a type by a macro that base::Status would meet.
#undef Status
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include <chrono>
#include <cctype>
#include <cstring>
#include <optional>
#include <mutex>
#include <thread>

#include "base/format.h"

namespace tandrel::ui::fw {

namespace {

// Xlib's default error handler ends the program; a requestor whose window is
// gone before its answer must not. Errors on other connections go on to the
// handler that was there before (SDL's).
std::mutex ours_mu;
std::vector<Display*> ours;
XErrorHandler previous = nullptr;

// Xlib has one error handler for the whole process, so the connection decides whose error it is.
// Xlib ignores the return value; returning at all is what keeps the program running.
int OnError(Display* d, XErrorEvent* e) {
  {
    std::lock_guard lock(ours_mu);
    if (std::find(ours.begin(), ours.end(), d) != ours.end()) return 0;
  }
  return previous ? previous(d, e) : 0;
}

void Ours(Display* d, bool add) {
  std::lock_guard lock(ours_mu);
  if (add) {
    // Set once only: a second XSetErrorHandler would return OnError itself, which would then call
    // itself without end for foreign connections.
    if (!previous) previous = XSetErrorHandler(OnError);
    ours.push_back(d);
  } else {
    std::erase(ours, d);
  }
}

}  // namespace

struct X11Clipboard::Impl {
  Display* display = nullptr;
  ::Window window = 0;
  ~Impl() {
    if (display) {
      if (window) XDestroyWindow(display, window);
      XCloseDisplay(display);
      // The connection leaves the list last, since closing it can still bring in errors from
      // earlier requests, and OnError must recognize them.
      Ours(display, false);
    }
  }
  // The next event of a type for our window, or false at the deadline.
  bool Next(int type, XEvent* out, std::chrono::steady_clock::time_point deadline) {
    while (true) {
      // Events of other types or windows are dropped here, not kept for a later call. Xlib's own
      // queue has to be empty before poll, which sees only what is still in the socket.
      while (XPending(display)) {
        XNextEvent(display, out);
        if (out->type == type && out->xany.window == window) return true;
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd p{ConnectionNumber(display), POLLIN, 0};
      poll(&p, 1, static_cast<int>(left.count()));
    }
  }
};

// The owner side: its own display connection, used by its thread only.
struct X11Clipboard::Server {
  Display* display = nullptr;
  ::Window window = 0;
  // Stays -1 until Offer makes the eventfd, so a Server dropped before that has no thread to wake.
  int stop = -1;
  // Fixed once the thread runs: transfers point into these vectors, and the thread reads them
  // without a lock.
  std::map<std::string, std::vector<uint8_t>> data;
  std::jthread thread;
  // INCR transfers under way: the requestor deletes the property to ask for
  // the next piece; an empty piece ends it.
  struct Transfer {
    ::Window requestor;
    Atom property, type;
    const std::vector<uint8_t>* bytes;
    size_t offset = 0;
    bool ended = false;  // the empty piece is out
    std::chrono::steady_clock::time_point last;
  };
  std::vector<Transfer> transfers;
  static constexpr auto kIdle = std::chrono::seconds(10);  // a requestor silent that long is dropped

  // The order matters: wake Serve from its poll, join the thread, and only then close the
  // connection and the eventfd it was using.
  ~Server() {
    if (stop >= 0) {
      uint64_t one = 1;
      (void)!write(stop, &one, sizeof one);
    }
    thread = {};  // joins
    if (display) {
      XDestroyWindow(display, window);
      XCloseDisplay(display);
      Ours(display, false);
    }
    if (stop >= 0) close(stop);
  }

  // The reply's property field tells the outcome: None is a refusal, otherwise it names where the
  // answer lies. It starts as None, and the branches that write a property change it.
  void Answer(const XSelectionRequestEvent& req) {
    XEvent reply{};
    reply.xselection.type = SelectionNotify;
    reply.xselection.requestor = req.requestor;
    reply.xselection.selection = req.selection;
    reply.xselection.target = req.target;
    reply.xselection.time = req.time;
    reply.xselection.property = None;
    const Atom targets = XInternAtom(display, "TARGETS", False);
    const Atom property = req.property == None ? req.target : req.property;
    if (req.target == targets) {
      std::vector<Atom> list{targets};
      for (const auto& [type, bytes] : data) list.push_back(XInternAtom(display, type.c_str(), False));
      XChangeProperty(display, req.requestor, property, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(list.data()), static_cast<int>(list.size()));
      reply.xselection.property = property;
    } else {
      // An atom that does not exist makes XGetAtomName return null, with an error that OnError
      // swallows; the request is then refused like an unknown type.
      char* name = XGetAtomName(display, req.target);
      auto it = name ? data.find(name) : data.end();
      if (name) XFree(name);
      if (it != data.end() && it->second.size() <= kPiece) {
        XChangeProperty(display, req.requestor, property, req.target, 8, PropModeReplace, it->second.data(),
                        static_cast<int>(it->second.size()));
        reply.xselection.property = property;
      } else if (it != data.end()) {
        // INCR: the property names the size, and the pieces follow as the
        // requestor deletes it.
        XSelectInput(display, req.requestor, PropertyChangeMask);
        // The property events were selected first, so that a quick deletion is not missed. Xlib
        // takes format 32 data as an array of long, hence the type of size.
        long size = static_cast<long>(it->second.size());
        XChangeProperty(display, req.requestor, property, XInternAtom(display, "INCR", False), 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&size), 1);
        // A repeated request for the same window and property replaces the earlier transfer, so a
        // deletion matches at most one entry.
        std::erase_if(transfers, [&](const Transfer& t) { return t.requestor == req.requestor && t.property == property; });
        transfers.push_back({req.requestor, property, req.target, &it->second, 0, false,
                             std::chrono::steady_clock::now()});
        reply.xselection.property = property;
      }
    }
    XSendEvent(display, req.requestor, False, 0, &reply);
    XFlush(display);
  }

  // The next piece of a transfer whose requestor took the last one.
  void Next(const XPropertyEvent& e) {
    if (e.state != PropertyDelete) return;
    for (auto it = transfers.begin(); it != transfers.end(); ++it) {
      if (it->requestor != e.window || it->property != e.atom) continue;
      if (it->ended) {
        transfers.erase(it);
        return;
      }
      // A value of 3 * 262144 + 17 bytes goes out as three full pieces, then 17 bytes; the next
      // deletion gives n = 0, the empty piece.
      const size_t n = std::min(kPiece, it->bytes->size() - it->offset);
      XChangeProperty(display, it->requestor, it->property, it->type, 8, PropModeReplace,
                      it->bytes->data() + it->offset, static_cast<int>(n));
      XFlush(display);
      it->offset += n;
      it->ended = n == 0;
      it->last = std::chrono::steady_clock::now();
      if (it->ended) {
        // Done: the requestor's window is no business of ours any more.
        XSelectInput(display, it->requestor, NoEventMask);
        transfers.erase(it);
      }
      return;
    }
  }

  void Serve() {
    // Losing the selection ends the answers to new requests, but the loop stays until the
    // transfers already begun are finished or dropped.
    bool owner = true;
    while (owner || !transfers.empty()) {
      while (XPending(display)) {
        XEvent e;
        XNextEvent(display, &e);
        if (e.type == SelectionRequest && owner) Answer(e.xselectionrequest);
        if (e.type == PropertyNotify) Next(e.xproperty);
        if (e.type == SelectionClear) owner = false;  // another owner took it; transfers under way end
      }
      const auto now = std::chrono::steady_clock::now();
      std::erase_if(transfers, [&](const Transfer& t) { return now - t.last > kIdle; });
      if (!owner && transfers.empty()) return;
      pollfd p[2] = {{stop, POLLIN, 0}, {ConnectionNumber(display), POLLIN, 0}};
      // With nothing under way the thread sleeps until an event or the stop signal. With transfers
      // it wakes after a second at the latest, so a silent requestor is dropped after roughly 10
      // to 11 seconds.
      poll(p, 2, transfers.empty() ? -1 : 1000);
      if (p[0].revents) return;
    }
  }
};

X11Clipboard::X11Clipboard(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
X11Clipboard::~X11Clipboard() = default;

base::Status X11Clipboard::Offer(std::map<std::string, std::vector<uint8_t>> data) {
  // The old server is joined and its connection closed before the new one starts, so after a
  // failure below nothing of the earlier offer is served.
  server_.reset();
  auto s = std::make_unique<Server>();
  s->display = XOpenDisplay(nullptr);
  if (!s->display) return base::Fail(base::Errorf("no X11 display for the clipboard"));
  Ours(s->display, true);
  s->window = XCreateSimpleWindow(s->display, DefaultRootWindow(s->display), 0, 0, 1, 1, 0, 0, 0);
  s->data = std::move(data);
  const Atom clipboard = XInternAtom(s->display, "CLIPBOARD", False);
  XSetSelectionOwner(s->display, clipboard, s->window, CurrentTime);
  XFlush(s->display);
  // This round trip confirms the ownership before the thread exists; once the thread starts, the
  // connection is its alone.
  if (XGetSelectionOwner(s->display, clipboard) != s->window)
    return base::Fail(base::Errorf("could not take the clipboard"));
  s->stop = eventfd(0, EFD_CLOEXEC);
  Server* raw = s.get();
  s->thread = std::jthread([raw] { raw->Serve(); });
  server_ = std::move(s);
  return base::Ok();
}

std::unique_ptr<X11Clipboard> X11Clipboard::Open() {
  auto impl = std::make_unique<Impl>();
  impl->display = XOpenDisplay(nullptr);
  if (!impl->display) return nullptr;
  Ours(impl->display, true);
  impl->window = XCreateSimpleWindow(impl->display, DefaultRootWindow(impl->display), 0, 0, 1, 1, 0, 0, 0);
  // Without this mask no PropertyNotify would come for the window, and Read could not see the
  // pieces of an INCR transfer.
  XSelectInput(impl->display, impl->window, PropertyChangeMask);
  return std::unique_ptr<X11Clipboard>(new X11Clipboard(std::move(impl)));
}

base::Result<std::vector<uint8_t>> X11Clipboard::Read(const std::string& type, size_t max_bytes) {
  Display* d = impl_->display;
  const Atom clipboard = XInternAtom(d, "CLIPBOARD", False);
  const Atom target = XInternAtom(d, type.c_str(), False);
  const Atom prop = XInternAtom(d, "TANDREL_CLIPBOARD", False);
  const Atom incr = XInternAtom(d, "INCR", False);
  if (XGetSelectionOwner(d, clipboard) == None) return base::Fail(base::Errorf("the clipboard is empty"));
  // Clears what a request that ended halfway may have left. Types uses the same property, window
  // and event queue, so calls on one object must not overlap.
  XDeleteProperty(d, impl_->window, prop);
  XConvertSelection(d, clipboard, target, prop, impl_->window, CurrentTime);
  XFlush(d);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  XEvent e;
  if (!impl_->Next(SelectionNotify, &e, deadline)) return base::Fail(base::Errorf("no answer from the clipboard's owner"));
  if (e.xselection.property == None) return base::Fail(base::Errorf("the clipboard holds no %s", type));

  // Appends the whole property to out and deletes it, which in an INCR transfer also asks for the
  // next piece. Offsets and lengths count 32-bit units, so one request brings at most 4 MiB: for
  // 10 MiB the offsets are 0, 1048576 and 2097152.
  auto read_prop = [&](std::vector<uint8_t>& out, Atom* got_type) -> bool {
    Atom actual = None;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    long offset = 0;
    do {
      if (XGetWindowProperty(d, impl_->window, prop, offset, 1 << 20, False, AnyPropertyType, &actual, &format, &n,
                             &after, &data) != Success)
        return false;
      const size_t bytes = n * static_cast<size_t>(format / 8);
      if (data) {
        out.insert(out.end(), data, data + bytes);
        XFree(data);
      }
      offset += static_cast<long>(bytes / 4);
    } while (after > 0);
    *got_type = actual;
    XDeleteProperty(d, impl_->window, prop);
    XFlush(d);
    return true;
  };

  const auto too_big = [&] {
    return base::Errorf("the clipboard's %s is over %d MiB", type, static_cast<int64_t>(max_bytes >> 20));
  };
  std::vector<uint8_t> out;
  Atom got = None;
  if (!read_prop(out, &got)) return base::Fail(base::Errorf("reading the clipboard failed"));
  if (got != incr) {
    if (out.size() > max_bytes) return base::Fail(too_big());
    return out;
  }
  // A large transfer comes in pieces, each announced by a new property; an
  // empty piece ends it. (Deleting the INCR property asked for the first.)
  if (out.size() >= 4) {
    // A value announced as too large is refused before its pieces are collected.
    uint32_t announced = 0;
    std::memcpy(&announced, out.data(), 4);
    if (announced > max_bytes) return base::Fail(too_big());
  }
  out.clear();
  while (true) {
    XEvent pe;
    do {
      // Our own deletions raise PropertyNotify too, hence the check for PropertyNewValue. The five
      // seconds start again with each event.
      if (!impl_->Next(PropertyNotify, &pe, std::chrono::steady_clock::now() + std::chrono::seconds(5)))
        return base::Fail(base::Errorf("the clipboard's owner stopped sending"));
    } while (pe.xproperty.atom != prop || pe.xproperty.state != PropertyNewValue);
    std::vector<uint8_t> piece;
    if (!read_prop(piece, &got)) return base::Fail(base::Errorf("reading the clipboard failed"));
    if (piece.empty()) return out;
    if (out.size() + piece.size() > max_bytes) return base::Fail(too_big());
    out.insert(out.end(), piece.begin(), piece.end());
  }
}

unsigned long X11Clipboard::Owner() {
  Display* d = impl_->display;
  return XGetSelectionOwner(d, XInternAtom(d, "CLIPBOARD", False));
}

base::Result<std::vector<std::string>> X11Clipboard::Types() {
  Display* d = impl_->display;
  const Atom clipboard = XInternAtom(d, "CLIPBOARD", False);
  const Atom targets = XInternAtom(d, "TARGETS", False);
  const Atom prop = XInternAtom(d, "TANDREL_CLIPBOARD", False);
  if (XGetSelectionOwner(d, clipboard) == None) return std::vector<std::string>{};
  XDeleteProperty(d, impl_->window, prop);
  XConvertSelection(d, clipboard, targets, prop, impl_->window, CurrentTime);
  XFlush(d);
  XEvent e;
  if (!impl_->Next(SelectionNotify, &e, std::chrono::steady_clock::now() + std::chrono::seconds(2)))
    return base::Fail(base::Errorf("no answer from the clipboard's owner"));
  if (e.xselection.property == None) return base::Fail(base::Errorf("the clipboard's owner lists no types"));
  Atom actual = None;
  int format = 0;
  unsigned long n = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d, impl_->window, prop, 0, 4096, True, XA_ATOM, &actual, &format, &n, &after, &data) !=
      Success)
    return base::Fail(base::Errorf("reading the clipboard's types failed"));
  std::vector<Atom> offered;
  // Format 32 comes as longs, whatever their width.
  if (data && actual == XA_ATOM && format == 32) {
    const auto* atoms = reinterpret_cast<const Atom*>(data);
    offered.assign(atoms, atoms + n);
  }
  if (data) XFree(data);
  const std::pair<const char*, const char*> known[] = {
      {"UTF8_STRING", "text/plain"}, {"text/plain;charset=utf-8", "text/plain"}, {"text/plain", "text/plain"},
      {"STRING", "text/plain"},      {"TEXT", "text/plain"},                     {"text/html", "text/html"},
      {"image/png", "image/png"},    {"text/uri-list", "text/uri-list"}};
  std::vector<std::string> out;
  // Keeps the owner's order and names each type once: UTF8_STRING, STRING and image/png give
  // text/plain and image/png.
  for (Atom a : offered)
    for (const auto& [target, type] : known)
      if (a == XInternAtom(d, target, False) && std::find(out.begin(), out.end(), type) == out.end())
        out.push_back(type);
  return out;
}

}  // namespace tandrel::ui::fw
