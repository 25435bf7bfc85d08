// Small JPEG previews of a room's pictures, asked of the room server at one
// of the widths the map draws and kept in the room's folder: a file's
// presence is the whole cache record, so a preview once kept is served
// without the server, also after the session has ended.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/result.h"

namespace grpc {
class Channel;
}

namespace tandrel::rooms::preview {

inline const base::Error ErrInvalidPreview = base::Sentinel("invalid picture preview");
inline const base::Error ErrServerPreview = base::Sentinel("the server returned an invalid picture preview");

// The tallest preview a room may send.
inline constexpr int64_t kMaxHeight = 4096;

// The preview width of a thumbnail tier (0, 1, 2: 135, 270, 540 pixels);
// 0 for a tier without one (3 is the full picture).
uint32_t tierWidth(int tier);

// room_folder/previews-v1/<width>/<2 hex digits>/<62 hex digits>.
std::string previewPath(std::string_view room_folder, std::string_view hash, int tier);
// Makes the file's missing folders with mode 0700 and writes bytes there
// atomically with mode 0600.
base::Status cachePreview(std::string_view path, std::string_view bytes);

// What a JPEG's header says; no pixel is decoded.
struct Header {
  int64_t width = 0;
  int64_t height = 0;
  int components = 0;
};
base::Result<Header> readHeader(std::string_view jpeg);
// The server's answer as a preview of the given width: a readable JPEG
// header, 1 to width pixels wide and 1 to kMaxHeight high; else
// ErrServerPreview.
base::Status checkPreview(std::string_view data, uint32_t width);

// Asks the room for the preview of hash at width: the Chunk's data.
using Ask = std::function<base::Result<std::string>(const base::Context& ctx, std::string_view hash,
                                                    uint32_t width)>;

// The kept preview's path, asking the room (through ask) only when no file
// is there; a bad hash or tier is refused before anything else.
base::Result<std::string> Preview(const base::Context& ctx, std::string_view room_folder, std::string_view hash,
                                  int tier, const Ask& ask);

// The room service's Preview call on a connection: "tandrel-room", 30 s and
// the token; a call error is returned as it came.
base::Result<std::string> askRoom(const base::Context& ctx, const std::shared_ptr<grpc::Channel>& channel,
                                  std::string_view room, std::string_view token, std::string_view hash,
                                  uint32_t width);

}  // namespace tandrel::rooms::preview
