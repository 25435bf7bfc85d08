/*
 * Wraps an sd-bus connection with a thread of its own and builds desktop portal helpers on it:
 * reading a setting, watching one and choosing files. One mutex guards the bus, since sd-bus does
 * no locking itself; calls run under it on the caller's thread, while the connection's thread
 * polls, processes what arrived and hands signals to the registered callbacks. An eventfd wakes
 * that thread when another one may have left it work. Replies and watched signals are read into a
 * flat list of values, and the setting helpers rely on that flatness.
 */
#include "platform/desktop/bus/bus.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <systemd/sd-bus.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <thread>

#include "base/format.h"

namespace tandrel::platform::bus {

struct Connection::Impl {
  sd_bus* bus = nullptr;
  int wake = -1;  // eventfd: stop, or look at the queue again after a call
  std::mutex mu;  // sd-bus is used by one thread at a time
  // sd-bus and pending both keep raw pointers to a Watch, so it sits behind a unique_ptr, whose
  // target stays put when the vector grows, and is kept until the connection ends.
  struct Watch {
    Impl* impl;
    std::function<void(const std::vector<Value>&)> fn;
    sd_bus_slot* slot = nullptr;
  };
  std::vector<std::unique_ptr<Watch>> watches;  // under mu
  // Signals read while processing, delivered once mu is released.
  std::vector<std::pair<Watch*, std::vector<Value>>> pending;  // under mu
  std::jthread thread;

  // The order matters: the poll may sleep without a timeout, so the stop request needs a Poke to
  // be noticed, and the thread must be gone before the slots and the bus it uses are released. A
  // callback must not destroy its own connection, as the thread cannot join itself. Each part may
  // be absent, which lets this clean up after an Open that failed halfway.
  ~Impl() {
    if (thread.joinable()) {
      thread.request_stop();
      Poke();
      thread.join();
    }
    for (auto& w : watches) sd_bus_slot_unref(w->slot);
    if (bus) sd_bus_flush_close_unref(bus);
    if (wake >= 0) close(wake);
  }

  // The eventfd keeps a counter, so several pokes before the next look merge into one wake-up. A
  // write that fails because the counter is full loses nothing, as the descriptor is then readable
  // already.
  void Poke() const {
    uint64_t one = 1;
    [[maybe_unused]] ssize_t n = write(wake, &one, sizeof one);
  }

  // Each round processes what is queued, delivers the signals and sleeps only when there were
  // none. The descriptor, events and deadline are copied while mu is held, so that the poll itself
  // runs unlocked and other threads can make calls meanwhile.
  void Loop(std::stop_token stop) {
    while (!stop.stop_requested()) {
      std::vector<std::pair<Watch*, std::vector<Value>>> ready;
      pollfd fds[2] = {{-1, 0, 0}, {wake, POLLIN, 0}};
      int timeout_ms = -1;
      {
        std::lock_guard lock(mu);
        while (sd_bus_process(bus, nullptr) > 0) {
        }
        ready.swap(pending);
        fds[0].fd = sd_bus_get_fd(bus);
        const int events = sd_bus_get_events(bus);
        fds[0].events = static_cast<short>(events > 0 ? events : POLLIN);
        uint64_t until = 0;
        // The deadline is an absolute time in microseconds on the monotonic clock; the largest
        // value means there is none and leaves the poll without a timeout.
        if (sd_bus_get_timeout(bus, &until) >= 0 && until != std::numeric_limits<uint64_t>::max()) {
          timespec now{};
          clock_gettime(CLOCK_MONOTONIC, &now);
          const uint64_t now_us = static_cast<uint64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
          // Rounded up, so the poll does not end just short of the deadline and spin: 1500 µs left
          // gives (1500 + 999) / 1000 = 2 ms. The cap of 60000 ms keeps the cast within int;
          // waking early only costs another round.
          timeout_ms = until <= now_us ? 0 : static_cast<int>(std::min<uint64_t>((until - now_us + 999) / 1000, 60000));
        }
      }
      for (auto& [w, values] : ready) w->fn(values);
      if (!ready.empty()) continue;  // a callback may have taken a while: look again
      if (fds[0].fd < 0) return;     // the connection is gone
      if (poll(fds, 2, timeout_ms) < 0 && errno != EINTR) return;
      if (fds[1].revents & POLLIN) {
        // Reading sets the counter back to zero; left alone, it would make every later poll return
        // at once.
        uint64_t n;
        [[maybe_unused]] ssize_t r = read(wake, &n, sizeof n);
      }
      if (fds[0].revents & (POLLHUP | POLLERR)) {
        std::lock_guard lock(mu);
        while (sd_bus_process(bus, nullptr) > 0) {
        }
        ready.swap(pending);
        for (auto& [w, values] : ready) w->fn(values);
        return;
      }
    }
  }
};

namespace {

// Takes sd-bus's negative codes as well as a plain positive errno, which Open passes for the
// eventfd. A D-Bus error, when set, wins because it says more than a number.
base::Error BusError(std::string_view what, int r, const sd_bus_error* e = nullptr) {
  if (e && sd_bus_error_is_set(e)) return base::Errorf("%s: %s: %s", what, e->name, e->message ? e->message : "");
  return base::Errorf("%s: %s", what, std::strerror(r < 0 ? -r : r));
}

// The values of a message from where it stands; stops at a container other
// than a variant or a list of strings (the callers' messages have none).
std::vector<Value> ReadValues(sd_bus_message* m) {
  std::vector<Value> out;
  for (;;) {
    char type = 0;
    const char* contents = nullptr;
    if (sd_bus_message_peek_type(m, &type, &contents) <= 0) break;
    if (type == SD_BUS_TYPE_ARRAY && contents && std::string_view(contents) == "s") {
      // The array and its strings are allocated for the caller, so each string is freed once
      // copied, and then the array. A null array gives an empty list.
      char** strv = nullptr;
      if (sd_bus_message_read_strv(m, &strv) < 0) break;
      Strings list;
      for (char** one = strv; one && *one; ++one) {
        list.emplace_back(*one);
        free(*one);
      }
      free(strv);
      out.emplace_back(std::move(list));
      continue;
    }
    if (type == SD_BUS_TYPE_VARIANT) {
      if (sd_bus_message_enter_container(m, SD_BUS_TYPE_VARIANT, contents) < 0) break;
      // The content of a variant is spliced in without a mark, through nested ones too, so a
      // variant in a variant holding 1 gives the single value 1. If something inside cannot be
      // read, leaving the container fails and the reading stops there.
      std::vector<Value> inner = ReadValues(m);
      out.insert(out.end(), inner.begin(), inner.end());
      if (sd_bus_message_exit_container(m) < 0) break;
      continue;
    }
    // sd-bus writes through a pointer to the exact type the code names, hence a member for each; a
    // boolean is written as an int. Strings are only borrowed from the message and are copied
    // below.
    union {
      uint8_t y;
      int16_t n;
      uint16_t q;
      int32_t i;
      uint32_t u;
      int64_t x;
      uint64_t t;
      double d;
      int b;
      const char* s;
    } v{};
    switch (type) {
      case SD_BUS_TYPE_BYTE:
      case SD_BUS_TYPE_INT16:
      case SD_BUS_TYPE_UINT16:
      case SD_BUS_TYPE_INT32:
      case SD_BUS_TYPE_UINT32:
      case SD_BUS_TYPE_INT64:
      case SD_BUS_TYPE_UINT64:
      case SD_BUS_TYPE_DOUBLE:
      case SD_BUS_TYPE_BOOLEAN:
      case SD_BUS_TYPE_STRING:
      case SD_BUS_TYPE_OBJECT_PATH:
      case SD_BUS_TYPE_SIGNATURE:
        if (sd_bus_message_read_basic(m, type, &v) < 0) return out;
        break;
      default:
        return out;
    }
    switch (type) {
      case SD_BUS_TYPE_BYTE: out.emplace_back(int64_t{v.y}); break;
      case SD_BUS_TYPE_INT16: out.emplace_back(int64_t{v.n}); break;
      case SD_BUS_TYPE_UINT16: out.emplace_back(int64_t{v.q}); break;
      case SD_BUS_TYPE_INT32: out.emplace_back(int64_t{v.i}); break;
      case SD_BUS_TYPE_UINT32: out.emplace_back(int64_t{v.u}); break;
      case SD_BUS_TYPE_INT64: out.emplace_back(v.x); break;
      case SD_BUS_TYPE_UINT64:
        // Integers are kept as int64_t, so a larger uint64 has no place; the list ends here rather
        // than carry a negative number.
        if (v.t > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return out;
        out.emplace_back(static_cast<int64_t>(v.t));
        break;
      case SD_BUS_TYPE_DOUBLE: out.emplace_back(v.d); break;
      case SD_BUS_TYPE_BOOLEAN: out.emplace_back(v.b != 0); break;
      default: out.emplace_back(std::string(v.s ? v.s : "")); break;
    }
  }
  return out;
}

// The C++ type held by the argument picks the D-Bus type. After a failed step the rest are skipped
// and containers may be left open, so the caller has to drop the message.
int AppendArg(sd_bus_message* m, const Arg& a) {
  return std::visit(
      [&](const auto& v) -> int {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::string>) return sd_bus_message_append_basic(m, 's', v.c_str());
        else if constexpr (std::is_same_v<T, bool>) {
          // sd-bus reads an int for 'b'; given a pointer to a one-byte bool it would read past the
          // value.
          int b = v ? 1 : 0;
          return sd_bus_message_append_basic(m, 'b', &b);
        } else if constexpr (std::is_same_v<T, int32_t>) return sd_bus_message_append_basic(m, 'i', &v);
        else if constexpr (std::is_same_v<T, uint32_t>) return sd_bus_message_append_basic(m, 'u', &v);
        else if constexpr (std::is_same_v<T, int64_t>) return sd_bus_message_append_basic(m, 'x', &v);
        else if constexpr (std::is_same_v<T, double>) return sd_bus_message_append_basic(m, 'd', &v);
        else if constexpr (std::is_same_v<T, Strings>) {
          int r = sd_bus_message_open_container(m, 'a', "s");
          for (const std::string& one : v)
            if (r >= 0) r = sd_bus_message_append_basic(m, 's', one.c_str());
          return r < 0 ? r : sd_bus_message_close_container(m);
        } else {
          int r = sd_bus_message_open_container(m, 'a', "{sv}");
          for (const auto& [key, value] : v) {
            if (r >= 0) r = sd_bus_message_open_container(m, 'e', "sv");
            if (r >= 0) r = sd_bus_message_append_basic(m, 's', key.c_str());
            if (r >= 0) r = sd_bus_message_append(m, "v", "s", value.c_str());
            if (r >= 0) r = sd_bus_message_close_container(m);
          }
          return r < 0 ? r : sd_bus_message_close_container(m);
        }
      },
      a);
}

// Call, with the D-Bus error's name for the caller that tells errors apart.
base::Result<std::vector<Value>> CallNamed(Connection::Impl& impl, const std::string& destination,
                                           const std::string& path, const std::string& interface,
                                           const std::string& member, const std::vector<Arg>& args,
                                           std::chrono::milliseconds timeout, std::string* error_name) {
  const std::string what = base::Sprintf("calling %s.%s on %s", interface, member, destination);
  // Held through the wait for the reply, so other calls and the processing of signals stand still
  // for up to the timeout.
  std::lock_guard lock(impl.mu);
  sd_bus_message* m = nullptr;
  int r = sd_bus_message_new_method_call(impl.bus, &m, destination.c_str(), path.c_str(), interface.c_str(),
                                         member.c_str());
  if (r < 0) return base::Fail(BusError(what, r));
  for (const Arg& a : args) {
    if ((r = AppendArg(m, a)) < 0) {
      sd_bus_message_unref(m);
      return base::Fail(BusError(what, r));
    }
  }
  sd_bus_error err = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  // The timeout is passed in microseconds, so 2000 ms becomes 2000000; zero would select sd-bus's
  // default, not an immediate return.
  r = sd_bus_call(impl.bus, m, static_cast<uint64_t>(timeout.count()) * 1000, &err, &reply);
  sd_bus_message_unref(m);
  // Messages read while waiting sit in sd-bus's queue: have the thread look.
  impl.Poke();
  if (r < 0) {
    // The name and the text are copied out before sd_bus_error_free releases them. error_name
    // stays untouched when no D-Bus error is set.
    if (error_name && sd_bus_error_is_set(&err)) *error_name = err.name;
    base::Error e = BusError(what, r, &err);
    sd_bus_error_free(&err);
    return base::Fail(std::move(e));
  }
  std::vector<Value> out = ReadValues(reply);
  sd_bus_message_unref(reply);
  return out;
}

}  // namespace

Connection::Connection(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Connection::~Connection() = default;

base::Result<std::unique_ptr<Connection>> Connection::Open(const std::string& address) {
  auto impl = std::make_unique<Impl>();
  int r = 0;
  if (address.empty()) {
    r = sd_bus_open_user(&impl->bus);
    if (r < 0) return base::Fail(BusError("opening the session bus", r));
  } else {
    // Being a bus client makes the connection register with the bus and get its unique name, and
    // this has to be set before the start. On failure impl goes out of scope and releases the bus.
    if ((r = sd_bus_new(&impl->bus)) < 0 || (r = sd_bus_set_address(impl->bus, address.c_str())) < 0 ||
        (r = sd_bus_set_bus_client(impl->bus, 1)) < 0 || (r = sd_bus_start(impl->bus)) < 0)
      return base::Fail(BusError(base::Sprintf("opening the bus at %s", address), r));
  }
  impl->wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (impl->wake < 0) return base::Fail(BusError("opening the bus", errno));
  // The thread holds a bare pointer to Impl, which stays valid as the unique_ptr moves into
  // Connection. It starts last, when bus and wake are ready.
  Impl* raw = impl.get();
  impl->thread = std::jthread([raw](std::stop_token stop) { raw->Loop(stop); });
  return std::unique_ptr<Connection>(new Connection(std::move(impl)));
}

base::Result<std::vector<Value>> Connection::Call(const std::string& destination, const std::string& path,
                                                  const std::string& interface, const std::string& member,
                                                  const std::vector<Arg>& args, std::chrono::milliseconds timeout,
                                                  std::string* error_name) {
  return CallNamed(*impl_, destination, path, interface, member, args, timeout, error_name);
}

base::Status Connection::OnSignal(const Signal& which, std::function<void(const std::vector<Value>&)> fn) {
  if (which.path.empty() || which.interface.empty() || which.member.empty())
    return base::Fail(base::Errorf("a signal to watch needs its path, interface and member"));
  auto w = std::make_unique<Impl::Watch>(Impl::Watch{impl_.get(), std::move(fn)});
  std::lock_guard lock(impl_->mu);
  // The sender stays open: the portal's well-known name is not on its signals.
  const int r = sd_bus_match_signal(
      impl_->bus, &w->slot, nullptr, which.path.c_str(), which.interface.c_str(), which.member.c_str(),
      [](sd_bus_message* m, void* data, sd_bus_error*) -> int {
        // This only queues, because it runs inside sd_bus_process while mu is held. The values are
        // read now, as no reference to the message is kept.
        auto* w = static_cast<Impl::Watch*>(data);
        w->impl->pending.emplace_back(w, ReadValues(m));
        return 0;
      },
      w.get());
  if (r < 0) return base::Fail(BusError(base::Sprintf("watching %s.%s", which.interface, which.member), r));
  impl_->watches.push_back(std::move(w));
  impl_->Poke();
  return base::Ok();
}

namespace {
constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettings = "org.freedesktop.portal.Settings";
}  // namespace

// A portal without ReadOne is asked through Read, which wraps the value in a second variant.
// ReadValues flattens both, so a setting of 1 comes out as the same first element either way. Only
// an unknown method leads to the second try; a timeout or another error is returned.
base::Result<Value> ReadPortalSetting(Connection& bus, std::string_view ns, std::string_view key) {
  const std::vector<Arg> args{std::string(ns), std::string(key)};
  std::string error_name;
  auto got = bus.Call(kPortal, kPortalPath, kSettings, "ReadOne", args, std::chrono::seconds(2), &error_name);
  if (!got && error_name == SD_BUS_ERROR_UNKNOWN_METHOD)
    got = bus.Call(kPortal, kPortalPath, kSettings, "Read", args);
  if (!got) return base::Fail(got.error());
  if (got->empty()) return base::Fail(base::Errorf("the portal's %s %s: no value it can read", ns, key));
  return got->front();
}

base::Status WatchPortalSetting(Connection& bus, std::string ns, std::string key,
                                std::function<void(const Value&)> fn) {
  // The signal comes for other settings too, hence the filter on namespace and key. It carries two
  // strings and a variant; flattened, the value is third, and it is missing if its type could not
  // be read.
  return bus.OnSignal({kPortalPath, kSettings, "SettingChanged"},
                      [ns = std::move(ns), key = std::move(key), fn = std::move(fn)](const std::vector<Value>& v) {
                        if (v.size() < 3) return;
                        auto* n = std::get_if<std::string>(&v[0]);
                        auto* k = std::get_if<std::string>(&v[1]);
                        if (n && k && *n == ns && *k == key) fn(v[2]);
                      });
}

namespace {

// A portal request's answer, filled by the Response signal's handler on the
// connection's thread.
struct PortalAnswer {
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  // Starts as 2, the portal's code for an end that is neither success nor cancelling, so an answer
  // whose code cannot be read counts as a failure.
  uint32_t code = 2;
  Strings uris;
};

int onPortalResponse(sd_bus_message* m, void* data, sd_bus_error*) {
  auto* answer = static_cast<PortalAnswer*>(data);
  uint32_t code = 2;
  Strings uris;
  if (sd_bus_message_read(m, "u", &code) >= 0 && sd_bus_message_enter_container(m, 'a', "{sv}") >= 0) {
    while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
      const char* key = nullptr;
      if (sd_bus_message_read(m, "s", &key) < 0) break;
      // If uris holds something other than a list of strings, entering fails without moving on,
      // and the else branch skips the variant as it does for other keys.
      if (key && std::string_view(key) == "uris" && sd_bus_message_enter_container(m, 'v', "as") > 0) {
        char** strv = nullptr;
        if (sd_bus_message_read_strv(m, &strv) >= 0) {
          for (char** one = strv; one && *one; ++one) {
            uris.emplace_back(*one);
            free(*one);
          }
          free(strv);
        }
        sd_bus_message_exit_container(m);
      } else {
        sd_bus_message_skip(m, "v");
      }
      sd_bus_message_exit_container(m);
    }
  }
  std::lock_guard lock(answer->mu);
  answer->code = code;
  answer->uris = std::move(uris);
  answer->done = true;
  answer->cv.notify_all();
  return 0;
}

int appendPortalOptions(sd_bus_message* m, const PortalFileRequest& r, const std::string& token) {
  // k carries the first failure: from then on the remaining steps are skipped and that code is
  // returned.
  int k = sd_bus_message_open_container(m, 'a', "{sv}");
  auto text = [&](const char* key, const std::string& value) {
    if (k >= 0) k = sd_bus_message_append(m, "{sv}", key, "s", value.c_str());
  };
  auto flag = [&](const char* key, bool value) {
    if (k >= 0) k = sd_bus_message_append(m, "{sv}", key, "b", value ? 1 : 0);
  };
  // The portal puts this token into the request's path, so it must be the one the caller used to
  // build the path it listens on.
  text("handle_token", token);
  if (!r.accept_label.empty()) text("accept_label", r.accept_label);
  flag("directory", r.directory);
  flag("multiple", r.multiple);
  if (!r.filter_name.empty() && k >= 0) {
    // filters: a(sa(us)), each pattern of kind 1 (a media type).
    k = sd_bus_message_open_container(m, 'e', "sv");
    if (k >= 0) k = sd_bus_message_append(m, "s", "filters");
    if (k >= 0) k = sd_bus_message_open_container(m, 'v', "a(sa(us))");
    if (k >= 0) k = sd_bus_message_open_container(m, 'a', "(sa(us))");
    if (k >= 0) k = sd_bus_message_open_container(m, 'r', "sa(us)");
    if (k >= 0) k = sd_bus_message_append(m, "s", r.filter_name.c_str());
    if (k >= 0) k = sd_bus_message_open_container(m, 'a', "(us)");
    for (const std::string& type : r.mime_types)
      if (k >= 0) k = sd_bus_message_append(m, "(us)", 1u, type.c_str());
    // Closes the five containers opened above, innermost first: the pattern array, the struct, the
    // filter array, the variant and the dictionary entry. The option array itself is closed after
    // the block.
    for (int i = 0; i < 5 && k >= 0; ++i) k = sd_bus_message_close_container(m);
  }
  if (k >= 0) k = sd_bus_message_close_container(m);
  return k;
}

}  // namespace

// Blocks the caller until the answer comes or wait runs out. The answer is read on the
// connection's thread, so calling this from a signal callback would hold up that very thread and
// end in the time limit.
base::Result<Strings> PortalChooseFiles(Connection& bus, const PortalFileRequest& request,
                                        std::chrono::milliseconds wait) {
  Connection::Impl& impl = *bus.impl_;
  static std::atomic<unsigned> counter{0};
  const std::string token = base::Sprintf("tandrel%d_%d", static_cast<int>(getpid()), counter.fetch_add(1));
  // onPortalResponse writes here through a bare pointer, so the match slot has to be released
  // before this frame ends.
  PortalAnswer answer;
  sd_bus_slot* slot = nullptr;
  sd_bus_message* reply = nullptr;
  sd_bus_error err = SD_BUS_ERROR_NULL;
  int r = 0;
  {
    std::lock_guard lock(impl.mu);
    const char* unique = nullptr;
    if ((r = sd_bus_get_unique_name(impl.bus, &unique)) < 0) return base::Fail(BusError("the portal's chooser", r));
    // The request's path is known before the call, so its answer cannot be missed.
    std::string sender = unique + 1;  // without the ":"
    // The portal forms the path from the unique name with dots turned into underscores: ":1.42"
    // with token tandrel4711_0 gives a path ending in request/1_42/tandrel4711_0.
    for (char& c : sender)
      if (c == '.') c = '_';
    const std::string handle = "/org/freedesktop/portal/desktop/request/" + sender + "/" + token;
    r = sd_bus_match_signal(impl.bus, &slot, nullptr, handle.c_str(), "org.freedesktop.portal.Request", "Response",
                            onPortalResponse, &answer);
    if (r < 0) return base::Fail(BusError("watching the portal's answer", r));
    sd_bus_message* m = nullptr;
    r = sd_bus_message_new_method_call(impl.bus, &m, kPortal, kPortalPath, "org.freedesktop.portal.FileChooser",
                                       "OpenFile");
    if (r >= 0) r = sd_bus_message_append(m, "ss", "", request.title.c_str());
    if (r >= 0) r = appendPortalOptions(m, request, token);
    // Two seconds for the portal to accept the request, not for the user to choose; that comes
    // later and is bounded by wait.
    if (r >= 0) r = sd_bus_call(impl.bus, m, 2'000'000, &err, &reply);
    sd_bus_message_unref(m);
  }
  impl.Poke();
  auto done = [&](base::Result<Strings> out) {
    std::lock_guard lock(impl.mu);
    sd_bus_slot_unref(slot);
    sd_bus_message_unref(reply);
    sd_bus_error_free(&err);
    return out;
  };
  if (r < 0) return done(base::Fail(BusError("the portal's chooser", r, &err)));
  std::unique_lock lock(answer.mu);
  // The predicate covers an answer that arrived before the wait began, as well as spurious
  // wake-ups.
  if (!answer.cv.wait_for(lock, wait, [&] { return answer.done; }))
    return done(base::Fail(base::Error("the portal's chooser gave no answer")));
  // Cancelling is not an error: the caller sees it as a successful result with an empty list.
  if (answer.code == 1) return done(Strings{});
  if (answer.code != 0) return done(base::Fail(base::Error("the portal's chooser ended without a choice")));
  return done(std::move(answer.uris));
}

}  // namespace tandrel::platform::bus
