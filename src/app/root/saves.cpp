// Savers and their writer threads.
#include "app/root/saves.h"

#include <vector>

#include "paths/files.h"
#include "platform/confined/root.h"

namespace tandrel::app {

// A file over the limit gives none, not a cut text, so callers do not decode half a document.
std::optional<std::string> readSettingsFile(const std::string& path) {
  auto file = platform::OpenRegularFile(path, /*follow_last=*/false);
  if (!file) return std::nullopt;
  auto got = paths::ReadUpTo(file->fd.Get(), kSettingsReadLimit);
  if (!got || !got->complete) return std::nullopt;
  return std::move(got->bytes);
}

Saves::Saves()
    : Saves([](const std::string& path, std::string_view data) {
        return paths::WriteFileAtomic(path, data, 0600);
      }) {}

// Takes the function that puts the bytes on disk, so another one can stand in for the atomic
// write.
Saves::Saves(WriteFunc write) : write_(std::move(write)) {}

// Waits for each writer, which first writes whatever is still pending.
Saves::~Saves() {
  std::lock_guard lock(mu_);
  for (auto& [path, s] : savers_) {
    std::jthread w;
    {
      // The writer is moved out under the lock but joined after it is released, because the writer
      // needs that same lock to finish.
      std::lock_guard sl(s->mu);
      w = std::move(s->writer);
    }
    if (w.joinable()) w.join();
  }
}

Saves& Saves::Process() {
  static Saves saves;  // the one registry the model's settings files share
  return saves;
}

// Savers are held by pointer and none is removed here, so the reference stays valid after the lock
// is released. For a known path, the first what is kept.
Saves::saver& Saves::saverOf(std::string_view path, std::string_view what) {
  std::lock_guard lock(mu_);
  auto it = savers_.find(path);
  if (it == savers_.end()) {
    auto s = std::make_unique<saver>();
    s->path = std::string(path);
    s->what = std::string(what);
    it = savers_.emplace(std::string(path), std::move(s)).first;
  }
  return *it->second;
}

// Callers hold s.mu. Only the newest text waits: if B and C arrive while A is being written, C
// replaces B and B never reaches the disk.
void Saves::save(saver& s, std::string data) {
  s.last = data;
  s.next = std::move(data);
  s.pending = true;
  if (s.done) return;  // the running writer takes next
  s.done = base::Signal();
  // The writer before has cleared done and no longer takes the lock: joining
  // it here waits for nothing but its end.
  if (s.writer.joinable()) s.writer.join();
  s.writer = std::jthread([this, &s] { write(s); });
}

void Saves::write(saver& s) {
  std::unique_lock lock(s.mu);
  while (s.pending) {
    std::string content = std::move(s.next);
    s.next.clear();
    s.pending = false;
    // The lock is dropped during the disk write, so saves and reads of this path need not wait for
    // it.
    lock.unlock();
    if (auto st = write_(s.path, content); !st) base::Log("app", "%s: %v", s.what, st.error());
    lock.lock();
  }
  // Raised and cleared under the lock in which pending was found false, so a save coming after
  // sees no writer and starts a new one.
  s.done->Raise();
  s.done.reset();
}

void Saves::SaveFile(std::string_view path, std::string_view what, std::string data) {
  saver& s = saverOf(path, what);
  std::lock_guard lock(s.mu);
  save(s, std::move(data));
}

std::optional<std::string> Saves::current(saver& s) {
  // The last text handed in wins over the file, which may still be waiting for its write.
  if (s.last) return s.last;
  return readSettingsFile(s.path);
}

std::optional<std::string> Saves::SavedFile(std::string_view path, std::string_view what) {
  saver& s = saverOf(path, what);
  std::lock_guard lock(s.mu);
  return current(s);
}

void Saves::EditFile(std::string_view path, std::string_view what,
                     const std::function<std::optional<std::string>(std::optional<std::string>)>& edit) {
  saver& s = saverOf(path, what);
  std::lock_guard lock(s.mu);
  // The edit runs under the saver's lock, so no other save of the path can come between reading
  // and saving. Returning none leaves everything as it was.
  auto result = edit(current(s));
  if (result) save(s, std::move(*result));
}

// Collects the signals first and waits without any lock, so the writers can finish. Saves begun
// after the collecting are not waited for.
void Saves::WaitSaves(const base::Context& ctx) {
  std::vector<base::Signal> running;
  {
    std::lock_guard lock(mu_);
    for (auto& [path, s] : savers_) {
      std::lock_guard sl(s->mu);
      if (s->done) running.push_back(*s->done);
    }
  }
  for (const base::Signal& sig : running) {
    // Index 0 is the writer's signal; any other result means the context ended, and the rest are
    // left.
    if (base::Select({sig.Case(), ctx.Case()}) != 0) return;
  }
}

}  // namespace tandrel::app
