#include "app/testing/open.h"

namespace tandrel::app::testing {

std::unique_ptr<Opened> OpenRepo(const std::string& repo, std::chrono::milliseconds limit) {
  auto o = std::make_unique<Opened>();
  Options opts;
  opts.Post = o->loop.Poster();
  auto made = App::New(std::move(opts));
  if (!made) {
    o->err = made.error().Message();
    return o;
  }
  o->app = std::move(*made);
  App& a = *o->app;
  a.Open(repo);
  if (!o->loop.RunUntil([&] { return a.Opening.empty(); }, "the open", limit) || !a.Project()) {
    o->err = "open: " + a.Err;
    return o;
  }
  o->project = a.Project();
  return o;
}

}  // namespace tandrel::app::testing
