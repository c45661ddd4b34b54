#include "tools/hl7/feed.h"

namespace zelko::hl7 {

Status import_feed(int fd, Importer& importer, const MessageDone& done) {
  MessageReader reader(fd);
  RawMessage raw;
  while (reader.next(raw)) {
    const MessageOutcome outcome = importer.import(raw);
    if (done) done(raw, outcome);
  }
  if (!reader.read_error().empty()) return Status::error("read error: " + reader.read_error());
  return Status::ok();
}

}  // namespace zelko::hl7
