// A core's request for a secret, asked of the person on the project it is for.
#include "app/root/question.h"

#include <thread>

#include "app/root/app.h"
#include "corehost/host.h"

namespace tandrel::app {

Question::Question() : reply(std::make_shared<Reply>()) {}

void Question::put(std::string value, std::optional<base::Error> err) const {
  std::lock_guard lock(reply->mu);
  if (reply->full) return;  // only the first reply counts
  reply->full = true;
  reply->value = std::move(value);
  reply->err = std::move(err);
  reply->filled.Raise();
}

void Question::Answer(std::string value) const { put(std::move(value), std::nullopt); }

void Question::Decline() const { put("", corehost::ErrSecretDenied); }

base::Result<std::string> App::Secret(const base::Context& ctx, const corehost::SecretRequest& req) {
  // The person is asked on the UI thread, so a request made there could never
  // be answered: refused at once.
  if (std::this_thread::get_id() == ui_) return base::Fail(corehost::ErrSecretDenied);
  // 1. The question: the manifest's name of the asking core, else its id.
  auto q = std::make_shared<app::Question>();
  q->Prompt = !req.Prompt.empty() ? req.Prompt : req.Name;
  q->Core = req.Core.ID;
  for (const coreproc::Core& c : cores_.Cores) {
    if (c.Manifest && c.Manifest->ID == req.Core.ID) {
      q->Core = c.Manifest->Name;
      break;
    }
  }
  // 2. Shown on the open or the parked project of that root, unless it asks already.
  postUI([this, q, root = req.Project] {
    for (auto* slot : {&project_, &parked_}) {
      if (!*slot || (*slot)->Root != root) continue;
      if (!(*slot)->Question) {
        (*slot)->Question = q;
        return;
      }
      break;
    }
    q->Decline();
  });
  // 3. The reply, or the end of the request.
  base::Result<std::string> out = std::string();
  int got = base::Select({q->reply->filled.Case(), ctx.Case()});
  {
    std::lock_guard lock(q->reply->mu);
    if (got == 0 || q->reply->full) {
      if (q->reply->err) {
        out = base::Fail(*q->reply->err);
      } else {
        out = std::move(q->reply->value);
      }
      q->reply->value.clear();
    } else {
      // Nothing answered: later replies find the slot full and are dropped.
      q->reply->full = true;
      base::Status ended = ctx.Err();
      out = base::Fail(ended ? base::Error("the request ended") : ended.error());
    }
  }
  // 4. The question disappears wherever it still shows.
  postUI([this, q] {
    for (auto* slot : {&project_, &parked_}) {
      if (*slot && (*slot)->Question == q) (*slot)->Question = nullptr;
    }
  });
  return out;
}

}  // namespace tandrel::app
