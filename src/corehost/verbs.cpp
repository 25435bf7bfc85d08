// Level-1 command verbs: one process per call, its answer read from its
// standard output (16 MiB kept, the rest drained), its group ended when the
// call's context ends first.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <nlohmann/json.hpp>
#include <regex>

#include "base/format.h"
#include "coreproc/manifest.h"
#include "corehost/process.h"

namespace tandrel::corehost {

namespace {

// The shortest form that reads back, never with an exponent.
std::string numberText(const nlohmann::json& v) {
  // Integers go through dump, which writes them exactly; through a double, values above 2^53 could
  // change.
  if (v.is_number_integer()) return v.dump();
  // The longest fixed form of a double takes fewer than 350 characters, so 512 is enough. 1e-7
  // becomes "0.0000001" and 2.0 becomes "2".
  char buf[512];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v.get<double>(), std::chars_format::fixed);
  return ec == std::errc() ? std::string(buf, end) : v.dump();
}

// On a failed read, bytes still holds what arrived before the failure.
struct answerRead {
  std::string bytes;
  std::optional<base::Error> err;
};

// Keeps the first 16 MiB and drains the rest, so the core never blocks on a full pipe.
answerRead readAnswer(coreproto::Source& src) {
  answerRead out;
  std::string buf(65536, '\0');
  for (;;) {
    base::Result<size_t> n = src.Read(std::span<char>(buf.data(), buf.size()));
    if (!n) {
      out.err = n.error();
      return out;
    }
    if (*n == 0) return out;
    // The min keeps the unsigned subtraction from wrapping. With 100 bytes left below the limit
    // and 65536 read, room is 100; after that it is 0 and the loop only drains.
    size_t room = kVerbAnswerLimit - std::min(kVerbAnswerLimit, out.bytes.size());
    out.bytes.append(buf.data(), std::min(room, *n));
  }
}

}  // namespace

std::map<std::string, std::string> Session::argvVars(const base::RawJson& params, std::string root) const {
  std::map<std::string, std::string> vars;
  if (!params.text.empty()) {
    // Parsed without exceptions: bad JSON gives a discarded value, which is no object, so only
    // root and core are set.
    nlohmann::json doc = nlohmann::json::parse(params.text, nullptr, false);
    if (doc.is_object()) {
      for (auto it = doc.begin(); it != doc.end(); ++it) {
        // Booleans, nulls, arrays and objects get no variable, so their placeholder expands to
        // nothing.
        if (it->is_string()) {
          vars[it.key()] = it->get<std::string>();
        } else if (it->is_number()) {
          vars[it.key()] = numberText(*it);
        }
      }
    }
  }
  // Set after the params, so a param named "root" or "core" cannot replace the session's own
  // value.
  vars["root"] = root.empty() ? workDir() : std::move(root);
  vars["core"] = core_.Dir;
  return vars;
}

std::vector<std::string> Session::paramEnv(const base::RawJson& params) {
  // Absent params are passed as JSON null, while params that do not parse set no variable at all.
  if (params.text.empty()) return {"TANDREL_PARAMS=null"};
  nlohmann::json doc = nlohmann::json::parse(params.text, nullptr, false);
  if (doc.is_discarded()) return {};
  return {"TANDREL_PARAMS=" + doc.dump()};
}

coreproc::Argv Session::expandArgv(coreproc::Argv argv, const std::map<std::string, std::string>& vars) {
  static const std::regex name(R"(\{([A-Za-z]+)\})");
  // Starts at 1: the program to run is never taken from a variable.
  for (size_t i = 1; i < argv.size(); ++i) {
    const std::string& arg = argv[i];
    std::string out;
    size_t last = 0;
    for (auto it = std::sregex_iterator(arg.begin(), arg.end(), name); it != std::sregex_iterator(); ++it) {
      out.append(arg, last, it->position() - last);
      std::string key = (*it)[1];
      // A known placeholder without a value vanishes, while an unknown one stays as written. With
      // root "/p", "{root}/{zz}" becomes "/p/{zz}" if "{zz}" is not in the list. Inserted text is
      // not scanned again, and a value with spaces stays within its one argument.
      if (coreproc::isIn(coreproc::argvPlaceholders(), it->str())) {
        auto v = vars.find(key);
        if (v != vars.end()) out += v->second;
      } else {
        out += it->str();
      }
      last = it->position() + it->length();
    }
    out.append(arg, last);
    argv[i] = std::move(out);
  }
  return argv;
}

base::Result<base::RawJson> Session::runVerb(const base::Context& caller, std::string_view verb,
                                             const base::RawJson& params) {
  const std::string& id = core_.Manifest->ID;
  auto cmd_it = core_.Manifest->Commands.find(std::string(verb));
  // A verb that is missing or has an empty command is answered as unsupported before the run is
  // counted or any process started.
  if (cmd_it == core_.Manifest->Commands.end() || cmd_it->second.empty()) {
    return base::Fail(MakeUnsupported(id, std::string(verb)));
  }
  TRY_STATUS(joinVerbs());
  verbRun counted{*this};
  sessionContext bound(caller, shutdown_ctx_);
  const base::Context& ctx = bound.ctx;

  coreproc::Argv argv = TRY(resolveArgv(cmd_it->second));
  argv = expandArgv(std::move(argv), argvVars(params, ""));
  int out[2];
  // Close-on-exec keeps other children started meanwhile from inheriting the write end, which
  // would hold off the end of file the reader waits for.
  if (::pipe2(out, O_CLOEXEC) != 0) return base::Fail(base::Errorf("pipe: %w", base::ErrnoError(errno)));
  base::Result<std::unique_ptr<corejob::outputSink>> sink = corejob::outputSink::make(*log_);
  if (!sink) {
    ::close(out[0]);
    ::close(out[1]);
    return base::Fail(sink.error());
  }
  base::Result<std::unique_ptr<corejob::procGroup>> group =
      corejob::procGroup::startGroup(argv, workDir(), childEnv(paramEnv(params)), -1, out[1], (*sink)->writeFd());
  // The parent's copy of the write end must go, or the reader would never see end of file, even
  // after the core has exited.
  if (::close(out[1]) != 0) logLine(base::Sprintf("close parent stdout writer: %v", base::ErrnoError(errno)));
  if (!group) {
    (*sink)->abort();
    ::close(out[0]);
    return base::Fail(base::Errorf("core %s: %s: could not start %s: %w", id, verb, argv[0], group.error()));
  }
  (*sink)->started();
  corejob::procGroup& g = **group;
  const corejob::Graces stop_graces = graces();
  g.started();
  logLine(base::Sprintf("started pid %d for %s: %s", g.pgid(), verb, [&] {
    std::string s;
    for (const std::string& a : argv) s += (s.empty() ? "" : " ") + a;
    return s;
  }()));

  // Room for one answer lets the reader send and finish although nobody receives until after the
  // join.
  base::Chan<answerRead> answer(1);
  base::Signal read_done;
  int read_fd = out[0];
  stoppableFd src(read_fd);
  std::thread reader([&] {
    answer.TrySend(readAnswer(src));
    read_done.Raise();
  });
  // The context's end stops the verb's group.
  base::Context::Registration stop_hook =
      ctx.OnDone([&g, &stop_graces] { (void)g.escalate(stop_graces); });
  g.done().Wait();
  // The hook refers to g and stop_graces, so it is dropped before the group is released.
  stop_hook = {};
  if (!g.settle()) {
    (void)g.escalate(stop_graces);
  }
  (*sink)->finish(Duration(1000));
  g.release();
  // A descendant may keep the pipe open: past 1 s the reading is cut.
  bool closed_early = false;
  // The wait starts only after the group has ended, so a slow verb is not cut short. After a cut,
  // the bytes read so far are still used as the answer.
  if (!read_done.WaitFor(Duration(1000))) {
    closed_early = true;
    src.stop();
  }
  // Joined before the descriptor is closed: a read still running could otherwise hit a new file
  // that was given the same number.
  reader.join();
  ::close(read_fd);
  answerRead got = answer.TryRecv().value_or(answerRead{});

  // Comes before the exit status, so a verb stopped by its context reports the context's error and
  // not the signal that ended it.
  if (base::Status s = ctx.Err(); !s) return base::Fail(s.error());
  // An error caused by cutting the read is expected and is not reported.
  if (got.err && !closed_early) {
    return base::Fail(base::Errorf("read core %s %s output: %w", id, verb, *got.err));
  }
  corejob::exitInfo ex = g.exitStatus();
  if (ex.Code != 0 || !ex.Signal.empty()) {
    std::string tail = log_->tail(10);
    return base::Fail(base::Errorf("core %s: %s: %s%s", id, verb, ex.String(),
                                   tail.empty() ? "" : "\nits stderr ends with:\n" + tail));
  }
  try {
    // The parse only checks. The core's own text is returned, so its number spelling and key order
    // survive. Empty output fails here, as does an answer cut at the limit in the middle of a
    // value.
    nlohmann::json doc = nlohmann::json::parse(got.bytes);
    (void)doc;
  } catch (const nlohmann::json::exception& e) {
    return base::Fail(base::Errorf("core %s: %s: stdout is not the JSON expected: %s", id, verb, e.what()));
  }
  return base::RawJson{got.bytes};
}

}  // namespace tandrel::corehost
