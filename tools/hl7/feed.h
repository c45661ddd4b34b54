// Imports a stream of messages (a file, a pipe, standard input) a batch at a time, so that
// memory does not grow with the stream: messages are read and mapped with no transaction open,
// then written together. Used by `zelko import hl7` and its tests.
#pragma once

#include <functional>
#include <string>

#include "host/core/status.h"
#include "tools/hl7/importer.h"
#include "tools/hl7/reader.h"

namespace zelko::hl7 {

// Called after each message with what became of it.
using MessageDone = std::function<void(const RawMessage& raw, const MessageOutcome& outcome)>;

struct FeedOptions {
  std::string source_name;       // how problems and the error log name the stream
  int pause_ms = kPlainPauseMs;  // see MessageReader
};

// Reads fd to its end. A batch is written when it holds 500 messages or 256 KiB, a quarter of a
// second after its first message, whenever the input has nothing more to read yet (so that a
// live feed is stored as it arrives), and at the end. A read error or a batch that could not be
// committed ends the stream and is returned.
Status import_feed(int fd, Importer& importer, const MessageDone& done,
                   const FeedOptions& options = {});

}  // namespace zelko::hl7
