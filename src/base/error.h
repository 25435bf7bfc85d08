// Errors as values: a message, the causes it wraps, and an identity that
// sentinel errors are matched by through any depth of wrapping.
#pragma once

#include <any>
#include <memory>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

namespace tandrel::base {

class Error {
 public:
  // A plain error with its text and no causes.
  explicit Error(std::string message);

  // The error's whole text. A joined error prints its parts one per line.
  const std::string& Message() const { return rep_->message; }
  // The errors this one wraps: one for "%w", several for "%w: %w" or a join.
  const std::vector<Error>& Causes() const { return rep_->causes; }

  // Two copies of one error value are the same error; Is() uses this.
  bool SameAs(const Error& other) const { return rep_ == other.rep_; }

  // A typed detail attached to this error (an errno, an SQLite code, ...),
  // found again with base::As<T> through wrapping.
  template <class T>
  const T* Payload() const {
    return std::any_cast<T>(&rep_->payload);
  }

  // Builders used by the free functions below; most code never calls them.
  static Error Make(std::string message, std::vector<Error> causes, std::any payload = {},
                    bool (*matches)(const Error&) = nullptr);
  bool (*Matcher() const)(const Error&) { return rep_->matches; }

 private:
  struct Rep {
    std::string message;
    std::vector<Error> causes;
    std::any payload;
    // For sentinels that stand for a family (ErrNotExist matches ENOENT from any call).
    bool (*matches)(const Error&) = nullptr;
  };
  explicit Error(std::shared_ptr<const Rep> rep) : rep_(std::move(rep)) {}
  std::shared_ptr<const Rep> rep_;
};

// A sentinel: declared once, compared by identity (`inline const Error ErrX = Sentinel("...")`).
Error Sentinel(std::string message);
// A sentinel that also matches any error node for which `matches` is true.
Error SentinelMatching(std::string message, bool (*matches)(const Error&));

// An error whose text is `message` and which wraps `cause` (as "%w" does).
Error Wrap(std::string message, Error cause);
// An error carrying a typed payload, e.g. a system error number.
Error WithPayload(std::string message, std::any payload, std::vector<Error> causes = {});

// Joins errors: the text is each error's text on its own line; each stays matchable.
// Joining a single error gives that error back.
Error Join(std::vector<Error> errors);

// True when `err` or anything it wraps is `target` (by identity), or is matched by it.
bool Is(const Error& err, const Error& target);

// The first payload of type T found in `err` or anything it wraps, or null.
template <class T>
const T* As(const Error& err) {
  if (const T* p = err.Payload<T>()) return p;
  for (const Error& c : err.Causes()) {
    if (const T* p = As<T>(c)) return p;
  }
  return nullptr;
}

// System errors. Errno carries the number; a path error reads "op path: cause".
struct Errno {
  int code;
};
Error ErrnoError(int code);  // text is strerror(code)
Error PathError(std::string_view op, std::string_view path, Error cause);
Error PathErrno(std::string_view op, std::string_view path, int code);

// Families of system errors, as a caller tests for them whatever call failed.
extern const Error ErrNotExist;    // ENOENT, ENOTDIR
extern const Error ErrExist;       // EEXIST, ENOTEMPTY
extern const Error ErrPermission;  // EACCES, EPERM

}  // namespace tandrel::base
