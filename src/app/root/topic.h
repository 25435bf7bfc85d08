// One subsystem's operations and state on an open project. The project holds
// one of each topic for as long as it is open; a topic keeps a reference to
// the project, which outlives it, and reaches the store, the context and the
// snapshot through it. Workers and posts never capture a topic: they capture
// the project weakly and reach the topic through its accessor once locked.
#pragma once

namespace tandrel::app {

class Topic {
 public:
  virtual ~Topic() = default;
  // Called when the project closes and again before it is destroyed, on the
  // UI thread: closes the topic's queues so its workers drain. Never blocks;
  // the topic's threads are joined when it is destroyed.
  virtual void stop() {}
};

}  // namespace tandrel::app
