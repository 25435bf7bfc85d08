// The job side of a level-2 core's reading chain. The reading thread frames
// each line, decodes its envelope and routes the notification; what a job
// then does with it (parsing a step's params into a record, de-duplicating,
// queueing its event, freeing delivered ones) runs here, on a thread of its
// own, in the order the reading thread routed it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <thread>

#include "corejob/job.h"
#include "corejob/record_blocks.h"

namespace tandrel::corehost {

class deliveryLane {
 public:
  struct stepNote {
    std::string_view params;
    int64_t weight = 0;
    bool attribute = false;
  };
  // How the lane's thread handles step notes given to postStep: a few that
  // came one after another for the same job at a time, in their order.
  using StepFn = std::function<void(corejob::Job& job, std::span<const stepNote> notes)>;
  static constexpr size_t kGroupSteps = 8;

  // The lane's thread owns `blocks` while it runs: the records it builds
  // there are freed there too.
  deliveryLane(corejob::RecordBlocks& blocks, StepFn step);
  // Runs what was posted, then joins the thread.
  ~deliveryLane();
  deliveryLane(const deliveryLane&) = delete;
  deliveryLane& operator=(const deliveryLane&) = delete;

  // The rest, by one thread only (the reading thread). A step note for
  // `job`: `params` is swapped with a slot's storage, not copied, and comes
  // back holding an earlier line's storage.
  void postStep(std::shared_ptr<corejob::Job> job, std::string& params, int64_t weight, bool attribute);
  // Anything else that must keep its place among the step notes.
  void post(std::function<void()> fn);
  // Wakes the lane's thread for what was posted: called before the reading
  // thread may wait for input, since the thread is otherwise woken once per
  // group of lines.
  void flush();
  // Returns once everything posted so far has run.
  void drain();
  // Drains, then ends the lane's thread; posting is over.
  void close();

 private:
  struct slot {
    corejob::Job* job = nullptr;  // a step note's job; none to let go of the held one
    // The hold on `job`, handed to the lane thread only when the job is not
    // the one it holds already: its count is not touched by two threads per note.
    std::shared_ptr<corejob::Job> hold;
    std::string params;
    int64_t weight = 0;
    bool attribute = false;
    std::function<void()> fn;  // anything else
  };
  // A full lane holds the reading thread: at most this many notes, or past
  // this many bytes of params, wait for the job side.
  static constexpr uint32_t kSlots = 1024;
  static constexpr uint64_t kMaxBytes = uint64_t{16} << 20;
  // A sleeping lane thread is woken once per this many notes (or by flush).
  static constexpr uint32_t kWakeEvery = 64;
  // A params buffer larger than this is not kept for the notes after it, so
  // the slots keep 16 MiB at most after a run of long lines.
  static constexpr size_t kKeptParams = size_t{16} << 10;

  void run();
  void waitForRoom(uint64_t bytes);
  // Until the lane thread's count reaches `at`, or every note posted has run.
  void waitForHead(uint32_t at);
  void wakeIfSleeping();
  slot& claim(uint64_t bytes);
  void publish();
  // Has the lane thread let go of its hold, so a finished job is not kept.
  void release();

  corejob::RecordBlocks& blocks_;
  const StepFn step_;
  std::unique_ptr<slot[]> slots_;

  // The reading thread's side: its count of notes posted, and what it last
  // saw of the lane thread's.
  alignas(64) std::atomic<uint32_t> tail_{0};
  uint32_t seen_head_ = 0;
  uint64_t bytes_in_ = 0;
  uint64_t seen_bytes_out_ = 0;
  uint32_t unwoken_ = 0;
  bool closed_ = false;
  corejob::Job* held_ = nullptr;  // the job whose hold the lane thread has or will have

  // The lane thread's side.
  alignas(64) std::atomic<uint32_t> head_{0};
  std::atomic<uint64_t> bytes_out_{0};

  // Sleeping and waking, in both directions.
  alignas(64) std::atomic<bool> sleeping_{false};  // the lane thread waits on bell_
  std::atomic<uint32_t> bell_{0};
  std::atomic<bool> ending_{false};
  std::atomic<bool> producer_waiting_{false};  // the reading thread waits on head_
  std::atomic<uint32_t> resume_at_{0};         // for this count

  std::thread thread_;
};

}  // namespace tandrel::corehost
