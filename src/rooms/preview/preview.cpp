/*
 * Serves a room picture's preview from a file on disk, fetching it first if it is not there.
 * Preview refuses a bad hash or tier, looks for the file, and if there is none calls ask, passes
 * the answer through checkPreview and then cachePreview, and returns the path. That order matters,
 * since a file once written is returned later without another check. askRoom does the fetching
 * over gRPC. No lock or memory is shared between callers: the folder is the common state.
 */
#include "rooms/preview/preview.h"

#include <grpcpp/grpcpp.h>
#include <sys/stat.h>

#include <csetjmp>
#include <cstdio>
#include <filesystem>
#include <vector>

// jpeglib.h wants FILE and size_t declared before it.
#include <jpeglib.h>
#include <jerror.h>

#include "rooms/dial/dial.h"
#include "rooms/proto/session.grpc.pb.h"
#include "paths/files.h"
#include "paths/paths.h"

// The wire package tandrel.mp.v1 fixes the generated namespace; rooms code calls it v1.
namespace tandrel::rooms { namespace v1 = ::tandrel::mp::v1; }

namespace tandrel::rooms::preview {

namespace {

namespace fs = std::filesystem;

// Indexed by tier. The number is also a folder name in previewPath, so a changed width starts a
// new folder and no longer finds files kept under the old one.
constexpr uint32_t kWidths[] = {135, 270, 540};

// libjpeg reports errors by longjmp. The jump stays inside readJpeg, which
// holds plain C data only: no C++ object lives between its setjmp and a
// call that may jump back.
struct JpegError {
  // Must stay the first member: libjpeg holds a pointer to mgr, and jpegExit casts that pointer
  // back to the whole JpegError to reach jump.
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};

[[noreturn]] void jpegExit(j_common_ptr info) { std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1); }

// Data that ends inside the header is an error, not a warning: libjpeg
// would read on in the end-of-image marker it pads with.
void jpegMessage(j_common_ptr info, int level) {
  // libjpeg passes a negative level for damaged data and zero or more for trace text. Other
  // messages are dropped here without being printed.
  if (level < 0 && info->err->msg_code == JWRN_JPEG_EOF) jpegExit(info);
}

bool readJpeg(const unsigned char* data, unsigned long size, Header& out) {
  jpeg_decompress_struct d;
  JpegError err;
  d.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = jpegExit;
  err.mgr.emit_message = jpegMessage;
  // Returns 0 when the jump is set up and 1 when jpegExit comes back, so a libjpeg error ends in
  // this branch.
  if (setjmp(err.jump) != 0) {
    jpeg_destroy_decompress(&d);
    return false;
  }
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, data, size);
  // TRUE demands an image: a stream holding tables alone becomes an error and takes the jump.
  const bool ok = jpeg_read_header(&d, TRUE) == JPEG_HEADER_OK;
  out.width = d.image_width;
  out.height = d.image_height;
  out.components = d.num_components;
  jpeg_destroy_decompress(&d);
  return ok;
}

// Makes path and its missing ancestors, each new one 0700 whatever the umask.
base::Status makePrivateDirs(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return base::Ok();
    return base::Fail(base::PathErrno("mkdir", path.string(), ENOTDIR));
  }
  // Ancestors come first, as mkdir makes one level. The root is its own parent, so the second test
  // ends the recursion there.
  if (path.has_parent_path() && path.parent_path() != path) TRY_STATUS(makePrivateDirs(path.parent_path()));
  if (::mkdir(path.c_str(), 0700) != 0) {
    // Another caller may have made the folder since the stat above.
    if (errno == EEXIST) return base::Ok();
    return base::Fail(base::PathErrno("mkdir", path.string(), errno));
  }
  if (::chmod(path.c_str(), 0700) != 0) return base::Fail(base::PathErrno("chmod", path.string(), errno));
  return base::Ok();
}

}  // namespace

uint32_t tierWidth(int tier) {
  if (tier < 0 || tier >= static_cast<int>(std::size(kWidths))) return 0;
  return kWidths[tier];
}

std::string previewPath(std::string_view room_folder, std::string_view hash, int tier) {
  const fs::path widthDir = fs::path(room_folder) / "previews-v1" / std::to_string(tierWidth(tier));
  return paths::BlobPath(widthDir.string(), hash);
}

base::Status cachePreview(std::string_view path, std::string_view bytes) {
  TRY_STATUS(makePrivateDirs(fs::path(path).parent_path()));
  return paths::WriteFileAtomic(path, bytes, 0600);
}

base::Result<Header> readHeader(std::string_view jpeg) {
  Header h;
  if (jpeg.empty() ||
      !readJpeg(reinterpret_cast<const unsigned char*>(jpeg.data()), static_cast<unsigned long>(jpeg.size()), h))
    return base::Fail(ErrServerPreview);
  return h;
}

base::Status checkPreview(std::string_view data, uint32_t width) {
  const Header h = TRY(readHeader(data));
  if (h.width < 1 || h.width > width || h.height < 1 || h.height > kMaxHeight) return base::Fail(ErrServerPreview);
  return base::Ok();
}

base::Result<std::string> Preview(const base::Context& ctx, std::string_view room_folder, std::string_view hash,
                                  int tier, const Ask& ask) {
  const uint32_t width = tierWidth(tier);
  if (!paths::IsBlobHash(hash) || width == 0) return base::Fail(ErrInvalidPreview);
  std::string path = previewPath(room_folder, hash, tier);
  struct stat st {};
  // A path that cannot be reached also counts as not kept, and goes on to ask.
  if (::stat(path.c_str(), &st) == 0) return path;
  const std::string data = TRY(ask(ctx, hash, width));
  TRY_STATUS(checkPreview(data, width));
  TRY_STATUS(cachePreview(path, data));
  return path;
}

base::Result<std::string> askRoom(const base::Context& ctx, const std::shared_ptr<grpc::Channel>& channel,
                                  std::string_view room, std::string_view token, std::string_view hash,
                                  uint32_t width) {
  auto stub = v1::Session::NewStub(channel);
  grpc::ClientContext call;
  dial::PrepareCall(call, dial::Method::kPreview, room);
  v1::PreviewRequest req;
  req.set_token(std::string(token));
  req.set_hash(std::string(hash));
  req.set_width(width);
  v1::Chunk out;
  auto onDone = ctx.OnDone([&call] { call.TryCancel(); });
  const grpc::Status st = stub->Preview(&call, req, &out);
  if (!st.ok()) {
    // Once ctx has ended, its own error is returned instead of the status that TryCancel caused.
    if (base::Status done = ctx.Err(); !done) return base::Fail(done.error());
    return base::Fail(dial::StatusError(st));
  }
  return std::move(*out.mutable_data());
}

}  // namespace tandrel::rooms::preview
