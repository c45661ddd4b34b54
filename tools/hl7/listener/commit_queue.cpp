#include "tools/hl7/listener/commit_queue.h"

#include <utility>
#include <vector>

#include "host/services/service_db.h"

namespace zelko::hl7 {
namespace {

// As a stream's batches: a batch stays small enough to be in the processor's cache when it is
// written, and a commit never waits for more messages than are there.
constexpr size_t kBatchMessages = 500;
constexpr size_t kBatchBytes = 256u << 10;

}  // namespace

struct CommitQueue::Waiting {
  PreparedMessage* message;
  MessageOutcome outcome;
  bool done = false;
  std::condition_variable written;
};

CommitQueue::CommitQueue(Importer& importer) : importer_(importer) {
  thread_ = std::thread([this] { run(); });
}

CommitQueue::~CommitQueue() { stop(); }

MessageOutcome CommitQueue::store(PreparedMessage& message) {
  Waiting waiting{&message, {}, false, {}};
  std::unique_lock<std::mutex> lock(mutex_);
  queue_.push_back(&waiting);
  ready_.notify_one();
  waiting.written.wait(lock, [&] { return waiting.done; });
  return std::move(waiting.outcome);
}

void CommitQueue::stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    ready_.notify_one();
  }
  if (thread_.joinable()) thread_.join();
}

void CommitQueue::run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    ready_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
    if (queue_.empty()) return;
    std::deque<Waiting*> batch;
    size_t bytes = 0;
    while (!queue_.empty() && batch.size() < kBatchMessages && bytes < kBatchBytes) {
      bytes += queue_.front()->message->text.size();
      batch.push_back(queue_.front());
      queue_.pop_front();
    }
    lock.unlock();
    write(batch);
    lock.lock();
    for (Waiting* w : batch) {
      w->done = true;
      w->written.notify_one();
    }
  }
}

void CommitQueue::write(std::deque<Waiting*>& batch) {
  std::vector<PreparedMessage> messages;
  messages.reserve(batch.size());
  for (Waiting* w : batch) messages.push_back(std::move(*w->message));
  auto db = services::service_db();
  const int64_t changes_before = db ? (*db)->total_changes() : 0;
  std::vector<MessageOutcome> outcomes;
  const Status written = importer_.write(messages, outcomes);
  // A message found stored already changed nothing, so nothing was synced for it: the commit
  // that stored it may have been another connection's, not yet on disk.
  bool found_stored = false;
  for (const MessageOutcome& o : outcomes) found_stored |= o.outcome == Outcome::kAlreadyImported;
  if (written && found_stored && db && (*db)->total_changes() == changes_before) {
    if (Status synced = (*db)->sync_journal(); !synced) {
      for (MessageOutcome& o : outcomes) {
        if (o.outcome != Outcome::kAlreadyImported) continue;
        o.outcome = Outcome::kRefused;
        o.refusal =
            refusal_of_message("stored before, but not known to be on disk: " + synced.message());
        o.problem_id = 0;
      }
    }
  }
  for (size_t i = 0; i < batch.size(); ++i) {
    *batch[i]->message = std::move(messages[i]);
    batch[i]->outcome = std::move(outcomes[i]);
  }
  ++batches_;
  messages_ += batch.size();
}

}  // namespace zelko::hl7
