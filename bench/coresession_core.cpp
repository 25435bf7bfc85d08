// The level-2 core of the session benchmark: answers initialize (capture
// offered), shutdown and exit; a capture is answered with job "j1", then,
// after 100 ms (so the job is registered first), options.steps
// "capture/step" notes for it go out in large writes, then "job/finished".
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

namespace {

// Reads one JSON message per line from standard input and answers on standard output. A capture is
// answered first and its notes then come from a worker thread, so the main loop keeps serving
// requests meanwhile. Both threads write through writeAll, whose mutex is what keeps their lines
// from mixing.
std::mutex out_mu;

// Holds the lock over the whole loop, since one write may take only part of the text. A failed
// write ends the process at once, without joining the worker.
void writeAll(std::string_view s) {
  std::lock_guard lock(out_mu);
  while (!s.empty()) {
    ssize_t n = ::write(1, s.data(), s.size());
    if (n <= 0) std::_Exit(1);
    s.remove_prefix(static_cast<size_t>(n));
  }
}

void answer(const nlohmann::json& id, const nlohmann::json& result) {
  writeAll(nlohmann::json{{"jsonrpc", "2.0"}, {"id", id}, {"result", result}}.dump() + "\n");
}

void flood(long steps) {
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const std::string pad(120, 'x');
  std::string batch;
  for (long i = 1; i <= steps; ++i) {
    batch +=
        R"({"jsonrpc":"2.0","method":"capture/step","params":{"type":"step","jobId":"j1","id":"s)";
    batch += std::to_string(i);
    batch += R"(","seq":)";
    batch += std::to_string(i);
    batch +=
        R"(,"journey":"checkout","status":"passed","action":{"kind":"tap","target":{"role":"button","label":")";
    batch += pad;
    batch += "\"}}}}\n";
    // Sends once the batch passes 1 MiB. The rest goes out together with "job/finished", which
    // therefore follows every step, even when steps is 0.
    if (batch.size() > (size_t{1} << 20)) {
      writeAll(batch);
      batch.clear();
    }
  }
  batch += R"({"jsonrpc":"2.0","method":"job/finished","params":{"jobId":"j1","status":"passed"}})"
           "\n";
  writeAll(batch);
}

}  // namespace

int main() {
  std::thread worker;
  for (std::string line; std::getline(std::cin, line);) {
    // With exceptions off, bad JSON yields a discarded value, which is no object and is skipped.
    nlohmann::json msg = nlohmann::json::parse(line, nullptr, false);
    if (!msg.is_object() || !msg.contains("method")) continue;
    const std::string method = msg["method"];
    const nlohmann::json id = msg.value("id", nlohmann::json());
    if (method == "initialize") {
      answer(id, {{"protocol", 1},
                  {"core", {{"id", "bench"}, {"version", "0.1.0"}}},
                  {"capabilities", {"capture"}}});
    } else if (method == "capture") {
      long steps = 0;
      const nlohmann::json& params = msg["params"];
      if (params.contains("options") && params["options"].contains("steps")) {
        steps = std::stol(params["options"]["steps"].get<std::string>());
      }
      answer(id, {{"jobId", "j1"}});
      // Assigning to a joinable thread would terminate the program, so a second capture waits here
      // for the first flood to end.
      if (worker.joinable()) worker.join();
      worker = std::thread(flood, steps);
    } else if (method == "shutdown") {
      answer(id, nullptr);
    } else if (method == "exit") {
      break;
    }
  }
  // Lets a running flood finish after "exit" or end of input; destroying a joinable thread would
  // terminate.
  if (worker.joinable()) worker.join();
  return 0;
}
