// The Markdown task file a comment is handed to an outside coding agent as:
// its front matter, body and closing, the words in it and the text rules that
// keep outside text from changing what the Markdown means. Pure text work.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "model/capture.h"
#include "model/collab.h"

namespace tandrel::app {

// The one record a task file is rendered from; plain values only.
struct taskInput {
  int64_t Number = 0;
  model::Comment Comment;
  std::string Screen;
  std::string Journey;            // may be empty
  std::vector<std::string> Steps;  // one line of words per step of the walk
  std::string Commit;
  std::vector<model::Anchor> Anchors;
  int64_t Unlinked = 0;   // code under the marked areas not tied to the comment
  std::string Picture;    // "images/N.png", or empty
  std::vector<std::string> Photos;
  bool Scrolled = false;  // the picture is the screen as the person saw it, scrolled
  std::string Lost;       // why a scrolled screen cannot be drawn again
  std::string Proof;
  std::string Data;
  std::string Action;     // the kind of the comment's own step's action
  model::Facets Facets;
  std::string Status;     // empty means "open"
};

// The whole file: front matter, body, closing.
std::string taskMarkdown(const taskInput& in);
// The body alone, as an agent run's prompt shows it.
std::string taskBody(const taskInput& in);

// Sections; each empty when left out.
std::string taskHeading(const taskInput& in);
std::string commentBy(const model::Comment& c);
std::string photosSection(const taskInput& in);
std::string repliesSection(const model::Comment& c);
std::string whereSection(const taskInput& in);
std::string pictureSection(const taskInput& in);
std::string codeSection(const taskInput& in);

// Words.
std::string pictureWords(const taskInput& in);
std::string runWords(const model::Facets& f);
std::string LocaleName(std::string_view locale);
std::string imageWords(const taskInput& in);
std::string markedWords(bool outlined, const model::Comment& c);
std::string photosWords(const std::vector<model::Photo>& photos);
std::vector<std::string> taskLinks(const std::vector<model::Anchor>& anchors, bool has_areas,
                                   std::string_view commit);

// Where an anchored piece of code is, as a task tells it.
struct place {
  std::string path;
  int64_t first = 0;
  int64_t last = 0;
  std::string commit;
  bool rechecked = false;  // the commit came from a later check of the anchor
  bool gone = false;
};
place placeOf(std::string_view commit, const model::Anchor& a);

struct sharedCommit {
  std::string commit;      // empty when there was no place
  bool rechecked = false;  // some place came from a later check
  bool shared = true;      // all places are at one commit
};
sharedCommit placesCommit(const std::vector<model::Anchor>& anchors, std::string_view commit);
std::string placesWords(const std::vector<model::Anchor>& anchors, std::string_view commit);

// Text rules.
std::string markdownEscape(std::string_view s);
std::string cleanLine(std::string_view s, size_t max);
std::string codeSpan(std::string_view s);
std::string quoteYAML(std::string_view s);
std::string titleLine(std::string_view s);
// "5 Mar 2025" in the local time zone, or empty when the time does not parse.
std::string dayOf(std::string_view stored);
// The text when it is 4 to 64 hexadecimal digits, else empty.
std::string commitID(std::string_view s);
// The name part of a new task file: at most six words, 40 bytes, or "comment".
std::string slug(std::string_view text);

}  // namespace tandrel::app
