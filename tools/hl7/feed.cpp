#include "tools/hl7/feed.h"

namespace zelko::hl7 {

Status import_feed(int fd, Importer& importer, const MessageDone& done) {
  MessageReader reader(fd);
  Status idle_commit = Status::ok();
  reader.on_idle([&] {
    if (idle_commit) idle_commit = importer.commit();
  });
  RawMessage raw;
  while (idle_commit && reader.next(raw)) {
    const MessageOutcome outcome = importer.import(raw);
    if (done) done(raw, outcome);
    if (!outcome.commit_error.empty()) return Status::error(outcome.commit_error);
  }
  if (!idle_commit) return idle_commit;
  if (Status s = importer.commit(); !s) return s;
  if (!reader.read_error().empty()) return Status::error("read error: " + reader.read_error());
  return Status::ok();
}

}  // namespace zelko::hl7
