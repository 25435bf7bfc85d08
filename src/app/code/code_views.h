// Code views on an open project: what a step ran, server calls, code queries, frame elements and
// the components page.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/code/components_page.h"
#include "app/code/core_project.h"
#include "app/code/frame_elements.h"
#include "app/code/graphql.h"
#include "app/code/source_hit.h"
#include "app/code/step_code.h"
#include "app/root/project.h"
#include "app/root/topic.h"
#include "base/context.h"
#include "base/result.h"
#include "store/capture/impact.h"

namespace tandrel::app {

// Which names the project's own code declares, as ownNames last learned it;
// one per project. The lock is held for the whole of one refresh; a refresh
// replaces own, never changes a table already handed out.
struct partsState {
  std::mutex mu;
  std::shared_ptr<const std::map<std::string, bool, std::less<>>> own;
  bool asked = false;
  bool unknown = false;
};

class CodeViews final : public Topic {
 public:
  explicit CodeViews(Project& p) : p_(p) {}
  // Editors stop showing a closed project's step. Defined here so the type
  // has no key function: readers built alone (the GraphQL fuzzer) then get
  // its type identity without the editor focus's file.
  void closing() override { ChooseStep("", ""); }

  // Fields the interface reads, UI thread only.
  gqlCache gql;  // the client's GraphQL documents by commit
  coreCache core;  // the server projects read, by repository, with their store stamps

  // What the step ran, read on a worker (30 s); done runs on the UI thread.
  void LoadStepCode(std::string_view step_id, std::function<void(StepCode, base::Status)> done);
  // After the person pointed a server repository at another folder: a
  // reload when it is the main server of the current server calls.
  void RepoMoved(std::string_view repo);
  // Up to three query texts near q, for an answer where nothing ran it; the
  // asking worker's.
  std::vector<std::string> nearQueries(const base::Context& ctx, const store::CodeQuery& q);
  // Tells the editors the chosen step through the editor focus file, written
  // only when its bytes change (editor_focus.cpp). UI thread, or the close.
  void ChooseStep(std::string_view step_id, std::string_view frame_id);
  std::string chosen;  // the focus bytes last written
  // Frame elements (frame_elements.cpp): a frame's element index read on a
  // worker (none without a tree or picture size), and how an element was
  // activated, with its step's handler code read on a worker. UI thread.
  void LoadFrameElements(std::string_view frame_id,
                         std::function<void(std::shared_ptr<const FrameElements>, base::Status)> done);
  base::Result<std::shared_ptr<const FrameElements>> frameElements(const base::Context& ctx,
                                                                   std::string_view frame_id);
  void ElementActivation(std::shared_ptr<const FrameElements> fe, int64_t k,
                         std::function<void(base::Status, Activation)> done);
  std::pair<Activation, bool> tappedBy(const FrameElements& fe, int64_t k) const;
  // The person's component kinds and meant findings, kept in the store
  // (component_findings.cpp); refused in the demo and a shared session's
  // copy. done runs on the UI thread. An empty kind or reason removes it.
  bool CanSetComponentKinds() const;
  // The components page of the map's look, built on a worker (900 s) with
  // progress (read, to read) posted as frames are read into parts; done runs
  // on the UI thread with the record built so far and the context's error.
  void LoadComponents(std::function<void(int64_t, int64_t)> progress,
                      std::function<void(std::shared_ptr<const Components>, base::Status)> done);
  // Its steps, for workers (keepPartRows also for the share).
  std::pair<std::shared_ptr<Components>, base::Status> components(
      const base::Context& ctx, std::string_view platform, std::string_view device,
      const std::function<void(int64_t, int64_t)>& progress);
  base::Result<keptRows> keepPartRows(const base::Context& ctx, std::string_view platform, std::string_view device,
                                      const std::function<void(int64_t, int64_t)>& progress);
  std::function<bool(std::string_view)> ownNames(const base::Context& ctx, const std::set<std::string>& names);
  base::Status loadFindWork(const base::Context& ctx, Components& c);
  partsState parts;
  void SetComponentKind(std::string_view name, std::string_view kind, std::function<void(base::Status)> done);
  void SetFindIntended(std::string_view key, std::string_view reason, std::function<void(base::Status)> done);

  // What lies under a point of a frame (source_hit.cpp). UI thread; done runs
  // on the UI thread and may be empty.
  void SourceAt(std::string_view frame_id, double px, double py, std::function<void(base::Status, SourceHit)> done);

 private:
  Project& p_;
};

inline CodeViews& Project::code() const { return static_cast<CodeViews&>(*code_); }

}  // namespace tandrel::app
