// A guest's edit applied on the hosting store at most once per author and
// edit key, a repeat answered with the first answer.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/result.h"
#include "store/store.h"

namespace tandrel::store {

// Performs the change with the store operations it calls under the given
// context, which carries the edit's transaction; gives the answer's bytes.
using ApplyFunc = std::function<base::Result<std::string>(const base::Context&)>;

inline const base::Error ErrEditKeyReused =
    base::Sentinel("That edit key was already used for a different change.");

// apply, and the edit's record, in one transaction; a repeat of the same
// change gives the stored answer without calling apply, another change under
// the same key ErrEditKeyReused. apply may run again on a busy retry.
base::Result<std::string> ApplySessionEdit(const base::Context& ctx, Store& store,
                                           std::string_view author, std::string_view edit_key,
                                           std::string_view op, std::string_view args,
                                           const ApplyFunc& apply);

}  // namespace tandrel::store
