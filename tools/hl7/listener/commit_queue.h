// Writes the messages of all a listener's connections through the installation's one database
// connection, a batch at a time: a group commit. The connection threads queue their messages
// and, while they wait for their own, do the queue's work themselves, so that no thread has to
// be woken for it: one writes whatever is queued, each message in a savepoint of its own (a
// refused message undoes none of the others), with one commit for them all; another syncs the
// journal, once for every batch committed before the sync began and not synced yet. Writing
// and syncing go on at the same time: one writer, and at most two syncs. A message's outcome is
// handed back only once a sync that began after its commit is done: no acknowledgement goes out
// before its message is safe from a crash and from a power loss. Used by the listener.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "host/db/database.h"
#include "tools/hl7/importer.h"
#include "tools/hl7/listener/journal_checkpointer.h"

namespace zelko::hl7 {

class CommitQueue {
 public:
  // The importer writes into the current installation, whose database only the queue's writers
  // use meanwhile, one at a time. journal syncs that database; checkpointer, when there is
  // one, is told of every commit.
  CommitQueue(Importer& importer, std::unique_ptr<db::JournalSync> journal,
              std::unique_ptr<JournalCheckpointer> checkpointer);
  ~CommitQueue();
  CommitQueue(const CommitQueue&) = delete;
  CommitQueue& operator=(const CommitQueue&) = delete;

  // Stores the message with the next batch and returns once that batch is committed and on
  // disk. The message is given back as it was written. Any thread may call it.
  MessageOutcome store(PreparedMessage& message);

  uint64_t batches() const { return batches_.load(); }
  uint64_t syncs() const { return syncs_.load(); }

 private:
  struct Waiting;
  struct Batch {
    std::vector<Waiting*> messages;
  };
  using Lock = std::unique_lock<std::mutex>;
  void write_next(Lock& lock);
  void sync_committed(Lock& lock, Waiting& self);
  // A caller that waits, not done, to take over work nobody does; null when there is none.
  Waiting* idle_caller() const;
  Waiting& take_slot();

  Importer& importer_;
  std::unique_ptr<db::JournalSync> journal_;
  std::unique_ptr<JournalCheckpointer> checkpointer_;
  std::mutex mutex_;
  std::deque<Waiting*> queue_;  // handed in and not written yet
  std::deque<Batch> unsynced_;  // committed, waiting for a sync
  bool writing_ = false;
  int syncing_ = 0;  // syncs under way
  // Every caller's place to wait, kept as long as the queue: a caller may be woken after it
  // has returned, and then its place is still there (and perhaps another caller's).
  std::deque<Waiting> slots_;
  std::vector<Waiting*> free_slots_;
  std::atomic<uint64_t> batches_{0};
  std::atomic<uint64_t> syncs_{0};
};

}  // namespace zelko::hl7
