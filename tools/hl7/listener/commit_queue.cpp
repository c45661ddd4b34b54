#include "tools/hl7/listener/commit_queue.h"

#include <utility>

namespace zelko::hl7 {
namespace {

// As a stream's batches: a batch stays small enough to be in the processor's cache when it is
// written, and a commit never waits for more messages than are there.
constexpr size_t kBatchMessages = 500;
constexpr size_t kBatchBytes = 256u << 10;
// Syncs of the journal at once. A sync covers what was committed before it began; a second one
// may begin while the first waits for the disk, whose queue takes several flushes at a time,
// and more than two only share the same flush.
constexpr int kSyncsAtOnce = 2;

}  // namespace

struct CommitQueue::Waiting {
  PreparedMessage* message = nullptr;
  MessageOutcome outcome;
  bool done = false;
  bool waiting = false;  // asleep on wake, so that another may wake it for work
  std::condition_variable wake;
};

CommitQueue::CommitQueue(Importer& importer, std::unique_ptr<db::JournalSync> journal,
                         std::unique_ptr<JournalCheckpointer> checkpointer)
    : importer_(importer), journal_(std::move(journal)), checkpointer_(std::move(checkpointer)) {}

CommitQueue::~CommitQueue() = default;

CommitQueue::Waiting& CommitQueue::take_slot() {
  if (free_slots_.empty()) return slots_.emplace_back();
  Waiting* w = free_slots_.back();
  free_slots_.pop_back();
  return *w;
}

MessageOutcome CommitQueue::store(PreparedMessage& message) {
  Lock lock(mutex_);
  Waiting& self = take_slot();
  self.message = &message;
  self.done = false;
  queue_.push_back(&self);
  // The work comes first, then the sleep: whoever is awake syncs what is committed (the sooner
  // the better for everyone waiting) and writes what is queued.
  while (!self.done) {
    if (syncing_ < kSyncsAtOnce && !unsynced_.empty()) {
      sync_committed(lock, self);
    } else if (!writing_ && !queue_.empty()) {
      write_next(lock);
    } else {
      self.waiting = true;
      self.wake.wait(lock);
      self.waiting = false;
    }
  }
  MessageOutcome outcome = std::move(self.outcome);
  self.outcome = {};
  self.message = nullptr;
  free_slots_.push_back(&self);
  // Done, with work left that nobody is doing: it goes to one who waits anyway.
  Waiting* helper = nullptr;
  if ((syncing_ < kSyncsAtOnce && !unsynced_.empty()) || (!writing_ && !queue_.empty())) {
    helper = idle_caller();
  }
  lock.unlock();
  if (helper) helper->wake.notify_one();
  return outcome;
}

CommitQueue::Waiting* CommitQueue::idle_caller() const {
  for (Waiting* w : queue_) {
    if (w->waiting) return w;
  }
  for (const Batch& b : unsynced_) {
    for (Waiting* w : b.messages) {
      if (w->waiting) return w;
    }
  }
  return nullptr;
}

void CommitQueue::write_next(Lock& lock) {
  Batch batch;
  size_t bytes = 0;
  while (!queue_.empty() && batch.messages.size() < kBatchMessages && bytes < kBatchBytes) {
    bytes += queue_.front()->message->text.size();
    batch.messages.push_back(queue_.front());
    queue_.pop_front();
  }
  writing_ = true;
  lock.unlock();

  std::vector<PreparedMessage> messages;
  messages.reserve(batch.messages.size());
  for (Waiting* w : batch.messages) messages.push_back(std::move(*w->message));
  std::vector<MessageOutcome> outcomes;
  (void)importer_.write(messages, outcomes);  // a failed batch says so in every outcome
  if (checkpointer_) checkpointer_->committed();
  for (size_t i = 0; i < batch.messages.size(); ++i) {
    *batch.messages[i]->message = std::move(messages[i]);
    batch.messages[i]->outcome = std::move(outcomes[i]);
  }
  ++batches_;

  lock.lock();
  writing_ = false;
  unsynced_.push_back(std::move(batch));
}

void CommitQueue::sync_committed(Lock& lock, Waiting& self) {
  // Every batch committed so far, and none after: a sync covers only what was written before
  // it began.
  std::deque<Batch> covered = std::move(unsynced_);
  unsynced_.clear();
  ++syncing_;
  // The queue has a writer meanwhile: one who waits, if this thread was to be it.
  Waiting* writer = (!writing_ && !queue_.empty()) ? idle_caller() : nullptr;
  lock.unlock();
  if (writer) writer->wake.notify_one();

  const Status synced = journal_->sync();
  ++syncs_;
  std::vector<Waiting*> to_wake;
  for (Batch& b : covered) {
    for (Waiting* w : b.messages) {
      if (!synced && !(w->outcome.outcome == Outcome::kRefused && w->outcome.problem_id == 0)) {
        // Stored, perhaps, but not known to be safe: the sender is to send it again, and a
        // message found stored then is acknowledged then.
        w->outcome.outcome = Outcome::kRefused;
        w->outcome.refusal =
            refusal_of_message("stored, but not known to be on disk: " + synced.message());
        w->outcome.problem_id = 0;
      }
    }
  }
  lock.lock();
  --syncing_;
  for (Batch& b : covered) {
    for (Waiting* w : b.messages) {
      w->done = true;
      if (w != &self && w->waiting) to_wake.push_back(w);
    }
  }
  lock.unlock();
  for (Waiting* w : to_wake) w->wake.notify_one();
  lock.lock();
}

}  // namespace zelko::hl7
