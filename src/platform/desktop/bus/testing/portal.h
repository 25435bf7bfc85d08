// A private session bus and a stand-in desktop portal for tests: the real
// dbus-daemon (Debian's dbus) on a socket in a temporary folder, and the
// portal's settings served with sd-bus.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

namespace tandrel::platform::bus::testing {

namespace fs = std::filesystem;

// A private session bus: dbus-daemon on a socket in a temporary folder, with
// no service activation, so nothing but our stand-ins answers on it.
class PrivateBus {
 public:
  PrivateBus() {
    dir_ = fs::temp_directory_path() / ("bus-test-" + std::to_string(getpid()) + "-" + std::to_string(counter_++));
    fs::create_directories(dir_);
    const fs::path conf = dir_ / "bus.conf";
    std::ofstream(conf) << "<busconfig><type>session</type><listen>unix:path=" << (dir_ / "socket").string()
                        << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                           "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                           "<allow own=\"*\"/></policy></busconfig>";
    // Made before the fork: the child of a threaded program must not allocate.
    const std::string config_arg = "--config-file=" + conf.string();
    int out[2];
    if (pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], 1);
      close(out[0]);
      execlp("dbus-daemon", "dbus-daemon", config_arg.c_str(), "--nofork",
             "--print-address=1", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(out[1]);
    // The daemon prints its address once it listens.
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') address_ += c;
    close(out[0]);
  }
  ~PrivateBus() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  const std::string& address() const { return address_; }

 private:
  static inline std::atomic<int> counter_ = 0;
  fs::path dir_;
  pid_t pid_ = -1;
  std::string address_;
};

// A stand-in for the desktop portal's settings: the appearance's colour
// scheme, through ReadOne and Read (or Read alone, as older portals answer).
class StandInPortal {
 public:
  StandInPortal(const std::string& address, uint32_t scheme, bool read_one) : scheme_(scheme) {
    sd_bus_new(&bus_);
    sd_bus_set_address(bus_, address.c_str());
    sd_bus_set_bus_client(bus_, 1);
    if (sd_bus_start(bus_) < 0) return;
    sd_bus_add_object_vtable(bus_, nullptr, "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings",
                             read_one ? kWithReadOne : kReadOnly, this);
    ready_ = sd_bus_request_name(bus_, "org.freedesktop.portal.Desktop", 0) >= 0;
    thread_ = std::jthread([this](std::stop_token stop) {
      while (!stop.stop_requested()) {
        {
          std::lock_guard lock(mu_);
          while (sd_bus_process(bus_, nullptr) > 0) {
          }
        }
        sd_bus_wait(bus_, 50'000);
      }
    });
  }
  ~StandInPortal() {
    thread_ = {};
    sd_bus_flush_close_unref(bus_);
  }
  bool ready() const { return ready_; }
  void Change(const char* ns, const char* key, uint32_t scheme) {
    std::lock_guard lock(mu_);
    scheme_ = scheme;
    sd_bus_emit_signal(bus_, "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings", "SettingChanged",
                       "ssv", ns, key, "u", scheme);
  }

 private:
  static bool Known(sd_bus_message* m, sd_bus_error* err) {
    const char *ns = nullptr, *key = nullptr;
    if (sd_bus_message_read(m, "ss", &ns, &key) < 0) return false;
    if (std::string(ns) == "org.freedesktop.appearance" && std::string(key) == "color-scheme") return true;
    sd_bus_error_set(err, "org.freedesktop.portal.Error.NotFound", "Requested setting not found");
    return false;
  }
  static int ReadOne(sd_bus_message* m, void* data, sd_bus_error* err) {
    if (!Known(m, err)) return -ENOENT;
    return sd_bus_reply_method_return(m, "v", "u", static_cast<StandInPortal*>(data)->scheme_.load());
  }
  static int Read(sd_bus_message* m, void* data, sd_bus_error* err) {
    if (!Known(m, err)) return -ENOENT;
    return sd_bus_reply_method_return(m, "v", "v", "u", static_cast<StandInPortal*>(data)->scheme_.load());
  }
  static constexpr sd_bus_vtable kWithReadOne[] = {
      SD_BUS_VTABLE_START(0),
      SD_BUS_METHOD("ReadOne", "ss", "v", ReadOne, SD_BUS_VTABLE_UNPRIVILEGED),
      SD_BUS_METHOD("Read", "ss", "v", Read, SD_BUS_VTABLE_UNPRIVILEGED),
      SD_BUS_SIGNAL("SettingChanged", "ssv", 0),
      SD_BUS_VTABLE_END,
  };
  static constexpr sd_bus_vtable kReadOnly[] = {
      SD_BUS_VTABLE_START(0),
      SD_BUS_METHOD("Read", "ss", "v", Read, SD_BUS_VTABLE_UNPRIVILEGED),
      SD_BUS_SIGNAL("SettingChanged", "ssv", 0),
      SD_BUS_VTABLE_END,
  };

  sd_bus* bus_ = nullptr;
  std::atomic<uint32_t> scheme_;
  std::mutex mu_;
  bool ready_ = false;
  std::jthread thread_;
};

}  // namespace tandrel::platform::bus::testing
