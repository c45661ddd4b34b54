// Writes the messages of all a listener's connections through one thread, the only one that
// uses the installation's database while the listener runs: a group commit. Whatever messages
// wait when a batch is committed go into the next batch, each in a savepoint of its own (a
// refused message undoes none of the others), with one commit for them all; a message's outcome
// is handed back only once that commit is on disk, so that no acknowledgement goes out before
// its message is safe from a crash and from a power loss. Used by the listener.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

#include "tools/hl7/importer.h"

namespace zelko::hl7 {

class CommitQueue {
 public:
  // The importer writes into the current installation, whose database must make its commits
  // durable (db::Database::durable_commits). It is used on the queue's thread only.
  explicit CommitQueue(Importer& importer);
  ~CommitQueue();  // stop()
  CommitQueue(const CommitQueue&) = delete;
  CommitQueue& operator=(const CommitQueue&) = delete;

  // Stores the message with the next batch and waits until that batch is committed and on disk.
  // The message is given back as it was written.
  MessageOutcome store(PreparedMessage& message);
  // Writes what was handed in, then ends the thread. No store() may come after it.
  void stop();

  uint64_t batches() const { return batches_.load(); }
  uint64_t messages() const { return messages_.load(); }

 private:
  struct Waiting;
  void run();
  void write(std::deque<Waiting*>& batch);

  Importer& importer_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Waiting*> queue_;
  bool stopping_ = false;
  std::atomic<uint64_t> batches_{0};
  std::atomic<uint64_t> messages_{0};
  std::thread thread_;
};

}  // namespace zelko::hl7
