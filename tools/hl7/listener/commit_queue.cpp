#include "tools/hl7/listener/commit_queue.h"

#include <utility>
#include <vector>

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
  std::condition_variable wake;  // to write, or done
};

CommitQueue::CommitQueue(Importer& importer, std::unique_ptr<db::JournalSync> journal)
    : importer_(importer), journal_(std::move(journal)) {}

MessageOutcome CommitQueue::store(PreparedMessage& message) {
  Waiting self{&message, {}, false, {}};
  std::unique_lock<std::mutex> lock(mutex_);
  queue_.push_back(&self);
  self.wake.wait(
      lock, [&] { return self.done || (!writing_ && !queue_.empty() && queue_.front() == &self); });
  if (self.done) return std::move(self.outcome);

  // First in the queue: this thread writes whatever waits behind it too.
  std::deque<Waiting*> batch;
  size_t bytes = 0;
  while (!queue_.empty() && batch.size() < kBatchMessages && bytes < kBatchBytes) {
    bytes += queue_.front()->message->text.size();
    batch.push_back(queue_.front());
    queue_.pop_front();
  }
  writing_ = true;
  lock.unlock();
  write(batch);

  // Committed: the next one may write while this batch is synced.
  lock.lock();
  writing_ = false;
  if (!queue_.empty()) queue_.front()->wake.notify_one();
  lock.unlock();
  if (Status synced = journal_->sync(); !synced) {
    // Stored, perhaps, but not known to be safe: the sender is to send it again, and a message
    // found stored then is acknowledged then.
    for (Waiting* w : batch) {
      if (w->outcome.outcome == Outcome::kRefused && w->outcome.problem_id == 0) continue;
      w->outcome.outcome = Outcome::kRefused;
      w->outcome.refusal =
          refusal_of_message("stored, but not known to be on disk: " + synced.message());
      w->outcome.problem_id = 0;
    }
  }
  lock.lock();
  for (Waiting* w : batch) {
    w->done = true;
    if (w != &self) w->wake.notify_one();
  }
  return std::move(self.outcome);
}

void CommitQueue::write(std::deque<Waiting*>& batch) {
  std::vector<PreparedMessage> messages;
  messages.reserve(batch.size());
  for (Waiting* w : batch) messages.push_back(std::move(*w->message));
  std::vector<MessageOutcome> outcomes;
  (void)importer_.write(messages, outcomes);  // a failed batch says so in every outcome
  for (size_t i = 0; i < batch.size(); ++i) {
    *batch[i]->message = std::move(messages[i]);
    batch[i]->outcome = std::move(outcomes[i]);
  }
  ++batches_;
}

}  // namespace zelko::hl7
