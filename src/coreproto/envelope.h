// A quick reader for the common shape of a protocol line: one object of plain
// ASCII whose members are the envelope's, each once. It keeps the raw values'
// exact bytes without building a tree; any other line it declines, and the
// general decoder reads it, so both always give the same envelope.
#pragma once

#include <string_view>

#include "coreproto/conn.h"

namespace tandrel::coreproto {

// True when it read the line into `w`; false (w unspecified) when it declined.
bool readEnvelopeFast(std::string_view line, Wire& w);

}  // namespace tandrel::coreproto
