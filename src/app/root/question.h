// Questions the model asks the person on behalf of a core: today a core's
// request for a secret. The value given passes through a one-slot reply and
// is never logged, stored or kept once it was handed on.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/error.h"
#include "base/sync.h"

namespace tandrel::app {

// A question a project shows; the shell draws it and calls Answer or Decline.
class Question {
 public:
  Question();
  std::string Core;    // the asking core's manifest name, else its id
  std::string Prompt;  // the request's prompt, else the secret's name

  // Hand the person's value over; only the first reply counts. Never blocks.
  void Answer(std::string value) const;
  // Refuses with the core host's secret-denied error. Never blocks.
  void Decline() const;

  // The slot both of them fill; shared with the waiting request.
  struct Reply {
    std::mutex mu;
    bool full = false;
    std::string value;
    std::optional<base::Error> err;
    base::Signal filled;
  };
  std::shared_ptr<Reply> reply;

 private:
  void put(std::string value, std::optional<base::Error> err) const;
};

}  // namespace tandrel::app
