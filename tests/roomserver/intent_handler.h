// The test server's real answer to an Intent: the change applied on the
// room's hosted store, at most once per member and edit key, as the member
// that sent it.
#pragma once

#include "roomserver/room_server.h"

namespace tandrel::roomtest {

// Decodes the intent and runs its operation under the store's session edit
// (author: the hex of the member's author token), with the actor a person of
// the member's name. The author of a comment or thread entry is the member
// too, whatever the arguments say. Answers the result as value, or refused
// with the error's words and as kind the first known store error it wraps.
IntentAnswer ApplyIntent(const IntentCall& call);

}  // namespace tandrel::roomtest
