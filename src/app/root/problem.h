// Errors made for a person to read (Problem), and the one plain sentence any
// error becomes wherever it reaches the screen (PlainError).
#pragma once

#include <string>

#include "base/error.h"
#include "base/result.h"

namespace tandrel::app {

// Travels as the payload of an error whose text is Words; found again through
// any wrapping with base::As<Problem>.
struct Problem {
  std::string Words;   // the sentence shown; also the error's text
  std::string Fix;     // a command or action that fixes it; may be empty
  std::string Detail;  // the underlying error's text; may be empty
  // A damaged file whose fix is to move it aside (kept) and start afresh;
  // empty for every other problem.
  std::string Aside;

  base::Error Err() const;
};

// "" for no error; a wrapped Problem's Words as they are; otherwise the
// error's text with the package prefixes taken off each line, its first
// letter upper-cased, or "Something went wrong" when nothing is left.
std::string PlainError(const base::Error& err);
std::string PlainError(const base::Status& status);

}  // namespace tandrel::app
