// Publishing: the whole open project uploaded to a room server as one stream
// (a header, every table as parts, every blob in chunks, an end mark), and
// the owner link built from the server's answer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

#include "base/context.h"
#include "base/result.h"
#include "rooms/links/links.h"
#include "store/store.h"

namespace tandrel::mp::v1 {
class PublishPart;
}

// The wire package tandrel.mp.v1 fixes the generated namespace; rooms code calls it v1.
namespace tandrel::rooms { namespace v1 = ::tandrel::mp::v1; }

namespace tandrel::rooms::publish {

inline constexpr uint32_t kProtocol = 4;
// Every blob goes out through one buffer of this size.
inline constexpr size_t kChunkSize = 1 << 20;

inline const base::Error ErrBadReply = base::Sentinel("The server did not return a valid owner link.");
// The server closed the stream early; its reason comes with the reply.
inline const base::Error ErrSendClosed = base::Sentinel("EOF");

// Sends one part on the open stream; ErrSendClosed once the server closed it.
using SendFunc = std::function<base::Status(const v1::PublishPart&)>;

// The newest schema version of the store, which the header carries.
uint32_t SchemaVersion();

// Writes the stream up to and including the end mark. A write committed to
// the store meanwhile fails it (the transfer sentence) before the end mark.
base::Status sendProject(const base::Context& ctx, const SendFunc& send, std::string_view project,
                         std::string_view root_commit, store::Store& store);

// Uploads the project over a pinned connection and returns the owner link
// (the reply's room, its owner key as Code). Server refusals come back as the
// server's own words.
base::Result<links::Invite> Publish(const base::Context& ctx, const links::Endpoint& server,
                                    store::Store& store, std::string_view project,
                                    std::string_view root_commit);

}  // namespace tandrel::rooms::publish
