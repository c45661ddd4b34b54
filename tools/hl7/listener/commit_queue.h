// Writes the messages of all a listener's connections through the installation's one database
// connection, a batch at a time: a group commit. The connection threads queue their messages;
// the first in the queue writes the batch of all that are queued, each message in a savepoint
// of its own (a refused message undoes none of the others), with one commit for them all, and
// so saves the others a wait for a writer thread. Having committed, it hands the writing on to
// the next in the queue and syncs the journal while that one writes the next batch; it then
// wakes the connections of its batch. A message's outcome is handed back only once the sync
// that followed its commit is done: no acknowledgement goes out before its message is safe
// from a crash and from a power loss. Used by the listener.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

#include "host/db/database.h"
#include "tools/hl7/importer.h"

namespace zelko::hl7 {

class CommitQueue {
 public:
  // The importer writes into the current installation, whose database only the queue's writers
  // use meanwhile, one at a time. journal syncs that database.
  CommitQueue(Importer& importer, std::unique_ptr<db::JournalSync> journal);
  CommitQueue(const CommitQueue&) = delete;
  CommitQueue& operator=(const CommitQueue&) = delete;

  // Stores the message with the next batch and returns once that batch is committed and on
  // disk. The message is given back as it was written. Any thread may call it.
  MessageOutcome store(PreparedMessage& message);

  uint64_t batches() const { return batches_.load(); }

 private:
  struct Waiting;
  void write(std::deque<Waiting*>& batch);

  Importer& importer_;
  std::unique_ptr<db::JournalSync> journal_;
  std::mutex mutex_;
  std::deque<Waiting*> queue_;  // handed in and not written yet; its first one writes
  bool writing_ = false;        // a batch is being written
  std::atomic<uint64_t> batches_{0};
};

}  // namespace zelko::hl7
