// Imports a stream of messages (a file, a pipe, standard input) one message at a time, so that
// memory does not grow with the stream. Used by `zelko import hl7` and its tests.
#pragma once

#include <functional>

#include "host/core/status.h"
#include "tools/hl7/importer.h"
#include "tools/hl7/reader.h"

namespace zelko::hl7 {

// Called after each message with what became of it.
using MessageDone = std::function<void(const RawMessage& raw, const MessageOutcome& outcome)>;

// Reads fd to its end and commits. Whenever the input has nothing more to read yet (a feed on
// a pipe or a socket), what was imported is committed first, so that a live feed is stored as
// it arrives. A read error or a failed commit ends the stream and is returned.
Status import_feed(int fd, Importer& importer, const MessageDone& done);

}  // namespace zelko::hl7
