/*
 * Moves a store error across a boundary that carries plain text. KindText turns an error into a
 * listed kind's text, KindOf turns that text back into the kind, and Refused wraps the kind it
 * finds; both directions search the list from KnownKinds.
 */
#include "rooms/intents/refusal.h"

#include <array>
#include <vector>

#include "store/actors.h"
#include "store/engine/errors.h"

namespace tandrel::rooms::intents {

std::span<const base::Error> KnownKinds() {
  // Static, because the returned span points into this array after the call ends.
  static const std::array<base::Error, 14> kinds = {
      store::ErrNotFound,    store::ErrPersonOnly, store::ErrStatusMove, store::ErrStatusMoved,
      store::ErrWordsHeld,   store::ErrBadComment, store::ErrBadAnchor,  store::ErrBadBoard,
      store::ErrBadColumn,   store::ErrBadEpic,    store::ErrBadPlan,    store::ErrPhotoGone,
      store::ErrWriterRace,  store::ErrClosed,
  };
  return kinds;
}

std::optional<base::Error> KindOf(std::string_view text) {
  for (const base::Error& k : KnownKinds())
    if (k.Message() == text) return k;
  return std::nullopt;
}

std::string KindText(const base::Error& err) {
  for (const base::Error& k : KnownKinds())
    if (base::Is(err, k)) return k.Message();
  return {};
}

base::Error Refused(std::string words, std::string_view kind) {
  refusal r{std::move(words), KindOf(kind)};
  // A copy, since r is moved into the payload below with its words.
  std::string message = r.words;
  std::vector<base::Error> causes;
  if (r.kind) causes.push_back(*r.kind);
  return base::WithPayload(std::move(message), std::move(r), std::move(causes));
}

}  // namespace tandrel::rooms::intents
