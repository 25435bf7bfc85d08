// One subsystem's operations and state on an open project. The project holds
// one of each topic for as long as it is open; a topic keeps a reference to
// the project, which outlives it, and reaches the store, the context and the
// snapshot through it. Workers and posts never capture a topic: they capture
// the project weakly and reach the topic through its accessor once locked.
//
// The project calls each hook on every topic in the order the topics stand
// on one another (project.h), at the point of its life the hook names.
#pragma once

#include <memory>

namespace tandrel::base {
class Context;
}

namespace tandrel::recorder {
struct DiscoveredConfig;
}

namespace tandrel::app {

struct MapChoices;
struct Snapshot;

class Topic {
 public:
  virtual ~Topic() = default;
  // Called when the project closes and again before it is destroyed, on the
  // UI thread: closes the topic's queues so its workers drain. Never blocks;
  // the topic's threads are joined when it is destroyed.
  virtual void stop() {}

  // The project is shown (UI thread), before its store watch starts.
  virtual void started() {}
  // Then, unless the project is a guest's, once detection has started.
  virtual void startedHere() {}
  // Detection found the project's own capture set-up, or none (UI thread).
  virtual void detected(const std::shared_ptr<const recorder::DiscoveredConfig>& /*config*/) {}
  // Whether a store change waits to be loaded until the topic's work ends (UI thread).
  virtual bool holdsReload() const { return false; }
  // Whether the topic's capture set-up agent is queued or working (UI thread):
  // capture set-up waits for it, and the project stays parked behind the demo
  // while it works.
  virtual bool settingUp() const { return false; }
  // A reload starts (UI thread): sets the map choices its load is made with.
  virtual void reloading(MapChoices& /*choices*/) {}
  // Before a load's snapshot replaces the project's one (UI thread); may change it.
  virtual void installing(const Snapshot& /*previous*/, Snapshot& /*next*/) {}
  // After a load's snapshot is installed (UI thread); again when another load follows
  // at once; asked: the map choices the load was made with.
  virtual void loaded(bool /*again*/, const MapChoices& /*asked*/) {}
  // The project closes (UI thread), after every topic's stop().
  virtual void closing() {}
  // On the close worker, before any topic's closed(): ends the topic's own workers and session.
  virtual void ending() {}
  // On the close worker, before the git reader and the store close.
  virtual void closed() {}
  // At quit, after the close: waits, until ctx ends, for work a quit lets finish.
  virtual void quitting(const base::Context& /*ctx*/) {}
};

}  // namespace tandrel::app
