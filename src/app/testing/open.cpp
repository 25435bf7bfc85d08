/*
 * Brings up an App on a test loop and drives one open to its end on the calling thread, handing
 * failures back as text in err. A new repository adds only a git step before that same path.
 */
#include "app/testing/open.h"

#include <cstdlib>
#include <filesystem>

#include "app/open/compose.h"

namespace tandrel::app::testing {

std::unique_ptr<Opened> OpenRepo(const std::string& repo, std::chrono::milliseconds limit) {
  auto o = std::make_unique<Opened>();
  Options opts;
  opts.Post = o->loop.Poster();
  auto made = NewApp(std::move(opts));
  if (!made) {
    o->err = made.error().Message();
    return o;
  }
  o->app = std::move(*made);
  App& a = *o->app;
  a.Open(repo);
  // The wait ending says only that the open is over, so a project must also be there for it to
  // count.
  if (!o->loop.RunUntil([&] { return a.Opening.empty(); }, "the open", limit) || !a.Project()) {
    o->err = "open: " + a.Err;
    return o;
  }
  o->project = a.Project();
  return o;
}

std::unique_ptr<Opened> OpenNewRepo(const std::string& repo, std::chrono::milliseconds limit) {
  std::filesystem::create_directories(repo);
  // The identity is given with -c, so the commit needs none configured on the machine.
  const std::string init = "cd '" + repo +
                           "' && git init -q . && touch a.txt && git add -A && "
                           "git -c user.name=bench -c user.email=bench@example.com commit -qm one";
  if (std::system(init.c_str()) != 0) {
    auto o = std::make_unique<Opened>();
    o->err = "git could not make the repository";
    return o;
  }
  return OpenRepo(repo, limit);
}

}  // namespace tandrel::app::testing
