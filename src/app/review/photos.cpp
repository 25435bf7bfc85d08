// Comment photos: each picture's header is read without decoding it, the
// bytes are stored once by their hash, and the composer gets the records to
// attach. A blob attached to nothing goes at the next sweep.
#include "app/review/photos.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <memory>

#include "app/review/comments_ops.h"
#include "app/root/app.h"
#include "app/root/guest.h"
#include "app/root/project.h"
#include "base/error.h"
#include "base/format.h"
#include "paths/paths.h"
#include "store/blobs.h"
#include "uiscene/picture.h"

namespace tandrel::app {

using namespace std::chrono_literals;

namespace {

// At most limit bytes of the file, read straight into one buffer sized from
// the file's own size; a read or close failure is the error.
base::Result<std::string> readUpTo(std::string_view path, int64_t limit) {
  // Opened without waiting, so a FIFO or a device is refused instead of
  // holding the worker until something writes to it.
  int fd = ::open(std::string(path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  // A failed open leaves no descriptor to close. The paths below that return after this point
  // close fd first.
  if (fd < 0) return base::Fail(base::ErrnoError(errno));
  struct stat st {};
  // The check is made on the open descriptor, not on the path, so what is checked is also what
  // gets read.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    // A folder opens for reading without error, so it has to be caught here; EISDIR gives it the
    // system's own wording.
    if (S_ISDIR(st.st_mode)) return base::Fail(base::ErrnoError(EISDIR));
    return base::Fail(base::Error("it isn't a file"));
  }
  const int64_t guess = st.st_size;
  // The extra byte leaves room for the read that finds the end, so a 100,000-byte file fits a
  // 100,001-byte buffer and never grows it. The floor of 65536 serves files that report size 0,
  // and limit must not be below that floor for the clamp to be valid.
  std::string bytes(static_cast<size_t>(std::clamp<int64_t>(guess + 1, 65536, limit)), '\0');
  size_t got = 0;
  for (;;) {
    // The buffer fills when the file is longer than its reported size. It doubles up to limit, and
    // at limit the loop stops without an error: the caller learns of a longer file from the length
    // it gets.
    if (got == bytes.size()) {
      if (std::ssize(bytes) >= limit) break;
      bytes.resize(static_cast<size_t>(std::min<int64_t>(limit, std::ssize(bytes) * 2)));
    }
    ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Kept before close, which may set errno itself.
      int e = errno;
      ::close(fd);
      return base::Fail(base::ErrnoError(e));
    }
    // The buffer has room at this point, so zero bytes can only mean the end of the file.
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  // Cuts off the zero fill that the reads didn't reach.
  bytes.resize(got);
  if (::close(fd) != 0) return base::Fail(base::ErrnoError(errno));
  return bytes;
}

bool attachable(uiscene::PictureFormat f) {
  using enum uiscene::PictureFormat;
  // A header can be readable and its format still not be one of these four; storePhoto answers
  // both cases with the same message.
  return f == kPNG || f == kJPEG || f == kGIF || f == kWebP;
}

}  // namespace

// The checks run from cheapest to dearest and nothing is stored until they have passed. The name
// goes into messages and the returned record, and plays no part in deciding the format.
base::Result<model::Photo> storePhoto(const base::Context& ctx, store::Store& st, std::string_view name,
                                      std::string_view bytes) {
  if (std::ssize(bytes) > kPhotoBytes) {
    // The shift turns bytes into whole MiB for the message: 20971520 >> 20 is 20.
    return base::Fail(base::Errorf("%s is over %d MB, the most a photo may be.", name, kPhotoBytes >> 20));
  }
  auto config = uiscene::ReadConfig(bytes);
  if (!config || !attachable(config->Format)) {
    return base::Fail(
        base::Errorf("%s isn't a picture Tandrel can attach: it takes PNG, JPEG, GIF and WebP.", name));
  }
  // The limit is inclusive for each side: 8000 passes and 8001 is refused.
  if (config->Width > kPhotoSide || config->Height > kPhotoSide) {
    return base::Fail(base::Errorf("%s is %d by %d pixels; a photo's sides may be at most %d.", name,
                                   config->Width, config->Height, kPhotoSide));
  }
  // Built from the format found in the bytes, so a PNG called holiday.jpg is stored as image/png.
  std::string mime = "image/" + std::string(uiscene::FormatName(config->Format));
  auto blob = store::PutBlob(ctx, st, store::BytesReader(bytes), {"", mime, config->Width, config->Height});
  if (!blob) return base::Fail(base::Errorf("store %s: %w", name, blob.error()));
  return model::Photo{blob->Hash, mime, config->Width, config->Height, std::string(name)};
}

base::Result<model::Photo> storePhotoFile(const base::Context& ctx, store::Store& st, std::string_view path) {
  const std::string name = paths::Base(path);
  // One byte past the limit is enough for storePhoto to refuse the file by its size: a huge file
  // costs 20971521 bytes of reading, not its whole length.
  auto bytes = readUpTo(path, kPhotoBytes + 1);
  if (!bytes) return base::Fail(base::Errorf("%s couldn't be read: %w", name, bytes.error()));
  return storePhoto(ctx, st, name, *bytes);
}

// The shared path of picked and pasted photos: work runs on a map worker and its result is posted
// back to done. Call it on the UI thread.
void Comments::storePhotos(photosDone done, photosWork work) {
  p_.app_->assertUI();
  // A guest is answered before this call returns, so done has to cope with running inside it.
  if (isGuest(p_)) {
    if (done) done({}, base::Fail(base::Error(std::string(kLocalOnly))));
    return;
  }
  base::Context ctx = p_.ctx_;
  p_.startMapWorker([this, ctx, done = std::move(done), work = std::move(work)] {
    // The 60 seconds cover the whole of work, so several files share them.
    auto [limited, cancel] = base::WithTimeout(ctx, 60s);
    auto out = std::make_shared<std::pair<std::vector<model::Photo>, base::Status>>(work(limited));
    // The composer hears of its photos even when the project closed meanwhile.
    p_.postAfterClose([out, done] {
      if (done) done(out->first, out->second);
    });
    cancel();
  });
}

void Comments::StorePhotos(const std::vector<std::string>& paths, photosDone done) {
  // The worker holds its own reference, so the store stays alive for it whatever the project does
  // meanwhile.
  std::shared_ptr<store::Store> st = p_.st_;
  storePhotos(std::move(done), [st, paths](const base::Context& ctx) {
    std::pair<std::vector<model::Photo>, base::Status> out{{}, base::Ok()};
    // The first failure ends the loop, and photos stored before it are still handed over. With
    // three paths and a bad second one, done gets one photo and the error.
    for (const std::string& path : paths) {
      auto photo = storePhotoFile(ctx, *st, path);
      if (!photo) {
        out.second = base::Fail(photo.error());
        break;
      }
      out.first.push_back(std::move(*photo));
    }
    return out;
  });
}

void Comments::StorePastedPhoto(std::string bytes, photosDone done) {
  std::shared_ptr<store::Store> st = p_.st_;
  storePhotos(std::move(done), [st, bytes = std::move(bytes)](const base::Context& ctx) {
    std::pair<std::vector<model::Photo>, base::Status> out{{}, base::Ok()};
    // The name is fixed whatever was pasted, so a WebP also gets the .png name; its MIME type
    // still follows the content.
    auto photo = storePhoto(ctx, *st, kPastedPhoto, bytes);
    if (photo) {
      out.first.push_back(std::move(*photo));
    } else {
      out.second = base::Fail(photo.error());
    }
    return out;
  });
}

// Reads on the calling thread, which can wait up to 30 seconds. The result is the encoded picture
// as stored, not pixels.
base::Result<std::string> Comments::Photo(std::string_view hash) const {
  auto [ctx, cancel] = base::WithTimeout(p_.ctx_, 30s);
  auto bytes = store::ReadBlob(ctx, *p_.st_, hash);
  cancel();
  if (!bytes) return base::Fail(bytes.error());
  return std::string(bytes->begin(), bytes->end());
}

}  // namespace tandrel::app
