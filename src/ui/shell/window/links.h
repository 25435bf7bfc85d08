// Links of the scheme "tandrel://" that open the window at a comment, a
// captured frame, the screens that ran some code, or a component: their
// reader, and the link that waits for its project. The writers of links
// (the language server, Copy Link) must produce what parseLink accepts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "store/capture/impact.h"

namespace tandrel::ui::shell {

// Where a component is called from; an empty file when unknown.
struct calledPlace {
  std::string File;
  int64_t Line = 0;
  bool operator==(const calledPlace&) const = default;
};

// A link that was read, kept until its project shows it. Exactly one of
// comment, frame, ran and component is set in a parsed link.
struct pendingLink {
  std::string raw;        // as received, spaces trimmed; empty: none pending
  std::string project;    // the project's key (its root commit); empty: any
  std::string comment;    // a comment id
  std::string frame;      // a stored frame id
  std::optional<store::CodeQuery> ran;
  std::string component;  // a component name
  calledPlace calledAt;
};

// The longest component name a link may carry, in bytes.
inline constexpr size_t kLinkNameMost = 200;

// The reader of every link; false for a link that is refused.
std::pair<pendingLink, bool> parseLink(std::string_view text);

// The link of a comment that Copy Link puts on the clipboard; store comment
// ids need no escaping.
std::string commentLink(std::string_view id);

// Sent when a link of another project arrives while one is open.
inline constexpr std::string_view kOtherProjectLink =
    "That link belongs to another project. Open it in Tandrel to view it.";

}  // namespace tandrel::ui::shell
