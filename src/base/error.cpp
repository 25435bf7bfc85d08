// Error values, wrapping, joining and identity matching.
#include "base/error.h"

#include <cerrno>
#include <cstring>

namespace tandrel::base {

// Each construction allocates a new Rep, and the address of that Rep is the error's identity. Two
// errors built from the same text therefore differ, while copies share one Rep.
Error::Error(std::string message)
    : rep_(std::make_shared<const Rep>(Rep{std::move(message), {}, {}, nullptr})) {}

Error Error::Make(std::string message, std::vector<Error> causes, std::any payload,
                  bool (*matches)(const Error&)) {
  return Error(std::make_shared<const Rep>(
      Rep{std::move(message), std::move(causes), std::move(payload), matches}));
}

Error Sentinel(std::string message) { return Error(std::move(message)); }

Error SentinelMatching(std::string message, bool (*matches)(const Error&)) {
  return Error::Make(std::move(message), {}, {}, matches);
}

Error Wrap(std::string message, Error cause) {
  return Error::Make(std::move(message), {std::move(cause)});
}

Error WithPayload(std::string message, std::any payload, std::vector<Error> causes) {
  return Error::Make(std::move(message), std::move(causes), std::move(payload));
}

// A single error is handed back itself, so its identity and payload survive. An empty vector gives
// an error with empty text and no causes.
Error Join(std::vector<Error> errors) {
  if (errors.size() == 1) return errors.front();
  std::string text;
  for (const Error& e : errors) {
    if (!text.empty()) text += '\n';
    text += e.Message();
  }
  return Error::Make(std::move(text), std::move(errors));
}

// Searches depth first, putting both tests to err before its causes. The matcher belongs to target
// and sees one node at a time: for an ENOENT from PathErrno the outer node carries no Errno and
// fails, then its cause matches ErrNotExist.
bool Is(const Error& err, const Error& target) {
  if (err.SameAs(target)) return true;
  if (auto m = target.Matcher(); m != nullptr && m(err)) return true;
  for (const Error& c : err.Causes()) {
    if (Is(c, target)) return true;
  }
  return false;
}

Error ErrnoError(int code) { return WithPayload(std::strerror(code), Errno{code}); }

Error PathError(std::string_view op, std::string_view path, Error cause) {
  std::string text;
  // The cause's message has to be copied before the cause is moved from on the next line.
  text.append(op).append(" ").append(path).append(": ").append(cause.Message());
  return Wrap(std::move(text), std::move(cause));
}

Error PathErrno(std::string_view op, std::string_view path, int code) {
  return PathError(op, path, ErrnoError(code));
}

namespace {
// Looks at this node's own payload only; Is() does the walk through the causes.
bool errnoIn(const Error& e, std::initializer_list<int> codes) {
  const Errno* n = e.Payload<Errno>();
  if (n == nullptr) return false;
  for (int c : codes) {
    if (n->code == c) return true;
  }
  return false;
}
}  // namespace

const Error ErrNotExist = SentinelMatching(
    "file does not exist", [](const Error& e) { return errnoIn(e, {ENOENT, ENOTDIR}); });
const Error ErrExist = SentinelMatching(
    "file already exists", [](const Error& e) { return errnoIn(e, {EEXIST, ENOTEMPTY}); });
const Error ErrPermission = SentinelMatching(
    "permission denied", [](const Error& e) { return errnoIn(e, {EACCES, EPERM}); });

}  // namespace tandrel::base
