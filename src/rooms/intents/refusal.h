// The refusal of an intent: the error a write on a joined room returns when
// the room server refused it. Its text is the server's words; it wraps the
// store error the server named, so callers test it as on a local project.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tandrel::rooms::intents {

// The store's error values a server may name as a refusal's kind, in the
// order they are matched.
std::span<const base::Error> KnownKinds();

// The known kind whose text is exactly `text`; none for any other text.
std::optional<base::Error> KindOf(std::string_view text);
// The text of the first known kind that err wraps; empty when it wraps none.
std::string KindText(const base::Error& err);

// A refusal's details, the payload of its error (base::As<refusal>).
struct refusal {
  std::string words;
  std::optional<base::Error> kind;

  const std::string& Error() const { return words; }
  std::optional<base::Error> Unwrap() const { return kind; }
};

// The error for a refusal with the server's words and kind text; it wraps
// the known kind of that text, if any.
base::Error Refused(std::string words, std::string_view kind);

}  // namespace tandrel::rooms::intents
