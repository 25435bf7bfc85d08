// The project's write interface: the forty operations by which comments,
// threads, boards, columns, epics, planned screens, signals and the plan
// change. A local project serves it with its store (StoreWrites); a joined
// room with the guest side of the shared session. Callers cannot tell which.
// The operations are listed once, in write_ops.def.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/result.h"
#include "model/collab.h"
#include "store/actors.h"
#include "store/collab/boards.h"
#include "store/collab/comments.h"
#include "store/collab/epics.h"
#include "store/collab/plan.h"
#include "store/collab/task_columns.h"

// Unwraps a parenthesised list of an operation's parameters or arguments.
#define TANDREL_WRITE_OP_LIST(...) __VA_ARGS__

namespace tandrel::store {
class Store;
}

namespace tandrel::project {

// Every implementation is safe to call from worker threads.
class WriteInterface {
 public:
  virtual ~WriteInterface() = default;

#define TANDREL_WRITE_OP(name, result, params, args) \
  virtual result name(const base::Context& ctx, TANDREL_WRITE_OP_LIST params) = 0;
#include "project/write_ops.def"
#undef TANDREL_WRITE_OP
};

// The write interface of a local project: each operation is the store's
// operation of the same name.
class StoreWrites final : public WriteInterface {
 public:
  explicit StoreWrites(std::shared_ptr<store::Store> store) : store_(std::move(store)) {}

#define TANDREL_WRITE_OP(name, result, params, args) \
  result name(const base::Context& ctx, TANDREL_WRITE_OP_LIST params) override;
#include "project/write_ops.def"
#undef TANDREL_WRITE_OP

 private:
  std::shared_ptr<store::Store> store_;
};

}  // namespace tandrel::project
