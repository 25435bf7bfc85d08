// The project's write interface over the store a tool body is handed, and
// the actor every write of the agent names. Included by the tools' .cpp files.
#pragma once

#include <memory>

#include "mcpserver/server.h"
#include "project/write_interface.h"
#include "store/actors.h"

namespace tandrel::mcpserver {

// The call frame keeps the store open for the whole body, so the interface
// borrows it rather than sharing its ownership.
inline project::StoreWrites writesOf(store::Store& st) {
  return project::StoreWrites(std::shared_ptr<store::Store>(std::shared_ptr<store::Store>(), &st));
}

inline store::Actor actorOf(Server& s) {
  Identity me = s.identity();
  return store::Actor{me.kind, me.actorName};
}

}  // namespace tandrel::mcpserver
