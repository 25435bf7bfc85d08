// Finding, loading and calling libtandrel-ts.so.
#include "treesitter/library.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include "base/format.h"
#include "paths/paths.h"

namespace tandrel::treesitter {
namespace {

// Locates the native parser, loads it, and turns source text into decoded records through five C
// entry points. Find yields a path and Open makes a Library from it; Default does both once and
// keeps the outcome. Parse goes through ParseWords, which copies the native result into its own
// vector and releases the handle, then hands the words to DecodeBuffer; Decode joins at that last
// step with words made elsewhere. Load failures go through MakeLoadError, so callers can recover
// the path and the cause.
constexpr std::size_t kInfoCapacity = 65536;
constexpr uint64_t kMaxSource = 4294967294ULL;  // 2^32 - 2
constexpr uint64_t kMinMemory = 134217728ULL;   // 128 MiB
constexpr uint64_t kMaxMemory = 1073741824ULL;  // 1 GiB

bool isRegularFile(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// dlerror clears its message when read, so this may be called only once per failure, before
// another dl call replaces the text.
std::string dlerrorText() {
  const char* e = ::dlerror();
  return e == nullptr ? std::string("unknown loader error") : std::string(e);
}

// Drops one final newline but keeps empty entries between others, so later ones hold their
// positions: "a\n\nb\n" gives "a", "" and "b". Empty text gives an empty list.
std::vector<std::string> splitList(std::string text) {
  std::vector<std::string> out;
  if (!text.empty() && text.back() == '\n') text.pop_back();
  if (text.empty()) return out;
  std::size_t from = 0;
  for (;;) {
    const std::size_t lf = text.find('\n', from);
    if (lf == std::string::npos) {
      out.push_back(text.substr(from));
      return out;
    }
    out.push_back(text.substr(from, lf - from));
    from = lf + 1;
  }
}

base::Result<std::string> ownPath() {
  std::string buf(PATH_MAX, '\0');
  const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
  if (n < 0) return base::Fail(base::PathErrno("readlink", "/proc/self/exe", errno));
  // readlink writes no terminator; its count sets the length.
  buf.resize(static_cast<std::size_t>(n));
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(buf.c_str(), nullptr), &std::free);
  return real ? std::string(real.get()) : buf;
}

// Mapping a library shorter than its segments faults on first touch, inside
// dlopen, where no error can be returned: so an ELF file whose header,
// program headers or loaded segments reach past its end is refused before
// loading. Anything else is left to dlopen, which refuses it in words.
base::Status checkWhole(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // A file that cannot be opened passes here, so that dlopen reports the reason.
  if (fd < 0) return base::Ok();
  struct Close {
    int fd;
    ~Close() { ::close(fd); }
  } closer{fd};
  struct stat st{};
  if (::fstat(fd, &st) != 0) return base::Fail(base::PathErrno("stat", path, errno));
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  auto readAt = [&](void* into, uint64_t bytes, uint64_t at) {
    // Testing at first keeps size - at from wrapping. With size 100, 20 bytes at 90 fail because
    // only 10 remain.
    return at <= size && bytes <= size - at &&
           ::pread(fd, into, bytes, static_cast<off_t>(at)) == static_cast<ssize_t>(bytes);
  };
  auto cut = [&](uint64_t needed) {
    return base::Fail(
        base::Errorf("the file is cut short: it is %d bytes, its contents reach byte %d", size, needed));
  };
  unsigned char magic[EI_NIDENT] = {};
  if (!readAt(magic, SELFMAG, 0) || std::memcmp(magic, ELFMAG, SELFMAG) != 0) return base::Ok();
  Elf64_Ehdr eh{};
  if (!readAt(&eh, sizeof eh, 0)) return cut(sizeof eh);
  if (eh.e_ident[EI_CLASS] != ELFCLASS64 || eh.e_phentsize != sizeof(Elf64_Phdr)) return base::Ok();
  // The count is widened before multiplying. The offset is also tested alone below, since a huge
  // one could wrap the sum back under size.
  const uint64_t ph_end = eh.e_phoff + uint64_t{eh.e_phnum} * sizeof(Elf64_Phdr);
  if (eh.e_phoff > size || ph_end > size) return cut(ph_end);
  if (eh.e_shoff != 0) {
    const uint64_t sh_end = eh.e_shoff + uint64_t{eh.e_shnum} * eh.e_shentsize;
    if (eh.e_shoff > size || sh_end > size) return cut(sh_end);
  }
  for (uint64_t i = 0; i < eh.e_phnum; ++i) {
    Elf64_Phdr ph{};
    if (!readAt(&ph, sizeof ph, eh.e_phoff + i * sizeof ph)) return cut(ph_end);
    if (ph.p_type != PT_LOAD && ph.p_type != PT_DYNAMIC) continue;
    // Uses the size in the file, not in memory, because zero-filled data has no bytes on disk. An
    // end below the offset means the sum wrapped.
    const uint64_t end = ph.p_offset + ph.p_filesz;
    if (ph.p_offset > size || end < ph.p_offset || end > size) return cut(end);
  }
  return base::Ok();
}

}  // namespace

std::string LoadError::Error() const {
  if (Path.empty() && !Searched.empty()) {
    std::string joined;
    for (const std::string& s : Searched) joined += (joined.empty() ? "" : ", ") + s;
    return base::Sprintf("%v: looked in %s; %s", Err, joined, kLibraryAdvice);
  }
  // Matches through the chain, so the cause that Find wraps with the variable's name takes this
  // form too.
  if (base::Is(Err, ErrLibraryNotFound)) return base::Sprintf("%v at %s; %s", Err, Path, kLibraryAdvice);
  return base::Sprintf("load %s: %v; %s", Path, Err, kLibraryAdvice);
}

base::Error MakeLoadError(LoadError e) {
  // Text and cause are taken out before e is moved into the payload.
  std::string text = e.Error();
  base::Error cause = e.Err;
  return base::WithPayload(std::move(text), std::move(e), {std::move(cause)});
}

base::Result<std::string> Find() {
  const char* env = std::getenv("TANDREL_TS_LIBRARY");
  // An empty variable counts as unset. A set one is final: if it names no regular file, the search
  // beside the program is not tried.
  if (env != nullptr && *env != '\0') {
    auto abs = paths::Abs(env);
    if (!abs) return base::Fail(MakeLoadError({env, {}, abs.error()}));
    if (isRegularFile(*abs)) return *abs;
    return base::Fail(MakeLoadError(
        {*abs, {}, base::Errorf("%w (%s is set)", ErrLibraryNotFound, "TANDREL_TS_LIBRARY")}));
  }
  auto self = ownPath();
  if (!self) return base::Fail(MakeLoadError({"", {}, self.error()}));
  const std::string dir = paths::Dir(*self);
  const std::vector<std::string> searched = {paths::Join(dir, "..", kLibraryFile),
                                             paths::Join(dir, kLibraryFile)};
  for (const std::string& p : searched) {
    if (isRegularFile(p)) return p;
  }
  return base::Fail(MakeLoadError({"", searched, ErrLibraryNotFound}));
}

base::Result<Library> Open(std::string_view path) {
  auto abs = paths::Abs(path);
  if (!abs) return base::Fail(MakeLoadError({std::string(path), {}, abs.error()}));
  if (base::Status whole = checkWhole(*abs); !whole) return base::Fail(MakeLoadError({*abs, {}, whole.error()}));
  // RTLD_NOW makes unresolved symbols fail here instead of at a first call; RTLD_LOCAL keeps the
  // library's symbols from serving later loads.
  void* handle = ::dlopen(abs->c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    std::string why = dlerrorText();
    struct stat st{};
    // Separates an absent file from one that exists but will not load, for which the loader's own
    // words are kept.
    const bool missing = ::stat(abs->c_str(), &st) != 0 && errno == ENOENT;
    return base::Fail(MakeLoadError({*abs, {}, missing ? ErrLibraryNotFound : base::Error(std::move(why))}));
  }
  auto fail = [&](base::Error cause) {
    if (::dlclose(handle) != 0) cause = base::Join({cause, base::Error(dlerrorText())});
    return base::Fail(MakeLoadError({*abs, {}, std::move(cause)}));
  };

  void* fns[5] = {};
  // The order matters: the casts below pick functions by index.
  static constexpr const char* kExports[5] = {"tandrel_ts_abi", "tandrel_ts_parse", "tandrel_ts_read",
                                              "tandrel_ts_free", "tandrel_ts_info"};
  for (int i = 0; i < 5; ++i) {
    ::dlerror();
    fns[i] = ::dlsym(handle, kExports[i]);
    if (fns[i] == nullptr) {
      return fail(base::Errorf("not a libtandrel-ts library: resolve %s: %w", kExports[i],
                               base::Error(dlerrorText())));
    }
  }
  // The version is checked before any other export is called, since their signatures and the
  // buffer format depend on it.
  const uint64_t abi = reinterpret_cast<Library::Fn0>(fns[0])();
  if (abi != kInterfaceVersion) {
    return fail(base::Errorf("its format is version %d, this build reads %d", abi, kInterfaceVersion));
  }

  Library lib;
  lib.path_ = *abs;
  lib.parse_ = reinterpret_cast<Library::Fn7>(fns[1]);
  lib.read_ = reinterpret_cast<Library::Fn2>(fns[2]);
  lib.free_ = reinterpret_cast<Library::Fn1>(fns[3]);
  lib.info_ = reinterpret_cast<Library::Fn3>(fns[4]);
  std::string buf(kInfoCapacity, '\0');
  // Item n is copied out of the shared buffer; a reported length above the capacity gives an empty
  // string.
  auto item = [&](uint64_t n) {
    const uint64_t len = lib.info_(n, reinterpret_cast<uint64_t>(buf.data()), kInfoCapacity);
    return len <= kInfoCapacity ? buf.substr(0, len) : std::string();
  };
  lib.version_ = item(0);
  lib.names_.Kinds = splitList(item(1));
  lib.names_.NodeTypes = splitList(item(2));
  lib.names_.RefKinds = splitList(item(3));
  lib.missing_ = item(4);
  // The handle is dropped without dlclose, so the plain function pointers stay valid in every copy
  // of lib.
  return lib;
}

const base::Result<Library>& Default() {
  // A static local is initialised once even under concurrent calls. A failure is kept as well, so
  // changing the variable later has no effect.
  static const base::Result<Library> kept = []() -> base::Result<Library> {
    auto path = Find();
    if (!path) return base::Fail(path.error());
    return Open(*path);
  }();
  return kept;
}

uint64_t TimeoutMillis(std::chrono::nanoseconds timeout, uint64_t bytes) {
  int64_t ns = timeout.count();
  // One second plus 4,882 ns a byte, at most ten seconds: 100,000 bytes give 1,488.2 ms, sent as
  // 1,489.
  if (ns == 0) ns = std::min<int64_t>(1'000'000'000LL + 4'882LL * static_cast<int64_t>(bytes), 10'000'000'000LL);
  if (ns < 0) return 0;
  // Rounds up, so that 1 ns becomes 1 ms and not 0, which would mean no time-out.
  return static_cast<uint64_t>((ns + 999'999) / 1'000'000);
}

uint64_t MemoryLimit(int64_t limit, uint64_t bytes) {
  if (limit < 0) return 0;
  if (limit > 0) return static_cast<uint64_t>(limit);
  // 1 MiB of source gets 384 MiB; up to 349,525 bytes the 128 MiB floor applies.
  return std::clamp<uint64_t>(384 * bytes, kMinMemory, kMaxMemory);
}

base::Result<std::vector<uint32_t>> Library::ParseWords(Language lang, std::string_view src,
                                                        std::chrono::nanoseconds timeout,
                                                        int64_t memory_limit, uint64_t flag) const {
  if (!Valid(lang)) return base::Fail(base::Errorf("treesitter: unknown language %d", static_cast<int32_t>(lang)));
  if (src.size() > kMaxSource) {
    return base::Fail(base::Errorf("treesitter: %d bytes is more than a parser can address", src.size()));
  }
  const char one_byte[1] = {0};
  // An empty view may hold a null pointer, so a real address goes with length 0.
  const char* data = src.empty() ? one_byte : src.data();
  uint64_t size = 0;
  const uint64_t handle =
      parse_(static_cast<uint64_t>(lang), reinterpret_cast<uint64_t>(data), src.size(), flag,
             TimeoutMillis(timeout, src.size()), MemoryLimit(memory_limit, src.size()),
             reinterpret_cast<uint64_t>(&size));
  if (handle == 0) return base::Fail(base::Errorf("treesitter: out of memory"));
  // Frees the native result on every return below, including the failed ones.
  struct Release {
    Fn1 free;
    uint64_t handle;
    ~Release() { free(handle); }
  } release{free_, handle};
  // 104 bytes are 26 words, the same minimum that Decode demands.
  if (size % 4 != 0 || size < 104) {
    return base::Fail(base::Errorf("treesitter: result of %d bytes is not a valid buffer", size));
  }
  std::vector<uint32_t> words;
  try {
    // Must precede read_, which is told no capacity and relies on words being large enough.
    words.resize(size / 4);
  } catch (const std::exception&) {
    return base::Fail(base::Errorf("treesitter: out of memory"));
  }
  read_(handle, reinterpret_cast<uint64_t>(words.data()));
  return words;
}

base::Result<Decoded> Library::Parse(Language lang, std::string_view src, std::chrono::nanoseconds timeout,
                                     int64_t memory_limit, uint64_t flag) const {
  auto words = TRY(ParseWords(lang, src, timeout, memory_limit, flag));
  return DecodeBuffer(names_, lang, src, words);
}

base::Result<Decoded> Library::Decode(Language lang, std::string_view src,
                                      std::span<const uint32_t> words) const {
  // These words did not pass through ParseWords, so the minimum length is checked again before
  // decoding.
  if (words.size() <= 25) return base::Fail(base::Errorf("treesitter: bad buffer: %d words", words.size()));
  return DecodeBuffer(names_, lang, src, words);
}

}  // namespace tandrel::treesitter
