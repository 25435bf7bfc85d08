// Blueprints in the application: the library list on the model root, the
// project's attachment through the store, and the passes an agent run makes.
#include "app/capture/blueprint.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <set>

#include "app/capture/capture_setup.h"
#include "app/root/app.h"
#include "app/root/guest.h"
#include "app/root/problem.h"
#include "app/root/project.h"
#include "base/format.h"
#include "base/log.h"
#include "store/actors.h"
#include "store/collab/blueprint.h"
#include "text/unicode.h"

namespace tandrel::app {

namespace {

// Limits the store's write or removal. Loading the blueprint and detecting stacks come before the
// clock starts.
constexpr auto kAttachLimit = std::chrono::seconds(15);

// Trimmed, blanks skipped, each once, in byte order; known checks each id.
base::Result<std::vector<std::string>> chosenIDs(const std::vector<std::string>& requested,
                                                 const std::function<bool(const std::string&)>& known,
                                                 std::string_view what, std::string_view blueprint_id) {
  std::set<std::string> ids;
  for (const std::string& raw : requested) {
    std::string id(text::TrimSpace(raw));
    if (id.empty()) continue;
    // The first unknown id fails the whole request, so callers get either a full list or none.
    // Blanks were skipped before this check, and a request of blanks alone succeeds with an empty
    // list.
    if (!known(id)) return base::Fail(base::Errorf("Blueprint %q has no %s %q.", blueprint_id, what, id));
    ids.insert(std::move(id));
  }
  return std::vector<std::string>(ids.begin(), ids.end());
}

// The form in which pass names are compared: " Perf " and "perf" both give "perf". It serves as a
// key and is not what gets shown or stored.
std::string passKey(std::string_view name) {
  std::string key(text::TrimSpace(name));
  // The parameter is unsigned because tolower is undefined for negative values, which a plain char
  // can hold for bytes outside ASCII.
  std::ranges::transform(key, key.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return key;
}

}  // namespace

base::Result<std::vector<std::string>> resolveBlueprintStacks(std::string_view root,
                                                              const std::vector<std::string>& requested,
                                                              const blueprint::Manifest& m) {
  // Looks at the list as given, before blanks are skipped. An empty list leads to detection below,
  // while a list holding just blanks goes to chosenIDs and attaches no stack.
  if (!requested.empty()) {
    return chosenIDs(
        requested, [&](const std::string& id) { return m.Stacks.contains(id); }, "stack", m.ID);
  }
  std::vector<std::string> found = m.DetectStacks(root);
  if (!found.empty()) return found;
  std::vector<std::string> all;
  for (const auto& [id, stack] : m.Stacks) all.push_back(id);  // a map visits ids in byte order
  return all;
}

base::Result<std::vector<std::string>> resolveBlueprintModules(const std::vector<std::string>& requested,
                                                               const blueprint::Manifest& m) {
  return chosenIDs(
      requested, [&](const std::string& id) { return m.Modules.contains(id); }, "module", m.ID);
}

// The library, on the model root.

std::vector<blueprint::Entry> App::Blueprints() {
  assertUI();
  // The first call starts the listing and returns what is held at that moment; the entries arrive
  // later through postUI. The flag is set first so that calls made meanwhile don't start another
  // listing, and a failed one isn't repeated from here either.
  if (!blueprintsRead_) {
    blueprintsRead_ = true;
    RefreshBlueprints();
  }
  return blueprints_;
}

// Reads the library on a worker and touches the members back on the UI thread, so they need no
// lock. A failed listing keeps the previous entries and sets the error.
void App::RefreshBlueprints(std::function<void()> done) {
  assertUI();
  work([this, done = std::move(done)]() mutable {
    auto listed = blueprint::List();
    postUI([this, listed = std::move(listed), done = std::move(done)]() mutable {
      if (!listed) {
        blueprintErr_ = PlainError(listed.error());
      } else {
        blueprints_ = std::move(*listed);
        blueprintsRead_ = true;
      }
      if (done) done();
    });
  });
}

void App::ImportBlueprint(std::string_view path, std::function<void(base::Status, blueprint::Entry)> done) {
  assertUI();
  blueprintErr_.clear();
  // The path is copied into the lambda, because the caller's view may be gone by the time the
  // worker runs.
  work([this, path = std::string(path), done = std::move(done)]() mutable {
    auto imported = blueprint::Import(path);
    std::vector<blueprint::Entry> list;
    if (imported) {
      if (auto listed = blueprint::List()) list = std::move(*listed);
    }
    postUI([this, imported = std::move(imported), list = std::move(list), done = std::move(done)]() mutable {
      if (!imported) {
        blueprintErr_ = PlainError(imported.error());
        if (done) done(base::Fail(imported.error()), blueprint::Entry{});
        return;
      }
      // The members are updated before done is called, so a callback that reads Blueprints sees
      // the new list.
      blueprints_ = std::move(list);
      blueprintsRead_ = true;
      if (done) done(base::Ok(), std::move(*imported));
    });
  });
}

// Works as ImportBlueprint does: the library changes on a worker, the list is read again there,
// and the members are set on the UI thread. A failed removal leaves the list as it was.
void App::RemoveBlueprint(std::string_view id, std::string_view version, std::function<void(base::Status)> done) {
  assertUI();
  blueprintErr_.clear();
  work([this, id = std::string(id), version = std::string(version), done = std::move(done)]() mutable {
    base::Status removed = blueprint::Remove(id, version);
    std::vector<blueprint::Entry> list;
    if (removed) {
      if (auto listed = blueprint::List()) list = std::move(*listed);
    }
    postUI([this, removed = std::move(removed), list = std::move(list), done = std::move(done)]() mutable {
      if (!removed) {
        blueprintErr_ = PlainError(removed.error());
      } else {
        blueprints_ = std::move(list);
        blueprintsRead_ = true;
      }
      if (done) done(removed);
    });
  });
}

// The project's attachment.

std::pair<store::ProjectBlueprint, bool> CaptureSetup::Blueprint() const {
  if (!p_.snap_.Blueprint) return {store::ProjectBlueprint{}, false};
  return {*p_.snap_.Blueprint, true};
}

// The checks that need no disk, shared by attaching and detaching. Both make them before a worker
// starts, and on refusal call done directly, before the method returns.
base::Status CaptureSetup::attachRefused() const {
  if (isGuest(p_)) return base::Fail(base::Error(std::string(kLocalOnly)));
  if (p_.closed_) return base::Fail(base::Error("The project is closed."));
  return base::Ok();
}

// Refuses early if it can, then loads, checks and stores on a map worker, and finally posts the
// result back. Each outcome reaches done once, if one was given.
void CaptureSetup::AttachBlueprint(std::string_view id, std::string_view version, std::vector<std::string> stacks,
                                   std::vector<std::string> modules, std::function<void(base::Status)> done) {
  p_.app_->assertUI();
  // 1.
  if (auto refused = attachRefused(); !refused) {
    if (done) done(refused);
    return;
  }
  // 2, 3.
  store::Actor person{std::string(store::kActorPerson), p_.app_->Person()};
  // The person is read here, on the UI thread, and travels to the worker as a copy.
  p_.startMapWorker([this, id = std::string(id), version = std::string(version), stacks = std::move(stacks),
                  modules = std::move(modules), person, done = std::move(done)]() mutable {
    // The inner lambda gives TRY something to return from. A failed step then lands in result, and
    // the post below still runs; without it the worker would return early and done would never be
    // called.
    base::Status result = [&]() -> base::Status {
      auto loaded = TRY(blueprint::Load(id, version));
      auto chosen_stacks = TRY(resolveBlueprintStacks(p_.Root, stacks, loaded.Manifest));
      auto chosen_modules = TRY(resolveBlueprintModules(modules, loaded.Manifest));
      auto [ctx, cancel] = base::WithTimeout(p_.ctx_, kAttachLimit);
      store::ProjectBlueprint b;
      // Identity and hash come from the entry that was loaded, not from the arguments, so the
      // record describes the content the stacks and modules were checked against.
      b.BlueprintID = loaded.Entry.ID;
      b.Version = loaded.Entry.Version;
      b.SHA256 = loaded.Entry.SHA256;
      b.Stacks = std::move(chosen_stacks);
      b.Modules = std::move(chosen_modules);
      // Both choices have been resolved by now, so an unknown stack or module leaves the store
      // unchanged.
      base::Status wrote = store::AttachBlueprint(ctx, *p_.st_, person.Kind, person.Name, std::move(b));
      cancel();
      return wrote;
    }();
    // 4.
    p_.post([this, result = std::move(result), done = std::move(done)] {
      // Blueprint and EffectivePasses read the snapshot, which shows the new attachment once it
      // has been reloaded. After a failure there is nothing new to read.
      if (result) p_.reload();
      if (done) done(result);
    });
  });
}

// Follows the same path as AttachBlueprint, without the choices: refuse, remove on a worker under
// the same limit, post back, reload on success.
void CaptureSetup::DetachBlueprint(std::function<void(base::Status)> done) {
  p_.app_->assertUI();
  if (auto refused = attachRefused(); !refused) {
    if (done) done(refused);
    return;
  }
  store::Actor person{std::string(store::kActorPerson), p_.app_->Person()};
  p_.startMapWorker([this, person, done = std::move(done)]() mutable {
    auto [ctx, cancel] = base::WithTimeout(p_.ctx_, kAttachLimit);
    base::Status result = store::DetachBlueprint(ctx, *p_.st_, person.Kind, person.Name);
    cancel();
    p_.post([this, result = std::move(result), done = std::move(done)] {
      if (result) p_.reload();
      if (done) done(result);
    });
  });
}

// Offers the person's passes first and the blueprint's after them; the first of a name wins, so
// the person's take precedence. The blueprint is loaded from disk on each call when one is
// attached.
std::vector<AgentPass> CaptureSetup::EffectivePasses(const AgentSettings& settings) const {
  std::vector<AgentPass> out;
  std::set<std::string> seen;
  auto offer = [&](std::string_view name, std::string_view prompt, bool on) {
    // Comes before the name is recorded, so a pass that is off or blank doesn't block a later one
    // of the same name.
    if (!on || text::TrimSpace(prompt).empty()) return;
    std::string key = passKey(name);
    // Nameless passes skip the duplicate check and are all kept. For the others insert reports
    // false when the name is already there.
    if (!key.empty() && !seen.insert(key).second) return;
    // Keeps the name as written, with its spaces and capitals.
    out.push_back(AgentPass{std::string(name), std::string(prompt), on});
  };
  for (const AgentPass& p : settings.Passes) offer(p.Name, p.Prompt, p.On);
  if (!p_.snap_.Blueprint) return out;
  const store::ProjectBlueprint& b = *p_.snap_.Blueprint;
  auto loaded = blueprint::Load(b.BlueprintID, b.Version);
  // A blueprint that can't be loaded costs its own passes, not the person's: the list gathered so
  // far is returned.
  if (!loaded) {
    base::Log("app", "load blueprint %s@%s for passes: %v", b.BlueprintID, b.Version, loaded.error());
    return out;
  }
  // The order of the stored stacks decides between equal names: with api before web, api's perf is
  // kept and web's Perf is dropped.
  for (const blueprint::Pass& p : loaded->Manifest.PassesFor(b.Stacks)) offer(p.Name, p.Prompt, p.On);
  return out;
}

}  // namespace tandrel::app
