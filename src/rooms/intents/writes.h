// The project's write interface served by intents: each call encoded with the
// codec, handed to a sender (the guest's direct path or its edit queue), and
// the server's answer turned into the call's result or a refusal.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/result.h"
#include "model/collab.h"
#include "project/write_interface.h"

namespace tandrel::rooms::intents {

// What the server answered to one intent.
struct Answer {
  std::string refused;  // not empty: the server refused, with these words
  std::string kind;     // then the text of the store error it stands for, if any
  std::string value;    // else the operation's result as JSON, when it has one
};

// Sends an intent (its name and JSON arguments) and waits for its answer; an
// error (the session ended, the edit kept for later, the caller's context)
// is the call's error unchanged.
using Sender =
    std::function<base::Result<Answer>(const base::Context&, std::string_view op, std::string args)>;
// Reads a comment as the guest's copy holds it.
using CommentReader =
    std::function<base::Result<model::Comment>(const base::Context&, std::string_view id)>;

// The actor given to a call is not sent: the server acts as the member.
// SetCommentType and SetCommentStatus read the comment first and send its
// current value beside the new one; a failed read sends nothing.
class IntentWrites final : public project::WriteInterface {
 public:
  IntentWrites(Sender send, CommentReader read) : send_(std::move(send)), read_(std::move(read)) {}

#define TANDREL_WRITE_OP(name, result, params, args) \
  result name(const base::Context& ctx, TANDREL_WRITE_OP_LIST params) override;
#include "project/write_ops.def"
#undef TANDREL_WRITE_OP

 private:
  Sender send_;
  CommentReader read_;
};

}  // namespace tandrel::rooms::intents
