// Comparing the components two captures of one look show, over the screens
// both show, with the earlier code places carried to the later commit.
#pragma once

#include <string_view>

#include "base/context.h"
#include "cli/sticky_writer.h"

namespace tandrel::store {
class Store;
}

namespace tandrel::cli {

// The exit status; messages name the components command.
int compareCaptures(const base::Context& ctx, store::Store& st, std::string_view repo, std::string_view platform,
                    std::string_view device, std::string_view before, std::string_view after, bool as_json,
                    stickyWriter& out, stickyWriter& err);

}  // namespace tandrel::cli
