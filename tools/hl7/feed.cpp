#include "tools/hl7/feed.h"

#include <chrono>
#include <vector>

namespace zelko::hl7 {
namespace {

// How many messages, how many bytes, or how long a batch collects before it is written.
constexpr size_t kBatchMessages = 500;
constexpr size_t kBatchBytes = 256u << 10;
constexpr auto kBatchTime = std::chrono::milliseconds(250);

}  // namespace

Status import_feed(int fd, Importer& importer, const MessageDone& done,
                   const FeedOptions& options) {
  MessageReader reader(fd, options.pause_ms);
  std::vector<RawMessage> raws;  // the batch's messages as read, for the callback
  std::vector<PreparedMessage> batch;
  size_t bytes = 0;
  std::chrono::steady_clock::time_point started;
  Status failed = Status::ok();

  auto flush = [&] {
    if (batch.empty()) return;
    std::vector<MessageOutcome> outcomes;
    // A batch that could not be stored stops the stream: what follows would fare no better.
    // A message read meanwhile (the one a pause was to end, say) is told as not stored too.
    if (failed) {
      failed = importer.write(batch, outcomes);
    } else {
      importer.unwritten(batch, failed, outcomes);
    }
    for (size_t i = 0; i < outcomes.size(); ++i) {
      if (done) done(raws[i], outcomes[i]);
    }
    batch.clear();
    raws.clear();
    bytes = 0;
  };
  reader.on_idle(flush);

  RawMessage raw;
  while (failed && reader.next(raw)) {
    // The callback is told of the message as read, without its text: the batch holds that.
    RawMessage shown;
    shown.number = raw.number;
    shown.line = raw.line;
    shown.error = raw.error;
    if (batch.empty()) started = std::chrono::steady_clock::now();
    bytes += raw.text.size();
    MessageSource source{options.source_name, raw.number, raw.line, 0};
    batch.push_back(importer.prepare(std::move(raw), std::move(source)));
    raws.push_back(std::move(shown));
    if (batch.size() >= kBatchMessages || bytes >= kBatchBytes ||
        std::chrono::steady_clock::now() - started >= kBatchTime) {
      flush();
    }
  }
  flush();
  if (!failed) return failed;
  if (!reader.read_error().empty()) return Status::io_error("read error: " + reader.read_error());
  return Status::ok();
}

}  // namespace zelko::hl7
