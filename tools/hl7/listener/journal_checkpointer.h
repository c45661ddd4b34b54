// Copies the journal of the listener's database into the database on a connection and a thread
// of their own, while the writer goes on committing. Left to the writer, every thousandth page
// of journal makes one commit copy them all and sync the database twice, and every sender waits
// meanwhile; with this, the writer's own checkpoint comes four times as seldom and finds little
// left to copy. Used by the listener's commit queue.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "host/core/status.h"
#include "host/db/database.h"

namespace zelko::hl7 {

class JournalCheckpointer {
 public:
  // For the writer's connection, which is given a larger page cache and fewer checkpoints of
  // its own until the checkpointer ends. Null on a server, which checkpoints by itself.
  static Result<std::unique_ptr<JournalCheckpointer>> start(db::Database& writer);
  // Stops the thread and gives the writer its usual settings back: the writer's connection
  // must be idle then.
  ~JournalCheckpointer();
  JournalCheckpointer(const JournalCheckpointer&) = delete;
  JournalCheckpointer& operator=(const JournalCheckpointer&) = delete;

  // A batch was committed; every so many the thread checkpoints what is in the journal.
  void committed();

 private:
  JournalCheckpointer(db::Database& writer, std::unique_ptr<db::Database> own);
  void run();

  db::Database& writer_;
  std::unique_ptr<db::Database> own_;
  std::mutex mutex_;
  std::condition_variable wake_;
  unsigned commits_ = 0;  // since the last checkpoint
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace zelko::hl7
