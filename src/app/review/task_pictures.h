// The picture and photo files beside a task: their names, their staging when
// a task is written, and which of them belong to which task file.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/result.h"
#include "model/collab.h"
#include "platform/confined/root.h"

namespace tandrel::app {

// Reads a blob's bytes from the project's store by its hash.
using blobReader = std::function<base::Result<std::string>(const base::Context&, std::string_view)>;

struct stagedPhotos {
  std::vector<std::string> links;   // "images/N.photo-i.ext", in photo order
  std::vector<std::string> hidden;  // the staged files, to put in place or remove
};
// Stages the comment's photos beside the task; on failure the error is
// returned with what was staged before it ("read photo %d: %w").
struct stagePhotosResult {
  stagedPhotos staged;
  base::Status status;
};
stagePhotosResult stagePhotos(const base::Context& ctx, const platform::Root& root, std::string_view task,
                              const std::vector<model::Photo>& photos, const blobReader& read);

// "." and the media type without "image/" when that rest is a plain word
// ([a-z0-9][a-z0-9.+-]{0,15}, no ".."); else the lone ".".
std::string photoExtension(std::string_view mime);
// The links of the task's picture and photos present in images/.
std::vector<std::string> taskPictures(const platform::Root& root, std::string_view task);
// The other picture files sharing the picture's name: its photos.
std::vector<std::string> photosOf(const platform::Root& root, std::string_view picture);
// The link the task's text uses for its own picture.
std::string taskPicture(const platform::Root& root, std::string_view task, std::string_view text);
// Whether a file name is a photo's ("N.photo-3.png").
bool isPhoto(std::string_view name);

}  // namespace tandrel::app
