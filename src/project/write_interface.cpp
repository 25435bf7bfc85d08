// The local project's write interface: each operation forwards to the store's own.
#include "project/write_interface.h"

#include "store/collab/comment_status.h"

namespace tandrel::project {

#define TANDREL_WRITE_OP(name, result, params, args)                                     \
  result StoreWrites::name(const base::Context& ctx, TANDREL_WRITE_OP_LIST params) {     \
    return store::name(ctx, *store_, TANDREL_WRITE_OP_LIST args);                        \
  }
#include "project/write_ops.def"
#undef TANDREL_WRITE_OP

}  // namespace tandrel::project
